"""The Python stand-ins word their argument errors as the extension modules do:
"argument 'name' must be T, not U" for a wrong value, Python's descriptor wording for
a method called on a foreign object."""
import pytest

from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.hueswatch import QHueSwatch
from vireo.menu import QRoundMenu
from vireo.qt import QPoint, QWidget
from vireo.tooltip import QToolTip
from vireo.window.platforms.mac.utils import set_window_resizable


def _editor(qtbot):
    e = QCodeEditor()
    qtbot.addWidget(e)
    return e


EDITOR_SCHEME = ("argument 'scheme' must be a record whose backgroundColor, normalColor, "
                 "sideAreaBackgroundColor, sideAreaForegroundColor and borderColor are QColor "
                 "values (a QCodeScheme is one): ")


@pytest.mark.parametrize("call, message", [
    (lambda e: e.installPanel(5), "argument 'panel' must be QCodePanel, not int"),
    (lambda e: QCodeEditor(scheme=5), EDITOR_SCHEME + "int has no backgroundColor"),
    (lambda e: e.setScheme(None), EDITOR_SCHEME + "NoneType has no backgroundColor"),
    (lambda e: e.setPlainText(5), "argument 'text' must be str, not int"),
    (lambda e: e.keyPressEvent("x"), "argument 'event' must be QKeyEvent, not str"),
    (lambda e: QCodeEditor.keyPressEvent(QWidget(), None),
     "descriptor 'keyPressEvent' for 'QCodeEditor' objects doesn't apply to a 'QWidget' object"),
    (lambda e: QToolTip.showText(QPoint(), "t", 3),
     "argument 'widget' must be QWidget | None, not int"),
    (lambda e: QToolTip.paintEvent(QWidget(), None),
     "descriptor 'paintEvent' for 'QToolTip' objects doesn't apply to a 'QWidget' object"),
    (lambda e: QRoundMenu(name=5), "argument 'name' must be str, not int"),
    (lambda e: set_window_resizable("1", True), "argument 'window_id' must be int, not str"),
    # the extension modules' own wording, for comparison
    (lambda e: QHueSwatch("s", parent=3), "argument 'parent' must be QWidget | None, not int"),
], ids=["panel", "scheme", "set-scheme", "text", "event", "foreign-self", "tip-widget",
        "tip-foreign-self", "menu-name", "window-id", "extension-module"])
def test_argument_errors_use_the_extension_modules_wording(qtbot, call, message):
    e = _editor(qtbot)
    with pytest.raises(TypeError) as raised:
        call(e)
    assert str(raised.value) == message


def test_a_panel_installed_twice_is_refused_naming_the_argument(qtbot):
    e = _editor(qtbot)
    p = e.installPanel(LineNumbersPanel())
    with pytest.raises(ValueError, match=r"^argument 'panel' is installed on this editor already$"):
        e.installPanel(p)
    assert e.panels() == [p]
