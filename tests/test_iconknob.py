"""The package tool button (QIconKnob) and push button (QPressKnob)."""

import gc
import weakref

import pytest

from vireo.iconknob import QIconKnob
from vireo.pressknob import QPressKnob
from vireo.qt import (QApplication, QCoreApplication, QEvent, QHelpEvent, QIcon, QMenu,
                      QPixmap, QPoint, QPushButton, QToolButton, QWidget, Qt)
from vireo.theme import QTheme
from vireo.tooltip import QToolTip, QToolTipFilter
from theme_support import light_theme, receivers, reset_theme, same_icon, themed  # noqa: F401 (fixture)


@pytest.fixture
def theme():
    return QTheme.instance()


def _flush_deletes():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    gc.collect()


def _make(kind, **kw):
    """A tool button (given a name) or a push button (given a text)."""
    if kind is QIconKnob:
        return QIconKnob("knob", **kw)
    return QPressKnob(kw.pop("text", "knob"), **kw)


BOTH = pytest.mark.parametrize("kind", [QIconKnob, QPressKnob])


def _recording(kind):
    """A subclass that records every icon set through the package setIcon."""

    class Recording(kind):
        def setIcon(self, icon, themed=True):
            self.seen.append(icon)
            super().setIcon(icon, themed)

    return Recording


# ---- construction -----------------------------------------------------------

def test_tool_button_from_a_name_alone(qtbot, theme):
    before = receivers(theme)
    b = QIconKnob("some-name")
    qtbot.addWidget(b)
    assert isinstance(b, QToolButton)
    assert b.objectName() == "some-name"
    assert b.text() == "" and b.toolTip() == ""
    assert b.icon().isNull()
    assert b.popupMode() == QToolButton.ToolButtonPopupMode.InstantPopup
    assert not b.isCheckable()
    filters = b.findChildren(QToolTipFilter)
    assert len(filters) == 1 and filters[0].parent() is b
    assert receivers(theme) == before


def test_push_button_from_a_text_alone(qtbot, theme):
    before = receivers(theme)
    b = QPressKnob("Press")
    qtbot.addWidget(b)
    assert isinstance(b, QPushButton)
    assert b.text() == "Press" and b.toolTip() == "" and b.objectName() == ""
    assert b.icon().isNull() and not b.isCheckable()
    assert b.findChildren(QToolTipFilter) == []
    assert receivers(theme) == before


# The constructors differ in tool tip, object name, popup mode and filter.
@pytest.mark.parametrize("kind, text, tip, expected_tip", [
    (QIconKnob, "Text", "", "Text"),
    (QIconKnob, "Text", "Tip", "Tip"),
    (QIconKnob, "", "", ""),
    (QPressKnob, "Text", "", ""),
    (QPressKnob, "Text", "Tip", "Tip"),
    (QPressKnob, "", "", ""),
])
def test_tool_tip_rules(qtbot, kind, text, tip, expected_tip):
    b = _make(kind, text=text, tip=tip)
    qtbot.addWidget(b)
    assert b.toolTip() == expected_tip
    assert b.text() == text


@pytest.mark.parametrize("call, arg", [
    (lambda: QIconKnob(None), "name"),
    (lambda: QIconKnob(b"n"), "name"),
    (lambda: QIconKnob("n", text=1), "text"),
    (lambda: QIconKnob("n", tip=None), "tip"),
    (lambda: QPressKnob(None), "text"),
    (lambda: QPressKnob("t", tip=3), "tip"),
])
def test_text_arguments_are_checked_before_anything_is_built(qapp, call, arg):
    # widgets of earlier tests still waiting for deletion go first
    gc.collect()
    QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    before = len(QApplication.allWidgets())
    with pytest.raises(TypeError, match=arg):
        call()
    gc.collect()
    assert len(QApplication.allWidgets()) == before


@BOTH
def test_callbacks_get_the_checked_state(qtbot, kind):
    clicks, toggles = [], []
    b = _make(kind, triggered=clicks.append, toggled=toggles.append)
    qtbot.addWidget(b)
    assert b.isCheckable()
    b.click()
    b.click()
    assert toggles == [True, False]
    assert clicks == [True, False]


@BOTH
def test_click_callback_alone_leaves_the_button_uncheckable(qtbot, kind):
    clicks = []
    b = _make(kind, triggered=clicks.append)
    qtbot.addWidget(b)
    qtbot.mouseClick(b, Qt.MouseButton.LeftButton)
    assert clicks == [False] and not b.isCheckable()


