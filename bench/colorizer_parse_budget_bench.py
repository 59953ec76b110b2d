"""How long the GUI thread is blocked when an edit sends tree-sitter into a long
error recovery.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 \\
          bench/colorizer_parse_budget_bench.py [--kb 725] [--brackets 10]

Input: the largest modules of the interpreter's standard library, concatenated
to about --kb kilobytes, highlighted by a PythonColorizer.  Then --brackets
`[` are pasted, in one recorded edit, at the start of a line in the middle.
Prints the time of the edit call itself and the highlighter's share of it
(the rest is Qt's edit and the document's recording of it), then drives the
event loop until the re-parse and the formatting are over and prints the
number of parse ticks, the longest tick, the longest event-loop step, the
time until the syntax tree is final (a re-parse that ends with errors is
checked by a parse from scratch on a worker thread), the time until the new
colours are there, and (--check) whether the formats then equal those of a
fresh highlighter on the same text.
"""
import argparse
import os
import sys
import sysconfig
import time

from qtpy.QtWidgets import QApplication
from qtpy.QtGui import QTextCursor

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))


def corpus(kb):
    lib = sysconfig.get_paths()["stdlib"]
    files = sorted(((os.path.getsize(os.path.join(lib, n)), n) for n in os.listdir(lib)
                    if n.endswith(".py") and os.path.isfile(os.path.join(lib, n))), reverse=True)
    out = ""
    for _, name in files:
        if len(out) >= kb * 1024:
            break
        with open(os.path.join(lib, name), encoding="utf-8") as f:
            out += f.read()
    return out[:kb * 1024]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kb", type=int, default=725)
    ap.add_argument("--brackets", type=int, default=10)
    ap.add_argument("--check", action="store_true", help="compare with a fresh highlight at the end")
    args = ap.parse_args()
    app = QApplication.instance() or QApplication([])
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from colorizer_support import SCHEME, all_ranges, fresh_ranges

    ticks = []
    hooks = [0.0]  # time spent in the highlighter during the edit call

    class Timed(PythonColorizer):
        def _p_resumeParse(self):
            t = time.perf_counter()
            super()._p_resumeParse()
            ticks.append(time.perf_counter() - t)

        def _p_onTextEditChanged(self, change):
            t = time.perf_counter()
            super()._p_onTextEditChanged(change)
            hooks[0] += time.perf_counter() - t

    text = corpus(args.kb)
    doc = QTextDocumentEx()
    doc.setPlainText(text)
    h = Timed(SCHEME, doc)
    h.rehighlight()
    while h._timer.isActive():
        app.processEvents()
    pos = text.index("\n", len(text) // 2) + 1
    cursor = QTextCursor(doc)
    cursor.setPosition(pos)
    t0 = time.perf_counter()
    with doc.recordDocumentForContentsChangeComparison():
        cursor.insertText("[" * args.brackets)
    edit = time.perf_counter() - t0
    longest = 0.0
    parsed = None
    while h.isParsing() or h._timer.isActive() or h._p_retryTimer.isActive():
        t = time.perf_counter()
        app.processEvents()
        longest = max(longest, time.perf_counter() - t)
        if parsed is None and not h.isParsing():
            parsed = time.perf_counter() - t0
    total = time.perf_counter() - t0
    print(f"{len(text) / 1024:.0f} KB, {args.brackets} '[' pasted: edit call {edit * 1e3:.1f} ms "
          f"(highlighter {hooks[0] * 1e3:.1f} ms, the rest Qt's edit and the document's "
          f"recording); {len(ticks)} parse ticks, longest {max(ticks, default=0) * 1e3:.1f} ms; "
          f"longest event-loop step {longest * 1e3:.1f} ms; syntax tree final after "
          f"{parsed or 0:.2f} s; new colours after {total:.2f} s")
    if os.environ.get("BENCH_TICKS"):
        print(" ".join(f"{t * 1e3:.0f}" for t in ticks))
    if args.check:
        print("formats equal a fresh highlight:", all_ranges(doc) == fresh_ranges(doc))
    h.destroy()


if __name__ == "__main__":
    main()
