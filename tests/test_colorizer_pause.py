"""Once the user pauses (no edit for PAUSE_CHECK_MS), every line shows the colours
of a fresh highlight of the text.  A re-parse is checked at once by a parse from
scratch only where its tree has errors near the edit; where an error further away
decides what the re-parse makes of the text (a stray quote some lines up), the
tree is checked at the pause, on the syntax worker, and the lines where the two
trees differ are formatted again.  An edit drops a check that has not ended."""
import os
import random

import pytest
from qtpy import QtGui
from qtpy.QtTest import QTest

from vireo.codeeditor._treesitter import python_parser
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.document import QTextDocumentEx
from vireo.qt import QApplication, Qt

from colorizer_support import (FAR_EDIT, FAR_ERROR, SCHEME, all_ranges, code_editor, fill,  # noqa: F401
                               fresh_ranges, fresh_tree, parser_text, settle, stdlib_files)
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)


class ReadingHere(PythonColorizer):
    """Reads through an overridden `read`: its parses, checks included, run in this thread."""

    def read(self, bytes, point):
        return super().read(bytes, point)


def le(s):
    return s.encode("utf-16-le")


def shape(node):
    return (node.type, node.start_byte, node.end_byte, tuple(shape(c) for c in node.children))


def reparsed(text, start, removed, added):
    """The tree a re-parse of `text` after one edit gives, and the edited text."""
    new = text[:start] + added + text[start + removed:]
    parser = python_parser()
    tree = parser.parse(le(text), None, "utf16")

    def point(t, pos):
        line_start = t.rfind("\n", 0, pos) + 1
        return t.count("\n", 0, pos), 2 * (pos - line_start)
    tree.edit(2 * start, 2 * (start + removed), 2 * (start + len(added)),
              point(text, start), point(text, start + removed), point(new, start + len(added)))
    return parser.parse(le(new), tree, "utf16"), new


def settle_after_pause(qtbot, h):
    """Waits until the pause has come and every parse and formatting is over."""
    settle(qtbot, h, pause=True)


def recorded_edit(doc, start, removed, added):
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(start)
        c.setPosition(start + removed, QtGui.QTextCursor.MoveMode.KeepAnchor)
        c.insertText(added)


def paste_at(e, doc, line, column, text):
    """Pastes `text` at (line, column) with Ctrl+V, as a user does."""
    c = e.textCursor()
    c.setPosition(doc.findBlockByNumber(line).position() + column)
    e.setTextCursor(c)
    QApplication.clipboard().setText(text)
    QTest.keyClick(e, Qt.Key.Key_V, Qt.KeyboardModifier.ControlModifier)


def test_the_far_error_example_differs_only_in_a_reparse():
    # what the test below relies on: the re-parse and a parse from scratch disagree
    line, column, added = FAR_EDIT
    start = sum(len(x) + 1 for x in FAR_ERROR.split("\n")[:line]) + column
    tree, new = reparsed(FAR_ERROR, start, 0, added)
    fresh = python_parser().parse(le(new), None, "utf16")
    assert shape(tree.root_node) != shape(fresh.root_node)
    string = fresh.root_node.descendant_for_byte_range(2 * new.index("if self._lock"),
                                                       2 * new.index("if self._lock") + 2)
    assert string.type in ("string_content", "string")


@pytest.mark.parametrize("cls", [PythonColorizer, ReadingHere], ids=["worker", "here"])
def test_a_far_error_is_mended_at_the_pause(code_editor, qtbot, cls):
    e, doc, h = code_editor(FAR_ERROR.rstrip("\n"), cls)
    checks = h._p_checksStarted
    paste_at(e, doc, *FAR_EDIT)
    assert doc.findBlockByNumber(FAR_EDIT[0]).text()[FAR_EDIT[1]:].startswith("'''")
    settle_after_pause(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)
    assert h._p_checksStarted - checks == 1          # the check at the pause, one only
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()