def test_tool_tip_is_presented_by_the_filter(qtbot):
    class Knob(QIconKnob):
        reached = False

        def event(self, e):
            if e.type() == QEvent.Type.ToolTip:
                self.reached = True
            return super().event(e)

    b = Knob("n", "Hello", tip="Tip text")
    qtbot.addWidget(b)
    b.show()
    qtbot.waitExposed(b)
    event = QHelpEvent(QEvent.Type.ToolTip, QPoint(2, 2), b.mapToGlobal(QPoint(2, 2)))
    assert QApplication.sendEvent(b, event)
    assert not b.reached  # taken by the filter before Qt's own tool-tip handling
    assert QToolTip.current().text() == "Tip text"
    QToolTip.hideText()


def test_menu_pops_up_at_once(qtbot):
    b = QIconKnob("n", "Menu")
    qtbot.addWidget(b)
    menu = QMenu(b)
    menu.addAction("one")
    b.setMenu(menu)
    b.show()
    qtbot.waitExposed(b)
    # InstantPopup opens the menu on press (exec blocks, so close it from a timer).
    from vireo.qt import QTimer
    opened = []
    QTimer.singleShot(50, lambda: (opened.append(menu.isVisible()), menu.close()))
    qtbot.mousePress(b, Qt.MouseButton.LeftButton)
    qtbot.waitUntil(lambda: len(opened) == 1)
    assert opened == [True]


@pytest.mark.parametrize("make, name", [(lambda: QIconKnob("n"), "QIconKnob"),
                                        (lambda: QPressKnob("t"), "QPressKnob")])
def test_class_names_for_style_sheets(qtbot, make, name):
    b = make()
    qtbot.addWidget(b)
    assert b.metaObject().className() == name


@pytest.mark.parametrize("module", ["vireo.theme", "vireo.layout", "vireo.iconknob",
                                    "vireo.pressknob", "vireo.hueswatch", "vireo.seperator",
                                    "vireo.spacer", "vireo.busyballoon"])
def test_module_body_runs_again_on_reimport(qapp, reimport, module):
    import importlib
    old = importlib.import_module(module)
    new = reimport(module)
    assert new is not old
    assert sorted(k for k in vars(new) if k.startswith("Q") or k == "CloseButton") == \
        sorted(k for k in vars(old) if k.startswith("Q") or k == "CloseButton")


# ---- icons and theme changes --------------------------------------------------

@BOTH
def test_icon_given_as_a_name_follows_the_theme(qtbot, kind, theme):
    before = receivers(theme)
    b = _make(kind, icon="checked")
    qtbot.addWidget(b)
    assert same_icon(b.icon(), themed("light", "checked"))
    assert receivers(theme) == before + 1
    theme.setName("dark")
    assert same_icon(b.icon(), themed("dark", "checked"))
    theme.changed.emit("light")  # the name the signal carries counts, not the theme's
    assert same_icon(b.icon(), themed("light", "checked"))


@BOTH
@pytest.mark.parametrize("icon", ["", None])
def test_empty_or_missing_icon_looks_nothing_up(qtbot, kind, theme, icon):
    before = receivers(theme)
    b = _make(kind, icon=icon)
    qtbot.addWidget(b)
    assert b.icon().isNull() and receivers(theme) == before


@BOTH
def test_icon_object_is_set_without_connection(qtbot, kind, theme):
    pixmap = QPixmap(16, 16)
    pixmap.fill(Qt.GlobalColor.red)
    icon = QIcon(pixmap)
    before = receivers(theme)
    b = _make(kind, icon=icon)
    qtbot.addWidget(b)
    assert same_icon(b.icon(), icon) and receivers(theme) == before
    b.setIcon(QIcon())  # a null icon clears it
    assert b.icon().isNull()


@BOTH
def test_connections_pile_up_in_order_and_the_newest_name_wins(qtbot, kind, theme):
    b = _recording(kind)("knob" if kind is QIconKnob else "text")
    b.seen = []
    qtbot.addWidget(b)
    before = receivers(theme)
    b.setIcon("checked")
    # The looked-up icon goes through the package setIcon too.
    assert b.seen[0] == "checked" and isinstance(b.seen[1], QIcon)
    assert same_icon(b.seen[1], themed("light", "checked"))
    b.setIcon("errorDialog")
    assert receivers(theme) == before + 2
    del b.seen[:]
    theme.setName("dark")
    # Each handler sets its own name's icon of the new theme, oldest first.
    icons = [i for i in b.seen if isinstance(i, QIcon)]
    assert len(icons) == 2
    assert same_icon(icons[0], themed("dark", "checked"))
    assert same_icon(icons[1], themed("dark", "errorDialog"))
    assert same_icon(b.icon(), themed("dark", "errorDialog"))


