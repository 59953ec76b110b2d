"""Costs of the highlighted code editor that some real files meet: runs of
comment lines, a key that turns the whole module into one error node, and a
very long line in view.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/file_costs_bench.py
      (BENCH_PART=comments|errornode|longline for one part, BENCH_ROUNDS=n rounds)

- comments: tree-sitter's Python grammar looks ahead over a run of comment
  lines inside a block (indented comments, or comments at any column right
  after an indented body: the end of the block is not known until the next
  line of code), from each of them, so parsing the run grows with the square
  of its length.  The run measured is commented-out
  code: the standard library's first BENCH_COMMENT_LINES lines (1 000, 3 000
  and 6 000), each behind "# ", after a two-line function; beside it the
  same lines uncommented.  Timed: a PythonColorizer attached to a document
  that holds the text (its constructor parses the whole text on the GUI
  thread), the text loaded into a shown editor whose highlighter is attached
  (the parse runs on the syntax worker: the longest GUI step and the time to
  idle), and "x" typed into the middle of the run, then Backspace (key to
  idle: the re-parse on the worker).  BENCH_GIVE_UP_LINES (30 000; 0 leaves it
  out) times the load and the keys alone on a run that long, whose re-parse
  reaches PARSE_GIVE_UP_MS.  Also the longest runs of comment lines in the
  standard library, and what attaching a highlighter to those modules costs.
- errornode: '"' typed at the end of the last line of BENCH_ERROR_NODE_LINES
  (25 000) lines of the standard library, which makes the module one ERROR
  node, and then Backspace: the key's own step, the longest GUI step after
  it, the GUI thread's CPU time and the time until the highlighter is idle,
  with the batch ticks and the passes over the file they make.
- longline: one line of BENCH_LONG_KB kilobytes (200 and 828) of a string
  literal in view, among small classes: keys typed on another line in view,
  3 lines below it, and on a line 3 lines above it (the long line after two
  blank lines), with and without line wrapping; the same keys in the editor
  without a highlighter; and a repaint of the whole view.
"""
import os
import statistics
import sys
import time

from qtpy.QtCore import QEventLoop, Qt, QTimer
from qtpy.QtTest import QTest
from qtpy.QtWidgets import QApplication

from benchkit import clean_corpus
from editor_bench import Editor, highlighted, key, settle
from shapes import small_classes

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
PART = os.environ.get("BENCH_PART", "")
COMMENT_LINES = [int(x) for x in os.environ.get("BENCH_COMMENT_LINES", "1000,3000,6000").split(",")]
GIVE_UP_LINES = int(os.environ.get("BENCH_GIVE_UP_LINES", "30000"))
ERROR_NODE_LINES = int(os.environ.get("BENCH_ERROR_NODE_LINES", "25000"))
LONG_KB = [int(x) for x in os.environ.get("BENCH_LONG_KB", "200,828").split(",")]
LONG_KEYS = int(os.environ.get("BENCH_LONG_KEYS", "6"))
WAIT_EVENTS = QEventLoop.ProcessEventsFlag.WaitForMoreEvents
HEAD = "def kept(a):\n    return a\n"


def med(xs):
    return statistics.median(xs) * 1e3


class StepClock:
    """The longest gap between the firings of a 1 ms timer while the event loop
    runs: the longest step of the GUI thread."""

    def __init__(self):
        self.timer = QTimer()
        self.timer.setTimerType(Qt.TimerType.PreciseTimer)
        self.timer.setInterval(1)
        self.timer.timeout.connect(self._tick)
        self.last = self.longest = 0.0

    def _tick(self):
        now = time.perf_counter()
        self.longest = max(self.longest, now - self.last)
        self.last = now

    def run(self, app, w, do):
        """(do()'s own step, the longest step after it until `w` is idle, the
        time to idle, the GUI thread's CPU time), seconds."""
        c0 = time.thread_time()
        t0 = time.perf_counter()
        do()
        own = time.perf_counter() - t0
        self.last, self.longest = time.perf_counter(), 0.0
        self.timer.start()
        settle(app, w, timeout=600)
        self.timer.stop()
        self._tick()
        return own, self.longest, time.perf_counter() - t0, time.thread_time() - c0


