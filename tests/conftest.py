import importlib
import importlib.machinery
import inspect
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


def standin_modules():
    """The dotted names of the public Python modules in the build (the stand-ins,
    and the packages by their folder's name), sorted; a name with a part that
    starts with an underscore is private and left out."""
    found = []
    for folder, _, files in os.walk(os.path.join(BUILD, "vireo")):
        for f in files:
            if f.endswith(".py"):
                path = folder if f == "__init__.py" else os.path.join(folder, f[:-len(".py")])
                found.append(_dotted(path, BUILD))
    return sorted(n for n in found if not any(p.startswith("_") for p in n.split(".")))


def public_modules():
    """The modules of the build an application may import (no part of the name private),
    but the Qt namespace, which defines nothing of its own."""
    return [m for m in extension_modules() + standin_modules()
            if not any(part.startswith("_") for part in m.split(".")) and m != "vireo.qt"]


def public_classes(name):
    """The names of the public classes module `name` defines (imported here)."""
    module = importlib.import_module(name)
    return sorted(k for k, v in vars(module).items()
                  if not k.startswith("_") and inspect.isclass(v) and v.__module__ == name)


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
