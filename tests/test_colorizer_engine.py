"""QColorizer: scheduling (direct, batched, deferred), block formatting and
format ranges, switching on and off, detaching."""
import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor import colorizer as C
from vireo.qt import QColor, QFont, QTextCharFormat, QTextLayout, QTextBlock

from colorizer_support import SCHEME, Fmt, fill, highlighter_maker, lines
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)

RED = QColor("#ff0000")


class Rec(C.QColorizer):
    """Records every hook call; colours whole blocks when `colour` is set."""

    def __init__(self, scheme, doc):
        self.calls, self.changes = [], []
        self.fail_on = None
        self.colour = None
        self.state_of = None
        super().__init__(scheme, doc)

    def contentChanged(self, change):
        self.changes.append(change)

    def highlightBlock(self, text):
        n = self.currentBlock().blockNumber()
        self.calls.append(n)
        if self.fail_on == n:
            raise RuntimeError("hook failed")
        if self.colour is not None:
            self.setFormat(0, len(text), self.colour)
        if self.state_of is not None:
            self.currentBlock().setUserState(self.state_of(n))


make = highlighter_maker(Rec)


def ranges(block):
    return [(r.start, r.length, r.format) for r in block.layout().formats()]


def run_ticks(h):
    """Runs a batch tick by tick; the blocks formatted by each tick."""
    h._timer.stop()
    out = []
    while h._timedRehighlightCursorStart is not None:
        h.calls = []
        h._p_timedRehighlightCoroutine()
        out.append(h.calls)
    return out


def edit(doc, fn):
    with doc.recordDocumentForContentsChangeComparison():
        fn(QtGui.QTextCursor(doc))


def insert_at(pos, text):
    def f(c):
        c.setPosition(pos)
        c.insertText(text)
    return f


def test_new_highlighter_clears_formats_and_waits_for_rehighlight(make, qapp):
    doc = QTextDocumentEx()
    fill(doc, "one\ntwo")
    r = QTextLayout.FormatRange()
    r.start, r.length = 0, 2
    r.format.setForeground(RED)
    first = doc.firstBlock()
    first.layout().setFormats([r])
    h = Rec(SCHEME, doc)
    try:
        assert ranges(doc.firstBlock()) == [] and h.calls == []
        h.colour = RED
        h.rehighlight()
        assert h.calls == [0, 1] and len(ranges(doc.lastBlock())) == 1
        assert not h._inReformating and not h.currentBlock().isValid() is False
    finally:
        h.destroy()


@pytest.mark.parametrize("extra, batched", [(0, False), (1, True)])
def test_full_rehighlight_threshold(make, extra, batched):
    text = ("a" * 99 + "\n") * 499 + "a" * (99 + extra)
    h, doc = make(text)
    assert doc.characterCount() == 50000 + extra
    h.rehighlight()
    assert h._timer.isActive() == batched
    if batched:
        assert h.calls == [] and not h._inReformating
        assert h._timedRehighlightCursorStart.position() == 0
        assert h._timedRehighlightCursorEnd.position() == doc.characterCount() - 1
        ticks = run_ticks(h)
        assert sorted(set(sum(ticks, []))) == list(range(500))
    else:
        assert h.calls == list(range(500))


def test_batch_ticks(make):
    h, doc = make(lines(35))
    h.HIGHLIGHT_BATCH_CHARACTERS = 10
    h.rehighlight()
    assert h._timer.interval() == 5
    ticks = run_ticks(h)
    assert ticks == [list(range(0, 11)), list(range(10, 21)), list(range(20, 31)), list(range(30, 35))]
    assert not h._inReformating and h._timedRehighlightCursorEnd is None and not h._timer.isActive()


def test_batch_ticks_do_not_report_a_content_change(make):
    # Formatting changes no text: the document's contentsChanged stays quiet.
    h, doc = make(lines(35))
    h.HIGHLIGHT_BATCH_CHARACTERS = 10
    seen = []
    doc.contentsChanged.connect(lambda: seen.append(1))
    h.rehighlight()
    run_ticks(h)
    assert seen == [] and not h._timer.isActive()


def test_batch_tick_reaching_the_end_position_formats_the_chunk_again(make):
    h, doc = make(lines(10) + "\n\n" + lines(20))   # block 10 is empty, at 100
    h.HIGHLIGHT_BATCH_CHARACTERS = 50
    h.rehighlightBlocks(0, 0, 100)  # blocks 0..10: a batch ending at the start of block 10
    assert h._timedRehighlightCursorEnd.position() == 100
    ticks = run_ticks(h)
    assert ticks == [list(range(0, 11)) + list(range(0, 11))]


