"""The small close buttons (the line edit's clear button, the busy tool tip's close
button, the selected tab's close button): seen from the start, before the pointer ever
enters them, and drawn in the current theme whatever theme they were made in, hovered
or not."""

import gc

import pytest

from vireo.busyballoon import QBusyBalloon
from vireo.fieldbox import QFieldBoxEx
from vireo.pagedeck import QPageDeck
from vireo.qt import QApplication, QEnterEvent, QEvent, QIcon, QPointF, QWidget
from vireo.theme import QTheme
from fieldbox_support import focus, host  # noqa: F401 (fixture)
from lifetime_support import settle
from theme_support import light_theme, receivers, same_icon, themed  # noqa: F401 (fixture)


def field_clear_button(qtbot, window):
    field = QFieldBoxEx(window)  # made here, in the theme of the moment
    field.setGeometry(10, 10, 200, 28)
    field.setClearButtonEnabled(True)
    field.show()
    focus(qtbot, field)
    field.setText("text")  # the clear button shows while the focused field has text
    return field._clearButton


def balloon_close_button(qtbot, window):
    balloon = QBusyBalloon("Title", "Content", window)
    balloon.show()
    return balloon._closeButton


def tab_close_button(qtbot, window):
    deck = QPageDeck(window)
    deck.setGeometry(0, 0, 300, 200)
    deck.addTab(QWidget(), "Tab")
    deck.show()
    tab = deck._tabBar._strip._layout.itemAt(0).widget()
    assert tab._selected
    return tab.closeButton


BUTTONS = [field_clear_button, balloon_close_button, tab_close_button]


def enter(button):
    QApplication.sendEvent(button, QEnterEvent(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2)))


def leave(button):
    QApplication.sendEvent(button, QEvent(QEvent.Type.Leave))


def pixels(button):
    return button.grab().toImage()


@pytest.mark.parametrize("make", BUTTONS)
def test_the_button_is_drawn_before_any_hover(qtbot, host, make):
    button = make(qtbot, host)
    assert button.isVisible()
    assert same_icon(button.icon(), themed("light", "closeSmall"))
    drawn = pixels(button)
    button.setIcon(QIcon())
    assert pixels(button) != drawn  # the icon was on the pixels


@pytest.mark.parametrize("make", BUTTONS)
def test_made_in_dark_then_switched_to_light_looks_made_in_light(qtbot, host, make):
    """The × used to stay light grey on white until the pointer passed over it."""
    QTheme.instance().setName("dark")
    switched = make(qtbot, host)
    dark = pixels(switched)
    QTheme.instance().setName("light")
    assert same_icon(switched.icon(), themed("light", "closeSmall"))
    after = pixels(switched)
    made_in_light = make(qtbot, host)
    assert after == pixels(made_in_light)
    assert after != dark  # the two themes' icons differ on the pixels


@pytest.mark.parametrize("make", BUTTONS)
def test_the_hover_swap_follows_the_theme_too(qtbot, host, make):
    """Hovered while the theme changes: the hovered icon of the new theme, then the
    plain one once the pointer leaves; hovers add no theme connection."""
    theme = QTheme.instance()
    button = make(qtbot, host)
    connections = receivers(theme)
    for name in ("dark", "light", "dark"):
        enter(button)
        theme.setName(name)
        assert same_icon(button.icon(), themed(name, "closeSmallHovered"))
        leave(button)
        assert same_icon(button.icon(), themed(name, "closeSmall"))
    theme.setName("light")
    assert same_icon(button.icon(), themed("light", "closeSmall"))
    assert receivers(theme) == connections


def test_own_theme_icons_set_later_still_win_at_a_theme_change(qtbot, host):
    """The close-icon link is the button's first: a name set afterwards follows the
    theme after it, so the newest name shows, as on every package button."""
    button = field_clear_button(qtbot, host)
    button.setIcon("checked")
    QTheme.instance().setName("dark")
    assert same_icon(button.icon(), themed("dark", "checked"))


def links():
    return sum(1 for o in gc.get_objects() if type(o).__name__ == "_ThemedIconLink")


@pytest.mark.parametrize("make", BUTTONS)
def test_the_theme_connection_ends_with_the_button(qtbot, host, make):
    theme = QTheme.instance()
    settle()
    before = (receivers(theme), links())
    for i in range(30):
        button = make(qtbot, host)
        enter(button)
        theme.setName("dark" if i % 2 else "light")
        leave(button)
        button.parent().deleteLater()
        del button
        settle()
    assert (receivers(theme), links()) == before
    theme.setName("dark")  # no handler left over for a destroyed button