def first_lines(n):
    """The standard library's first `n` lines (clean_corpus, cut to `n`)."""
    text, _ = clean_corpus(n + 200)
    return "\n".join(text.split("\n")[:n]) + "\n"


def commented_out(n):
    """A two-line function, then `n` lines of the standard library each behind
    "# " (blank ones as "#"), then a statement."""
    lines = first_lines(n).rstrip("\n").split("\n")
    return HEAD + "\n".join("# " + line if line else "#" for line in lines) + "\nx = 1\n"


def attach(text):
    """Seconds a PythonColorizer's constructor takes on a document holding `text`."""
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK
    from vireo.document import QTextDocumentEx
    doc = QTextDocumentEx()
    doc.setPlainText(text)
    t0 = time.perf_counter()
    h = PythonColorizer(DARK, doc)
    took = time.perf_counter() - t0
    h.destroy()
    return took


def load_and_keys(app, text, row, rounds):
    """The text loaded into a shown editor with its highlighter attached (its
    own step, the longest step after it, the time to idle, whether line `row`
    took colours), then rounds of "x"
    typed at (row, 2) and Backspace (each: the time to idle)."""
    w = Editor(app, None)
    for _ in range(10):
        app.processEvents()
    clock = StepClock()
    own, longest, idle, _ = clock.run(app, w, lambda: w.doc.setPlainText(text))
    block = w.doc.findBlockByNumber(row)
    coloured = bool(block.layout().formats())
    w.move_to(row, 2)
    settle(app, w, timeout=600)
    keys = []
    for i in range(2 * rounds):
        k = Qt.Key.Key_X if i % 2 == 0 else Qt.Key.Key_Backspace
        keys.append(clock.run(app, w, lambda: QTest.keyClick(w.widget, k)))
    w.close()
    return (own, longest, idle, coloured), keys


def in_block(root, lines, row):
    """Whether tree-sitter puts the comment that starts line `row` inside a block
    (a body the scanner has not yet seen end), where the look-ahead costs."""
    offset = sum(len((line + "\n").encode("utf-16-le")) for line in lines[:row])
    node = root.descendant_for_byte_range(offset, offset + 2)
    while node is not None:
        if node.type == "block":
            return True
        node = node.parent
    return False


def comment_runs(lib, shortest=20):
    """The runs of at least `shortest` comment lines (blank lines inside a run
    counted) in the standard library: [(length, path, first line, whether the
    run lies inside a block)], longest first."""
    from vireo.codeeditor._treesitter import python_parser
    parser = python_parser()
    found = []
    for folder, dirs, files in os.walk(lib):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "dist-packages", "__pycache__"))
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            path = os.path.join(folder, name)
            try:
                with open(path, encoding="utf-8") as f:
                    lines = f.read().split("\n")
            except (UnicodeDecodeError, OSError):
                continue
            runs, run, start = [], 0, 0
            for i, line in enumerate(lines + ["x"]):
                s = line.strip()
                if s.startswith("#") or (run and not s):
                    start = i if run == 0 else start
                    run += 1
                    continue
                if run:
                    end = i
                    while not lines[end - 1].strip():  # blank lines that end a run are not in it
                        end -= 1
                    if end - start >= shortest:
                        runs.append((end - start, start))
                run = 0
            if runs:
                root = parser.parse("\n".join(lines).encode("utf-16-le"), None, "utf16").root_node
                found += [(n, path, r + 1, in_block(root, lines, r)) for n, r in runs]
    return sorted(found, reverse=True)


