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

_HIDE_ON = (
    QEvent.Type.Leave,
    QEvent.Type.Hide,
    QEvent.Type.MouseButtonPress,
    QEvent.Type.Wheel,
)


class QToolTipFilter(QObject):
    """Presents the tool tip of the widget it is made for."""

    def __init__(self, parent):
        super().__init__(parent)

    def eventFilter(self, obj, event):
        # Qt calls this for every event of the widget: nothing may escape.
        try:
            if obj is not self.parent():
                return False
            kind = event.type()
            if kind == QEvent.Type.ToolTip:
                text = obj.toolTip()
                if text and obj.isEnabled():
                    pos = event.globalPos()
                    QToolTip.showText(pos, text, obj)
                else:
                    QToolTip.hideText()
                return True
            if kind in _HIDE_ON:
                QToolTip.hideText()
        except Exception:  # pragma: no cover - reported, never raised into Qt
            import sys

            sys.excepthook(*sys.exc_info())
        return False
