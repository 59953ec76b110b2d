"""Lifetimes of Qt objects as the package's Python stand-ins see them, and their end
when the application object is released or the interpreter exits.

PyQt5 and PyQt6 destroy every QObject that Python owns (a window without a parent,
a parentless popup) when the application object's wrapper is released, or at exit
if it never is, from inside a walk over sip's table of wrappers.  What those objects
run while they are destroyed (the package's event filters and event handlers, the
slots of their signals, an application's own overrides) wraps new objects into that
table: each event handed to Python, each object it names.  Once the table runs short
of room sip moves it to a new one and frees the old, which the walk goes on reading:
the process ends in a segfault, rarely or every time depending on how full the table
was.  So the package destroys those objects itself first, what the binding would:
every live QObject that Python owns, of the current thread, but the application
object; the binding's walk then finds none of them.  It does so from a callback of a
weak reference to the application object (called before the binding's release of the
object, as when the application is a local of a function that returns) and from an
exit function that runs before the binding's (exit functions run in the reverse order
of their registration, and this module is imported after the binding's QtCore, which
registers the binding's).
"""
import atexit
import gc
import importlib
import weakref

import qtpy
from qtpy.QtCore import QCoreApplication, QObject, QThread

__all__ = []


def alive(obj):
    """False when the Qt object behind the wrapper `obj` is gone (a wrapper can outlive
    it: deleteLater, or a parent that took it along), whichever binding made it."""
    try:
        obj.objectName()
    except RuntimeError:
        return False
    return True


# The binding's sip module where its walk destroys what Python owns, else None.
_SIP = (importlib.import_module(qtpy.API_NAME + ".sip")
        if qtpy.API_NAME in ("PyQt5", "PyQt6") else None)
_watched = []  # weak references to the application objects seen, with the callback


def _destroy_owned_objects():
    """Destroys every live QObject that Python owns in the current thread, but the
    application object (which is not touched: this runs while it is being released)."""
    here = QThread.currentThread()
    owned = [o for o in gc.get_objects()
             if issubclass(type(o), QObject) and not issubclass(type(o), QCoreApplication)
             and _SIP.ispyowned(o) and not _SIP.isdeleted(o)]
    for obj in owned:
        # one destroyed before may have taken this one along
        if not _SIP.isdeleted(obj) and obj.thread() is here:
            _SIP.delete(obj)


def watch_application(app):
    """Makes the release of the application object `app` destroy what Python owns
    first (see above); each widget's construction passes its application here."""
    if _SIP is None or any(ref() is app for ref in _watched):
        return
    _watched[:] = [ref for ref in _watched if ref() is not None]
    _watched.append(weakref.ref(app, lambda ref: _destroy_owned_objects()))


def _at_exit():
    _watched.clear()  # a release after the binding's exit clean-up has nothing to do
    if QCoreApplication.instance() is not None:
        _destroy_owned_objects()


if _SIP is not None:
    atexit.register(_at_exit)
