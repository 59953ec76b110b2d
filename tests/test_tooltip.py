"""The tool tip and its filter: the tip is a package QToolTip window (a transparent
frameless tool-tip window holding the "tooltip-container" panel with a label), placed,
shown and hidden as Qt's own; the filter never raises into Qt."""
import sys

import pytest

from vireo.qt import (QApplication, QColor, QEvent, QHelpEvent, QLabel, QMouseEvent, QPalette,
                      QPoint, QPointF, Qt, QWidget)
from vireo.tooltip import QToolTip, QToolTipFilter


@pytest.fixture
def host(qtbot):
    w = QWidget()
    qtbot.addWidget(w)
    w.setToolTip("the tip")
    w.installEventFilter(QToolTipFilter(w))
    w.resize(120, 60)
    yield w
    QToolTip.hideText()


def tool_tip_event(widget, at=QPoint(2, 2)):
    return QHelpEvent(QEvent.Type.ToolTip, at, widget.mapToGlobal(at))


def ask(host):
    """The tip that the filter presents for a tool-tip event on `host`."""
    host.show()
    assert host.findChild(QToolTipFilter).eventFilter(host, tool_tip_event(host)) is True
    return QToolTip.current()


def test_the_tip_is_a_package_tool_tip_window(host):
    """The filter used to show Qt's own tip, which has neither the container nor the two
    colour properties that the package style sheet sets."""
    tip = ask(host)
    assert isinstance(tip, QToolTip) and tip.metaObject().className() == "QToolTip"
    assert tip.isVisible() and tip.text() == "the tip" and tip.parentWidget() is host.window()
    flags = tip.windowFlags()
    assert flags & Qt.WindowType.ToolTip == Qt.WindowType.ToolTip
    assert flags & Qt.WindowType.FramelessWindowHint
    assert tip.testAttribute(Qt.WidgetAttribute.WA_TranslucentBackground)
    container = tip.findChild(QWidget, "tooltip-container")
    assert container is not None and container.findChild(QLabel).text() == "the tip"
    for name in ("shortcutTextColorEnabled", "shortcutTextColorDisabled"):
        assert tip.metaObject().indexOfProperty(name) >= 0
        assert tip.setProperty(name, QColor("#123456")) is True   # a declared property
        assert tip.property(name) == QColor("#123456")


def test_it_is_placed_below_and_right_of_the_pointer(host):
    tip = ask(host)
    assert tip.pos() == host.mapToGlobal(QPoint(2, 2)) + QPoint(2, 16)
    screen = tip.screen().geometry()
    QToolTip.showText(screen.bottomRight() - QPoint(1, 1), "near the corner", host)
    assert screen.contains(tip.geometry()) and tip.text() == "near the corner"
    assert QToolTip.current() is tip    # one tip at a time, taken again


def test_without_a_sheet_the_panel_has_the_palettes_tool_tip_colours(host):
    tip = ask(host)
    image = tip.grab().toImage()
    base = tip.palette().color(QPalette.ColorRole.ToolTipBase)
    assert image.pixelColor(tip.width() - 3, 3).name() == base.name()
    frame = tip.palette().color(QPalette.ColorRole.ToolTipText).name()
    edge = [(0, y) for y in range(tip.height())] + [(x, 0) for x in range(tip.width())]
    assert {image.pixelColor(x, y).name() for x, y in edge} == {frame}


@pytest.mark.parametrize("end", [
    lambda host, tip: QApplication.sendEvent(host, QEvent(QEvent.Type.Leave)),
    lambda host, tip: QApplication.sendEvent(host, QEvent(QEvent.Type.Hide)),
    lambda host, tip: QApplication.sendEvent(host.window(), QMouseEvent(
        QEvent.Type.MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt.MouseButton.LeftButton,
        Qt.MouseButton.LeftButton, Qt.KeyboardModifier.NoModifier)),
    lambda host, tip: QApplication.sendEvent(QWidget(), QEvent(QEvent.Type.WindowDeactivate)),
    lambda host, tip: tip._expiry.timeout.emit(),
    lambda host, tip: QToolTip.showText(QPoint(0, 0), "", host),
], ids=["leave", "hide", "press", "deactivate-elsewhere", "expiry", "empty-text"])
def test_it_is_hidden_as_qts_own(host, qtbot, end):
    tip = ask(host)
    assert tip._expiry.isActive() and tip._expiry.interval() == 10000
    end(host, tip)
    assert QToolTip.current() is None and not tip.isVisible()
    QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    assert host.findChildren(QToolTip) == []                      # deleted later


def test_a_long_text_stays_longer(host):
    QToolTip.showText(QPoint(0, 0), "x" * 150, host)
    assert QToolTip.current()._expiry.interval() == 10000 + 40 * 50


def test_a_tip_whose_window_went_away(qtbot):
    w = QWidget()
    w.show()
    QToolTip.showText(QPoint(0, 0), "tip", w)
    w.deleteLater()
    qtbot.waitUntil(lambda: QToolTip.current() is None)
    QToolTip.hideText()
    QToolTip.showText(QPoint(0, 0), "again", None)
    assert QToolTip.current().parentWidget() is None
    QToolTip.hideText()


@pytest.mark.parametrize("args, name", [
    ((QPoint(), 5, None), "text"), (((1, 2), "t", None), "pos"), ((QPoint(), "t", 3), "widget"),
])
def test_show_text_refuses_bad_values(qapp, args, name):
    with pytest.raises(TypeError, match=name):
        QToolTip.showText(*args)
    assert QToolTip.current() is None


def test_colour_properties_refuse_what_is_no_colour(host):
    tip = ask(host)
    with pytest.raises(TypeError, match="color"):
        tip.setShortcutTextColorEnabled("red")
    assert not tip.getShortcutTextColorEnabled().isValid()


@pytest.mark.parametrize("make", [
    lambda host: (QWidget(), tool_tip_event(host)),        # another widget's tool tip
    lambda host: (host, QEvent(QEvent.Type.Leave)),       # hides, consumes nothing
    lambda host: (host, QEvent(QEvent.Type.Paint)),
    lambda host: (0, 0.5),                                # no event at all
    lambda host: (host, None),
    lambda host: ({}, QEvent(QEvent.Type.ToolTip)),
])
def test_other_events_and_values_are_left_alone(host, monkeypatch, make):
    reported = []
    monkeypatch.setattr(sys, "excepthook", lambda *exc: reported.append(exc))
    obj, event = make(host)
    assert host.findChild(QToolTipFilter).eventFilter(obj, event) is False
    assert reported == []


@pytest.mark.parametrize("hook", [None, lambda *exc: 1 / 0])
def test_a_broken_excepthook_leaves_the_report_to_the_interpreter(monkeypatch, capsys, hook):
    """An error in a handler Qt calls is reported, never raised into Qt, even when the
    application's sys.excepthook is gone or fails itself."""
    from vireo._errors import report
    monkeypatch.setattr(sys, "excepthook", hook)
    try:
        raise ValueError("in a handler")
    except ValueError:
        report()
    assert "ValueError: in a handler" in capsys.readouterr().err