@pytest.mark.parametrize("removed, added, batched, end_block", [
    (0, 95, False, 9),    # span exactly the limit: at once
    (0, 100, True, 10),   # one block more
    (1, 99, True, 10),    # a removal reaches one position further
    (1, 98, False, 9),
])
def test_change_span_threshold(make, removed, added, batched, end_block):
    h, doc = make(lines(20))  # blocks of length 10
    h.HIGHLIGHT_BATCH_CHARACTERS = 100
    h.rehighlightBlocks(0, removed, added)
    assert h._timer.isActive() == batched
    if batched:
        assert h._timedRehighlightCursorStart.position() == 0
        assert h._timedRehighlightCursorEnd.position() == end_block * 10 + 9
    else:
        assert h.calls == list(range(end_block + 1))


def test_second_long_change_widens_the_pending_batch(make):
    h, doc = make(lines(60))
    h.HIGHLIGHT_BATCH_CHARACTERS = 50
    h.rehighlightBlocks(0, 0, 100)     # blocks 0..10
    h.rehighlightBlocks(400, 0, 100)   # blocks 40..50
    formatted = set(sum(run_ticks(h), []))
    assert set(range(0, 11)) | set(range(40, 51)) <= formatted


def test_a_change_between_batch_ticks_is_formatted_at_once(make):
    # The batch's cursors move with the text: nothing waits for the batch to end.
    h, doc = make(lines(60))
    h.HIGHLIGHT_BATCH_CHARACTERS = 50
    h.rehighlight()
    h._p_timedRehighlightCoroutine()   # first tick: the batch runs now
    assert h._inReformating and h._timer.isActive()
    at = h._timedRehighlightCursorStart.position()
    h.calls = []
    edit(doc, insert_at(555, "x"))     # block 55
    assert h.calls[:1] == [55]
    assert h._inReformating and h._timedRehighlightCursorStart.position() == at
    assert [n for tick in run_ticks(h) for n in tick][:1] == [10]    # the batch goes on where it was


class EditsInTheHook(Rec):
    """Edits block 550 the first time block 12 is formatted."""

    def highlightBlock(self, text):
        super().highlightBlock(text)
        if self.currentBlock().blockNumber() == 12 and not self.changes:
            edit(self._document, insert_at(5505, "x"))


def test_a_change_during_a_tick_is_retried_between_ticks(make, qtbot):
    h, doc = make(lines(600), EditsInTheHook)
    h.HIGHLIGHT_BATCH_CHARACTERS = 50
    h.rehighlight()
    h._p_timedRehighlightCoroutine()
    h._p_timedRehighlightCoroutine()   # formats blocks 10..20: the hook edits block 550
    assert len(h.changes) == 1 and 550 not in h.calls
    qtbot.waitUntil(lambda: 550 in h.calls, timeout=20000)
    assert h._timedRehighlightCursorStart.block().blockNumber() < 550   # the retry, not the batch


def test_lengths_count_utf16_units(make):
    # Three characters outside the BMP are six units: the block after the
    # line break must be formatted too.
    h, doc = make("x\ny\nz")
    edit(doc, insert_at(0, "😀😀😀\nab"))
    assert h.changes[-1].newEndCharacter == 9
    assert h.calls == [0, 1]


def test_hook_failure_in_direct_rehighlight_restores_state(make, qtbot):
    h, doc = make(lines(5))
    h.fail_on = 2
    with pytest.raises(RuntimeError):
        h.rehighlight()
    assert not h._inReformating
    h.fail_on = None
    h.calls = []
    seen = []
    doc.textEditChanged.connect(seen.append)
    edit(doc, insert_at(3, "b"))
    # reported at once (the edit block was closed) and formatted at once (no deferral)
    assert len(seen) == 1 and h.calls == [0]


def test_errors_in_qt_invoked_handlers_are_reported_not_raised(make, qtbot):
    h, doc = make(lines(40))
    h.HIGHLIGHT_BATCH_CHARACTERS = 50
    h.fail_on = 3
    with qtbot.capture_exceptions() as errors:
        h.rehighlight()
        qtbot.waitUntil(lambda: not h._timer.isActive(), timeout=20000)
    assert errors and all(e[0] is RuntimeError for e in errors)
    h.fail_on = 0

    def broken(change):
        raise ValueError("contentChanged failed")
    h.contentChanged = broken
    with qtbot.capture_exceptions() as errors:
        edit(doc, insert_at(0, "z"))
    assert [e[0] for e in errors] == [ValueError]
    assert doc.firstBlock().text().startswith("z")


