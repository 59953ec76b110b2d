"""The package line edit: construction, buttons, text margins, clear button, underline."""

import inspect

import pytest

from vireo import layout
from vireo.action import QAction
from vireo.fieldbox import ClearButton, CompleterMenu, QFieldBoxButton, QFieldBoxEx
from vireo.qt import (Property, Signal, QColor, QEvent, QIcon, QIntValidator, QLineEdit, QMargins, QPixmap,
                      QSpacerItem, QToolButton, Qt)
from vireo.theme import QIconProvider, QTheme
from vireo.tooltip import QToolTipFilter
from fieldbox_support import focus, host  # noqa: F401 (fixture)
from theme_support import light_theme, same_icon  # noqa: F401 (fixture)

LEADING = QLineEdit.ActionPosition.LeadingPosition
TRAILING = QLineEdit.ActionPosition.TrailingPosition


def icon(color="red"):
    pm = QPixmap(16, 16)
    pm.fill(QColor(color))
    return QIcon(pm)


def action(name="act", ic=None):
    a = QAction(icon() if ic is None else ic, name)
    a.setObjectName(name)
    return a


@pytest.fixture
def field(qtbot):
    f = QFieldBoxEx()
    qtbot.addWidget(f)
    return f


# ---- declarations ----------------------------------------------------------------

def test_module_classes_and_docstrings():
    import vireo.fieldbox as fb
    assert [c.__name__ for c in (QFieldBoxButton, ClearButton, QFieldBoxEx, CompleterMenu)] == \
        [n for n in vars(fb) if not n.startswith("_")]
    # the class texts as they stand (the field's is a blank), none of the clear button's own
    assert QFieldBoxEx.__doc__ == " "
    assert QFieldBoxButton.__doc__ == " Line edit button "
    assert CompleterMenu.__doc__ == " Completer menu "
    assert ClearButton.__doc__ is None
    assert QFieldBoxEx.addAction.__doc__ == \
        "Add action to the line edit with button if icon is not null."
    for cls in (QFieldBoxButton, ClearButton, QFieldBoxEx, CompleterMenu):
        for name, member in vars(cls).items():
            if callable(member) and not name.startswith("__") and \
                    not isinstance(member, (Signal, Property)):
                assert member.__doc__ and member.__doc__.strip(), (cls.__name__, name)
    assert list(inspect.signature(QFieldBoxEx).parameters) == ["parent", "text", "validator"]
    assert list(inspect.signature(QFieldBoxEx.keyPressEvent).parameters) == ["self", "event"]


# ---- construction ------------------------------------------------------------------

def test_new_field(field):
    assert isinstance(field, QLineEdit)
    assert field.text() == ""
    assert not field.isClearButtonEnabled() and field.completer() is None
    assert field._leftButtons == [] and field._rightButtons == []
    assert field.property("transparent") is True
    assert not field.testAttribute(Qt.WidgetAttribute.WA_MacShowFocusRect)
    for name in ("focusedBorderColor", "invalidBorderColor", "invalidFocusedBorderColor"):
        assert field.property(name) == QColor(0, 0, 0)
    clear = field._clearButton
    assert type(clear) is ClearButton and clear.parent() is field
    assert clear.objectName() == "clear-button" and clear.isHidden()
    assert same_icon(clear.icon(), QIconProvider("light").icon("closeSmall"))  # seen at once
    box = field._hBox
    assert field.layout() is box and box.count() == 1 and box.itemAt(0).widget() is clear
    assert box.spacing() == layout.SPACING_EXTREME_SMALL
    assert box.contentsMargins() == QMargins(layout.MARGIN_MEDIUM, 0, layout.MARGIN_MEDIUM, 0)
    assert field.textMargins() == QMargins()  # Qt's default until something recomputes them
    menu = field._completerMenu
    assert isinstance(menu, CompleterMenu) and menu.parent() is None and not menu.isVisible()


def test_constructor_text_and_validator(qtbot):
    v = QIntValidator(10, 99)
    f = QFieldBoxEx(None, "5", v)
    qtbot.addWidget(f)
    assert f.text() == "5" and f.validator() is v and not f.hasAcceptableInput()


class Str(str):
    pass


@pytest.mark.parametrize("text", [None, b"x", Str("x"), 1])
def test_text_must_be_exactly_str(text):
    with pytest.raises(TypeError, match="'text'"):
        QFieldBoxEx(None, text)


# ---- action buttons and text margins -------------------------------------------------

def expected_margins(f, left, right, clear):
    bw = f._clearButton.sizeHint().width()
    s = f._hBox.spacing()
    r = right + (1 if clear else 0)
    return (left * bw + max(left - 1, 0) * s + layout.MARGIN_MEDIUM,
            r * bw + max(r - 1, 0) * s + layout.MARGIN_MEDIUM)


