"""The package frame: extension modules, re-import, the Qt namespace module."""
import importlib
import importlib.machinery
import sys

import pytest

from conftest import extension_modules, source_modules

MODULES = extension_modules()


def test_the_build_holds_the_modules_of_the_sources():
    """Every module the sources define is built, and the build holds no other (a
    module renamed or removed since): the tests that run over every module take
    their list from the build."""
    assert MODULES == source_modules()
    assert {"vireo.codeeditor.scheme", "vireo.pagedeck", "vireo.codeeditor.colorizer",
            "vireo.window.platforms.mac.window"} <= set(MODULES)


@pytest.mark.parametrize("name", MODULES)
def test_every_module_is_an_extension_module(name):
    module = importlib.import_module(name)
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
    assert module.__file__.endswith(importlib.machinery.EXTENSION_SUFFIXES[0])
    assert importlib.import_module(name) is module


@pytest.mark.parametrize("name", MODULES)
def test_reimport_runs_module_body_again(name, reimport):
    first = importlib.import_module(name)
    second = reimport(name)
    assert second is not first
    assert sys.modules[name] is second


def test_qt_namespace_offers_qt_names_and_declarations():
    import qtpy
    from vireo import qt

    for name in ("QColor", "QIcon", "QWidget", "QTimer", "QPainter", "Qt", "QPoint",
                 "QAbstractScrollArea", "QApplication", "Signal", "Property"):
        assert hasattr(qt, name), name
    assert qt.Signal is qtpy.QtCore.Signal
    assert qt.Property is qtpy.QtCore.Property


def test_classes_carry_module_and_qualname():
    from vireo.codeeditor.scheme import QCodeScheme
    from vireo.kitfacts import VireoInfo

    assert QCodeScheme.__module__ == "vireo.codeeditor.scheme"
    assert QCodeScheme.__qualname__ == "QCodeScheme"
    assert QCodeScheme.__doc__ == "Scheme"
    assert VireoInfo.LibraryLocation.__qualname__ == "VireoInfo.LibraryLocation"
    assert VireoInfo.LibraryLocation.__module__ == "vireo.kitfacts"


@pytest.mark.parametrize("optimize,expected", [([], "AssertionError"), (["-O"], "16")])
def test_assertions_are_skipped_under_optimize(optimize, expected):
    """Range checks raise AssertionError, and vanish under `python -O` as
    Python's own assert statements do (the bad value is still not taken)."""
    import os
    import subprocess

    code = (
        "from qtpy.QtWidgets import QApplication\n"
        "from vireo.codeeditor.bytepane import QBytePane\n"
        "app = QApplication([])\n"
        "p = QBytePane()\n"
        "try:\n"
        "    p.setColumnCount(12)\n"
        "    print(p.columnCount())\n"
        "except AssertionError:\n"
        "    print('AssertionError')\n"
    )
    out = subprocess.run([sys.executable, *optimize, "-c", code], capture_output=True,
                         text=True, env=dict(os.environ), timeout=300)
    assert out.stdout.strip().splitlines()[-1] == expected, out.stderr


def test_modules_refuse_sub_interpreters(tmp_path):
    """pybind11 keeps one set of internals per process: a sub-interpreter gets
    an ImportError that says so (it used to hang, or get the main
    interpreter's types), before and after an import in the main one."""
    import os
    import subprocess

    probe = tmp_path / "result.txt"
    sub = (
        "import sys\n"
        f"sys.path[:0] = {sys.path[:3]!r}\n"
        "try:\n"
        "    import vireo.codeeditor.scheme\n"
        "    r = 'imported'\n"
        "except ImportError as e:\n"
        "    r = str(e)\n"
        f"open({str(probe)!r}, 'w').write(r)\n"
    )
    code = (
        "import _xxsubinterpreters as si\n"
        f"sub = {sub!r}\n"
        f"def run():\n"
        f"    i = si.create()\n"
        f"    si.run_string(i, sub)\n"
        f"    si.destroy(i)\n"
        f"    print(open({str(probe)!r}).read())\n"
        "run()\n"
        "import vireo.codeeditor.scheme\n"
        "run()\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path[:3])),
                         timeout=300)
    lines = out.stdout.strip().splitlines()
    assert len(lines) == 2, out.stderr
    for line in lines:
        assert line.startswith("vireo.codeeditor.scheme cannot be imported in a sub-interpreter")


def _cache_value(name):
    from conftest import BUILD
    import os

    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise KeyError(name)


def test_install_goes_where_the_interpreter_looks(tmp_path):
    """`cmake --install build --prefix P` puts the package in the folder below P
    that the build's interpreter searches; imported from there (from another
    directory) it works."""
    import os
    import shutil
    import subprocess
    import sysconfig

    from conftest import BUILD

    cmake = shutil.which("cmake")
    if cmake is None:
        pytest.skip("cmake is not installed")
    pydir = _cache_value("VIREO_PYTHON_DIR")
    platlib = sysconfig.get_path("platlib").replace(os.sep, "/")
    assert platlib.endswith("/" + pydir)
    # Debian's interpreter: the default prefix /usr/local lands on its path.
    assert _cache_value("CMAKE_INSTALL_PREFIX") + "/" + pydir == platlib

    subprocess.run([cmake, "--install", BUILD, "--prefix", str(tmp_path)], check=True,
                   capture_output=True, timeout=300)
    site = tmp_path / pydir
    code = ("import vireo.codeeditor.bytepane, vireo.qt, vireo.label\n"
            "print(vireo.codeeditor.bytepane.__file__)\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=env, cwd=elsewhere, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip().startswith(str(site))


def test_record_signatures_show_readable_defaults():
    """A field whose default is made for each record shows as the call that makes it."""
    import inspect

    from vireo.codeeditor.scheme import QCodeScheme

    sig = inspect.signature(QCodeScheme)
    assert "object object" not in str(sig)
    assert repr(sig.parameters["backgroundColor"].default) == "QColor()"
    assert sig.parameters["name"].default == ""
    # Still a fresh colour per record, not the marker.
    a, b = QCodeScheme(), QCodeScheme()
    assert type(a.backgroundColor).__name__ == "QColor"
    assert a.backgroundColor is not b.backgroundColor


def test_declared_keyword_only_parameters_reach_the_method(qapp):
    """A keyword-only parameter of a declared method is passed on like the others."""
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK
    from vireo.document import QTextDocumentEx

    doc = QTextDocumentEx()
    doc.setPlainText("x = 1\n")
    h = PythonColorizer(DARK, doc)
    h._p_reformatBlocks(0, 0, 1, noPropagation=True)
    with pytest.raises(TypeError):
        h._p_reformatBlocks(0, 0, 1, True)
    h.destroy()
