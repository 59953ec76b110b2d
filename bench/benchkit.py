"""Pieces the editor benchmarks share (imported after the Qt binding is chosen)."""
import time

from qtpy.QtCore import QEvent, QObject
from qtpy.QtGui import QTextCursor


class PaintCounter(QObject):
    """Counts the paint events `widget` receives (an event filter on it until `stop()`)."""

    def __init__(self, widget):
        super().__init__()
        self.count = 0
        self._widget = widget
        widget.installEventFilter(self)

    def stop(self):
        self._widget.removeEventFilter(self)

    def eventFilter(self, watched, event):
        if event.type() == QEvent.Type.Paint:
            self.count += 1
        return False


def one_char_edit(doc, pos, insert):
    """Inserts "x" at `pos` or deletes the character there, in one cursor edit; returns the
    clock just before and just after Qt's edit call."""
    cur = QTextCursor(doc)
    cur.setPosition(pos)
    if not insert:
        cur.setPosition(pos + 1, QTextCursor.MoveMode.KeepAnchor)
    t0 = time.perf_counter()
    if insert:
        cur.insertText("x")
    else:
        cur.removeSelectedText()
    return t0, time.perf_counter()
