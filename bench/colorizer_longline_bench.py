"""Cost of highlighting one very long line, and of editing it.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 \\
          bench/colorizer_longline_bench.py [--kb 100,200,400,1000] [--edits 5]

Input, for each size: one line of Python statements ("x = foo(a, 'b', 12) +
bar[3]; " repeated), and one line of random bytes decoded as Latin-1 (line
breaks replaced by blanks).  Prints, per size and kind:
- setPlainText: the call on a document a PythonColorizer follows, plus the
  batches and re-parse ticks until the line is formatted;
- edit: the median of --edits recorded one-character insertions in the
  middle of the line, each until its formatting is over, and beside it the
  same edits on a document no highlighter follows (Qt's own layout and the
  document's change-recording scope);
- cursor moves of the node lookups per character (should stay flat).
Growth in proportion to the length shows as flat ms-per-100-KB columns.
"""
import argparse
import os
import random
import statistics
import sys
import time

from qtpy.QtWidgets import QApplication
from qtpy.QtGui import QTextCursor

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))


def line(kind, n):
    if kind == "code":
        unit = "x = foo(a, 'b', 12) + bar[3]; "
        return (unit * (n // len(unit) + 1))[:n]
    rnd = random.Random(n)
    return bytes(rnd.randrange(256) for _ in range(n)).decode("latin-1").translate(
        {10: 32, 13: 32, 0x85: 32, 0x0b: 32, 0x0c: 32, 0x1c: 32, 0x1d: 32, 0x1e: 32})


def idle(app, h):
    while h is not None and (h.isParsing() or h._timer.isActive() or h._p_retryTimer.isActive()):
        app.processEvents()


def edits(app, doc, h, count):
    times = []
    n = doc.characterCount()
    for i in range(count):
        c = QTextCursor(doc)
        c.setPosition(n // 2 + i)
        t = time.perf_counter()
        with doc.recordDocumentForContentsChangeComparison():
            c.insertText("y")
        idle(app, h)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kb", default="100,200,400,1000")
    ap.add_argument("--edits", type=int, default=5)
    args = ap.parse_args()
    app = QApplication.instance() or QApplication([])
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from colorizer_support import SCHEME

    print(f"{'kind':6} {'KB':>5} {'setPlainText ms':>16} {'per 100 KB':>10} {'edit ms':>8} "
          f"{'per 100 KB':>10} {'Qt alone ms':>11} {'moves/char':>10}")
    for kind in ("code", "junk"):
        for kb in (int(k) for k in args.kb.split(",")):
            text = line(kind, kb * 1000)
            doc = QTextDocumentEx()
            h = PythonColorizer(SCHEME, doc)
            t = time.perf_counter()
            doc.setPlainText(text)
            idle(app, h)
            setp = time.perf_counter() - t
            moves = h._p_lookupMoves / len(text)
            edit = edits(app, doc, h, args.edits)
            h.destroy()
            plain = QTextDocumentEx()
            plain.setPlainText(text)
            bare = edits(app, plain, None, args.edits)
            print(f"{kind:6} {kb:5} {setp * 1e3:16.0f} {setp * 1e5 / kb:10.0f} {edit * 1e3:8.0f} "
                  f"{edit * 1e5 / kb:10.0f} {bare * 1e3:11.0f} {moves:10.2f}", flush=True)


if __name__ == "__main__":
    main()
