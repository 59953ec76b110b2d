import importlib
import importlib.machinery
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
if BUILD not in sys.path:
    sys.path.insert(0, BUILD)

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")


def _dotted(path, top):
    return os.path.relpath(path, top).replace(os.sep, ".")


def extension_modules():
    """The dotted names of the extension modules in the build (each file
    vireo/.../<name><extension suffix> below BUILD), sorted: what the tests that
    cover every module run over, so that a new module is never left out."""
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    found = []
    for folder, _, files in os.walk(os.path.join(BUILD, "vireo")):
        found += [_dotted(os.path.join(folder, f[:-len(suffix)]), BUILD)
                  for f in files if f.endswith(suffix)]
    return sorted(found)


def python_modules():
    """The dotted names of the package's Python modules in the build (a package by
    its own name), sorted."""
    found = []
    for folder, _, files in os.walk(os.path.join(BUILD, "vireo")):
        for f in files:
            if f.endswith(".py"):
                path = folder if f == "__init__.py" else os.path.join(folder, f[:-len(".py")])
                found.append(_dotted(path, BUILD))
    return sorted(found)


def source_modules():
    """The dotted names of the extension modules the sources define: each C++ file
    below src/vireo, but those in a folder beside a module of the same name (the
    module's other parts), sorted."""
    src = os.path.join(ROOT, "src")
    found = []
    for folder, _, files in os.walk(os.path.join(src, "vireo")):
        if os.path.exists(folder + ".cpp"):
            continue
        found += [_dotted(os.path.join(folder, f[:-len(".cpp")]), src)
                  for f in files if f.endswith(".cpp")]
    return sorted(found)


@pytest.fixture
def reimport():
    """Re-runs a module body: drops it from sys.modules and imports it anew.
    The original module object is put back afterwards."""
    saved = {}

    def _reimport(name):
        if name not in saved:
            saved[name] = sys.modules.get(name)
        sys.modules.pop(name, None)
        return importlib.import_module(name)

    yield _reimport
    for name, module in saved.items():
        if module is None:
            sys.modules.pop(name, None)
        else:
            sys.modules[name] = module