def test_clearing_formats_marks_blocks_dirty(make):
    h, doc = make(lines(3) + "\n\n" + lines(2))
    h.colour = RED
    h.rehighlight()
    updates, changes = [], []
    layout = doc.documentLayout()
    layout.update.connect(lambda *a: updates.append(a))
    layout.updateBlock.connect(lambda *a: updates.append(a))
    doc.contentsChange.connect(lambda *a: changes.append(a))
    h.setEnabled(False)
    assert all(ranges(b) == [] for b in (doc.findBlockByNumber(i) for i in range(6)))
    # the cleared blocks are laid out and repainted again at once, and the
    # document sees no content change for a change of formats
    assert updates and changes == []


def test_switching(make):
    h, doc = make(lines(3))
    h.colour = RED
    h.setEnabled(True)
    assert h.calls == []                  # already on: nothing happens
    h.setEnabled(False)
    assert not h.isEnabled() and ranges(doc.firstBlock()) == []
    edit(doc, insert_at(0, "b"))
    assert len(h.changes) == 1 and h.calls == []   # followed, not formatted
    h.rehighlight()
    assert h.calls == []
    h.setEnabled(True)
    assert h.calls == [0, 1, 2] and ranges(doc.firstBlock())


def test_scheme_is_handed_out_as_a_deep_copy(make):
    h, _ = make("x")
    a, b = h.scheme(), h.scheme()
    assert a == SCHEME and a is not b and a is not SCHEME
    a.keywordColor.setRed(200)
    assert h.scheme().keywordColor == SCHEME.keywordColor


def test_destroy_detaches(make):
    h, doc = make(lines(3))
    h.colour = RED
    h.rehighlight()
    h.destroy()
    assert h._document is None and not h.currentBlock().isValid()
    h.calls = []
    edit(doc, insert_at(0, "b"))
    h.rehighlight()
    h.destroy()
    assert h.calls == [] and h.changes == [] and ranges(doc.firstBlock())


def test_document_deletion_detaches(make, qtbot):
    h, doc = make(lines(3))
    h.rehighlight()
    assert h.currentBlock().isValid()
    doc.deleteLater()
    qtbot.waitUntil(lambda: h._document is None, timeout=20000)
    assert not h.currentBlock().isValid() and not h.isEnabled()
    h.rehighlight()
    h.rehighlightBlocks(0, 0, 1)
    h.destroy()


def test_hook_deleting_the_document_stops_the_loop(make, qtbot):
    from qtpy import API_NAME
    h, doc = make(lines(5))
    if API_NAME == "PySide2":
        import shiboken2
        delete = shiboken2.delete
    elif API_NAME == "PyQt6":
        from PyQt6 import sip
        delete = sip.delete
    else:
        from PyQt5 import sip
        delete = sip.delete

    class Deleting(Rec):
        def highlightBlock(self, text):
            super().highlightBlock(text)
            if self.currentBlock().blockNumber() == 1:
                delete(self._document)
    h2 = Deleting(SCHEME, doc)
    h2.rehighlight()
    assert h2.calls == [0, 1] and h2._document is None
    h.destroy()


def fmt(colour=None, font=None):
    f = QTextCharFormat()
    if colour:
        f.setForeground(QColor(colour))
    if font:
        f.setFont(font)
    return f


@pytest.mark.parametrize("plan, expected", [
    ([(9, 1, RED)], [(9, 1)]),                 # on the separator entry
    ([(10, 1, RED)], []),                      # block.length(): nothing
    ([(-1, 3, RED)], []),
    ([(3, 100, RED)], [(3, 7)]),
    ([(2, 0, RED), (4, -3, RED)], []),
    ([(0, 4, RED), (4, 2, QColor("#00ff00"))], [(0, 4), (4, 2)]),
    ([(0, 5, RED), (2, 2, QTextCharFormat())], [(0, 2), (4, 1)]),
])
def test_set_format_clipping(qapp, plan, expected):
    doc = QTextDocumentEx()
    fill(doc, "a" * 9)
    h = Fmt(SCHEME, doc, plan)
    h.rehighlight()
    assert [(r[0], r[1]) for r in ranges(doc.firstBlock())] == expected
    assert h._formatChanges == []
    h.destroy()


