"""The package frame: extension modules, re-import, the Qt namespace module."""
import importlib
import importlib.machinery
import sys

import pytest

EXTENSIONS = [
    "vireo.codeeditor.scheme",
    "vireo.codeeditor.features",
    "vireo.typefaces",
    "vireo.kitfacts",
]


@pytest.mark.parametrize("name", EXTENSIONS)
def test_deliverables_are_extension_modules(name):
    module = importlib.import_module(name)
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
    assert module.__file__.endswith(importlib.machinery.EXTENSION_SUFFIXES[0])
    assert importlib.import_module(name) is module


@pytest.mark.parametrize("name", EXTENSIONS)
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


ALL_EXTENSIONS = EXTENSIONS + [
    "vireo.glidetrack", "vireo.codeeditor.bytepane", "vireo.caretkit", "vireo.document",
    "vireo.codeeditor.colorizer", "vireo.codeeditor.extensions.gutterstrip", "vireo.theme",
    "vireo.layout", "vireo.iconknob", "vireo.pressknob", "vireo.hueswatch", "vireo.seperator",
    "vireo.spacer", "vireo.busyballoon", "vireo.breadcrumb", "vireo.cellpainter",
    "vireo.branchview", "vireo.rowview",
]


@pytest.mark.parametrize("name", ALL_EXTENSIONS)
def test_every_module_is_an_extension_module(name):
    module = importlib.import_module(name)
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)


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
                         text=True, env=dict(os.environ), timeout=60)
    assert out.stdout.strip().splitlines()[-1] == expected, out.stderr
