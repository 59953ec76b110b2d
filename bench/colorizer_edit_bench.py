"""Where the time of one keystroke and of a batch re-highlight goes, for
vireo.codeeditor.colorizer on 25 000 lines of Python.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/colorizer_edit_bench.py
      (BENCH_LINES=n for another size, BENCH_PART=edit or BENCH_PART=batch for one half)

Input: about 25 000 lines of the standard library's Python free of syntax
errors (benchkit.clean_corpus).

Edit: one-character inserts and deletes inside a name in the middle of the
file, each inside its own change-recording scope.  The keystroke is split
into the scope's own cost (an empty scope, measured alone), Qt's edit with the
document's measuring of it, tree-sitter's re-parse and changed ranges (the
highlighter's own count of the time spent in those calls) and the rest of the
highlighter's handling: the package's share.

Batch: rehighlight() of the whole file on the real event loop with a
QPlainTextEdit shown on the document (offscreen platform), then the same
with vireo.codeeditor.extension.QCodeEditor.  Counts the viewport's paint
events (and those that follow a tick of blocks outside the viewport) and the
CPU time of the UI thread (time.thread_time) over the batches' wall time.
"""
import os
import statistics
import sys
import time

from qtpy.QtCore import QEventLoop, QPoint, QTimer
from qtpy.QtWidgets import QApplication, QPlainTextEdit

from benchkit import PaintCounter, clean_corpus, one_char_edit

LINES = int(os.environ.get("BENCH_LINES", "25000"))
PART = os.environ.get("BENCH_PART", "")
def ms(xs):
    xs = sorted(xs)
    return f"median {statistics.median(xs) * 1e3:.3f} ms, 90th pct {xs[int(len(xs) * 0.9)] * 1e3:.3f} ms"


def full_highlight(h):
    h.rehighlight()
    while h._timedRehighlightCursorStart is not None:
        h._p_timedRehighlightCoroutine()
    h._timer.stop()


def edit_split(app, text):
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK

    doc = QTextDocumentEx()
    doc.setPlainText(text)
    stamps = []
    doc.textEditChanged.connect(lambda change: stamps.append(time.perf_counter()))
    h = PythonColorizer(DARK, doc)
    doc.textEditChanged.connect(lambda change: stamps.append(time.perf_counter()))
    full_highlight(h)
    if h.syntaxTree.root_node.has_error:
        print("  (the corpus has syntax errors: every edit also parses from scratch)")

    # a name on a line of code in the middle of the file
    lines = text.split("\n")
    row = len(lines) // 2
    while not (lines[row].lstrip()[:1].isalpha() and "=" in lines[row]):
        row += 1
    col = len(lines[row]) - len(lines[row].lstrip()) + 1
    pos = doc.findBlockByNumber(row).position() + col

    empty, scope, qt_edit, ts, ours = [], [], [], [], []
    parts = {"re-parse": [], "changed ranges": [], "freeing the replaced tree": []}
    for i in range(int(os.environ.get("BENCH_EDITS", "400"))):
        t0 = time.perf_counter()
        with doc.recordDocumentForContentsChangeComparison():
            pass
        empty.append(time.perf_counter() - t0)
        ts0 = h._p_treeSitterSeconds
        del stamps[:]
        t0 = time.perf_counter()
        with doc.recordDocumentForContentsChangeComparison():
            e0, e1 = one_char_edit(doc, pos, i % 2 == 0)
        scope.append(time.perf_counter() - t0)
        hl = stamps[1] - stamps[0]
        spent = [b - a for a, b in zip(ts0, h._p_treeSitterSeconds)]
        for key, t in zip(parts, spent):
            parts[key].append(t)
        ts.append(sum(spent))
        ours.append(hl - sum(spent))
        qt_edit.append((e1 - e0) - hl)
        app.processEvents()
    keystroke = [s - e for s, e in zip(scope, empty)]
    print(f"one-character edit on line {row + 1} of {len(lines) - 1} "
          f"({len(scope)} edits, inserts and deletes alternately):")
    print(f"  the whole change-recording scope: {ms(scope)}")
    print(f"  an empty scope (the document's own cost, subtracted below): {ms(empty)}")
    print(f"  the keystroke without the scope's own cost: {ms(keystroke)}")
    print(f"    Qt's edit and the document's measuring of it: {ms(qt_edit)}")
    print(f"    tree-sitter: {ms(ts)}")
    for key, xs in parts.items():
        print(f"      {key}: {ms(xs)}")
    print(f"    the highlighter's own share (record, text mirror, tree edit, node lookups, "
          f"formats, Qt calls): {ms(ours)}")
    h.destroy()


def batch_run(app, text, editor_cls, label):
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK

    doc = QTextDocumentEx()
    doc.setPlainText(text)
    # no blinking cursor: its repaints would be counted with the highlighter's
    app.setCursorFlashTime(0)
    editor = editor_cls()
    editor.setDocument(doc)
    editor.resize(900, 700)
    editor.show()
    for _ in range(20):
        app.processEvents()
    h = PythonColorizer(DARK, doc)
    for _ in range(5):
        app.processEvents()
    paints = PaintCounter(editor.viewport())
    first = editor.firstVisibleBlock().blockNumber()
    last = editor.cursorForPosition(QPoint(0, editor.viewport().height() - 1)).blockNumber()
    loop = QEventLoop()
    poll = QTimer()
    poll.timeout.connect(lambda: h._timer.isActive() or loop.quit())
    # After each tick (this slot runs after the highlighter's): the blocks it
    # formatted and the repaints so far, to tell the repaints that follow a
    # tick of blocks outside the viewport.
    ticks = []
    done = [0]

    def after_tick():
        start = h._timedRehighlightCursorStart
        end = start.block().blockNumber() if start is not None else doc.blockCount() - 1
        ticks.append((done[0], end, paints.count))
        done[0] = end
    h._timer.timeout.connect(after_tick)
    c0, w0 = time.thread_time(), time.perf_counter()
    h.rehighlight()
    poll.start(20)
    loop.exec_() if hasattr(loop, "exec_") else loop.exec()
    wall, cpu = time.perf_counter() - w0, time.thread_time() - c0
    poll.stop()
    counts = [t[2] for t in ticks] + [paints.count]
    hidden = sum(counts[i + 1] - counts[i] for i, (a, b, _) in enumerate(ticks) if b < first or a > last)
    print(f"{label}: {len(ticks)} ticks in {wall:.2f} s wall, the UI thread busy {cpu:.2f} s "
          f"({100 * cpu / wall:.0f} %), {paints.count} viewport repaints, "
          f"{hidden} after ticks of blocks outside the viewport (blocks {first} to {last} shown)")
    h.destroy()
    editor.hide()
    editor.deleteLater()
    app.processEvents()


def main():
    app = QApplication.instance() or QApplication(sys.argv[:1])
    text, used = clean_corpus(LINES)
    print(f"input: {text.count(chr(10))} lines, {len(text)} characters, {len(used)} modules "
          f"({used[0]} to {used[-1]})")
    if PART in ("", "edit"):
        edit_split(app, text)
    if PART in ("", "batch"):
        from vireo.codeeditor.extension import QCodeEditor
        batch_run(app, text, QPlainTextEdit, "batch re-highlight under a QPlainTextEdit")
        batch_run(app, text, QCodeEditor, "batch re-highlight under a QCodeEditor")


if __name__ == "__main__":
    main()