def comments_part(app):
    import sysconfig
    lib = sysconfig.get_paths()["stdlib"]
    runs = comment_runs(lib)
    print("comments: the longest runs of comment lines in the standard library (attaching a "
          "highlighter to the module: its constructor's parse)", flush=True)
    shown = runs[:3] + [r for r in runs if r[3]][:2]
    for length, path, row, inside in shown:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        took = med([attach(text) for _ in range(ROUNDS)])
        print(f"  {length:4} lines from line {row} of {os.path.relpath(path, lib)} "
              f"({'inside a block' if inside else 'at the top level'}): attaching to the "
              f"module's {text.count(chr(10))} lines {took:7.1f} ms", flush=True)
    print(f"\ncomments: commented-out code after a two-line function (and the same lines as code); "
          f"medians of {ROUNDS} rounds", flush=True)
    for n in COMMENT_LINES:
        clean, commented = first_lines(n), commented_out(n)
        a_clean = med([attach(clean) for _ in range(ROUNDS)])
        a_run = med([attach(commented) for _ in range(ROUNDS)])
        print(f"  {n:6} lines: attaching a highlighter {a_run:9.1f} ms (as code {a_clean:6.1f} ms)", flush=True)
        loads, keys = [], []
        for _ in range(ROUNDS):
            load, k = load_and_keys(app, commented, 2 + n // 2, 1)
            loads.append(load)
            keys += k
        print(f"          loaded into an editor with its highlighter: setPlainText {med([x[0] for x in loads]):6.1f} ms, "
              f"longest GUI step after it {med([x[1] for x in loads]):6.1f} ms, idle after "
              f"{med([x[2] for x in loads]):8.1f} ms", flush=True)
        print(f"          a key in the middle of the run: its step {med([x[0] for x in keys]):6.1f} ms, longest GUI "
              f"step after it {med([x[1] for x in keys]):6.1f} ms, idle after {med([x[2] for x in keys]):8.1f} ms",
              flush=True)
    if GIVE_UP_LINES:
        from vireo.codeeditor.colorizer import PythonColorizer
        n = GIVE_UP_LINES
        load, keys = load_and_keys(app, commented_out(n), 2 + n // 2, 1)
        print(f"  {n:6} lines (PARSE_GIVE_UP_MS {PythonColorizer.PARSE_GIVE_UP_MS} ms), once: loaded: "
              f"setPlainText {load[0] * 1e3:6.1f} ms, longest GUI step after it {load[1] * 1e3:6.1f} ms, "
              f"idle after {load[2] * 1e3:8.1f} ms ({'coloured' if load[3] else 'left plain'}); a key in the middle of the run, and Backspace: idle after "
              f"{', '.join(f'{k[2] * 1e3:.0f}' for k in keys)} ms (longest GUI step "
              f"{max(k[1] for k in keys) * 1e3:.1f} ms)", flush=True)


def error_node_part(app):
    text, _ = clean_corpus(ERROR_NODE_LINES)
    lines = text.count("\n")
    print(f"\nerror node: '\"' typed at the end of the last line of {lines} lines of the standard library, "
          f"then Backspace; medians of {ROUNDS} rounds", flush=True)
    w = highlighted(app, text)
    last = w.doc.lastBlock().previous()
    w.move_to_position(last.position() + last.length() - 1)
    settle(app, w)
    ticks = []

    def tick():
        # the passes over the file: a new one starts where the cursor goes back
        c = w.h._timedRehighlightCursorStart
        block = c.block().blockNumber() if c is not None else None
        if block is not None and ticks and block < ticks[-1]:
            ticks.append(-1)
        ticks.append(block if block is not None else (ticks[-1] if ticks else 0))
    w.h._timer.timeout.connect(tick)
    clock = StepClock()
    results = {"quote": [], "backspace": []}
    for _ in range(ROUNDS):
        for name, k in (("quote", Qt.Key.Key_QuoteDbl), ("backspace", Qt.Key.Key_Backspace)):
            ticks.clear()
            if k == Qt.Key.Key_QuoteDbl:
                step = clock.run(app, w, lambda: QTest.keyClicks(w.widget, '"'))
                root = w.h.syntaxTree.root_node
                kind = f"root {root.type} of {root.child_count} children"
            else:
                step = clock.run(app, w, lambda: QTest.keyClick(w.widget, k))
            results[name].append(step + (len([t for t in ticks if t != -1]), ticks.count(-1) + 1 if ticks else 0))
    w.close()
    for name, rs in results.items():
        print(f"  {name:9}: its step {med([r[0] for r in rs]):6.1f} ms, longest GUI step after it "
              f"{med([r[1] for r in rs]):6.1f} ms, idle after {med([r[2] for r in rs]):8.0f} ms, GUI CPU "
              f"{med([r[3] for r in rs]):7.0f} ms, {statistics.median(r[4] for r in rs):.0f} batch ticks in "
              f"{statistics.median(r[5] for r in rs):.0f} passes" + (f" ({kind})" if name == "quote" else ""),
              flush=True)


def long_text(kb, below):
    """Small classes with a string literal of `kb` KB on one line; the line
    typed into (4) lies 3 lines below it, or 3 lines above it (`below`)."""
    body = "def first(a):\n    value = a + 1\n    return value\n"
    data = "DATA = '" + "abcdefgh" * (kb * 125) + "'"
    if below:
        return "import os\n\n\n" + body + "\n\n" + data + "\n\n\n" + small_classes(3000)
    return "import os\n" + data + "\n\n\n" + body + "\n\n" + small_classes(3000)


def long_keys(app, text, wrap, highlighter):
    """Medians over LONG_KEYS keys ('x', Backspace) typed into '    value' of `text`,
    in view with the long line: key to repaint, key to idle (ms); and a repaint of
    the whole view (ms)."""
    if highlighter:
        w = Editor(app, text)
        w.h.rehighlight()
    else:
        w = Editor(app, text, highlighter=False)
        w.idle = lambda: True
    if not wrap:
        w.ed.setLineWrapMode(w.ed.LineWrapMode.NoWrap)
    settle(app, w, timeout=600)
    row = next(i for i in range(20) if w.doc.findBlockByNumber(i).text() == "    value = a + 1")
    w.move_to(row, 4)
    settle(app, w)
    w.ed.verticalScrollBar().setValue(0)
    app.processEvents()
    keys = [key(app, w, Qt.Key.Key_X if i % 2 == 0 else Qt.Key.Key_Backspace) for i in range(LONG_KEYS)]
    t0 = time.perf_counter()
    w.ed.viewport().repaint()
    whole = time.perf_counter() - t0
    w.close()
    return med([k[0] for k in keys]), med([k[1] for k in keys]), whole * 1e3


def long_line_part(app):
    print(f"\nlong line: a string literal on one line in view, keys typed into another line in view "
          f"(medians of {LONG_KEYS} keys)", flush=True)
    for kb in LONG_KB:
        for below in (False, True):
            text = long_text(kb, below)
            where = "3 lines above the long line (two blank lines between)" if below else \
                "3 lines below the long line"
            for wrap in (False, True):
                rep, idle, whole = long_keys(app, text, wrap, True)
                plain = ""
                if not wrap:
                    prep, _, pwhole = long_keys(app, text, wrap, False)
                    plain = f"; without a highlighter: key to repaint {prep:6.2f} ms, whole view {pwhole:6.1f} ms"
                print(f"  {kb:4} KB, key {where}, {'wrapped' if wrap else 'not wrapped'}: key to repaint "
                      f"{rep:8.1f} ms, to idle {idle:8.1f} ms, a repaint of the whole view {whole:6.1f} ms{plain}",
                      flush=True)


def main():
    app = QApplication.instance() or QApplication(sys.argv[:1])
    app.setCursorFlashTime(0)
    if PART in ("", "comments"):
        comments_part(app)
    if PART in ("", "errornode"):
        error_node_part(app)
    if PART in ("", "longline"):
        long_line_part(app)


if __name__ == "__main__":
    main()