def test_the_pause_waits_for_a_reparse_still_running(code_editor, qtbot):
    e, doc, h = code_editor(FAR_ERROR.rstrip("\n"))
    h.PAUSE_CHECK_MS = 0
    h.PARSE_BUDGET_MS = 0                            # the edit does not wait for the held re-parse
    PythonColorizer._p_holdReparses(True)
    try:
        paste_at(e, doc, *FAR_EDIT)
        qtbot.waitUntil(lambda: not h._p_pauseTimer.isActive())
        qtbot.wait(50)
        assert h.isParsing() and h._p_checksStarted == 0   # the pause came during the re-parse
    finally:
        PythonColorizer._p_holdReparses(False)
    settle_after_pause(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)
    assert h._p_checksStarted == 1


def test_an_edit_drops_the_check_and_starts_the_pause_again(code_editor, qtbot):
    e, doc, h = code_editor(FAR_ERROR.rstrip("\n"))
    h.PAUSE_CHECK_MS = 50
    h.PARSE_BUDGET_MS = 0
    PythonColorizer._p_holdChecks(True)
    try:
        paste_at(e, doc, *FAR_EDIT)
        qtbot.waitUntil(lambda: h._p_checksStarted == 1, timeout=20000)
        assert h.isParsing() and not h._p_pauseTimer.isActive()
        QTest.keyClick(e, Qt.Key.Key_Backspace)      # the check held in the queue is dropped
        assert h._p_pauseTimer.isActive()
    finally:
        PythonColorizer._p_holdChecks(False)
    settle_after_pause(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()


class TickingReader(ReadingHere):
    """Reads through an overridden `read` and counts the parse timer's ticks; once it
    has counted `halt_at` ticks, the parse stands still."""

    def __init__(self, *args):
        self.ticks = 0
        self.halt_at = None
        super().__init__(*args)

    def _p_resumeParse(self):
        if self.halt_at is not None and self.ticks >= self.halt_at:
            return
        self.ticks += 1
        super()._p_resumeParse()


@pytest.fixture
def hold_checks():
    """`hold(True)` keeps the worker's checks in its queue until `hold(False)` (at the
    latest when the test ends)."""
    yield PythonColorizer._p_holdChecks
    PythonColorizer._p_holdChecks(False)


FAR_FROM_AN_ERROR = "a = ]\n" + "b = [2, 3]\n" * 300


def pause_in_a_reader(code_editor, qtbot):
    """A highlighter that reads through `read`, one read a tick, after an edit far from
    the text's error (no check at once); the pause comes at once: (doc, h, ticks before)."""
    e, doc, h = code_editor(FAR_FROM_AN_ERROR, TickingReader)
    h.PAUSE_CHECK_MS = 10**6
    recorded_edit(doc, len(FAR_FROM_AN_ERROR) - 11, 0, "x")   # xb = [2, 3], parsed in one go
    settle(qtbot, h)
    assert h._p_checksStarted == 0 and h.syntaxTree.root_node.has_error
    h.PARSE_BUDGET_MS = 0
    ticks = h.ticks
    h._p_pauseTimer.start(0)
    return e, doc, h, ticks


def test_a_check_through_read_reads_the_text_in_ticks_and_parses_it_on_the_worker(
        code_editor, qtbot, hold_checks):
    """A subclass's `read` is called in this thread only, a tick at a time: the check
    at the pause reads the text in ticks of PARSE_BUDGET_MS (here one read a tick),
    then the worker parses it from scratch in one go, as a fresh highlight does."""
    hold_checks(True)
    e, doc, h, ticks = pause_in_a_reader(code_editor, qtbot)
    qtbot.waitUntil(lambda: h._p_runningChecks() == 1, timeout=20000)
    assert h.ticks - ticks >= doc.blockCount()       # a tick a line, the end of the text in one more
    assert h.isParsing() and h._p_checksStarted == 1
    hold_checks(False)
    settle_after_pause(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()


def test_an_edit_drops_a_check_reading_through_read(code_editor, qtbot, hold_checks):
    hold_checks(True)
    e, doc, h, ticks = pause_in_a_reader(code_editor, qtbot)
    h.halt_at = ticks + 3
    qtbot.waitUntil(lambda: h.ticks == h.halt_at)    # three lines read, the check stands still
    assert h.isParsing() and h._p_checksStarted == 1 and h._p_runningChecks() == 0
    h.halt_at = None
    h.PARSE_BUDGET_MS = 10**6
    recorded_edit(doc, len(FAR_FROM_AN_ERROR) - 11, 1, "")   # drops it: nothing reaches the worker
    settle(qtbot, h)
    h.PARSE_BUDGET_MS = 0
    assert h._p_runningChecks() == 0 and h._p_checksStarted == 1
    h._p_pauseTimer.start(0)                         # the next pause checks the tree again
    qtbot.waitUntil(lambda: h._p_runningChecks() == 1, timeout=20000)
    hold_checks(False)
    settle_after_pause(qtbot, h)
    assert h._p_checksStarted == 2
    assert all_ranges(doc) == fresh_ranges(doc)


@pytest.mark.parametrize("text, where, added, checks", [
    # no error anywhere: nothing to check
    ("a = 1\nb = [2, 3]\n" * 20, 6, "x", 0),
    # an error far from the edit: checked once, at the pause
    ("a = (\n" + "b = [2, 3]\n" * 60, 400, "x", 1),
    # an error at the edit: checked at once, and no more at the pause
    ("a = 1\n" + "b = [2, 3]\n" * 60, 6, "(", 1),
])
def test_only_a_tree_with_errors_not_yet_checked_is_checked(code_editor, qtbot, text, where, added, checks):
    e, doc, h = code_editor(text)
    h.PAUSE_CHECK_MS = 0
    recorded_edit(doc, where, 0, added)
    settle_after_pause(qtbot, h)
    assert h._p_checksStarted == checks
    assert all_ranges(doc) == fresh_ranges(doc)


def test_a_check_that_fails_is_not_tried_again_until_the_next_edit(code_editor, qtbot):
    e, doc, h = code_editor(FAR_ERROR.rstrip("\n"))
    h.PAUSE_CHECK_MS = 0
    h.PARSE_GIVE_UP_MS = 0                           # every check gives up
    paste_at(e, doc, *FAR_EDIT)
    settle_after_pause(qtbot, h)
    qtbot.wait(50)
    assert h._p_checksStarted == 1 and not h.isParsing()
    h.PARSE_GIVE_UP_MS = 30000
    QTest.keyClick(e, Qt.Key.Key_Space)
    settle_after_pause(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)


def stray_edit_cases(seed, trials):
    """Single edits beside a stray quote or bracket in windows of the standard
    library whose re-parse differs from a parse from scratch: (text, start,
    removed, added).  A stray triple quote, most often, and the same quotes
    typed 260 to 900 characters below it (beyond the reach of the check at the
    edit; at the end of the text where it is shorter); a stray quote or
    bracket with any edit near or far."""
    rng = random.Random(seed)
    files = [p for p in stdlib_files() if os.path.getsize(p) > 4000]
    sources = {}
    strays = ["'''", '"""', "'", '"', "(", "[", "{", ")", "]"]
    pieces = strays + ["}", "#", ":", "x", " ", "\n", "def ", "\\"]
    for _ in range(trials):
        path = rng.choice(files)
        if path not in sources:
            with open(path, encoding="utf-8", errors="replace") as f:
                sources[path] = f.read().split("\n")
        lines = sources[path]
        first = rng.randrange(max(1, len(lines) - 25))
        text = "\n".join(lines[first:first + 23]) + "\n"
        if "\t" in text or not text.strip():
            continue
        at = rng.randrange(len(text))
        triple = rng.random() < 0.8
        stray = rng.choice(strays[:2] if triple else strays)
        text = text[:at] + stray + text[at:]
        if triple:
            start, removed, added = at + rng.randint(260, 900), 0, stray
        else:
            start = at + rng.randint(-600, 600)
            removed, added = (0, rng.choice(pieces)) if rng.random() < 0.6 else (rng.randint(1, 3), "")
        start = min(max(0, start), len(text) - 1)
        removed = min(removed, len(text) - 1 - start)
        tree, new = reparsed(text, start, removed, added)
        if tree.root_node.sexp() != python_parser().parse(le(new), None, "utf16").root_node.sexp():
            yield text, start, removed, added


def test_single_edits_beside_stray_quotes_and_brackets_end_in_fresh_colours(qapp, qtbot):
    # The edits whose re-parse differs from a parse from scratch are made through a
    # highlighter: once the pause has come, its colours are those of a fresh highlight.
    cases = list(stray_edit_cases(seed=20261215, trials=3000))
    assert len(cases) >= 40
    wrong_before_the_pause = 0
    for text, start, removed, added in cases:
        doc = QTextDocumentEx()
        fill(doc, text[:-1])
        h = PythonColorizer(SCHEME, doc)
        try:
            h.rehighlight()
            h.PAUSE_CHECK_MS = 10**6
            recorded_edit(doc, start, removed, added)
            settle(qtbot, h)
            expected = fresh_ranges(doc)
            wrong_before_the_pause += all_ranges(doc) != expected
            h._p_pauseTimer.start(0)                 # the pause comes
            settle_after_pause(qtbot, h)
            assert all_ranges(doc) == expected, (text, start, removed, added)
            assert parser_text(doc) == text[:start] + added + text[start + removed:]
        finally:
            h.destroy()
    # the search meets edits that only the check at the pause mends
    assert wrong_before_the_pause >= 3


# ---- the comparison of a check ------------------------------------------------------

@pytest.fixture
def worker_running(code_editor, qtbot):
    """The syntax worker has started (a highlighter has re-parsed on it): a comparison
    may borrow threads from it."""
    e, doc, h = code_editor("x = 1\n")
    QTest.keyClick(e, Qt.Key.Key_Space)
    settle(qtbot, h)
    assert PythonColorizer._p_syntaxThreads() >= 1


def parse(text):
    return python_parser().parse(le(text), None, "utf16")


LINES = 40000  # 200 000 nodes: enough to share out over every core


@pytest.mark.parametrize("where", [(0.01, 0.97), (0.3, 0.6, 0.9), (0.5,), (0.99,), (0.0, 0.55)],
                         ids=["first-and-last", "three-parts", "middle", "last", "first-line-and-middle"])
def test_a_comparison_shared_out_finds_every_difference_from_the_first(worker_running, where):
    """The children of the root are compared in parts on threads of their own; where
    several parts differ, the span runs from the first difference to the last, whichever
    thread finds its difference first."""
    rows = [int(f * (LINES - 1)) for f in where]
    old = "x = 1\n" * LINES
    new = "".join("x = a\n" if i in rows else "x = 1\n" for i in range(LINES))
    checked = parse(old)
    changed, from_old, parts = PythonColorizer._p_compareTrees(checked, checked, parse(new))
    assert parts >= min(2, os.cpu_count())
    assert changed == from_old == (6 * rows[0] + 4, 6 * rows[-1] + 5)
    assert PythonColorizer._p_compareTrees(checked, checked, parse(old)) == (None, None, parts)


@pytest.mark.parametrize("old, checked, fresh, expected", [
    # the parse from scratch agrees with the re-parse, not with what the text was formatted from
    ("x = 1\n", "x = a\n", "x = a\n", (None, (4, 5))),
    ("x = a\n", "x = 1\n", "x = a\n", ((4, 5), None)),
    ("x = 1\ny = 2\n", "x = a\ny = 2\n", "x = a\ny = b\n", ((10, 11), (4, 11))),
])
def test_a_check_compares_with_the_tree_the_text_was_formatted_from_too(old, checked, fresh, expected):
    changed, from_old, _ = PythonColorizer._p_compareTrees(parse(old), parse(checked), parse(fresh))
    assert (changed, from_old) == expected