@pytest.mark.parametrize("left, right, clear", [
    (0, 0, False), (0, 0, True), (2, 0, False), (0, 1, True), (0, 1, False), (1, 2, True),
    (3, 3, False),
])
def test_text_margin_formula(field, left, right, clear):
    field.setTextMargins(0, 3, 0, 5)
    field.setClearButtonEnabled(clear)
    for i in range(left):
        field.addAction(action("l%d" % i), LEADING)
    for i in range(right):
        field.addAction(action("r%d" % i))
    m = field.textMargins()
    assert (m.left(), m.right()) == expected_margins(field, left, right, clear)
    assert (m.top(), m.bottom()) == (3, 5)


def test_margins_are_recomputed_only_by_the_clear_switch_and_new_buttons(field):
    plain = action("plain", QIcon())
    field.addAction(plain)  # no icon: registered, no button
    assert field.actions() == [plain] and field._rightButtons == []
    assert field.textMargins() == QMargins()
    field.setClearButtonEnabled(False)
    assert field.textMargins() == QMargins(layout.MARGIN_MEDIUM, 0, layout.MARGIN_MEDIUM, 0)
    field.setTextMargins(1, 2, 3, 4)
    field.resize(400, 40)
    font = field.font()
    font.setPointSize(font.pointSize() + 6)
    field.setFont(font)
    field._clearButton.show()
    assert field.textMargins() == QMargins(1, 2, 3, 4)
    field.addAction(action())
    assert field.textMargins().right() == expected_margins(field, 0, 1, False)[1]


def test_row_order_and_positions(field):
    a, b, t1, t2 = action("a"), action("b"), action("t1"), action("t2")
    field.addAction(a, LEADING)
    field.addAction(t1, 7)  # any position other than leading is trailing
    field.addActions([b], LEADING)
    field.addActions([t2])
    box = field._hBox
    items = [box.itemAt(i) for i in range(box.count())]
    names = [it.widget().objectName() if it.widget() else "stretch" for it in items]
    assert names == ["a", "b", "stretch", "clear-button", "t1", "t2"]
    assert isinstance(items[2], QSpacerItem) and box.stretch(2) == 1
    assert items[0].alignment() == Qt.AlignmentFlag.AlignLeading
    assert items[4].alignment() == Qt.AlignmentFlag.AlignRight
    assert [x.objectName() for x in field._leftButtons] == ["a", "b"]
    assert all(x.parent() is field for x in field._leftButtons + field._rightButtons)
    assert field.actions() == [a, t1, b, t2]


def test_add_actions_walks_a_copy_of_its_list(qtbot):
    """An addAction that takes each action off the caller's list made the walk
    skip every other action."""
    queue = [action("x"), action("y"), action("z")]

    class Draining(QFieldBoxEx):
        def addAction(self, a, *position):
            queue.remove(a)
            super().addAction(a, *position)

    f = Draining()
    qtbot.addWidget(f)
    f.addActions(queue)
    assert [b.objectName() for b in f._rightButtons] == ["x", "y", "z"] and queue == []


def test_add_actions_checks_its_list(field):
    with pytest.raises(TypeError, match="'actions'"):
        field.addActions((action(),))
    with pytest.raises(TypeError):
        field.addActions([action("ok"), "not an action", action("never")])
    assert [b.objectName() for b in field._rightButtons] == ["ok"]


# ---- the buttons ------------------------------------------------------------------

def test_new_button_and_its_action(qtbot):
    b = QFieldBoxButton("btn", icon())
    qtbot.addWidget(b)
    assert isinstance(b, QToolButton) and b.objectName() == "btn"
    assert b.toolTip() == "" and b.isEnabled() and not b.isCheckable() and b.action() is None
    assert b.cursor().shape() == Qt.CursorShape.ArrowCursor and not b.icon().isNull()
    assert b.findChildren(QToolTipFilter)
    a = action()
    a.setToolTip("tip")
    b.setAction(a)
    assert b.action() is a and b.toolTip() == "tip"
    a.setEnabled(False)
    assert not b.isEnabled()
    a.setEnabled(True)
    a.setCheckable(True)
    a.setChecked(True)
    assert b.isCheckable() and b.isChecked()
    a.setIcon(icon("blue"))
    assert same_icon(b.icon(), icon("blue"))
    a.setIcon(QIcon())
    assert b.icon().isNull()
    with pytest.raises(TypeError, match="'name'"):
        QFieldBoxButton(None, QIcon())
    with pytest.raises(TypeError, match="'action'"):
        b.setAction(None)


def test_button_icon_by_theme_name(qtbot):
    """A theme icon name used to raise TypeError: only a QIcon was taken."""
    b = QFieldBoxButton("find", "closeSmall")
    qtbot.addWidget(b)
    assert same_icon(b.icon(), QIconProvider("light").icon("closeSmall"))
    QTheme.instance().setName("dark")  # a name follows the theme
    assert same_icon(b.icon(), QIconProvider("dark").icon("closeSmall"))


@pytest.mark.parametrize("value", [None, 42, b"closeSmall"])
def test_button_ignores_an_icon_that_is_neither_icon_nor_name(qtbot, value):
    b = QFieldBoxButton("find", value)
    qtbot.addWidget(b)
    assert b.icon().isNull() and b.objectName() == "find"


