"""The package's tool-tip filter.

``QToolTipFilter(widget)`` is an event filter owned by ``widget`` (its Qt
parent).  Installed on the widget with ``installEventFilter``, it presents the
widget's tool tip (the text set with ``setToolTip``): it shows the text when Qt
asks for a tool tip, and hides it when the pointer leaves or the widget is
pressed or hidden.
"""

from qtpy.QtCore import QEvent, QObject
from qtpy.QtWidgets import QToolTip

__all__ = ["QToolTipFilter"]

_TOOL_TIP = QEvent.Type.ToolTip
_HIDE_ON = frozenset((
    QEvent.Type.Leave,
    QEvent.Type.Hide,
    QEvent.Type.MouseButtonPress,
    QEvent.Type.Wheel,
))


class QToolTipFilter(QObject):
    """Presents the tool tip of the widget it is made for."""

    def __init__(self, parent):
        super().__init__(parent)

    def eventFilter(self, obj, event):
        # Qt calls this for every event of the widget, so the events it leaves
        # alone cost one type test; nothing may escape into Qt.
        try:
            kind = event.type()
        except Exception:  # no event (a call from Python): nothing to present
            return False
        try:
            if kind == _TOOL_TIP:
                if obj is not self.parent():
                    return False
                text = obj.toolTip()
                if text and obj.isEnabled():
                    QToolTip.showText(event.globalPos(), text, obj)
                else:
                    QToolTip.hideText()
                return True
            if kind in _HIDE_ON and obj is self.parent():
                QToolTip.hideText()
        except Exception:  # pragma: no cover - reported, never raised into Qt
            import sys

            sys.excepthook(*sys.exc_info())
        return False
