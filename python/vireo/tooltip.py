"""The package's tool tip and tool-tip filter.

``QToolTip`` is the window a tool tip is presented in: a frameless tool-tip
window, itself transparent, holding a panel named "tooltip-container" with the
text in a ``QLabel``, and the Qt properties ``shortcutTextColorEnabled`` and
``shortcutTextColorDisabled``, so that the package style sheet's rules for
"QToolTip" reach it as written.  Without a style sheet the panel takes the
palette's tool-tip colours.  ``QToolTip.showText(pos, text, widget)`` presents
one tip at a time, as Qt's own tool tip does: placed below and right of `pos`
on its screen, hidden after a while, or when the user clicks, scrolls or moves
the focus, or a window is deactivated or closed.  The tip is a child window of the
widget's window, so a style sheet set on that window reaches it too.

``QToolTipFilter(widget)`` is an event filter owned by ``widget`` (its Qt
parent).  Installed on the widget with ``installEventFilter``, it presents the
widget's tool tip (the text set with ``setToolTip``): it shows the text when Qt
asks for a tool tip, and hides it when the pointer leaves or the widget is
pressed or hidden.
"""
from qtpy.QtCore import QEvent, QObject, QPoint, Qt, QTimer
from qtpy.QtGui import QColor, QGuiApplication, QPainter, QPaintEvent, QPalette
from qtpy.QtWidgets import QApplication, QHBoxLayout, QLabel, QStyle, QWidget

from ._errors import report, require_application, self_error, type_error
from ._lifetime import alive
from .qt import Property

__all__ = ["QToolTip", "QToolTipFilter"]

_TOOL_TIP = QEvent.Type.ToolTip
_HIDE_ON = frozenset((
    QEvent.Type.Leave,
    QEvent.Type.Hide,
    QEvent.Type.MouseButtonPress,
    QEvent.Type.Wheel,
))
# Events anywhere in the application that end a shown tip: the user clicks, scrolls,
# leaves the window or moves the focus, or a window closes.  (A window that becomes
# active or takes the focus does not: the window under the tip may just have come up.)
# Those that Qt delivers while the tip is being shown are older than the tip.
_ENDS_A_TIP = frozenset((
    QEvent.Type.WindowDeactivate,
    QEvent.Type.FocusOut,
    QEvent.Type.Close,
    QEvent.Type.MouseButtonPress,
    QEvent.Type.MouseButtonRelease,
    QEvent.Type.MouseButtonDblClick,
    QEvent.Type.Wheel,
))
_SHEET_STYLE = "QStyleSheetStyle"   # the style Qt gives widgets that a style sheet reaches
_OFFSET = QPoint(2, 16)         # from the pointer to the tip's top-left corner
_PADDING = (8, 4, 8, 4)         # around the text, inside the panel


def _event_type(event):
    """The type of `event`; None when it is no event (a call from Python)."""
    try:
        return event.type()
    except Exception:
        return None


def _show_time(text):
    """How long a tip stays, in milliseconds: 10 s, and 40 ms more per character past 100."""
    return 10000 + 40 * max(0, len(text) - 100)


