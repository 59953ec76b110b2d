"""Native window helpers of the package's window flavour (Python stand-in).

Each takes a window's native id as an integer (``int(widget.winId())``).  Off
macOS nothing native is merged: the merge only records that it was asked.
Resizability is switched through Qt: a window that may not be resized gets a
fixed size (its current one), and switching it back restores the minimum and
maximum sizes it had before.
"""
from ....qt import QApplication, QSize

__all__ = ["merge_content_area_and_title_bar", "set_window_resizable", "is_window_resizable"]

_WIDGET_SIZE_MAX = 16777215
_merged = set()
_free_sizes = {}


def _widget(window_id):
    """The widget whose own native window has id `window_id`; ValueError when none has.
    Only widgets that have a native window already are asked, so nothing new is created."""
    if type(window_id) is not int:
        raise TypeError(f"argument 'window_id' must be int, not {type(window_id).__name__}")
    for widget in QApplication.allWidgets():
        handle = widget.windowHandle()
        if handle is not None and int(handle.winId()) == window_id:
            return widget
    raise ValueError(f"no window has the native id {window_id}")


def merge_content_area_and_title_bar(window_id):
    """Records that the window's content should take in the title-bar area; changes no
    native flag off macOS."""
    if type(window_id) is not int:
        raise TypeError(f"argument 'window_id' must be int, not {type(window_id).__name__}")
    _merged.add(window_id)


def was_merged(window_id):
    """True when merge_content_area_and_title_bar was asked for this native id."""
    return window_id in _merged


def set_window_resizable(window_id, enable):
    """Lets the user resize the window (true) or fixes it at its current size (false)."""
    widget = _widget(window_id)
    if enable:
        free = (QSize(0, 0), QSize(_WIDGET_SIZE_MAX, _WIDGET_SIZE_MAX))
        low, high = _free_sizes.pop(window_id, free)
        if is_window_resizable(window_id):
            return
        widget.setMinimumSize(low)
        widget.setMaximumSize(high)
    elif is_window_resizable(window_id):
        _free_sizes[window_id] = (widget.minimumSize(), widget.maximumSize())
        widget.setFixedSize(widget.size())


def is_window_resizable(window_id):
    """True unless the window's minimum and maximum sizes are the same."""
    widget = _widget(window_id)
    return widget.minimumSize() != widget.maximumSize()