def test_set_format_replaces_whole_entries_and_takes_three_kinds(qapp):
    font = QFont()
    font.setBold(True)
    doc = QTextDocumentEx()
    fill(doc, "a" * 9)
    h = Fmt(SCHEME, doc, [(0, 6, font), (2, 2, RED), (6, 2, fmt("#0000ff"))])
    h.rehighlight()
    first = doc.firstBlock()
    rs = first.layout().formats()
    assert [(r.start, r.length) for r in rs] == [(0, 2), (2, 2), (4, 2), (6, 2)]
    assert rs[0].format.font().bold() and not rs[1].format.font().bold()
    assert rs[1].format.foreground().color() == RED
    assert rs[3].format.foreground().color() == QColor("#0000ff")
    h.destroy()


def test_set_format_argument_checks(make):
    h, _ = make("abc")
    with pytest.raises(TypeError):
        h.setFormat(1000, 1, "red")          # the format is tested first
    with pytest.raises(TypeError):
        h.setFormat(True, 1, RED)
    with pytest.raises(TypeError):
        h.setFormat(0, 1.0, RED)
    h.setFormat(0, 1, RED)                    # outside highlightBlock: nothing recorded
    assert h._formatChanges == []
    with pytest.raises(TypeError):
        h._p_reformatBlocks(0, 0, 1)
    with pytest.raises(TypeError):
        h.rehighlightBlocks(0, False, 1)
    with pytest.raises(NotImplementedError):
        C.QColorizer.highlightBlock(h, "x")
    with pytest.raises(TypeError):
        C.QColorizer.highlightBlock(h, b"x")
    with pytest.raises(NotImplementedError):
        C.QColorizer.contentChanged(h, None)


def test_propagation(make):
    h, doc = make("\n".join(["a", "b", "", "c", "d"]))
    h.rehighlight()
    h.calls = []
    h.rehighlightBlocks(0, 0, 0)           # no ranges anywhere: block 0 only
    assert h.calls == [0]
    h.colour = RED
    h.rehighlight()
    h.calls = []
    h.rehighlightBlocks(0, 0, 0)           # ranges: on until the empty block 2
    assert h.calls == [0, 1, 2]
    h.colour = None
    h.state_of = lambda n: 7 if n < 4 else -1
    h.calls = []
    h.rehighlightBlocks(0, 0, 0)           # user states change: on to the end
    assert h.calls == [0, 1, 2, 3, 4]


def test_preedit_area(qapp):
    doc = QTextDocumentEx()
    fill(doc, "abcdefghij")
    h = Fmt(SCHEME, doc, [(0, 2, RED), (3, 2, RED), (6, 2, RED)])
    first = doc.firstBlock()
    layout = first.layout()
    old = QTextLayout.FormatRange()
    old.start, old.length = 4, 1
    outside = QTextLayout.FormatRange()
    outside.start, outside.length = 0, 1
    layout.setFormats([old, outside])
    layout.setPreeditArea(4, "XY")
    h.rehighlightBlocks(0, 0, 0)
    got = [(r.start, r.length) for r in layout.formats()]
    # old range within [4, 6] kept; (0,2) unchanged; (3,2) grows; (6,2) moves
    assert got == [(4, 1), (0, 2), (3, 4), (8, 2)]
    h.destroy()


def test_current_block_and_format_changes_after_a_loop(make):
    h, doc = make(lines(3))
    assert not h.currentBlock().isValid()
    h.rehighlight()
    assert h.currentBlock().blockNumber() == 2 and h._formatChanges == []
    with pytest.raises(TypeError):
        h._currentBlock = "x"
    h._currentBlock = doc.firstBlock()
    assert h.currentBlock() == doc.firstBlock()


@pytest.mark.parametrize("destroy", [True, False])
def test_highlighter_is_released_and_the_document_goes_on(qapp, destroy):
    import gc
    import weakref
    doc = QTextDocumentEx()
    fill(doc, "def f():\n    return 1\n")
    h = C.PythonColorizer(SCHEME, doc)
    h.rehighlight()
    ref = weakref.ref(h)
    if destroy:
        h.destroy()
    del h
    gc.collect()
    assert ref() is None          # no connection or timer keeps it alive
    edit(doc, insert_at(0, "x = 1\n"))
    assert doc.firstBlock().text() == "x = 1"
