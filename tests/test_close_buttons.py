"""The small close buttons (the line edit's clear button, the busy tool tip's close
button): seen from the start, before the pointer ever enters them."""

import pytest

from vireo.busyballoon import QBusyBalloon
from vireo.fieldbox import QFieldBoxEx
from vireo.qt import QEvent, QIcon
from vireo.theme import QTheme
from fieldbox_support import focus, host  # noqa: F401 (fixture)
from theme_support import light_theme, same_icon, themed  # noqa: F401 (fixture)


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


BUTTONS = [field_clear_button, balloon_close_button]


@pytest.mark.parametrize("make", BUTTONS)
def test_the_button_is_drawn_before_any_hover(qtbot, host, make):
    button = make(qtbot, host)
    assert button.isVisible()
    assert same_icon(button.icon(), themed("light", "closeSmall"))
    drawn = button.grab().toImage()
    button.setIcon(QIcon())
    assert button.grab().toImage() != drawn  # the icon was on the pixels


@pytest.mark.parametrize("make", BUTTONS)
def test_the_first_icon_is_the_construction_themes_until_a_hover(qtbot, host, make):
    QTheme.instance().setName("dark")
    button = make(qtbot, host)
    assert same_icon(button.icon(), themed("dark", "closeSmall"))
    QTheme.instance().setName("light")  # as after a hover: no theme link
    assert same_icon(button.icon(), themed("dark", "closeSmall"))
    button.leaveEvent(QEvent(QEvent.Type.Leave))
    assert same_icon(button.icon(), themed("light", "closeSmall"))
