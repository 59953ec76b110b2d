"""Figures for vireo.codeeditor.colorizer on real Python source.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/colorizer_bench.py

Input: the largest modules of the interpreter's standard library, concatenated
to about 25 000 lines.  Prints the bare tree-sitter parse time, the CPU time of a
full re-highlight (all batch ticks summed), the longest tick, and the latency of
one-character edits in the middle of the file.
"""
import os
import statistics
import sys
import sysconfig
import time

from qtpy.QtWidgets import QApplication
from qtpy.QtGui import QTextCursor

LINES = int(os.environ.get("BENCH_LINES", "25000"))


def corpus(lines=LINES):
    lib = sysconfig.get_paths()["stdlib"]
    files = []
    for name in os.listdir(lib):
        path = os.path.join(lib, name)
        if name.endswith(".py") and os.path.isfile(path):
            files.append((os.path.getsize(path), path))
    files.sort(reverse=True)
    out, count, used = [], 0, []
    for _, path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read().splitlines()
        take = text[: lines - count]
        out.extend(take)
        count += len(take)
        used.append(os.path.basename(path))
        if count >= lines:
            break
    return "\n".join(out) + "\n", used


def main():
    app = QApplication.instance() or QApplication(sys.argv[:1])
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK
    from vireo.codeeditor import _treesitter

    text, used = corpus()
    nlines = text.count("\n")
    print(f"input: {nlines} lines, {len(text)} characters from {len(used)} files ({', '.join(used[:6])}...)")

    parser = _treesitter.python_parser()
    data = text.encode("utf-16-le")
    parse_times = []
    for _ in range(3):
        t0 = time.process_time()
        parser.parse(data, None, "utf16")
        parse_times.append(time.process_time() - t0)
    bare = min(parse_times)
    print(f"bare tree-sitter parse (UTF-16): {bare * 1e3:.1f} ms  = {bare * 1e6 / nlines:.2f} ms/1000 lines")

    doc = QTextDocumentEx()
    doc.setPlainText(text)
    t0 = time.process_time()
    col = PythonColorizer(DARK, doc)
    t_construct = time.process_time() - t0
    print(f"highlighter construction (parse through the read callback): {t_construct * 1e3:.1f} ms"
          f"  = {t_construct * 1e6 / nlines:.2f} ms/1000 lines")

    # Full re-highlight: the document is above the batch threshold, so it runs
    # as timed ticks; each tick is run here directly and timed.
    col.rehighlight()
    ticks = []
    while col._timedRehighlightCursorStart is not None:
        t0 = time.process_time()
        col._p_timedRehighlightCoroutine()
        ticks.append(time.process_time() - t0)
    col._timer.stop()
    total = sum(ticks)
    print(f"full re-highlight: {len(ticks)} ticks, CPU {total * 1e3:.1f} ms"
          f" = {total * 1e6 / nlines:.2f} ms/1000 lines = {total / bare:.2f} x bare parse")
    ticks_sorted = sorted(ticks)
    print(f"tick: median {statistics.median(ticks) * 1e3:.3f} ms, "
          f"99th pct {ticks_sorted[int(len(ticks) * 0.99)] * 1e3:.3f} ms, longest {max(ticks) * 1e3:.3f} ms"
          f" (interval {col.HIGHLIGHT_BARCH_TIME_MS_INTERVAL} ms)")

    # One-character edits in the middle of the file.
    mid = doc.findBlockByNumber(nlines // 2)
    pos = mid.position() + min(4, mid.length() - 1)
    edit_lat, scope_lat = [], []
    for i in range(200):
        s0 = time.perf_counter()
        with doc.recordDocumentForContentsChangeComparison():
            cur = QTextCursor(doc)
            cur.setPosition(pos)
            if i % 2 == 0:
                t0 = time.perf_counter()
                cur.insertText("x")
            else:
                cur.setPosition(pos + 1, QTextCursor.MoveMode.KeepAnchor)
                t0 = time.perf_counter()
                cur.removeSelectedText()
            edit_lat.append(time.perf_counter() - t0)
        scope_lat.append(time.perf_counter() - s0)
        app.processEvents()
    edit_lat.sort()
    scope_lat.sort()
    print(f"one-character edit, edit to formats updated: median {statistics.median(edit_lat) * 1e3:.3f} ms, "
          f"99th pct {edit_lat[int(len(edit_lat) * 0.99)] * 1e3:.3f} ms")
    print(f"  (whole change-recording scope incl. the document's clone: median "
          f"{statistics.median(scope_lat) * 1e3:.2f} ms)")
    col.destroy()


if __name__ == "__main__":
    main()
