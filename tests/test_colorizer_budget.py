"""A re-parse runs on a syntax worker thread; one that takes longer than
PARSE_BUDGET_MS goes on after the edit returned (the blocks keep their colours
meanwhile), and its result is taken in later event-loop ticks; a subclass that
reads through an overridden `read` parses in this thread, for PARSE_BUDGET_MS a
tick.  An edit made meanwhile starts the parse again; PARSE_GIVE_UP_MS drops it."""
import contextlib
import threading
import time

import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.codeeditor._treesitter import python_parser

from colorizer_support import (SCHEME, all_ranges, fresh_ranges, fresh_tree, highlighter_maker,
                               parser_text, settle, small_classes)

SOURCE = "".join(f"def f{i}(a, b='x{i}'):\n    return [a, b, {i}]  # {i}\n" for i in range(300))


class Ticking(PythonColorizer):
    """Counts the ticks of its re-parses."""

    def __init__(self, *args):
        self.ticks = 0
        super().__init__(*args)

    def _p_resumeParse(self):
        self.ticks += 1
        super()._p_resumeParse()


class ReadingHere(Ticking):
    """Reads through an overridden `read`: its re-parses run in this thread."""

    def read(self, bytes, point):
        return super().read(bytes, point)


def recorded_insert(doc, pos, text):
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(pos)
        c.insertText(text)


make = highlighter_maker(Ticking)


@pytest.fixture
def ticking(make):
    def _make(text=SOURCE, budget=0):
        h, doc = make(text)
        h.PARSE_BUDGET_MS = budget
        h.rehighlight()
        return h, doc
    return _make


@pytest.fixture(params=["worker", "here"])
def anywhere(request, qapp):
    """A highlighter of SOURCE with a budget of 0, parsing on the worker or in this thread."""
    cls = Ticking if request.param == "worker" else ReadingHere
    doc = QTextDocumentEx()
    doc.setPlainText(SOURCE)
    h = cls(SCHEME, doc)
    h.PARSE_BUDGET_MS = 0
    h.rehighlight()
    yield h, doc
    h.destroy()


@contextlib.contextmanager
def reparses_held():
    """Keeps the worker's re-parses in its queue: an edit made meanwhile surely returns
    before its re-parse is over (on a loaded machine the worker can end a short one
    before the edit looks for it)."""
    PythonColorizer._p_holdReparses(True)
    try:
        yield
    finally:
        PythonColorizer._p_holdReparses(False)


@pytest.fixture
def held_checks():
    """Keeps the worker's checks in its queue until released (at the latest when the test ends)."""
    PythonColorizer._p_holdChecks(True)
    yield lambda: PythonColorizer._p_holdChecks(False)
    PythonColorizer._p_holdChecks(False)


@pytest.mark.parametrize("inserted", ["[" * 10, "x = 1\n", "'''"])
def test_a_long_parse_is_spread_over_ticks(anywhere, qtbot, inserted):
    h, doc = anywhere
    before = all_ranges(doc)
    with reparses_held():
        recorded_insert(doc, len(SOURCE) // 2, inserted)
        assert h.isParsing()                      # the edit returned before the parse was over
        assert h.ticks == 0
        assert all_ranges(doc)[:100] == before[:100]   # old colours meanwhile
    settle(qtbot, h)
    assert h.ticks >= 1
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)


def test_an_edit_during_a_spread_parse_starts_it_again(anywhere, qtbot):
    h, doc = anywhere
    with reparses_held():
        recorded_insert(doc, 5000, "[[[")
        assert h.isParsing()
        qtbot.waitUntil(lambda: h.ticks >= 1)
    recorded_insert(doc, 100, "'''")
    recorded_insert(doc, 9000, ")")
    settle(qtbot, h)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)


