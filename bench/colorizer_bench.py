"""Figures for vireo.codeeditor.colorizer without an editor, on real Python source.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/colorizer_bench.py

Input: standard-library modules free of syntax errors, about 25 000 lines
(BENCH_LINES).  Prints the bare tree-sitter parse time, the CPU time of a full
re-highlight (all batch ticks summed), the longest tick, and the latency of
one-character edits in the middle of the file, against tree-sitter's own
incremental re-parse of the same edit (BENCH_SCALING=1: that re-parse at 1 000
to 100 000 lines).  What a user of the editor waits for, side by side with
QScintilla, is bench/editor_bench.py.
"""
import os
import statistics
import sys
import time

from qtpy.QtWidgets import QApplication

from benchkit import clean_corpus, one_char_edit

LINES = int(os.environ.get("BENCH_LINES", "25000"))


def corpus(lines=LINES):
    return clean_corpus(lines)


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
    # Connected before the highlighter: marks the moment the document reports
    # an edit, which is where the highlighter's work starts.
    emitted = []
    doc.textEditChanged.connect(lambda change: emitted.append(time.perf_counter()))
    t0 = time.process_time()
    col = PythonColorizer(DARK, doc)
    t_construct = time.process_time() - t0
    # Connected after the highlighter: marks the moment it has finished its
    # work on the report (tree edited, re-parsed, blocks formatted).  What
    # follows until the edit call returns is Qt's own layout of the edit.
    finished = []
    doc.textEditChanged.connect(lambda change: finished.append(time.perf_counter()))
    print(f"highlighter construction (parse through the read callback): {t_construct * 1e3:.1f} ms"
          f"  = {t_construct * 1e6 / nlines:.2f} ms/1000 lines")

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

    # One-character edits in the middle of the file: a character typed into a
    # name on a line of code and deleted again, alternately; and the same on
    # a blank line (which tree-sitter itself re-parses much more slowly).
    lines = text.split("\n")
    import re
    assign = re.compile(r"^\s*([A-Za-z_]\w+) = ")
    row = nlines // 2
    while not assign.match(lines[row]):
        row += 1
    col_ = assign.match(lines[row]).start(1) + 1     # inside the assigned name
    blank = nlines // 2
    while lines[blank].strip():
        blank += 1
    for label, r, c in (("inside a line of code", row, col_), ("on a blank line", blank, 0)):
        block = doc.findBlockByNumber(r)
        pos = block.position() + len(lines[r][:c].encode("utf-16-le")) // 2
        lat = {"insert": [], "delete": []}
        edit_lat, scope_lat, hl_lat = [], [], []
        for i in range(200):
            s0 = time.perf_counter()
            with doc.recordDocumentForContentsChangeComparison():
                t0, t1 = one_char_edit(doc, pos, i % 2 == 0)
            scope_lat.append(time.perf_counter() - s0)
            edit_lat.append(t1 - t0)
            hl_lat.append(finished[-1] - emitted[-1])
            lat["insert" if i % 2 == 0 else "delete"].append(t1 - emitted[-1])
            app.processEvents()
        both = lat["insert"] + lat["delete"]

        def stats(xs):
            xs = sorted(xs)
            return f"median {statistics.median(xs) * 1e3:.3f} ms, 99th pct {xs[int(len(xs) * 0.99)] * 1e3:.3f} ms"
        print(f"one-character edit {label} (line {r + 1}), document's report to formats updated: {stats(both)}")
        print(f"  typing the character: {stats(lat['insert'])}; deleting it: {stats(lat['delete'])}")
        print(f"  the highlighter's handling of the report alone: {stats(hl_lat)}")
        print(f"  the edit call as a whole (Qt edit + the document's measuring + highlighter): {stats(edit_lat)}")
        print(f"  the whole change-recording scope: {stats(scope_lat)}")

        # tree-sitter's own share: the same edits as bare incremental re-parses
        a_text = text
        off = sum(len(x) + 1 for x in lines[:r]) + c
        b_text = text[:off] + "x" + text[off:]
        ucol = 2 * (len(lines[r][:c].encode("utf-16-le")) // 2)
        boff = 2 * (len(text[:off].encode("utf-16-le")) // 2)
        ta = parser.parse(a_text.encode("utf-16-le"), None, "utf16")
        tb = parser.parse(b_text.encode("utf-16-le"), None, "utf16")
        bare_stats = {}
        for kind, t, new, e in (
                ("insert", ta, b_text, (boff, boff, boff + 2, (r, ucol), (r, ucol), (r, ucol + 2))),
                ("delete", tb, a_text, (boff, boff + 2, boff, (r, ucol), (r, ucol + 2), (r, ucol)))):
            data_new = new.encode("utf-16-le")
            times, ranges = [], []
            for _ in range(30):
                cp = t.copy()
                cp.edit(*e)
                t0 = time.perf_counter()
                t2 = parser.parse(data_new, cp, "utf16")
                t1 = time.perf_counter()
                cp.changed_ranges(t2)
                ranges.append(time.perf_counter() - t1)
                times.append(t1 - t0)
            bare_stats[kind] = (statistics.median(times), statistics.median(ranges))
        print("  of which tree-sitter alone (bare incremental re-parse + changed ranges, medians): " + "; ".join(
            f"{k} {v[0] * 1e3:.3f} + {v[1] * 1e3:.3f} ms" for k, v in bare_stats.items()))
    col.destroy()

    if os.environ.get("BENCH_SCALING"):
        # tree-sitter's incremental re-parse of one typed character grows with
        # the number of top-level statements of the module, whatever the
        # highlighter does.
        for n in (1000, 5000, 25000, 100000):
            t, _ = corpus(n)
            ls = t.split("\n")
            r = len(ls) // 2
            while not assign.match(ls[r]):
                r += 1
            c = assign.match(ls[r]).start(1) + 1
            off = len("\n".join(ls[:r]).encode("utf-16-le")) + 2 + 2 * c
            new = (t[:off // 2] + "x" + t[off // 2:]) if t.isascii() else None
            if new is None:
                continue
            old_tree = parser.parse(t.encode("utf-16-le"), None, "utf16")
            data_new = new.encode("utf-16-le")
            e = (off, off, off + 2, (r, 2 * c), (r, 2 * c), (r, 2 * c + 2))
            times = []
            for _ in range(20):
                cp = old_tree.copy()
                cp.edit(*e)
                t0 = time.perf_counter()
                parser.parse(data_new, cp, "utf16")
                times.append(time.perf_counter() - t0)
            print(f"bare incremental re-parse of one typed character, {len(ls) - 1} lines, "
                  f"{old_tree.root_node.child_count} top-level statements: "
                  f"median {statistics.median(times) * 1e3:.3f} ms")


if __name__ == "__main__":
    main()
