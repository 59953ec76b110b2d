"""The tool-tip filter: what it consumes, and that it never raises into Qt."""
import sys

import pytest

from vireo.qt import QEvent, QHelpEvent, QPoint, QToolTip, QWidget
from vireo.tooltip import QToolTipFilter


@pytest.fixture
def host(qtbot):
    w = QWidget()
    qtbot.addWidget(w)
    w.setToolTip("the tip")
    w.installEventFilter(QToolTipFilter(w))
    return w


def tool_tip_event(widget):
    return QHelpEvent(QEvent.Type.ToolTip, QPoint(2, 2), widget.mapToGlobal(QPoint(2, 2)))


def test_tool_tip_of_its_widget_is_shown_and_consumed(host):
    host.show()
    f = host.findChild(QToolTipFilter)
    assert f.eventFilter(host, tool_tip_event(host)) is True
    assert QToolTip.text() == "the tip"
    QToolTip.hideText()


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