def test_a_late_reparse_colours_two_places_far_apart_each_on_its_own(make, qtbot):
    # A key, and at once another far away: when the re-parse of both lands, the
    # two places take their colours at once, not as one batch over all that
    # lies between them.
    h, doc = make(small_classes(3000))
    h.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 6
    h.rehighlight()
    h.PARSE_BUDGET_MS = 0
    h.HIGHLIGHT_BATCH_CHARACTERS = 5000
    with reparses_held():
        recorded_insert(doc, doc.findBlockByNumber(5).position() + 8, "x")
        recorded_insert(doc, doc.findBlockByNumber(2005).position() + 8, "#")
        assert h.isParsing()
    qtbot.waitUntil(lambda: not h.isParsing(), timeout=20000)
    assert not h._timer.isActive()
    assert all_ranges(doc) == fresh_ranges(doc)


@pytest.mark.parametrize("long_text, quick, waits", [
    (True, 0, False),           # a long text whose re-parses are slow: the edit does not wait
    (True, 10 ** 6, True),      # ... whose re-parses are quick: it waits
    (False, 0, True),           # a short text waits, however slow its re-parses (error recovery)
])
def test_an_edit_waits_for_its_reparse_only_where_that_is_quick(make, qtbot, long_text, quick, waits):
    # "Slow": each of the document's last three re-parses took more than
    # PARSE_QUICK_MS.  An edit that does not wait is painted from the edited old
    # tree and takes the new tree's colours once its re-parse lands.  (The
    # re-parse is released by another thread after a second: an edit that
    # waited sees it end.)
    h, doc = make(SOURCE)
    h.rehighlight()
    h.PARSE_BUDGET_MS = 60000
    h.PARSE_QUICK_MS = quick
    if long_text:
        h.HIGHLIGHT_BATCH_CHARACTERS = 1000
    for _ in range(3):
        recorded_insert(doc, 10, "x")
        settle(qtbot, h)
    release = threading.Timer(1.0, PythonColorizer._p_holdReparses, (False,))
    with reparses_held():
        release.start()
        recorded_insert(doc, 100, "'''")
        assert h.isParsing() != waits
        release.join()
    settle(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)


def worker_cpu():
    """CPU seconds used so far by the threads of the process but this one: the syntax
    worker's, where nothing else runs."""
    return time.process_time() - time.thread_time()


