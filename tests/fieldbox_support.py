"""Helpers shared by the line-edit tests."""

import pytest
import qtpy

from vireo.fieldbox import QFieldBoxEx
from vireo.qt import QLineEdit, QWidget


def isdeleted(obj):
    """True once the C++ object behind a wrapper is gone, on every binding."""
    if qtpy.API_NAME == "PySide2":
        import shiboken2
        return not shiboken2.isValid(obj)
    import importlib
    return importlib.import_module(qtpy.API_NAME + ".sip").isdeleted(obj)


def delete(obj):
    """Destroys the C++ object behind a wrapper at once."""
    if qtpy.API_NAME == "PySide2":
        import shiboken2
        shiboken2.delete(obj)
    else:
        import importlib
        importlib.import_module(qtpy.API_NAME + ".sip").delete(obj)


class Host(QWidget):
    """A shown window holding a field and a plain line edit that can take the focus."""

    def __init__(self, **kw):
        super().__init__()
        self.field = QFieldBoxEx(self, **kw)
        self.other = QLineEdit(self)
        self.field.setGeometry(10, 10, 200, 28)
        self.other.setGeometry(10, 50, 200, 28)
        self.resize(240, 100)


@pytest.fixture
def host(qtbot):
    h = Host()
    qtbot.addWidget(h)
    h.show()
    qtbot.waitExposed(h)
    return h


def focus(qtbot, widget):
    widget.window().activateWindow()
    widget.setFocus()
    qtbot.waitUntil(widget.hasFocus)
