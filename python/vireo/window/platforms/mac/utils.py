"""Native window helpers of the package's window flavour (Python stand-in).

Each takes a window's native id as an integer (``int(widget.winId())``).  Off
macOS nothing native is merged: the merge only records that it was asked.
Resizability is switched through Qt: a window that may not be resized gets a
fixed size, and switching it back restores the minimum and maximum sizes it
had before.  A window not yet shown (nor sized by the application) is fixed at
the size it has when it is shown, once Qt has fitted it to its content.

What the stand-in records of a window is kept on the window itself (Qt
properties of its own), so it ends with the window.
"""
from ...._errors import report, type_error
from ....qt import QApplication, QEvent, QObject, QSize, Qt

__all__ = ["merge_content_area_and_title_bar", "set_window_resizable", "is_window_resizable"]

_WIDGET_SIZE_MAX = 16777215
_MERGED = "_vireoMerged"  # True on a window whose merge was asked
_FREE_MINIMUM = "_vireoFreeMinimum"  # the sizes a fixed window had before,
_FREE_MAXIMUM = "_vireoFreeMaximum"  # restored when it may be resized again
_FIX_AT_SHOW = "_vireoFixAtShow"  # True on a window to fix at its next show


def _check_id(window_id):
    if type(window_id) is not int:
        raise type_error(window_id, "window_id", "int")


def _widget(window_id):
    """The widget whose own native window has id `window_id`; ValueError when none has.
    Only widgets that have a native window already are asked, so nothing new is created;
    windows are asked first."""
    _check_id(window_id)
    for widgets in (QApplication.topLevelWidgets, QApplication.allWidgets):
        for widget in widgets():
            handle = widget.windowHandle()
            if handle is not None and int(handle.winId()) == window_id:
                return widget
    raise ValueError(f"no window has the native id {window_id}")


def _forget(widget, name):
    """Drops the widget's record `name` (None: it had none)."""
    value = widget.property(name)
    if value is not None:
        widget.setProperty(name, None)
    return value


def merge_content_area_and_title_bar(window_id):
    """Records that the window's content should take in the title-bar area; changes no
    native flag off macOS.  ValueError when no window has that id."""
    _widget(window_id).setProperty(_MERGED, True)


def was_merged(window_id):
    """True when merge_content_area_and_title_bar was asked for this native id (False
    when no window has it)."""
    try:
        widget = _widget(window_id)
    except ValueError:
        return False
    return widget.property(_MERGED) is True


class _FixAtShow(QObject):
    """Fixes the size of the window it belongs to (its parent) when the window is shown,
    then goes."""

    def eventFilter(self, obj, event):
        # Qt calls this for every event of the window until it is shown; nothing may
        # escape into Qt.
        try:
            if event.type() == QEvent.Type.Show and obj is self.parent():
                obj.removeEventFilter(self)
                self.deleteLater()
                if _forget(obj, _FIX_AT_SHOW):
                    _fix(obj)
        except Exception:  # pragma: no cover - reported, never raised into Qt
            report()
        return False


def _fix(widget):
    widget.setProperty(_FREE_MINIMUM, widget.minimumSize())
    widget.setProperty(_FREE_MAXIMUM, widget.maximumSize())
    widget.setFixedSize(widget.size())


def set_window_resizable(window_id, enable):
    """Lets the user resize the window (true) or fixes it at its current size (false); a
    window not yet shown nor sized by the application is fixed at its size when shown."""
    widget = _widget(window_id)
    if enable:
        if _forget(widget, _FIX_AT_SHOW):
            return
        low = _forget(widget, _FREE_MINIMUM) or QSize(0, 0)
        high = _forget(widget, _FREE_MAXIMUM) or QSize(_WIDGET_SIZE_MAX, _WIDGET_SIZE_MAX)
        if is_window_resizable(window_id):
            return
        widget.setMinimumSize(low)
        widget.setMaximumSize(high)
    elif is_window_resizable(window_id):
        if widget.isVisible() or widget.testAttribute(Qt.WidgetAttribute.WA_Resized):
            _fix(widget)
            return
        widget.setProperty(_FIX_AT_SHOW, True)
        widget.installEventFilter(_FixAtShow(widget))


def is_window_resizable(window_id):
    """True unless the window's minimum and maximum sizes are the same (or it is to be
    fixed at its next show)."""
    widget = _widget(window_id)
    if widget.property(_FIX_AT_SHOW):
        return False
    return widget.minimumSize() != widget.maximumSize()
