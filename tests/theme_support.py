"""Helpers shared by the tests of theme-following widgets."""

import pytest

from vireo.qt import QSize
from vireo.theme import QIconProvider, QTheme


def icon_image(icon, size=32):
    return icon.pixmap(QSize(size, size)).toImage()


def same_icon(a, b):
    """Two icons draw the same pixels at 32 x 32 (both null counts as the same)."""
    if a.isNull() or b.isNull():
        return a.isNull() and b.isNull()
    return icon_image(a) == icon_image(b)


def themed(theme, name):
    return QIconProvider(theme).icon(name)


def receivers(theme):
    """Number of connections to QTheme.changed, on every binding."""
    try:
        return theme.receivers(theme.changed)
    except TypeError:  # PySide2 wants the signature
        from qtpy.QtCore import SIGNAL

        return theme.receivers(SIGNAL("changed(QString)"))


def reset_theme():
    QTheme.instance().setName("light")


@pytest.fixture(autouse=True)
def light_theme(qapp):
    """Every test of a module that imports this starts and ends in the light theme."""
    reset_theme()
    yield
    reset_theme()