def test_keys_faster_than_their_reparses_stop_waiting(make, qtbot):
    # Each key comes before its re-parse is over and cancels it: none of them
    # finishes.  One cancelled after it used more than PARSE_QUICK_MS of the
    # worker's CPU tells as much as a finished one: after three such keys an
    # edit no longer waits.
    h, doc = make(small_functions(8000))
    h.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 9
    h.rehighlight()
    h.HIGHLIGHT_BATCH_CHARACTERS = 1000             # a long text
    h.PARSE_QUICK_MS = 20
    for _ in range(3):                              # its re-parses are quick
        recorded_insert(doc, 10, "x")
        settle(qtbot, h)
    h.PARSE_BUDGET_MS = 200
    paste_brackets(doc, 7)                          # error recovery: slow re-parses
    assert h.isParsing()
    for _ in range(3):
        recorded_insert(doc, doc.findBlockByNumber(doc.blockCount() // 2 + 1).position() + 7, "x")
        assert h.isParsing()
        # The next key comes once this re-parse has used more than PARSE_QUICK_MS of
        # the worker's CPU: 200 ms of a busy machine can give it less.
        used = worker_cpu()
        qtbot.waitUntil(lambda: worker_cpu() - used > 3 * h.PARSE_QUICK_MS / 1000, timeout=20000)
        assert h.isParsing()
    h.PARSE_BUDGET_MS = 60000
    release = threading.Timer(1.0, PythonColorizer._p_holdReparses, (False,))
    with reparses_held():
        release.start()
        recorded_insert(doc, 10, "x")
        assert h.isParsing()                        # (a wait would have seen it end)
        release.join()


def test_the_parser_is_busy_until_a_spread_parse_here_is_over(qapp, qtbot):
    doc = QTextDocumentEx()
    doc.setPlainText(SOURCE)
    h = ReadingHere(SCHEME, doc)
    h.PARSE_BUDGET_MS = 0
    recorded_insert(doc, 5000, "[[[")
    with pytest.raises(RuntimeError):
        h._parser.parse(b"x = 1\n")
    with pytest.raises(RuntimeError):
        h._parser.reset()
    settle(qtbot, h)
    h._parser.reset()                          # idle again
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    h.destroy()


def test_the_parser_is_free_while_the_worker_parses(ticking, qtbot):
    h, doc = ticking()
    with reparses_held():
        recorded_insert(doc, 5000, "[[[")
        assert h.isParsing()
        h._parser.parse(b"x = 1\n")               # the worker has a parser of its own
        h._parser.reset()
    settle(qtbot, h)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()


def test_two_highlighters_sharing_a_parser(qapp, qtbot):
    from vireo.codeeditor.colorizer import QTreeSitterColorizer

    class Shared(QTreeSitterColorizer):
        def highlightBlock(self, text):
            pass
    parser = python_parser()
    docs = [QTextDocumentEx() for _ in range(2)]
    hs = []
    for d in docs:
        d.setPlainText(SOURCE)
        h = Shared(parser, SCHEME, d)
        h.PARSE_BUDGET_MS = 0
        hs.append(h)
    with reparses_held():
        recorded_insert(docs[0], 5000, "[[[")
        recorded_insert(docs[1], 7000, "(((")
        assert all(h.isParsing() for h in hs)
    for h in hs:
        settle(qtbot, h)
    for h, d in zip(hs, docs):
        assert h.syntaxTree.root_node.sexp() == fresh_tree(d).root_node.sexp()
        h.destroy()


def test_a_parse_over_the_give_up_time_is_dropped(anywhere, qtbot):
    h, doc = anywhere
    h.PARSE_GIVE_UP_MS = 0
    with reparses_held():                     # (an idle syntax thread could give it up before the edit returns)
        recorded_insert(doc, 5000, "[[[")
    settle(qtbot, h)
    assert h.ticks >= 1                       # (given up once it has run: on the worker, when its turn came)
    # The tree stays the edited old one; the next edit parses again.
    assert h.syntaxTree.root_node.end_byte == 2 * len(parser_text(doc))
    h.PARSE_GIVE_UP_MS = 30000
    recorded_insert(doc, 5003, "]]]")
    settle(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)


def test_destroy_during_a_spread_parse(anywhere, qtbot):
    h, doc = anywhere
    recorded_insert(doc, 5000, "[[[")
    h.destroy()
    assert not h.isParsing()
    h._parser.parse(b"x = 1\n")                # the parser is free again
    qtbot.wait(20)


@pytest.mark.parametrize("value", ["10", None, -5, True, float("nan")])
def test_unusable_budgets_fall_back_to_the_default(ticking, qtbot, value):
    h, doc = ticking(budget=value)
    h.PARSE_GIVE_UP_MS = value
    with qtbot.capture_exceptions() as errors:
        recorded_insert(doc, 5000, "[[[")
        settle(qtbot, h)
    assert errors == []
    assert all_ranges(doc) == fresh_ranges(doc)


# A re-parse that ends with errors near the edit is checked by a parse from
# scratch on the syntax worker.  It ends in the tick that started it when it
# takes less than what is left of PARSE_BUDGET_MS (as in the tests of the
# Python highlighter); here the budget is 1 ms, and the worker holds the check
# back until the test lets it go, so it is still to come when the re-parse's
# tree is shown.
CHECKED = SOURCE * 2


def start_check(qtbot, h, doc, inserted="[[["):
    recorded_insert(doc, doc.characterCount() // 2, inserted)
    qtbot.waitUntil(lambda: h.syntaxTree.root_node.has_error, timeout=20000)   # the re-parse's tree
    assert h.isParsing()
    assert h._p_runningChecks() >= 1


@pytest.mark.parametrize("inserted", ["[" * 10, "'''", "def (:\n"])
def test_the_check_of_a_reparse_with_errors_runs_on_a_worker(ticking, qtbot, held_checks, inserted):
    h, doc = ticking(CHECKED, budget=1)
    start_check(qtbot, h, doc, inserted)
    h._parser.parse(b"x = 1\n")                  # the worker has a parser of its own
    held_checks()
    settle(qtbot, h)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)
    qtbot.waitUntil(lambda: h._p_runningChecks() == 0, timeout=20000)


def test_edits_during_a_check_start_it_again(ticking, qtbot, held_checks):
    h, doc = ticking(CHECKED, budget=1)
    start_check(qtbot, h, doc)
    recorded_insert(doc, 100, "'''")
    assert h.isParsing()
    recorded_insert(doc, 9000, ")")
    held_checks()
    settle(qtbot, h)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)


def test_a_check_with_an_overridden_read_reads_through_it(ticking, qtbot, held_checks):
    class Reading(Ticking):
        def __init__(self, *args):
            self.rows = set()
            super().__init__(*args)

        def read(self, bytes, point):
            self.rows.add(point[0])
            return super().read(bytes, point)
    h, doc = ticking(CHECKED, budget=1)
    h2 = Reading(SCHEME, doc)
    h2.PARSE_BUDGET_MS = 1
    h2.rows.clear()
    start_check(qtbot, h, doc)
    # its check reads all the text through `read`, then its end, before the worker parses it
    qtbot.waitUntil(lambda: h2.rows == set(range(doc.blockCount() + 1)))
    assert h2.isParsing()                                # (the worker's checks are held)
    held_checks()
    settle(qtbot, h2)
    settle(qtbot, h)
    assert h2.syntaxTree.root_node.sexp() == h.syntaxTree.root_node.sexp()
    h2.destroy()


@pytest.mark.parametrize("cls", [Ticking, ReadingHere], ids=["worker", "here"])
def test_a_check_given_up_while_the_pause_is_due_is_not_started_again(make, qtbot, held_checks, cls):
    """The pause came while the check of a re-parse ran: once that check gives up, the
    tree still owes it, and it is not started again at the pause (only after the next
    edit)."""
    h, doc = make(CHECKED, cls)
    h.rehighlight()
    h.PARSE_BUDGET_MS = 0
    h.PAUSE_CHECK_MS = 10**6
    recorded_insert(doc, len(CHECKED) // 2, "[[[")
    qtbot.waitUntil(lambda: h._p_checksStarted == 1)   # the check of the re-parse runs (or reads)
    assert h.isParsing()
    h._p_checkAtPause()                                # the pause comes meanwhile
    h.PARSE_GIVE_UP_MS = 0
    h._p_resumeParse()                                 # (a check on the worker takes the new time)
    held_checks()
    settle(qtbot, h)
    qtbot.waitUntil(lambda: h._p_runningChecks() == 0)
    settle(qtbot, h)
    assert h._p_checksStarted == 1 and not h.isParsing()


def test_a_check_over_the_give_up_time_is_dropped(ticking, qtbot, held_checks):
    h, doc = ticking(CHECKED, budget=1)
    before = all_ranges(doc)
    start_check(qtbot, h, doc)
    h.PARSE_GIVE_UP_MS = 0
    h._p_resumeParse()                          # the check takes the new time while it waits
    held_checks()
    settle(qtbot, h)
    # The re-parse's tree stays (here it is the tree a fresh parse gives), and
    # what it changed beyond the edit is formatted from it.
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc) != before
    qtbot.waitUntil(lambda: h._p_runningChecks() == 0, timeout=20000)


@pytest.mark.parametrize("kind", ["re-parse", "check"])
def test_time_spent_waiting_for_the_worker_is_not_counted(ticking, qtbot, kind):
    # A job is given up after PARSE_GIVE_UP_MS of its own running time: one
    # that waited longer than that behind other jobs still runs.  The running
    # time is wall time: the text is a few functions, whose parses take a
    # fraction of a millisecond, so that a busy machine still ends them well
    # within the 200 ms.
    hold = PythonColorizer._p_holdReparses if kind == "re-parse" else PythonColorizer._p_holdChecks
    h, doc = ticking(SOURCE[:SOURCE.index("def f12(")], budget=1)
    h.PARSE_GIVE_UP_MS = 200
    try:
        hold(True)
        if kind == "re-parse":
            recorded_insert(doc, doc.characterCount() // 2, "'''")
        else:
            start_check(qtbot, h, doc, "'''")
        qtbot.wait(400)
        assert h.isParsing()
    finally:
        hold(False)
    settle(qtbot, h)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)


def small_functions(n):
    return "".join(f"def f{i}(a):\n    return a + {i}\n" for i in range(n))


def paste_brackets(doc, column):
    # Ten "[" into "    return a + N" of the function in the middle, at
    # `column`: 7 mid-word (ret[[[...urn), 15 before the number (a + [[[...N).
    # Tree-sitter's error recovery then keeps several versions on its parse
    # stack for most of the re-parse: about a second, with its check, in 8 000
    # functions.
    middle = doc.findBlockByNumber(doc.blockCount() // 2 + 1)
    assert middle.text().startswith("    return a + ")
    recorded_insert(doc, middle.position() + column, "[" * 10)


@pytest.mark.parametrize("columns", [(7,), (15,), (7, 15)])
def test_other_documents_long_jobs_do_not_hold_a_reparse_back(ticking, qtbot, columns):
    # A small document's re-parses (and the check of one with an error) end
    # one after the other while one or two large ones' re-parses still run:
    # it gets a syntax thread of its own.
    bigs = [ticking(small_functions(8000)) for _ in columns]
    small, other = ticking(SOURCE[:3000])
    for (big, doc), column in zip(bigs, columns):
        paste_brackets(doc, column)
    qtbot.wait(20)
    for typed in ("'''", "x", "#"):
        recorded_insert(other, 100, typed)
        qtbot.waitUntil(lambda: not small.isParsing(), timeout=20000)
        for big, _ in bigs:
            assert big.isParsing() and not big.syntaxTree.root_node.has_error   # still the edited old tree
    assert all_ranges(other) == fresh_ranges(other)
    for big, _ in bigs:
        big.destroy()                           # (cancels its job)


def test_long_jobs_side_by_side_end_as_unbroken_parses(ticking, qtbot):
    # Long re-parses and their checks run at once on several syntax threads,
    # a short one beside them: each tree is that of a parse from scratch.
    made = [ticking(small_functions(n)) for n in (1500, 1600, 1700)]
    for (h, doc), column in zip(made, (4, 7, 15)):
        paste_brackets(doc, column)
    small, other = ticking(SOURCE[:3000])
    recorded_insert(other, 100, "'''")
    for h, doc in made + [(small, other)]:
        settle(qtbot, h)
        assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()


def test_the_syntax_threads_end_when_idle(ticking, qtbot):
    # A thread started for a document while another's long job runs ends once
    # it has had nothing to do for a while; one stays.
    big, doc = ticking(small_functions(2000))
    small, other = ticking(SOURCE[:3000])
    paste_brackets(doc, 7)
    qtbot.wait(20)
    recorded_insert(other, 100, "x")
    qtbot.waitUntil(lambda: PythonColorizer._p_syntaxThreads() >= 2, timeout=20000)
    big.destroy()
    qtbot.waitUntil(lambda: PythonColorizer._p_syntaxThreads() == 1, timeout=20000)


@pytest.mark.parametrize("teardown", ["destroy", "collect", "delete the document"])
def test_teardown_during_a_check(qapp, qtbot, held_checks, teardown):
    import gc
    import weakref
    doc = QTextDocumentEx()
    doc.setPlainText(CHECKED)
    h = PythonColorizer(SCHEME, doc)
    h.PARSE_BUDGET_MS = 1
    start_check(qtbot, h, doc)
    if teardown == "destroy":
        h.destroy()
        assert not h.isParsing()
    elif teardown == "collect":
        ref = weakref.ref(h)
        del h
        gc.collect()
        assert ref() is None
    else:
        doc.deleteLater()
        qtbot.waitUntil(lambda: h._document is None)
        assert not h.isParsing()
    held_checks()
    qtbot.waitUntil(lambda: PythonColorizer._p_runningChecks() == 0, timeout=20000)
    qtbot.wait(20)                              # a poll already due finds nothing to take


def run_script(text, body, **env):
    """Runs `body` in a new interpreter (with `env` added to the environment)
    after it has made `app`, `doc` holding `text` with a PythonColorizer `h`,
    `edit(pos, text)` (a recorded insertion) and `settle()` (whether `h` went
    idle within a minute); its standard output, once it has ended well."""
    import os
    import subprocess
    import sys
    code = (
        "import os, sys\n"
        "from qtpy.QtWidgets import QApplication\n"
        "from qtpy.QtGui import QTextCursor\n"
        "from vireo.document import QTextDocumentEx\n"
        "from vireo.codeeditor.colorizer import PythonColorizer\n"
        "from vireo.codeeditor.scheme import DARK\n"
        "from highlighter_idle import settle_here\n"
        "app = QApplication([])\n"
        "doc = QTextDocumentEx()\n"
        f"doc.setPlainText({text!r})\n"
        "h = PythonColorizer(DARK, doc)\n"
        "def edit(pos, text):\n"
        "    with doc.recordDocumentForContentsChangeComparison():\n"
        "        c = QTextCursor(doc)\n"
        "        c.setPosition(pos)\n"
        "        c.insertText(text)\n"
        "def settle():\n"
        "    return settle_here(h)\n" + body)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), **env),
                            timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("ending", [
    "",                    # the highlighter goes in the interpreter's clean-up
    "h.destroy()",
    # never freed: its worker is still parsing when the interpreter is finalized
    "import ctypes; ctypes.pythonapi.Py_IncRef(ctypes.py_object(h))",
])
def test_the_interpreter_exits_while_a_check_runs(ending):
    # The check of this edit takes some 0.3 s; the process exits as soon as it has started.
    out = run_script(SOURCE * 8, (
        "h.PARSE_BUDGET_MS = 1\n"
        f"edit({len(SOURCE) * 4}, '[[[')\n"
        "while not h.syntaxTree.root_node.has_error:\n"
        "    app.processEvents()\n"
        "print(h.isParsing(), PythonColorizer._p_runningChecks())\n"
        f"{ending}\n"))
    assert out.split() == ["True", "1"]