@BOTH
def test_unthemed_name_connects_nothing(qtbot, kind, theme):
    b = _make(kind)
    qtbot.addWidget(b)
    before = receivers(theme)
    b.setIcon("warningDialog", themed=False)
    assert receivers(theme) == before
    assert same_icon(b.icon(), themed("light", "warningDialog"))
    theme.setName("dark")
    assert same_icon(b.icon(), themed("light", "warningDialog"))


@BOTH
def test_themed_name_then_icon_object_until_next_change(qtbot, kind, theme):
    b = _make(kind)
    qtbot.addWidget(b)
    b.setIcon("questionDialog")
    pixmap = QPixmap(16, 16)
    pixmap.fill(Qt.GlobalColor.blue)
    b.setIcon(QIcon(pixmap))
    assert same_icon(b.icon(), QIcon(pixmap))
    theme.setName("dark")
    assert same_icon(b.icon(), themed("dark", "questionDialog"))


@BOTH
@pytest.mark.parametrize("value", [42, None, 1.5, object(), b"checked"])
def test_other_values_are_ignored(qtbot, kind, theme, value):
    b = _make(kind, icon="checked")
    qtbot.addWidget(b)
    before = receivers(theme)
    b.setIcon(value)
    assert same_icon(b.icon(), themed("light", "checked"))
    assert receivers(theme) == before


@BOTH
def test_qt_setter_through_the_base_class_connects_nothing(qtbot, kind, theme):
    base = QToolButton if kind is QIconKnob else QPushButton
    b = _make(kind, icon="checked")
    qtbot.addWidget(b)
    before = receivers(theme)
    base.setIcon(b, themed("light", "errorDialog"))
    assert same_icon(b.icon(), themed("light", "errorDialog"))
    assert receivers(theme) == before
    theme.setName("dark")  # the earlier connection stays in place
    assert same_icon(b.icon(), themed("dark", "checked"))


def test_name_given_as_a_str_subclass(qtbot, theme):
    class Name(str):
        pass

    b = QIconKnob("n", icon=Name("checked"))
    qtbot.addWidget(b)
    theme.setName("dark")
    assert same_icon(b.icon(), themed("dark", "checked"))


@BOTH
def test_destroyed_button_gets_no_call_and_its_connections_end(qtbot, kind, theme):
    host = QWidget()
    qtbot.addWidget(host)
    calls = []
    Recording = _recording(kind)
    b = Recording("knob" if kind is QIconKnob else "text", parent=host)
    b.seen = calls
    before = receivers(theme)
    b.setIcon("checked")
    b.setIcon("closeSmall")
    assert receivers(theme) == before + 2
    b.deleteLater()
    _flush_deletes()
    assert receivers(theme) == before
    del calls[:]
    theme.setName("dark")
    assert calls == []


@BOTH
def test_connection_does_not_keep_the_button_alive(qapp, kind, theme):
    before = receivers(theme)
    b = _make(kind, icon="checked")
    b.setIcon("errorDialog")
    ref = weakref.ref(b)
    del b
    gc.collect()
    assert ref() is None
    assert receivers(theme) == before
    theme.setName("dark")  # nothing left to call


def test_button_destroyed_with_its_parent(qapp, theme):
    before = receivers(theme)
    host = QWidget()
    QIconKnob("a", parent=host, icon="checked")
    QPressKnob("b", parent=host, icon="checked")
    assert receivers(theme) == before + 2
    del host
    gc.collect()
    assert receivers(theme) == before
    theme.setName("dark")


def test_error_in_a_theme_handler_is_reported_not_raised(qtbot, theme):
    class Broken(QIconKnob):
        broken = False

        def setIcon(self, icon, themed=True):
            if self.broken and isinstance(icon, QIcon):
                raise RuntimeError("broken setIcon")
            super().setIcon(icon, themed)

    b = Broken("n", icon="checked")
    qtbot.addWidget(b)
    b.broken = True
    with qtbot.captureExceptions() as errors:
        theme.setName("dark")  # the handler's failure reaches sys.excepthook only
    b.broken = False
    assert [str(e[1]) for e in errors] == ["broken setIcon"]


@BOTH
def test_theme_change_after_the_button_died_under_a_held_wrapper(qtbot, kind, theme):
    # The button's wrapper (and the theme link's) can outlive the Qt objects;
    # a theme change then finds them dead and does nothing.
    from vireo.qt import QObject

    host = QWidget()
    b = _make(kind, parent=host, icon="checked")
    links = [c for c in b.findChildren(QObject) if hasattr(c, "_iconName")]
    assert len(links) == 1
    del host  # destroys the button; `b` and `links` still hold wrappers
    gc.collect()
    with qtbot.captureExceptions() as errors:
        theme.setName("dark")
    assert errors == []
