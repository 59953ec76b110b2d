"""Errors of the package's Python stand-ins, reported and worded as the extension
modules do.

An error inside a handler that Qt calls (an event handler, a filter, a slot) is
reported through ``sys.excepthook`` and never raised back into Qt: PyQt aborts
the process when an exception leaves such a handler.  A wrong argument is a
TypeError worded "argument 'name' must be T, not U", and a method called with a
foreign ``self`` is refused as Python refuses a method descriptor.  A widget or an
action made before the application object exists is refused with a RuntimeError
(Qt would end the process).
"""
import sys

from ._lifetime import watch_application
from .qt import QApplication, QCoreApplication, QGuiApplication

__all__ = []


def report():
    """Reports the exception being handled through sys.excepthook without raising it.
    A hook that is missing or fails itself leaves the report to the interpreter's
    own hook, as the extension modules' reports do."""
    exc = sys.exc_info()
    try:
        sys.excepthook(*exc)
    except BaseException:
        sys.__excepthook__(*exc)


def type_error(value, arg, expected):
    """The TypeError for argument `arg` given `value` where `expected` (a type name, or a
    text such as "QWidget | None") was wanted."""
    return TypeError(f"argument '{arg}' must be {expected}, not {type(value).__name__}")


def self_error(value, cls, method):
    """The TypeError for method `method` of class `cls` (a name) called on `value`."""
    return TypeError(f"descriptor '{method}' for '{cls}' objects doesn't apply to a "
                     f"'{type(value).__name__}' object")


def require_application(obj, gui=False):
    """Raises RuntimeError unless a QApplication exists (with `gui`, a QGuiApplication
    will do), before `obj` (being constructed) makes its Qt object: Qt ends the process
    for a widget, or with PyQt6 an action, made without one."""
    app = QCoreApplication.instance()
    if app is not None:
        watch_application(app)
    if gui and not isinstance(app, QGuiApplication):
        raise RuntimeError(f"{type(obj).__name__}() needs a QApplication (or a "
                           "QGuiApplication), which must be created first")
    if not gui and not isinstance(app, QApplication):
        raise RuntimeError(f"{type(obj).__name__}() needs a QApplication, "
                           "which must be created first")
