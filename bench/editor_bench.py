"""What a user of the code editor waits for: vireo's QCodeEditor with a
PythonColorizer, and QScintilla's Python lexer in the same run (PyQt5 only,
when Debian's python3-pyqt5.qsci is installed: `bash scripts/setup.sh --bench`).

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/editor_bench.py
      (BENCH_LINES=1000,25000 for other sizes, BENCH_KEYS=n keys per round,
       BENCH_ROUNDS=n rounds, BENCH_PART=typing|burst|brackets|load|formatting|pass|far|theme|literal|errorroot|pause|pausehere|two|paste
       for one part)

Input, three shapes of file (BENCH_SHAPES=stdlib,classes,functions):
standard-library modules free of syntax errors, in name order, about 1 000,
10 000, 25 000 and 100 000 lines (BENCH_LINES); small generated classes of 9
lines and a blank line each, 30 000 and 100 000 lines (BENCH_CLASS_LINES);
25 000 small functions of two lines without blank lines
(BENCH_PASTE_FUNCTIONS); and each text with one unfinished line, "x = (", put
before the first top-level `def` or `class` after its first quarter.

Each figure is a median over rounds (BENCH_ROUNDS, each of BENCH_KEYS keys),
with the editor shown (offscreen platform) and real key events (QTest):
- typing: 'x' typed at the start of a statement in the middle of the file,
  then Backspace, alternately.  Key to first repaint: until the viewport has
  painted.  Key to idle: until the highlighter has nothing left to do (no
  re-parse, syntax check, batch or deferred change); with the GUI thread's CPU
  time from key to idle.  QScintilla has nothing left once it has painted.
- burst: the same keys typed back to back, each as soon as the last one has
  been painted (and BENCH_GAPS=ms,... apart: 0, 30 and 100 ms by default),
  in the clean text and with the error: key to first repaint, and from the
  round's last key to idle.
- brackets: "(" and then '"' typed at the start of that line's statement,
  each followed by Backspace, waiting for idle after each key; the longest
  GUI-thread step, from the key event itself and the gaps between the firings
  of a 1 ms timer while the event loop runs to idle.
- load: the text set into a shown editor whose highlighter is already
  attached (`doc.setPlainText`), and a highlighter attached to a shown editor
  that already holds the text (`rehighlight()`): until every line in view has
  its final colours, and until the whole file is coloured, with the number of
  batch ticks (one pass over the file is a tenth of its lines).
- formatting: the GUI thread's CPU time per 1 000 lines to format a change of
  50 000 characters at once (`rehighlightBlocks`) and the whole file in timed
  batches (the ticks run one after the other), against tree-sitter's own parse
  of the whole text from scratch (CPU time, same run, rounds interleaved).
- pass: the text loaded into a shown editor as in "load"; once the lines in
  view are coloured and the pass over the rest runs, "#" typed at the start of
  a statement in view: until that line has its final colours.
- far: a key typed into a name on line 7, and at once "#" typed at the start
  of a statement in the middle of the file (the view scrolled there): until
  that line has its final colours.
- theme: the view scrolled to the end of the file, the editor and its
  highlighter switched from the dark to the light scheme (and back): until
  every line in view has its final colours, and until the whole file is
  re-coloured; QScintilla's lexer given the other scheme's colours: until
  it has repainted.
- paste: ten "[" pasted (Ctrl+V) into the middle of a file of small
  functions (25 000 of them, BENCH_PASTE_FUNCTIONS), then a single "x" typed
  there: the paste's own step, the longest GUI step until idle, and the key's
  step.
- literal: modules of the standard library that are one long literal
  without blank lines (BENCH_LITERAL_FILES: pydoc_data/topics.py, a dict of
  help texts, and html/entities.py, a table of character references): keys
  as in "typing", after the opening quote of the string on the middle line.
- error root: 14 000 lines (BENCH_ERROR_ROOT_LINES) of the standard
  library's modules with ''' docstrings, clean and with a stray ''' in a
  method body near the top (the root becomes one ERROR node with thousands
  of children), and bench/shapes.py's error_root(430) (BENCH_ERROR_ROOT_K:
  about 2 600 children, a string's content in hidden nodes right under the
  root): formatting as in "formatting", and keys as in "typing" near the end.
- pause: the check of a tree with errors at the pause after the last edit
  (PAUSE_CHECK_MS), in the standard library's text of BENCH_PAUSE_LINES lines
  with the error: 'x' and Backspace typed at the start of a statement in the
  middle, each followed by the pause: key to idle (as in "typing"), key to the
  check's end; the worker's time on the check (its parse from scratch and the
  comparison of the trees) and the GUI thread's CPU time from idle to the
  check's end.  Then bench/shapes.py's FAR_ERROR put in a class at the end of
  the clean text, ''' pasted (Ctrl+V) at FAR_EDIT and undone (Ctrl+Z): key to the lines
  of FAR_ERROR in the colours of a fresh highlight.
- pausehere: the same keys and pauses with a highlighter whose subclass
  overrides `read` (it returns what the built-in one does): its re-parses run
  in the GUI thread a PARSE_BUDGET_MS at a time, and its checks read the text
  there in such ticks before the worker parses it.  In the clean text and in
  the text with the error: the key's own step, the longest GUI-thread step
  from the key until the highlighter is idle after the pause (as in
  "brackets"), the key to that idle, the GUI thread's CPU time over it, and the
  number of checks.
- two documents: ten "[" pasted into the middle of that file of small
  functions, into "    return a + 12500" (at the statement's start, mid-word, before
  the number, and mid-word in two such files at once), whose re-parse and check
  keep the syntax worker busy for seconds; then five edits 100 ms apart in a
  second, small document (about 50 lines) shown beside them, "#" typed at the
  start of a statement and deleted in turn, each waiting until its line has its
  final colours: the longest of those waits, with whether the large ones' work
  was still going on after them.
"""
import os
import resource
import statistics
import sys
import time

