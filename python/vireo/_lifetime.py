"""Lifetimes of Qt objects as the package's Python stand-ins see them, and their end
when the interpreter exits.

PyQt5 and PyQt6 destroy every QObject that Python owns (a window without a parent,
a parentless popup) at exit, from inside a walk over sip's table of wrappers.  What
those objects run while they are destroyed (the package's event filters and event
handlers, the slots of their signals, an application's own overrides) wraps new
objects into that table: each event handed to Python, each object it names.  Once
the table runs short of room sip moves it to a new one and frees the old, which the
walk goes on reading: the process ends in a segfault, rarely or every time
depending on how full the table was.  So the package destroys those objects itself
first, from an exit function that runs before the binding's (exit functions run in
the reverse order of their registration, and this module is imported after the
binding's QtCore, which registers the binding's).  It destroys what the binding
would: every live QObject that Python owns, of the application's thread, but the
application object; the binding's walk then finds none of them.
"""
import atexit
import gc
import importlib

import qtpy
from qtpy.QtCore import QCoreApplication, QObject

__all__ = []


def alive(obj):
    """False when the Qt object behind the wrapper `obj` is gone (a wrapper can outlive
    it: deleteLater, or a parent that took it along), whichever binding made it."""
    try:
        obj.objectName()
    except RuntimeError:
        return False
    return True


def _destroy_owned_objects(sip):
    """Destroys every live QObject that Python owns in the application's thread, but
    the application object, while the application exists."""
    app = QCoreApplication.instance()
    if app is None:
        return
    here = app.thread()
    owned = [o for o in gc.get_objects()
             if issubclass(type(o), QObject) and not issubclass(type(o), QCoreApplication)
             and sip.ispyowned(o) and not sip.isdeleted(o)]
    for obj in owned:
        # one destroyed before may have taken this one along
        if not sip.isdeleted(obj) and obj.thread() is here:
            sip.delete(obj)


if qtpy.API_NAME in ("PyQt5", "PyQt6"):
    atexit.register(_destroy_owned_objects, importlib.import_module(qtpy.API_NAME + ".sip"))
