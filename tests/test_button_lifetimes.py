"""Create/destroy cycles of the theme-following buttons, swatches, lines,
spacers and boxes leave nothing behind: no package object, no widget, no theme
connection, and no Python object per cycle (PyQt keeps a proxy, and the
callable it holds, for every plain callable connected to a signal of a
destroyed object, so the package connects its own objects' signals to
declared slots)."""

import gc

import pytest

from vireo.codeeditor.scheme import QCodeScheme
from vireo.hueswatch import QHueSwatch
from vireo.iconknob import QIconKnob
from vireo.layout import QHBox, QVBox
from vireo.pressknob import QPressKnob
from vireo.qt import QApplication, QColor, QCoreApplication, QEvent, QLabel, QWidget
from vireo.seperator import QHLine, QVLine
from vireo.spacer import QHSpacer, QVSpacer
from vireo.theme import QIconProvider, QTheme
from theme_support import light_theme, receivers  # noqa: F401 (fixture)

CYCLES = 300


def _settle():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    gc.collect()


def _package_objects():
    return sum(1 for o in gc.get_objects()
               if (getattr(type(o), "__module__", "") or "").startswith("vireo"))


def _everything(i):
    host = QWidget()
    a = QIconKnob("a", "t", parent=host, icon="checked")
    a.setIcon("errorDialog")
    QPressKnob("b", parent=host, icon="warningDialog")
    s = QHueSwatch("s", parent=host)
    s.setColor(QColor(i % 256, 0, 0))
    QVLine(host), QHLine(host), QVSpacer(host), QHSpacer(host)
    host.setLayout(QHBox(QLabel("x"), QVBox(QHSpacer()), margins=1, spacing=2))
    QIconProvider("dark").icon("checked")
    QCodeScheme(name="x")
    QTheme.instance().setName("dark" if i % 2 else "light")


def _swatch(i):
    s = QHueSwatch("s")
    s.setColor(QColor(i % 256, 0, 0))


def _snapshot(theme):
    """Package objects, widgets, theme connections, then all Python objects
    (counted last, so the other probes' own objects are in)."""
    _settle()
    counts = (_package_objects(), len(QApplication.allWidgets()), receivers(theme))
    return counts + (len(gc.get_objects()),)


@pytest.mark.parametrize("cycle", [_everything, _swatch], ids=["all", "swatch"])
def test_create_destroy_cycles_leave_nothing_behind(qapp, cycle):
    theme = QTheme.instance()
    for i in range(20):  # caches and first-use objects
        cycle(i)
    _snapshot(theme)
    package, widgets, connections, objects = _snapshot(theme)
    for i in range(CYCLES):
        cycle(i)
        _settle()
    after = _snapshot(theme)
    assert after[:3] == (package, widgets, connections)
    assert after[3] - objects < CYCLES // 3
