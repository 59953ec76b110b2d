"""Helpers shared by the tests that count what outlives destroyed objects."""

import gc

from vireo.qt import QApplication, QCoreApplication, QEvent


def settle():
    """Deferred deletions, then what they post (PyQt releases a connection's
    slot from the event loop), then the garbage collector."""
    for _ in range(2):
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
        QApplication.processEvents()
    gc.collect()