from qtpy.QtCore import QEventLoop, QPoint, Qt, QTimer
from qtpy.QtTest import QTest
from qtpy.QtWidgets import QApplication

from benchkit import PaintCounter, clean_corpus, stray_quote_corpus, with_error
from shapes import FAR_EDIT, FAR_ERROR, error_root, small_classes, small_functions

SIZES = [int(x) for x in os.environ.get("BENCH_LINES", "1000,10000,25000,100000").split(",")]
KEYS = int(os.environ.get("BENCH_KEYS", "20"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
PART = os.environ.get("BENCH_PART", "")
PASTE_FUNCTIONS = int(os.environ.get("BENCH_PASTE_FUNCTIONS", "25000"))
SHAPES = os.environ.get("BENCH_SHAPES", "stdlib,classes,functions").split(",")
CLASS_LINES = [int(x) for x in os.environ.get("BENCH_CLASS_LINES", "30000,100000").split(",")]
GAPS = [int(x) for x in os.environ.get("BENCH_GAPS", "0,30,100").split(",")]
ERROR_ROOT_LINES = int(os.environ.get("BENCH_ERROR_ROOT_LINES", "14000"))
ERROR_ROOT_K = int(os.environ.get("BENCH_ERROR_ROOT_K", "430"))
PAUSE_LINES = [int(x) for x in os.environ.get("BENCH_PAUSE_LINES", "25000,100000").split(",")]
LITERAL_FILES = os.environ.get("BENCH_LITERAL_FILES", "pydoc_data/topics.py,html/entities.py").split(",")
WAIT_EVENTS = QEventLoop.ProcessEventsFlag.WaitForMoreEvents


def med(xs):
    return statistics.median(xs) * 1e3


def rss_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def qscintilla():
    try:
        import qtpy
        if qtpy.API_NAME != "PyQt5":
            return None
        from PyQt5 import Qsci
        return Qsci
    except ImportError:
        return None


def statement_place(text, near=None):
    """(row, column) of the first character of an indented statement at or after
    row `near` (the middle by default): an assignment's within 200 lines, else any."""
    lines = text.split("\n")
    start = len(lines) // 2 if near is None else near

    def statement(row, assignment):
        line = lines[row]
        return (line.startswith(" ") and line.lstrip()[:1].isalpha() and
                (" = " in line or not assignment))
    rows = range(start, len(lines))
    row = next((r for r in rows[:200] if statement(r, True)), None)
    if row is None:
        row = next(r for r in rows if statement(r, False))
    return row, len(lines[row]) - len(lines[row].lstrip())


def typed_at(text, row, col, typed):
    lines = text.split("\n")
    lines[row] = lines[row][:col] + typed + lines[row][col:]
    return "\n".join(lines)


class Editor:
    """A shown QCodeEditor on a QTextDocumentEx with a PythonColorizer."""

    def __init__(self, app, text, highlighter=True, cls=None):
        from vireo.document import QTextDocumentEx
        from vireo.codeeditor.colorizer import PythonColorizer
        from vireo.codeeditor.extension import QCodeEditor
        from vireo.codeeditor.scheme import DARK
        self.app = app
        self.doc = QTextDocumentEx()
        if text is not None:
            self.doc.setPlainText(text)
        self.h = (cls or PythonColorizer)(DARK, self.doc) if highlighter else None
        self.ed = QCodeEditor()
        self.ed.setDocument(self.doc)
        self.ed.resize(900, 700)
        self.ed.show()
        self.widget = self.ed
        self.paints = PaintCounter(self.ed.viewport())

    def idle(self):
        h = self.h
        return not (h.isParsing() or h._timer.isActive() or h._p_retryTimer.isActive()
                    or h._p_parseTimer.isActive())

    def move_to(self, row, col):
        self.move_to_position(self.doc.findBlockByNumber(row).position() + col)

    def move_to_position(self, pos):
        cur = self.ed.textCursor()
        cur.setPosition(pos)
        self.ed.setTextCursor(cur)
        self.ed.centerCursor()

    def close(self):
        self.paints.stop()
        if self.h is not None:
            self.h.destroy()
        self.ed.close()
        self.ed.deleteLater()
        self.app.processEvents()


def highlighted(app, text, cls=None):
    """A shown editor on `text`, its highlighter's (of `cls`) pass over it ended."""
    w = Editor(app, text, cls=cls)
    w.h.rehighlight()
    settle(app, w)
    return w


class Scintilla:
    def __init__(self, app, Qsci, text):
        self.app = app
        self.sci = Qsci.QsciScintilla()
        self.lexer = Qsci.QsciLexerPython(self.sci)
        self.sci.setLexer(self.lexer)
        self.sci.setText(text)
        self.sci.resize(900, 700)
        self.sci.show()
        self.widget = self.sci
        self.paints = PaintCounter(self.sci.viewport())

    def idle(self):
        return True

    def move_to(self, row, col):
        self.sci.setCursorPosition(row, col)
        self.sci.ensureLineVisible(row)

    def move_to_position(self, pos):
        row, col = self.sci.lineIndexFromPosition(pos)
        self.move_to(row, col)

    def close(self):
        self.paints.stop()
        self.sci.close()
        self.sci.deleteLater()
        self.app.processEvents()


def settle(app, w, timeout=120.0):
    """Runs the event loop until `w` is idle; every pending piece of work keeps a timer."""
    guard = QTimer()
    guard.start(50)
    end = time.perf_counter() + timeout
    app.processEvents()
    while not w.idle() and time.perf_counter() < end:
        app.processEvents(WAIT_EVENTS)
    guard.stop()


def key_to_paint(app, w, k):
    """Types key `k` and runs the event loop until the viewport has painted:
    (the clock at the key, seconds to the repaint)."""
    before = w.paints.count
    guard = QTimer()  # the wait sleeps until an event comes: the GUI CPU is the editor's
    guard.start(50)
    t0 = time.perf_counter()
    QTest.keyClick(w.widget, k)
    app.processEvents()
    while w.paints.count == before and time.perf_counter() - t0 < 10:
        app.processEvents(WAIT_EVENTS)
    guard.stop()
    return t0, time.perf_counter() - t0


def key(app, w, k):
    """One key: (key to first repaint, key to idle, GUI CPU from key to idle), seconds."""
    c0 = time.thread_time()
    t0, painted = key_to_paint(app, w, k)
    settle(app, w)
    return painted, time.perf_counter() - t0, time.thread_time() - c0


def burst(app, w, row, col, gap):
    """Keys typed back to back ('x' and Backspace in turn), each as soon as the
    last one has been painted, or `gap` ms after that: medians over rounds of
    each round's median time from a key to its repaint, and of the time from
    the round's last key to idle (ms)."""
    w.move_to(row, col)
    settle(app, w)
    rounds = []
    for _ in range(ROUNDS):
        times = []
        for i in range(KEYS):
            if i and gap:
                loop = QEventLoop()
                QTimer.singleShot(gap, loop.quit)
                loop.exec()
            t0, painted = key_to_paint(app, w, Qt.Key.Key_X if i % 2 == 0 else Qt.Key.Key_Backspace)
            times.append(painted)
        settle(app, w)
        rounds.append((statistics.median(times), time.perf_counter() - t0))
    return med([r[0] for r in rounds]), med([r[1] for r in rounds])


def typing(app, w, row, col):
    """Medians of rounds of the per-round medians: repaint, idle, CPU (ms)."""
    w.move_to(row, col)
    settle(app, w)
    rounds = []
    for _ in range(ROUNDS):
        xs = [key(app, w, Qt.Key.Key_X if i % 2 == 0 else Qt.Key.Key_Backspace) for i in range(KEYS)]
        rounds.append([statistics.median(x[j] for x in xs) for j in range(3)])
    return [med([r[j] for r in rounds]) for j in range(3)]


class Steps:
    """The longest gap between the firings of a 1 ms timer: the longest step of the GUI thread."""

    def __init__(self):
        self.timer = QTimer()
        self.timer.setTimerType(Qt.TimerType.PreciseTimer)
        self.timer.setInterval(1)
        self.timer.timeout.connect(self._tick)
        self.last, self.longest = 0.0, 0.0

    def _tick(self):
        now = time.perf_counter()
        self.longest = max(self.longest, now - self.last)
        self.last = now

    def measure(self, app, w, do, done=None):
        """The longest step from `do()` (itself one step, kept in `first`) until `w` is idle
        (or `done()`)."""
        t0 = time.perf_counter()
        do()
        self.longest = self.first = time.perf_counter() - t0
        self.last = time.perf_counter()
        self.timer.start()
        if done is None:
            settle(app, w)
        else:
            wait_for(app, done)
        self.timer.stop()
        self._tick()
        return self.longest


def brackets(app, w, row, col):
    """Longest GUI step (ms) typing '(' and '"' at (row, col), each then deleted:
    median over rounds of each round's longest, and the longest of all."""
    steps = Steps()
    longest = []
    for _ in range(ROUNDS):
        w.move_to(row, col)
        settle(app, w)
        worst = 0.0
        for k in (Qt.Key.Key_ParenLeft, Qt.Key.Key_QuoteDbl):
            text = "(" if k == Qt.Key.Key_ParenLeft else '"'
            worst = max(worst, steps.measure(app, w, lambda: QTest.keyClicks(w.widget, text)))
            worst = max(worst, steps.measure(app, w, lambda: QTest.keyClick(w.widget, Qt.Key.Key_Backspace)))
        longest.append(worst)
    return med(longest), max(longest) * 1e3


def view_formats(doc, first, last):
    out = []
    b = doc.findBlockByNumber(first)
    while b.isValid() and b.blockNumber() <= last:
        out.append([(r.start, r.length, r.format.foreground().color().rgba()) for r in b.layout().formats()])
        b = b.next()
    return out


def reference(app, text, first, last, scheme=None):
    """The final colours of blocks first..last: a highlighter's full pass, ticks run directly."""
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK
    doc = QTextDocumentEx()
    doc.setPlainText(text)
    h = PythonColorizer(scheme or DARK, doc)
    h.rehighlight()
    while h._timedRehighlightCursorStart is not None:
        h._p_timedRehighlightCoroutine()
    h._timer.stop()
    ref = view_formats(doc, first, last)
    h.destroy()
    return ref


def lines_in_view(app, text):
    """The number of the last block a 900x700 editor shows at the top of `text`."""
    from qtpy.QtWidgets import QPlainTextEdit
    ed = QPlainTextEdit()
    ed.setPlainText(text[:20000])
    ed.resize(900, 700)
    ed.show()
    app.processEvents()
    last = ed.cursorForPosition(QPoint(0, ed.viewport().height() - 1)).blockNumber()
    ed.close()
    ed.deleteLater()
    return last


def load(app, text, attach_first, ref, last):
    """Seconds until the lines in view (blocks 0 to `last`) have their final colours
    (`ref`) and until the whole file is coloured, and the number of batch ticks."""
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK
    w = Editor(app, None if attach_first else text, highlighter=attach_first)
    for _ in range(10):
        app.processEvents()
    ticks = [0]

    def count():
        ticks[0] += 1
    t0 = time.perf_counter()
    if attach_first:
        w.h._timer.timeout.connect(count)
        w.doc.setPlainText(text)
    else:
        w.h = PythonColorizer(DARK, w.doc)
        w.h._timer.timeout.connect(count)
        w.h.rehighlight()
    guard = QTimer()
    guard.start(5)
    seen = None
    while seen is None or not w.idle():
        app.processEvents(WAIT_EVENTS)
        if seen is None and view_formats(w.doc, 0, last) == ref:
            seen = time.perf_counter() - t0
    done = time.perf_counter() - t0
    guard.stop()
    w.close()
    return seen, done, ticks[0]


def wait_for(app, done, timeout=120.0, guard_ms=1):
    """Runs the event loop until `done()`, looked at after every event and at least
    every `guard_ms`; the seconds it took (None: timed out)."""
    guard = QTimer()
    guard.start(guard_ms)
    t0 = time.perf_counter()
    while not done():
        if time.perf_counter() - t0 > timeout:
            guard.stop()
            return None
        app.processEvents(WAIT_EVENTS)
    guard.stop()
    return time.perf_counter() - t0


def during_pass(app, text, last):
    """Seconds from "#" typed at a statement in view, once the view is coloured and
    the pass over the rest of the file runs, until its line has its final colours;
    and whether the pass still ran then."""
    w = Editor(app, None)
    for _ in range(10):
        app.processEvents()
    w.doc.setPlainText(text)
    lines = text.split("\n")
    row = next(r for r in range(2, len(lines)) if lines[r].lstrip()[:1].isalpha() or r >= last)
    col = len(lines[row]) - len(lines[row].lstrip())
    ref = reference(app, typed_at(text, row, col, "#"), row, row)
    # the pass has gone past the lines in view
    wait_for(app, lambda: w.h._timedRehighlightCursorStart is not None and
             w.h._timedRehighlightCursorStart.block().blockNumber() > last)
    cur = w.ed.textCursor()
    cur.setPosition(w.doc.findBlockByNumber(row).position() + col)
    w.ed.setTextCursor(cur)
    t0 = time.perf_counter()
    QTest.keyClicks(w.widget, "#")
    wait_for(app, lambda: view_formats(w.doc, row, row) == ref)
    t = time.perf_counter() - t0
    running = w.h._timer.isActive()
    w.close()
    return t, running


def far_keys(app, w, text):
    """Rounds of seconds from "#" typed at a statement in the middle, right after a key
    on line 7, until its line has its final colours."""
    row, col = statement_place(text)
    near, ncol = statement_place(text, near=6)
    ref = reference(app, typed_at(typed_at(text, near, ncol + 1, "x"), row, col, "#"), row, row)
    rounds = []
    for _ in range(ROUNDS):
        w.move_to(near, ncol + 1)
        settle(app, w)
        QTest.keyClicks(w.widget, "x")
        w.move_to(row, col)
        t0 = time.perf_counter()
        QTest.keyClicks(w.widget, "#")
        wait_for(app, lambda: view_formats(w.doc, row, row) == ref)
        rounds.append(time.perf_counter() - t0)
        settle(app, w)
        QTest.keyClick(w.widget, Qt.Key.Key_Backspace)
        w.move_to(near, ncol + 2)
        QTest.keyClick(w.widget, Qt.Key.Key_Backspace)
        settle(app, w)
    return rounds


def lines_shown(widget):
    """(first, last) block numbers a text view's viewport shows."""
    first = widget.cursorForPosition(QPoint(0, 0)).blockNumber()
    last = widget.cursorForPosition(QPoint(0, widget.viewport().height() - 1)).blockNumber()
    return first, last


def theme_switch(app, w, text):
    """With the view at the end of the file: medians over switches to the light
    scheme and back of (lines in view coloured, whole file coloured), seconds."""
    from vireo.codeeditor.scheme import DARK, LIGHT
    w.ed.verticalScrollBar().setValue(w.ed.verticalScrollBar().maximum())
    app.processEvents()
    first, last = lines_shown(w.ed)
    final = {scheme.name: reference(app, text, first, last, scheme) for scheme in (DARK, LIGHT)}
    view, whole = [], []
    for _ in range(ROUNDS):
        for scheme in (LIGHT, DARK):
            t0 = time.perf_counter()
            w.ed.setScheme(scheme)
            w.h.setScheme(scheme)
            seen = wait_for(app, lambda: view_formats(w.doc, first, last) == final[scheme.name])
            view.append(seen if seen is not None else float("inf"))
            settle(app, w)
            whole.append(time.perf_counter() - t0)
    return first, last, med(view), med(whole)


def scintilla_theme_switch(app, w):
    """QScintilla: the lexer's colours swapped for another scheme's, until the view has
    repainted (median over switches, seconds)."""
    from qtpy.QtGui import QColor
    from vireo.codeeditor.scheme import DARK, LIGHT
    w.sci.verticalScrollBar().setValue(w.sci.verticalScrollBar().maximum())
    app.processEvents()
    times = []
    for _ in range(ROUNDS):
        for scheme in (LIGHT, DARK):
            before = w.paints.count
            t0 = time.perf_counter()
            w.lexer.setDefaultPaper(QColor(scheme.backgroundColor))
            for style in range(16):
                w.lexer.setPaper(QColor(scheme.backgroundColor), style)
                w.lexer.setColor(QColor(scheme.normalColor if style % 2 else scheme.keywordColor), style)
            wait_for(app, lambda: w.paints.count > before)
            times.append(time.perf_counter() - t0)
    return med(times)


def formatting(app, text):
    """Median CPU ms per 1 000 lines: (parse, at once, batch)."""
    from vireo.codeeditor._treesitter import python_parser
    w = Editor(app, text)
    h, doc = w.h, w.doc
    h.rehighlight()
    settle(app, w)
    parser = python_parser()
    data = text.encode("utf-16-le")
    lines = text.count("\n")
    start = doc.findBlockByNumber(lines // 3).position()
    span = min(50000, doc.characterCount() - 1 - start) - 1000
    span_lines = doc.findBlock(start + span).blockNumber() - lines // 3 + 1
    parse, once, batch = [], [], []
    for _ in range(max(3, ROUNDS)):
        c0 = time.thread_time()
        parser.parse(data, None, "utf16")
        parse.append((time.thread_time() - c0) / lines * 1000)
        h._p_clearFormats()
        app.processEvents()
        c0 = time.thread_time()
        h.rehighlightBlocks(start, 0, span)
        once.append((time.thread_time() - c0) / span_lines * 1000)
        app.processEvents()
        h._p_clearFormats()
        app.processEvents()
        h.rehighlight()
        c0 = time.thread_time()
        while h._timedRehighlightCursorStart is not None:
            h._p_timedRehighlightCoroutine()
        batch.append((time.thread_time() - c0) / lines * 1000)
        h._timer.stop()
        app.processEvents()
    w.close()
    return med(parse), med(once), med(batch), span_lines


def paste(app, w, pos):
    """(the paste's step, the longest step until idle, the step of an 'x' typed after it), ms."""
    from qtpy.QtGui import QKeySequence
    QApplication.clipboard().setText("[" * 10)
    w.move_to_position(pos)
    settle(app, w)
    steps = Steps()
    t0 = time.perf_counter()
    longest = steps.measure(app, w, lambda: QTest.keySequence(w.widget, QKeySequence.StandardKey.Paste)
                            if hasattr(QTest, "keySequence")
                            else QTest.keyClick(w.widget, Qt.Key.Key_V, Qt.KeyboardModifier.ControlModifier))
    own = steps.first
    key = steps.measure(app, w, lambda: QTest.keyClick(w.widget, Qt.Key.Key_X))
    return own * 1e3, longest * 1e3, steps.first * 1e3, time.perf_counter() - t0


# Where ten "[" land in the line "    return a + N" of the small function in the
# middle (with 25 000 functions, line 25 002, "    return a + 12500"):
# a label, the column, and in how many large documents at once.
TWO_CASES = (
    ("at the statement's start (    [[[...return)", 4, 1),
    ("mid-word (ret[[[...urn)", 7, 1),
    ("before the number (a + [[[...12500)", 15, 1),
    ("mid-word, in two large documents at once", 7, 2),
)


def two_documents(app):
    """For each of TWO_CASES, rounds of (the longest wait of five edits for their
    line's final colours, s; whether a large document was still busy after them):
    ten "[" pasted into one or two large documents, then "#" typed and deleted in
    turn in a small one, an edit 100 ms after the last, each waiting for its line."""
    bigs = [Editor(app, small_functions(PASTE_FUNCTIONS)) for _ in range(2)]
    for big in bigs:
        big.h.rehighlight()
        settle(app, big)
    text, _ = clean_corpus(50)
    text = "\n".join(text.split("\n")[:50]) + "\n"
    small = Editor(app, text)
    small.h.rehighlight()
    settle(app, small)
    row, col = statement_place(text)
    lines = text.split("\n")
    edited = "\n".join(lines[:row] + [lines[row][:col] + "#" + lines[row][col:]] + lines[row + 1:])
    refs = (reference(app, edited, row, row), reference(app, text, row, row))
    results = []
    for _label, column, count in TWO_CASES:
        rounds = []
        for _ in range(ROUNDS):
            small.move_to(row, col)
            settle(app, small)
            for big in bigs[:count]:
                QApplication.clipboard().setText("[" * 10)
                big.move_to_position(big.doc.findBlockByNumber(PASTE_FUNCTIONS + 1).position() + column)
                QTest.keyClick(big.widget, Qt.Key.Key_V, Qt.KeyboardModifier.ControlModifier)
            guard = QTimer()
            guard.start(1)
            waits = []
            due = time.perf_counter() + 0.1
            for i in range(5):
                while time.perf_counter() < due:
                    app.processEvents(WAIT_EVENTS)
                t0 = time.perf_counter()
                if i % 2 == 0:
                    QTest.keyClicks(small.widget, "#")
                else:
                    QTest.keyClick(small.widget, Qt.Key.Key_Backspace)
                while view_formats(small.doc, row, row) != refs[i % 2] and time.perf_counter() - t0 < 60:
                    app.processEvents(WAIT_EVENTS)
                waits.append(time.perf_counter() - t0)
                due = t0 + 0.1
            busy = any(not big.idle() for big in bigs[:count])
            guard.stop()
            QTest.keyClick(small.widget, Qt.Key.Key_Backspace)
            for big in bigs[:count]:
                for _ in range(10):
                    QTest.keyClick(big.widget, Qt.Key.Key_Backspace)
            settle(app, small)
            for big in bigs[:count]:
                settle(app, big)
            rounds.append((max(waits), busy))
        results.append(rounds)
    small.close()
    for big in bigs:
        big.close()
    return results


def files():
    """(label, text, whether it is standard-library code) of each file measured."""
    if "stdlib" in SHAPES:
        for n in SIZES:
            text, used = clean_corpus(n)
            yield f"standard library, {text.count(chr(10))} lines ({used[0]} to {used[-1]})", text, True
    if "classes" in SHAPES:
        for n in CLASS_LINES:
            yield f"generated classes, {n} lines", small_classes(n), False
    if "functions" in SHAPES:
        yield f"small functions, {2 * PASTE_FUNCTIONS} lines", small_functions(PASTE_FUNCTIONS), False


def literal_part(app, Qsci):
    """Real modules that are one long literal without blank lines: keys typed
    inside a string in the middle, as in "typing", beside QScintilla."""
    import sysconfig
    lib = sysconfig.get_paths()["stdlib"]
    print("\nliterals without blank lines: keys typed after the opening quote of the string on the "
          "middle line", flush=True)
    for name in LITERAL_FILES:
        with open(os.path.join(lib, name), encoding="utf-8") as f:
            text = f.read()
        rows = text.split("\n")
        row = len(rows) // 2
        while "'" not in rows[row]:
            row += 1
        col = rows[row].index("'") + 1
        w = highlighted(app, text)
        rep, idle, cpu = typing(app, w, row, col)
        w.close()
        peer = ""
        if Qsci:
            w = Scintilla(app, Qsci, text)
            srep, _, _ = typing(app, w, row, col)
            w.close()
            peer = f"; QScintilla {srep:6.2f} ms (repaint {rep / srep:.1f}x, idle {idle / srep:.1f}x)"
        print(f"  {name} ({len(rows)} lines), line {row + 1}: key to repaint {rep:7.2f} ms, to idle "
              f"{idle:7.2f} ms, GUI CPU {cpu:7.2f} ms{peer}", flush=True)


def error_root_part(app):
    """Texts whose root tree-sitter's error recovery makes one ERROR node with
    thousands of children, beside the same text without the error: formatting's
    cost per 1 000 lines and keys typed near the end."""
    from vireo.codeeditor._treesitter import python_parser
    clean, broken = stray_quote_corpus(ERROR_ROOT_LINES)
    parser = python_parser()
    print(f"\nerror root: {ERROR_ROOT_LINES} lines of the standard library's modules with ''' docstrings, "
          f"clean and with a stray ''' at column 0 in a method body near the top; a generated one "
          f"(bench/shapes.py error_root({ERROR_ROOT_K})); keys typed near the end", flush=True)
    for label, text in (("stdlib, clean", clean), ("stdlib, stray '''", broken),
                        ("generated error root", error_root(ERROR_ROOT_K))):
        root = parser.parse(text.encode("utf-16-le"), None, "utf16").root_node
        lines = text.count("\n")
        parse, once, batch, span_lines = formatting(app, text)
        row, col = statement_place(text, near=lines - 300)
        w = highlighted(app, text)
        rep, idle, cpu = typing(app, w, row, col)
        w.close()
        print(f"  {label:21} ({lines} lines, root {root.type} of {root.child_count} children): formatting "
              f"per 1 000 lines at once {once:6.2f} ms, in batches {batch:6.2f} ms; a key on line {row + 1}: "
              f"repaint {rep:6.2f} ms, idle {idle:6.2f} ms, GUI CPU {cpu:6.2f} ms", flush=True)


def pause_round(app, w, do, right=None):
    """`do()` (a key), then the pause: seconds from the key to idle and to the
    check's end, the worker's seconds on the check (its parse and comparison,
    from idle on), the GUI CPU seconds from idle to the check's end, the number
    of checks started, the seconds from the key until `right()` is true
    (polled at every turn of the event loop), and the worker's seconds from the
    key (the re-parse too)."""
    h = w.h
    checks = h._p_checksStarted
    start = sum(h._p_treeSitterSeconds[:2])
    seen = []

    def done(idle):
        if right is not None and not seen and right():
            seen.append(time.perf_counter() - t0)
        return idle() and (right is None or seen)
    t0 = time.perf_counter()
    do()
    # (every piece of the highlighter's work is a timer event, after which `done` is asked:
    # the guard's wake-ups would count in the GUI thread's CPU time)
    wait_for(app, lambda: done(w.idle), guard_ms=50)
    idle = time.perf_counter() - t0
    worker, cpu = sum(h._p_treeSitterSeconds[:2]), time.thread_time()
    wait_for(app, lambda: done(lambda: not h._p_pauseTimer.isActive() and w.idle()), guard_ms=50)
    return (idle, time.perf_counter() - t0, sum(h._p_treeSitterSeconds[:2]) - worker,
            time.thread_time() - cpu, h._p_checksStarted - checks, seen[0] if seen else None,
            sum(h._p_treeSitterSeconds[:2]) - start)


def pause_texts():
    """For each of PAUSE_LINES: the clean text, its line count, the text with the error,
    the error's line, and the place of the keys mid-file in it."""
    for n in PAUSE_LINES:
        text, used = clean_corpus(n)
        bad, bad_row = with_error(text)
        yield (text, text.count("\n"), bad, bad_row) + tuple(statement_place(bad))


def pause_part(app):
    """The check at a pause in long texts with an error; the far-error example in them."""
    print("\npause: a tree with errors checked by a parse from scratch once no edit has come for "
          "PAUSE_CHECK_MS", flush=True)
    for text, lines, bad, bad_row, row, col in pause_texts():
        w = highlighted(app, bad)
        print(f"  standard library, {lines} lines, \"x = (\" on line {bad_row + 1} "
              f"(PAUSE_CHECK_MS {w.h.PAUSE_CHECK_MS}):", flush=True)
        w.move_to(row, col)
        settle(app, w)
        rounds = []
        for i in range(2 * ROUNDS):
            k = Qt.Key.Key_X if i % 2 == 0 else Qt.Key.Key_Backspace
            rounds.append(pause_round(app, w, lambda: QTest.keyClick(w.widget, k)))
        w.close()
        print(f"    a key on line {row + 1}: idle after {med([r[0] for r in rounds]):7.1f} ms, check over "
              f"after {med([r[1] for r in rounds]):7.1f} ms (slowest {max(r[1] for r in rounds) * 1e3:.0f} ms); "
              f"worker {med([r[2] for r in rounds]):6.1f} ms a pause, GUI CPU {med([r[3] for r in rounds]):5.2f} "
              f"ms; checks a pause {statistics.median(r[4] for r in rounds):.0f}", flush=True)
        # the far-error example in a class at the end of the clean text (no quotes after it to
        # close its stray one)
        at = lines + 1
        far = text + "class _Far:\n" + FAR_ERROR
        erow, ecol, typed = FAR_EDIT
        erow += at
        first, last = at, at + FAR_ERROR.count("\n") - 1
        ref = reference(app, typed_at(far, erow, ecol, typed), first, last)
        rounds = []
        for _ in range(ROUNDS):
            # a new editor each round, its lines from the class on formatted (the rest stays plain)
            w = Editor(app, far)
            start = w.doc.findBlockByNumber(at - 1).position()
            w.h.rehighlightBlocks(start, 0, w.doc.characterCount() - 1 - start)
            w.move_to(erow, ecol)
            settle(app, w)
            app.clipboard().setText(typed)
            rounds.append(pause_round(
                app, w, lambda: QTest.keyClick(w.widget, Qt.Key.Key_V, Qt.KeyboardModifier.ControlModifier),
                lambda: view_formats(w.doc, first, last) == ref))
            w.close()
        print(f"    FAR_ERROR on lines {first + 1}-{last + 1}, ''' pasted on line {erow + 1}: its lines in "
              f"fresh colours after {med([r[5] for r in rounds]):7.1f} ms (slowest "
              f"{max(r[5] for r in rounds) * 1e3:.0f} ms), check over after {med([r[1] for r in rounds]):7.1f} "
              f"ms; worker {med([r[6] for r in rounds]):6.1f} ms from the key; checks "
              f"{statistics.median(r[4] for r in rounds):.0f}", flush=True)


def pause_here_part(app):
    """The pause with a subclass that overrides `read`: the GUI thread's steps."""
    from vireo.codeeditor.colorizer import PythonColorizer

    class ReadingHere(PythonColorizer):
        def read(self, byte, point):
            return super().read(byte, point)
    print("\npausehere: as pause, with a subclass that overrides `read` (its parses and the reading of "
          "its checks' text run in the GUI thread, PARSE_BUDGET_MS a tick)", flush=True)
    for text, lines, bad, bad_row, row, col in pause_texts():
        for name, t in (("clean", text), (f"with \"x = (\" on line {bad_row + 1}", bad)):
            w = highlighted(app, t, ReadingHere)
            h = w.h
            print(f"  standard library, {lines} lines, {name} (PARSE_BUDGET_MS {h.PARSE_BUDGET_MS}, "
                  f"PAUSE_CHECK_MS {h.PAUSE_CHECK_MS}):", flush=True)
            r = row - (t is text and row > bad_row)     # the same statement in the clean text
            w.move_to(r, col)
            settle(app, w)
            steps = Steps()
            rounds = []
            for i in range(2 * ROUNDS):
                k = Qt.Key.Key_X if i % 2 == 0 else Qt.Key.Key_Backspace
                checks, c0, t0 = h._p_checksStarted, time.thread_time(), time.perf_counter()
                longest = steps.measure(app, w, lambda: QTest.keyClick(w.widget, k),
                                        lambda: not h._p_pauseTimer.isActive() and w.idle())
                rounds.append((steps.first, longest, time.perf_counter() - t0, time.thread_time() - c0,
                               h._p_checksStarted - checks))
            w.close()
            print(f"    a key on line {r + 1}: its step {med([x[0] for x in rounds]):6.1f} ms, longest GUI "
                  f"step to idle after the pause {med([x[1] for x in rounds]):6.1f} ms (longest of all rounds "
                  f"{max(x[1] for x in rounds) * 1e3:.1f} ms); idle after {med([x[2] for x in rounds]):7.1f} "
                  f"ms, GUI CPU {med([x[3] for x in rounds]):6.1f} ms; checks a pause "
                  f"{statistics.median(x[4] for x in rounds):.0f}", flush=True)


def main():
    app = QApplication.instance() or QApplication(sys.argv[:1])
    app.setCursorFlashTime(0)   # no blinking caret: its repaints would be counted
    Qsci = qscintilla()
    print(f"{KEYS} keys a round, medians of {ROUNDS} rounds; QScintilla "
          f"{'in the same run' if Qsci else 'not available (PyQt5 with python3-pyqt5.qsci only)'}")
    for label, text, stdlib in files():
        lines = text.count("\n")
        bad, bad_row = with_error(text)
        print(f"\n{label}; with \"x = (\" on line {bad_row + 1}", flush=True)
        row, col = statement_place(text)
        if PART in ("", "typing"):
            for name, t in (("clean", text), ("with an error", bad)):
                r = row + (t is bad and row >= bad_row)
                w = highlighted(app, t)
                rss0 = rss_mib()
                rep, idle, cpu = typing(app, w, r, col)
                print(f"  typing, {name:13}: key to repaint {rep:7.2f} ms, to idle {idle:7.2f} ms, "
                      f"GUI CPU {cpu:7.2f} ms a key (peak RSS {rss0:.0f} -> {rss_mib():.0f} MiB)", flush=True)
                w.close()
            if Qsci:
                w = Scintilla(app, Qsci, text)
                rep, idle, cpu = typing(app, w, row, col)
                print(f"  typing, QScintilla   : key to repaint {rep:7.2f} ms, GUI CPU {cpu:7.2f} ms a key",
                      flush=True)
                w.close()
        if PART in ("", "burst"):
            theirs = None
            if Qsci:
                w = Scintilla(app, Qsci, text)
                theirs = [burst(app, w, row, col, gap)[0] for gap in GAPS]
                w.close()
            for name, t in (("clean", text), ("with an error", bad)):
                r = row + (t is bad and row >= bad_row)
                w = highlighted(app, t)
                for i, gap in enumerate(GAPS):
                    rep, idle = burst(app, w, r, col, gap)
                    when = "back to back" if not gap else f"{gap} ms apart"
                    peer = f", QScintilla {theirs[i]:6.2f} ms = {rep / theirs[i]:.2f}x" if theirs else ""
                    print(f"  keys {when:13}, {name:13}: key to repaint {rep:6.2f} ms{peer}; "
                          f"last key to idle {idle:7.2f} ms", flush=True)
                w.close()
        if PART in ("", "brackets"):
            w = highlighted(app, text)
            m, worst = brackets(app, w, row, col)
            print(f"  typing ( and \" : longest GUI step {m:7.2f} ms (longest of all rounds {worst:.2f} ms)",
                  flush=True)
            w.close()
            if Qsci:
                w = Scintilla(app, Qsci, text)
                m, worst = brackets(app, w, row, col)
                print(f"  ... QScintilla  : longest GUI step {m:7.2f} ms (longest of all rounds {worst:.2f} ms)",
                      flush=True)
                w.close()
        last = lines_in_view(app, text)
        if PART in ("", "load"):
            ref = reference(app, text, 0, last)
            for attach_first, name in ((True, "into an editor with its highlighter"),
                                       (False, "then a highlighter attached")):
                runs = [load(app, text, attach_first, ref, last) for _ in range(ROUNDS)]
                view = med([r[0] for r in runs])
                whole = med([r[1] for r in runs])
                print(f"  load, {name:36}: view coloured {view:9.1f} ms, whole file {whole:9.1f} ms, "
                      f"{statistics.median(r[2] for r in runs):.0f} ticks", flush=True)
            if Qsci:
                times = []
                for _ in range(ROUNDS):
                    t0 = time.perf_counter()
                    w = Scintilla(app, Qsci, text)
                    before = w.paints.count
                    while w.paints.count == before:
                        app.processEvents()
                    times.append(time.perf_counter() - t0)
                    w.close()
                print(f"  load, QScintilla setText and first paint: {med(times):9.1f} ms", flush=True)
        if PART in ("", "pass"):
            runs = [during_pass(app, text, last) for _ in range(ROUNDS)]
            print(f"  pass, \"#\" typed in view while the rest is coloured: line coloured after "
                  f"{med([r[0] for r in runs]):8.1f} ms (slowest {max(r[0] for r in runs) * 1e3:.1f} ms; "
                  f"the pass still ran then in {sum(r[1] for r in runs)} of {len(runs)})", flush=True)
        if PART in ("", "far"):
            w = highlighted(app, text)
            rounds = far_keys(app, w, text)
            print(f"  far, a key on line 7 then \"#\" on line {row + 1}: line coloured after "
                  f"{med(rounds):8.1f} ms (slowest {max(rounds) * 1e3:.1f} ms)", flush=True)
            w.close()
        if PART in ("", "theme"):
            w = highlighted(app, text)
            first, shown, view, whole = theme_switch(app, w, text)
            print(f"  theme switch, lines {first + 1}-{shown + 1} in view: coloured after {view:8.1f} ms, "
                  f"whole file {whole:8.1f} ms", flush=True)
            w.close()
            if Qsci:
                w = Scintilla(app, Qsci, text)
                print(f"  ... QScintilla, the lexer's colours switched: repainted after "
                      f"{scintilla_theme_switch(app, w):8.1f} ms", flush=True)
                w.close()
        if PART in ("", "formatting"):
            parse, once, batch, span_lines = formatting(app, text)
            print(f"  formatting, GUI CPU per 1 000 lines: at once ({span_lines} lines) {once:6.2f} ms "
                  f"= {once / parse:.2f}x, in batches {batch:6.2f} ms = {batch / parse:.2f}x tree-sitter's "
                  f"parse from scratch ({parse:.2f} ms)", flush=True)
    if PART in ("", "literal"):
        literal_part(app, Qsci)
    if PART in ("", "errorroot"):
        error_root_part(app)
    if PART in ("", "pause"):
        pause_part(app)
    if PART in ("", "pausehere"):
        pause_here_part(app)
    if PART in ("", "two"):
        results = two_documents(app)
        print(f"\ntwo documents: ten '[' pasted into line {PASTE_FUNCTIONS + 2} of {PASTE_FUNCTIONS} small "
              f"functions, then five edits 100 ms apart in a 50-line document, each waiting for its line's "
              f"colours", flush=True)
        for (label, _, _), rounds in zip(TWO_CASES, results):
            print(f"  {label:44}: longest wait {med([r[0] for r in rounds]):8.1f} ms (longest of all rounds "
                  f"{max(r[0] for r in rounds) * 1e3:.1f} ms); the large job still running after them in "
                  f"{sum(r[1] for r in rounds)} of {len(rounds)} rounds", flush=True)
    if PART in ("", "paste"):
        text = small_functions(PASTE_FUNCTIONS)
        print(f"\npaste: {PASTE_FUNCTIONS} small functions, {len(text) // 1024} KB, ten '[' pasted in the middle",
              flush=True)
        w = highlighted(app, text)
        pos = w.doc.findBlockByNumber(PASTE_FUNCTIONS).position() + 4
        rounds = []
        for _ in range(ROUNDS):
            rounds.append(paste(app, w, pos))
            for _ in range(11):
                QTest.keyClick(w.widget, Qt.Key.Key_Backspace)
            settle(app, w)
        print(f"  vireo     : paste step {med([r[0] / 1e3 for r in rounds]):7.2f} ms, longest step to idle "
              f"{med([r[1] / 1e3 for r in rounds]):7.2f} ms, 'x' after it {med([r[2] / 1e3 for r in rounds]):7.2f} ms, "
              f"paste to idle {med([r[3] for r in rounds]):7.0f} ms", flush=True)
        w.close()
        if Qsci:
            w = Scintilla(app, Qsci, text)
            rounds = []
            for _ in range(ROUNDS):
                rounds.append(paste(app, w, pos))
                for _ in range(11):
                    QTest.keyClick(w.widget, Qt.Key.Key_Backspace)
                app.processEvents()
            print(f"  QScintilla: paste step {med([r[0] / 1e3 for r in rounds]):7.2f} ms, longest step to idle "
                  f"{med([r[1] / 1e3 for r in rounds]):7.2f} ms, 'x' after it {med([r[2] / 1e3 for r in rounds]):7.2f} ms",
                  flush=True)
            w.close()


if __name__ == "__main__":
    main()