class QToolTip(QWidget):
    """The package tool tip: a frameless, transparent tool-tip window holding the
    "tooltip-container" panel with the text label.  ``showText``/``hideText`` present one
    tip at a time; ``current()`` is the one shown, if any."""

    _shown = None
    _showing = False

    def __init__(self, parent=None):
        require_application(self)
        super().__init__(parent, Qt.WindowType.ToolTip | Qt.WindowType.FramelessWindowHint)
        self.setAttribute(Qt.WidgetAttribute.WA_TranslucentBackground)
        self.setAttribute(Qt.WidgetAttribute.WA_ShowWithoutActivating)
        self._shortcutTextColorEnabled = QColor()
        self._shortcutTextColorDisabled = QColor()
        # the panel: the sheet's "QToolTip #tooltip-container" rule draws it; without a
        # sheet it is filled with the palette's tool-tip base (a sheet's background turns
        # that filling off)
        self.container = QWidget(self)
        self.container.setObjectName("tooltip-container")
        self.container.setBackgroundRole(QPalette.ColorRole.ToolTipBase)
        self.container.setAutoFillBackground(True)
        self.label = QLabel(self.container)
        self.label.setForegroundRole(QPalette.ColorRole.ToolTipText)
        inner = QHBoxLayout(self.container)
        inner.setContentsMargins(*_PADDING)
        inner.addWidget(self.label)
        outer = QHBoxLayout(self)
        outer.setContentsMargins(1, 1, 1, 1)
        outer.addWidget(self.container)
        self._expiry = QTimer(self)
        self._expiry.setSingleShot(True)
        self._expiry.timeout.connect(QToolTip.hideText)

    # ---- the colours of a shortcut shown in a tip (set by the style sheet) -----------

    def getShortcutTextColorEnabled(self):
        """The colour of a shortcut text in an enabled tip (invalid until set)."""
        return QColor(self._shortcutTextColorEnabled)

    def setShortcutTextColorEnabled(self, color):
        """Sets the colour of a shortcut text in an enabled tip (a QColor, else TypeError)."""
        self._shortcutTextColorEnabled = self._color(color)

    def getShortcutTextColorDisabled(self):
        """The colour of a shortcut text in a disabled tip (invalid until set)."""
        return QColor(self._shortcutTextColorDisabled)

    def setShortcutTextColorDisabled(self, color):
        """Sets the colour of a shortcut text in a disabled tip (a QColor, else TypeError)."""
        self._shortcutTextColorDisabled = self._color(color)

    @staticmethod
    def _color(color):
        if not isinstance(color, QColor):
            raise type_error(color, "color", "QColor")
        return QColor(color)

    shortcutTextColorEnabled = Property(QColor, getShortcutTextColorEnabled,
                                        setShortcutTextColorEnabled)
    shortcutTextColorDisabled = Property(QColor, getShortcutTextColorDisabled,
                                         setShortcutTextColorDisabled)

    def text(self):
        """The text the tip shows."""
        return self.label.text()

    def paintEvent(self, event):
        # under a style sheet the tip stays transparent (the sheet draws the panel); without
        # one it frames the panel with a line of the tool-tip text colour
        if not isinstance(self, QToolTip):
            raise self_error(self, "QToolTip", "paintEvent")
        if not isinstance(event, QPaintEvent):
            raise type_error(event, "event", "QPaintEvent")
        try:
            if self.style().metaObject().className() == _SHEET_STYLE:
                return
            painter = QPainter(self)
            try:
                painter.fillRect(self.rect(), self.palette().color(QPalette.ColorRole.ToolTipText))
            finally:
                painter.end()
        except Exception:
            report()

    # ---- presenting one tip at a time --------------------------------------------------

    @staticmethod
    def current():
        """The tip shown now, or None."""
        tip = QToolTip._shown
        if tip is None or not alive(tip) or not tip.isVisible():
            return None
        return tip

    @staticmethod
    def showText(pos, text, widget=None):
        """Shows `text` (a str) in a tip below and right of the global point `pos` (a
        QPoint), for `widget` (a QWidget or None), whose window holds the tip; an empty
        text hides the tip.  TypeError for other values."""
        if not isinstance(pos, QPoint):
            raise type_error(pos, "pos", "QPoint")
        if type(text) is not str:
            raise type_error(text, "text", "str")
        if widget is not None and not isinstance(widget, QWidget):
            raise type_error(widget, "widget", "QWidget | None")
        if not text:
            QToolTip.hideText()
            return
        window = widget.window() if widget is not None else None
        tip = QToolTip._shown
        if tip is None or not alive(tip) or tip.parentWidget() is not window:
            QToolTip.hideText()
            tip = QToolTip(window)
            QToolTip._shown = tip
        tip.label.setText(text)
        tip.label.setWordWrap(Qt.mightBeRichText(text))
        tip.adjustSize()
        tip._place(pos)
        opacity = tip.style().styleHint(QStyle.StyleHint.SH_ToolTipLabel_Opacity, None, tip)
        tip.setWindowOpacity(max(0, min(opacity, 255)) / 255.0)
        if not tip.isVisible():
            QApplication.instance().installEventFilter(tip)
        QToolTip._showing = True
        try:
            tip.show()
        finally:
            QToolTip._showing = False
        tip._expiry.start(_show_time(text))

    @staticmethod
    def hideText():
        """Hides the tip shown, if any, and lets it go (deleted later)."""
        tip, QToolTip._shown = QToolTip._shown, None
        if tip is None or not alive(tip):
            return
        app = QApplication.instance()
        if app is not None:
            app.removeEventFilter(tip)
        tip._expiry.stop()
        tip.hide()
        tip.deleteLater()

    def _place(self, pos):
        """Moves the tip to `pos` + (2, 16), kept on the screen under `pos`."""
        screen = QGuiApplication.screenAt(pos) or QGuiApplication.primaryScreen()
        p = pos + _OFFSET
        if screen is not None:
            area = screen.geometry()
            w, h = self.width(), self.height()
            if p.x() + w > area.right() + 1:
                p.setX(p.x() - 4 - w)
            if p.y() + h > area.bottom() + 1:
                p.setY(p.y() - 24 - h)
            p.setX(max(area.left(), min(p.x(), area.right() + 1 - w)))
            p.setY(max(area.top(), min(p.y(), area.bottom() + 1 - h)))
        self.move(p)

    def eventFilter(self, obj, event):
        # installed on the application while the tip is shown: every event passes here,
        # so it costs one type test; nothing may escape into Qt
        kind = _event_type(event)
        try:
            if kind in _ENDS_A_TIP and QToolTip._shown is self and not QToolTip._showing:
                QToolTip.hideText()
        except Exception:
            report()
        return False


class QToolTipFilter(QObject):
    """Presents the tool tip of the widget it is made for."""

    def __init__(self, parent):
        super().__init__(parent)

    def eventFilter(self, obj, event):
        # Qt calls this for every event of the widget, so the events it leaves
        # alone cost one type test; nothing may escape into Qt.
        kind = _event_type(event)
        if kind is None:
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
            report()
        return False