@pytest.mark.parametrize("ending", [
    "",
    "import ctypes; [ctypes.pythonapi.Py_IncRef(ctypes.py_object(x)) for x in (h, h2)]",
])
def test_the_interpreter_exits_while_long_jobs_run_on_two_threads(ending):
    # Two documents' long re-parses (about a second each) run on two syntax
    # threads when the interpreter is finalized: both stop, and it exits.
    out = run_script("", (
        "def functions(n):\n"
        "    return ''.join(f'def f{i}(a):\\n    return a + {i}\\n' for i in range(n))\n"
        "doc.setPlainText(functions(8000))\n"
        "doc2 = QTextDocumentEx()\n"
        "doc2.setPlainText(functions(8000))\n"
        "h2 = PythonColorizer(DARK, doc2)\n"
        "h.PARSE_BUDGET_MS = h2.PARSE_BUDGET_MS = 0\n"
        "while h.isParsing():\n"          # (the new text's parse; its formatting may go on)
        "    app.processEvents()\n"
        "edit(doc.findBlockByNumber(8001).position() + 7, '[' * 10)\n"
        "with doc2.recordDocumentForContentsChangeComparison():\n"
        "    c = QTextCursor(doc2)\n"
        "    c.setPosition(doc2.findBlockByNumber(8001).position() + 15)\n"
        "    c.insertText('[' * 10)\n"
        "while PythonColorizer._p_syntaxThreads() < 2:\n"
        "    app.processEvents()\n"
        "print(h.isParsing(), h2.isParsing(), PythonColorizer._p_runningChecks())\n"
        f"{ending}\n"), PYTHONMALLOC="debug")
    assert out.split() == ["True", "True", "2"]