def test_click_triggers_the_action_once(qtbot):
    b = QFieldBoxButton("btn", QIcon())
    qtbot.addWidget(b)
    a = action()
    b.setAction(a)
    fired = []
    a.triggered.connect(lambda *args: fired.append(1))
    qtbot.mouseClick(b, Qt.MouseButton.LeftButton)
    assert fired == [1]


def test_clear_button_icon_follows_hover_and_theme(qtbot):
    theme = QTheme.instance()
    c = ClearButton("clear-button", QIcon())
    qtbot.addWidget(c)
    assert c.icon().isNull()  # a button made alone shows what it was given
    c.enterEvent(QEvent(QEvent.Type.Enter))
    assert same_icon(c.icon(), QIconProvider("light").icon("closeSmallHovered"))
    c.leaveEvent(QEvent(QEvent.Type.Leave))
    assert same_icon(c.icon(), QIconProvider("light").icon("closeSmall"))
    theme.setName("dark")  # from its first hover on, it follows the theme
    assert same_icon(c.icon(), QIconProvider("dark").icon("closeSmall"))
    c.enterEvent(QEvent(QEvent.Type.Enter))
    assert same_icon(c.icon(), QIconProvider("dark").icon("closeSmallHovered"))


# ---- clear button visibility -----------------------------------------------------

def test_clear_button_visibility_table(qtbot, host):
    f, clear = host.field, host.field._clearButton
    f.setClearButtonEnabled(True)
    focus(qtbot, f)
    assert clear.isHidden()  # focused, but empty
    qtbot.keyClicks(f, "x")
    assert clear.isVisible()
    qtbot.keyClick(f, Qt.Key.Key_Backspace)
    assert clear.isHidden()
    f.setText("abc")
    assert clear.isVisible()
    f.setClearButtonEnabled(False)  # narrows the margin, leaves the button as it is
    assert clear.isVisible() and f.textMargins().right() == layout.MARGIN_MEDIUM
    f.setText("abcd")
    assert clear.isHidden()
    f.setClearButtonEnabled(True)
    assert clear.isHidden()
    focus(qtbot, host.other)
    assert clear.isHidden()
    focus(qtbot, f)
    assert clear.isVisible()
    focus(qtbot, host.other)
    assert clear.isHidden()
    f.setText("unfocused")
    assert clear.isHidden()


def test_clicking_the_clear_button_empties_the_field(qtbot, host):
    f, clear = host.field, host.field._clearButton
    f.setClearButtonEnabled(True)
    focus(qtbot, f)
    qtbot.keyClicks(f, "abc")
    assert clear.isVisible()
    qtbot.mouseClick(clear, Qt.MouseButton.LeftButton)
    assert f.text() == "" and clear.isHidden()


def test_constructor_text_runs_no_slot(qtbot, monkeypatch):
    seen = []
    monkeypatch.setattr(QFieldBoxEx, "_textChanged", lambda self, t: seen.append(t))
    f = QFieldBoxEx(None, "abc")
    qtbot.addWidget(f)
    assert seen == []
    f.setText("d")
    assert seen == ["d"]


# ---- validity underline ------------------------------------------------------------

RED, GREEN, BLUE = QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)


def band(f):
    """Colours at the middle of the bottom row and 3 px above it."""
    img = f.grab().toImage()
    x = img.width() // 2
    return QColor(img.pixel(x, img.height() - 1)), QColor(img.pixel(x, img.height() - 3))


@pytest.mark.parametrize("text, focused, expected", [
    ("50", False, None), ("50", True, RED), ("5", True, BLUE), ("5", False, GREEN),
])
def test_underline_colour_by_acceptable_input_and_focus(qtbot, host, text, focused, expected):
    f = host.field
    f.setValidator(QIntValidator(10, 99))
    f.setFocusedBorderColor(RED)
    f.setInvalidBorderColor(GREEN)
    f.invalidFocusedBorderColor = BLUE
    f.setText(text)
    focus(qtbot, f if focused else host.other)
    bottom, above = band(f)
    if expected is None:
        assert bottom not in (RED, GREEN, BLUE)
    else:
        assert bottom == expected
        assert above != expected  # the band is 2 px high


def test_field_without_validator_is_always_acceptable(qtbot, host):
    f = host.field
    f.setFocusedBorderColor(RED)
    f.setInvalidFocusedBorderColor(BLUE)
    focus(qtbot, f)
    assert band(f)[0] == RED


def test_colour_setters_store_a_copy_and_check_the_type(field):
    c = QColor(1, 2, 3)
    field.setFocusedBorderColor(c)
    c.setRed(200)
    assert field.getFocusedBorderColor() == QColor(1, 2, 3)
    field.setInvalidBorderColor(QColor())  # invalid colours are stored too
    assert not field.getInvalidBorderColor().isValid()
    with pytest.raises(TypeError):
        field.setFocusedBorderColor("red")
    with pytest.raises(TypeError):
        field.focusedBorderColor = 5
    assert field.getFocusedBorderColor() == QColor(1, 2, 3)
    field.setStyleSheet("QFieldBoxEx { qproperty-invalidFocusedBorderColor: #00ff00; }")
    field.ensurePolished()
    assert field.getInvalidFocusedBorderColor() == GREEN
