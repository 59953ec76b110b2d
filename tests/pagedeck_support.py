"""Helpers shared by the tab-widget tests: synthetic mouse events and signal logs."""

from vireo.qt import QApplication, QEvent, QMouseEvent, QPointF, Qt

LEFT = Qt.MouseButton.LeftButton
RIGHT = Qt.MouseButton.RightButton
NO_BUTTON = Qt.MouseButton.NoButton


def mouse(widget, kind, x, y, button=LEFT, buttons=None):
    """Sends a mouse event of `kind` at (x, y) in `widget`'s coordinates; returns it."""
    if buttons is None:
        buttons = NO_BUTTON if kind == QEvent.Type.MouseButtonRelease else button
    if kind == QEvent.Type.MouseMove:
        button = NO_BUTTON
    event = QMouseEvent(kind, QPointF(x, y), button, buttons, Qt.KeyboardModifier.NoModifier)
    QApplication.sendEvent(widget, event)
    return event


def press(widget, x=10, y=10, button=LEFT, buttons=None):
    return mouse(widget, QEvent.Type.MouseButtonPress, x, y, button, buttons)


def move(widget, x, y, buttons=LEFT):
    return mouse(widget, QEvent.Type.MouseMove, x, y, NO_BUTTON, buttons)


def release(widget, x=10, y=10, button=LEFT):
    return mouse(widget, QEvent.Type.MouseButtonRelease, x, y, button)


def double_click(widget, x=10, y=10):
    return mouse(widget, QEvent.Type.MouseButtonDblClick, x, y)


SIGNALS = ("currentChanged", "tabBarClicked", "tabBarDoubleClicked", "tabCloseRequested",
           "tabMoved")


def record(source):
    """A list that receives (signal name, *arguments) for each of the five tab signals."""
    log = []
    for name in SIGNALS:
        getattr(source, name).connect(lambda *args, name=name: log.append((name, *args)))
    return log