# Only a re-parse whose tree has errors near what the edits changed owes a
# check: typing far from an error costs no parse from scratch.
FAR = SOURCE[: len(SOURCE) // 2] + "x = (\n" + SOURCE + SOURCE


@pytest.mark.parametrize("where, inserted, checked", [
    (FAR.index("return", len(FAR) - 2000) + 3, "y", False),   # a name typed far after the error
    (FAR.index("return") + 3, "y", False),                     # far before it
    (FAR.index("return", len(FAR) - 2000), "(", True),        # an edit that makes an error of its own
    (len(SOURCE) // 2 + 3, "z", True),                         # an edit at the error
])
def test_a_check_runs_only_for_errors_near_the_edit(ticking, qtbot, where, inserted, checked):
    h, doc = ticking(FAR, budget=10)
    h.PAUSE_CHECK_MS = 10**6                    # (the pause would check the far error)
    assert h.syntaxTree.root_node.has_error
    before = h._p_checksStarted
    recorded_insert(doc, where, inserted)
    settle(qtbot, h)
    assert h._p_checksStarted - before == checked
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)


def test_a_forked_child_has_no_running_check():
    # The child of a fork made while a check waits on the worker: no check
    # counts as running there, its highlighter stops waiting for the parent's
    # worker, parses again on a worker of its own, and it exits at once.
    out = run_script(SOURCE, (
        "PythonColorizer._p_holdChecks(True)\n"
        "edit(3000, '[[[')\n"
        "assert h.isParsing()\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    print('child', PythonColorizer._p_runningChecks(), settle(), flush=True)\n"
        "    edit(100, '(')\n"
        "    print('child parses', settle(), h.syntaxTree.root_node.has_error, flush=True)\n"
        "    sys.exit(0)\n"
        "os.waitpid(pid, 0)\n"
        "PythonColorizer._p_holdChecks(False)\n"
        "print('parent', settle(), flush=True)\n"))
    assert out.split("\n")[:3] == ["child 0 True", "child parses True True", "parent True"]


# Formats of every block of `doc`, and of a new highlight of the same text.
COMPARE = (
    "def formats(d):\n"
    "    out, b = [], d.begin()\n"
    "    while b.isValid():\n"
    "        out.append([(r.start, r.length, r.format.foreground().color().name())\n"
    "                    for r in b.layout().formats()])\n"
    "        b = b.next()\n"
    "    return out\n"
    "def differing():\n"
    "    assert settle()\n"
    "    d2 = QTextDocumentEx()\n"
    "    d2.setPlainText(doc.toPlainText())\n"
    "    h2 = PythonColorizer(DARK, d2)\n"
    "    h2.rehighlight()\n"
    "    return sum(a != b for a, b in zip(formats(doc), formats(d2)))\n")


@pytest.mark.parametrize("pending", ["re-parse", "check"])
def test_a_forked_child_redoes_the_pending_job(pending):
    # Forked while the edit's re-parse (or the check of its tree) waits on the
    # parent's worker: the child does it again on a worker of its own and ends
    # with the colours of a new highlight, without another edit.
    hold = "_p_holdReparses" if pending == "re-parse" else "_p_holdChecks"
    out = run_script(SOURCE * 2, COMPARE + (
        "h.PARSE_BUDGET_MS = 0\n"
        "h.rehighlight()\n"
        f"PythonColorizer.{hold}(True)\n"
        "edit(doc.findBlockByNumber(10).position(), '\"\"\"')\n"
        + ("while not h.syntaxTree.root_node.has_error:\n"
           "    app.processEvents()\n" if pending == "check" else "")
        + "assert h.isParsing()\n"
        "checks = h._p_checksStarted\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    print('child', differing(), h._p_checksStarted - checks, flush=True)\n"
        "    os._exit(0)\n"
        "os.waitpid(pid, 0)\n"
        f"PythonColorizer.{hold}(False)\n"
        "print('parent', differing(), flush=True)\n"))
    assert out.split("\n")[:2] == ["child 0 1", "parent 0"]


def test_the_arguments_in_the_wrong_order_are_named(qapp):
    doc = QTextDocumentEx()
    with pytest.raises(TypeError, match="argument 'document'.*scheme comes first"):
        PythonColorizer(doc, SCHEME)
    with pytest.raises(TypeError, match="argument 'document' must be a QTextDocumentEx.*not int"):
        PythonColorizer(SCHEME, 5)


def test_a_hold_flag_whose_truth_runs_an_edit_does_not_lock_the_worker():
    # Taking the flag's truth value runs Python code: an edit there hands a
    # re-parse to the worker, which must not find its queue locked.
    out = run_script(SOURCE, (
        "class Edits:\n"
        "    def __bool__(self):\n"
        "        edit(100, '(')\n"
        "        return False\n"
        "PythonColorizer._p_holdChecks(Edits())\n"
        "print(settle(), flush=True)\n"))
    assert out.split("\n")[0] == "True"
