"""The change-reporting document of vireo.document and its edit record."""
import collections
import gc
import inspect
import random
import weakref
from typing import Tuple

import pytest
from qtpy import QtCore, QtGui, QtWidgets

from vireo.caretkit import QTextDocumentCursor
from vireo.document import QTextDocumentEx, QTextEditChange

TEXT = "hello world\nsecond line\nthird"


def fields(change):
    return (change.startCharacter, change.oldEndCharacter, change.newEndCharacter,
            change.startPoint, change.oldEndPoint, change.newEndPoint,
            change.removedText, change.addedText)


def make_doc(text=TEXT, parent=None):
    d = QTextDocumentEx(parent)
    d.setPlainText(text)
    d.records = []
    d.textEditChanged.connect(d.records.append)
    return d


@pytest.fixture
def doc(qapp):
    return make_doc()


def flush_deletions():
    QtCore.QCoreApplication.sendPostedEvents(None, QtCore.QEvent.Type.DeferredDelete)


def watch(obj):
    """A marker that is deleted once `obj` is destroyed (read it with
    released()); no call reaches `obj` itself, which may be gone."""
    marker = QtCore.QTimer()
    obj.destroyed.connect(marker.deleteLater)
    return marker


def released(marker):
    flush_deletions()
    flush_deletions()
    return is_deleted(marker)


def is_deleted(obj):
    try:
        obj.objectName()
    except RuntimeError:
        return True
    return False


def raw_text(d):
    """The text with one line feed per block boundary and nothing else
    replaced (toPlainText also turns U+2028 into a line feed)."""
    block, lines = d.begin(), []
    while block.isValid():
        lines.append(block.text())
        block = block.next()
    return "\n".join(lines)


def select(cursor, start, end):
    cursor.setPosition(start)
    cursor.setPosition(end, QtGui.QTextCursor.MoveMode.KeepAnchor)
    return cursor


# ---- what one edit reports ----------------------------------------------------

def insert(pos, text):
    def edit(d):
        c = QtGui.QTextCursor(d)
        c.setPosition(pos)
        c.insertText(text)
    return edit


def remove(start, end):
    def edit(d):
        select(QtGui.QTextCursor(d), start, end).removeSelectedText()
    return edit


def replace(start, end, text):
    def edit(d):
        select(QtGui.QTextCursor(d), start, end).insertText(text)
    return edit


def bold(start, end):
    def edit(d):
        f = QtGui.QTextCharFormat()
        f.setFontWeight(75)
        select(QtGui.QTextCursor(d), start, end).mergeCharFormat(f)
    return edit


def delete_char(pos):
    def edit(d):
        c = QtGui.QTextCursor(d)
        c.setPosition(pos)
        c.deleteChar()
    return edit


def two_in_one_block(d):
    c = QtGui.QTextCursor(d)
    c.beginEditBlock()
    c.setPosition(2)
    c.insertText("X")
    c.setPosition(0)
    c.insertText("Y")
    c.endEditBlock()


SMILE = "\U0001F600"
EACUTE = "e\u0301"  # e + combining acute: one grapheme, two code units

EDITS = [
    # the three letters inserted at offset 5 of a one-line first block
    ("insert", TEXT, insert(5, "abc"), (5, 5, 8, (0, 5), (0, 5), (0, 8), "", "abc")),
    ("insert lines", "abcd", insert(2, "x\ny\n"),
     (2, 2, 6, (0, 2), (0, 2), (2, 0), "", "x\ny\n")),
    ("insert at end", "ab\ncd", insert(5, "!"), (5, 5, 6, (1, 2), (1, 2), (1, 3), "", "!")),
    ("insert in empty", "", insert(0, "z"), (0, 0, 1, (0, 0), (0, 0), (0, 1), "", "z")),
    # the boundary at the end of block 0 removed: a join
    ("join", TEXT, delete_char(11),
     (11, 12, 11, (0, 11), (1, 0), (0, 11), "\n", "")),
    ("remove across blocks", TEXT, remove(6, 15),
     (6, 15, 6, (0, 6), (1, 3), (0, 6), "world\nsec", "")),
    ("remove three blocks' worth", TEXT, remove(3, 27),
     (3, 27, 3, (0, 3), (2, 3), (0, 3), "lo world\nsecond line\nthi", "")),
    ("replace across blocks", TEXT, replace(9, 14, "Z\nQ\nR"),
     (9, 14, 14, (0, 9), (1, 2), (2, 1), "ld\nse", "Z\nQ\nR")),
    ("same length, other text", TEXT, replace(0, 5, "HELLO"),
     (0, 5, 5, (0, 0), (0, 5), (0, 5), "hello", "HELLO")),
    ("edit block", "abcd", two_in_one_block,
     (0, 2, 4, (0, 0), (0, 2), (0, 4), "ab", "YabX")),
    # outside the basic multilingual plane: two positions per character
    ("insert non-BMP", "abcdef", insert(0, SMILE + "x"),
     (0, 0, 3, (0, 0), (0, 0), (0, 3), "", SMILE + "x")),
    ("insert non-BMP mid", "ab\ncd", insert(4, SMILE * 2),
     (4, 4, 8, (1, 1), (1, 1), (1, 5), "", SMILE * 2)),
    ("remove non-BMP", "a" + SMILE + "b\nc", remove(1, 3),
     (1, 3, 1, (0, 1), (0, 3), (0, 1), SMILE, "")),
    ("remove after non-BMP", SMILE + "ab\ncd", remove(2, 6),
     (2, 6, 2, (0, 2), (1, 1), (0, 2), "ab\nc", "")),
    # combining marks: a grapheme of several code units
    ("insert combining", "abc", insert(1, EACUTE),
     (1, 1, 3, (0, 1), (0, 1), (0, 3), "", EACUTE)),
    ("remove combining", "a" + EACUTE + "b", remove(1, 3),
     (1, 3, 1, (0, 1), (0, 3), (0, 1), EACUTE, "")),
    ("replace before combining", "x" + EACUTE * 3 + "\ny", replace(0, 1, "Z"),
     (0, 1, 1, (0, 0), (0, 1), (0, 1), "x", "Z")),
    # a line separator breaks the line, not the block: columns stay block-relative
    ("line separator", "ab\u2028cdef\ngh", insert(5, "XY"),
     (5, 5, 7, (0, 5), (0, 5), (0, 7), "", "XY")),
    ("remove line separator", "ab\u2028cd", remove(1, 4),
     (1, 4, 1, (0, 1), (0, 4), (0, 1), "b\u2028c", "")),
]


@pytest.mark.parametrize("text, edit, expected", [e[1:] for e in EDITS],
                         ids=[e[0] for e in EDITS])
def test_edit_in_scope_is_reported(qapp, text, edit, expected):
    d = make_doc(text)
    with d.recordDocumentForContentsChangeComparison():
        edit(d)
    assert [fields(r) for r in d.records] == [expected]
    assert isinstance(d.records[0], QTextEditChange)
    assert not d._inComparison and d._old is None


def test_undo_and_redo_in_scopes_are_reported(doc):
    with doc.recordDocumentForContentsChangeComparison():
        replace(6, 11, "there\nnew")(doc)
    for step in (doc.undo, doc.redo, doc.undo):
        with doc.recordDocumentForContentsChangeComparison():
            step()
    edit = (6, 11, 15, (0, 6), (0, 11), (1, 3), "world", "there\nnew")
    undo = (6, 15, 11, (0, 6), (1, 3), (0, 11), "there\nnew", "world")
    assert [fields(r) for r in doc.records] == [edit, undo, edit, undo]
    assert doc.toPlainText() == TEXT


def test_receiver_editing_the_document(doc):
    def receiver(change):
        doc.textEditChanged.disconnect(receiver)
        QtGui.QTextCursor(doc).insertText("<")

    doc.textEditChanged.connect(receiver)
    with doc.recordDocumentForContentsChangeComparison():
        insert(0, ">")(doc)
        old = doc._old.toPlainText()
    assert doc.toPlainText() == "<>" + TEXT and old == TEXT
    # Qt notifies no edit made while it delivers one: that edit is not
    # reported, but the next record is measured on the text it left
    with doc.recordDocumentForContentsChangeComparison():
        remove(0, 3)(doc)
    assert [fields(r) for r in doc.records] == [
        (0, 0, 1, (0, 0), (0, 0), (0, 1), "", ">"), (0, 3, 0, (0, 0), (0, 3), (0, 0), "<>h", "")]
    assert not doc._inComparison and doc._old is None


def test_format_only_change_is_not_reported(doc):
    with doc.recordDocumentForContentsChangeComparison():
        bold(0, 8)(doc)
    assert doc.records == []


def test_edit_outside_scope_is_not_reported(doc):
    insert(0, "x")(doc)
    remove(0, 3)(doc)
    assert doc.records == [] and doc._old is None
    assert doc._contentsChanged(0, 1, 1) is None
    # the text kept in step outside the scope measures the next edit
    with doc.recordDocumentForContentsChangeComparison():
        remove(0, 2)(doc)
    assert [fields(r) for r in doc.records] == [(0, 2, 0, (0, 0), (0, 2), (0, 0), "ll", "")]


def test_signal_delivered_synchronously_after_the_change(doc):
    seen = []
    doc.textEditChanged.connect(lambda ch: seen.append(doc.toPlainText()))
    with doc.recordDocumentForContentsChangeComparison():
        insert(0, ">")(doc)
        seen_at_return = list(seen)
    # (checked outside: the scope would drop a failed assertion)
    assert seen_at_return == [">" + TEXT]


def test_counts_past_the_end_stop_at_the_last_position(doc):
    with doc.recordDocumentForContentsChangeComparison():
        # the same text before and after, even past the end: nothing emitted
        doc._contentsChanged(24, 10**30, 7)
        doc._contentsChanged(12, 3, 10**6)
        doc._contentsChanged(0, 10**6, 0)
    assert [fields(r) for r in doc.records] == [
        (12, 15, 29, (1, 0), (1, 3), (2, 5), "sec", "second line\nthird"),
        (0, 29, 0, (0, 0), (2, 5), (0, 0), TEXT, ""),
    ]


@pytest.mark.parametrize("args", [(True, 0, 0), (0, 1.0, 0), (0, 0, None), ("1", 0, 0)])
def test_contents_changed_checks_types(doc, args):
    with pytest.raises(TypeError):
        doc._contentsChanged(*args)


# ---- points are block-relative, also in a wrapping editor -----------------------

@pytest.fixture
def wrapped_editor(qtbot):
    d = make_doc("")
    editor = QtWidgets.QPlainTextEdit()
    editor.setDocument(d)
    editor.setLineWrapMode(QtWidgets.QPlainTextEdit.LineWrapMode.WidgetWidth)
    editor.resize(140, 300)
    qtbot.addWidget(editor)
    editor.show()
    d.setPlainText("word " * 40 + "\nab\u2028cdefgh\u2028ij\nend")
    QtWidgets.QApplication.processEvents()
    d.records.clear()
    return editor, d


def test_wrapped_editor_gives_block_relative_points(wrapped_editor):
    editor, d = wrapped_editor
    first = d.findBlockByNumber(0)
    assert first.layout().lineCount() > 2, "the first block should wrap"
    second = d.findBlockByNumber(1)
    probe = QtGui.QTextCursor(d)
    probe.setPosition(123)
    assert probe.columnNumber() != 123  # Qt's column counts from the visual line
    probe.setPosition(second.position() + 8)
    assert probe.columnNumber() != 8   # ... and restarts after U+2028

    with d.recordDocumentForContentsChangeComparison():
        insert(123, "XYZ")(d)
    with d.recordDocumentForContentsChangeComparison():
        remove(second.position() + 8, second.position() + 11)(d)
    with d.recordDocumentForContentsChangeComparison():
        insert(second.position() + 5, "\u2028")(d)
    p = second.position()
    assert [fields(r) for r in d.records] == [
        (123, 123, 126, (0, 123), (0, 123), (0, 126), "", "XYZ"),
        (p + 8, p + 11, p + 8, (1, 8), (1, 11), (1, 8), "h\u2028i", ""),
        (p + 5, p + 5, p + 6, (1, 5), (1, 5), (1, 6), "", "\u2028"),
    ]
    assert second.text() == "ab\u2028cd\u2028efgj"


# ---- the records keep a mirror of the text in step ------------------------------

class Mirror:
    """The document's text as UTF-16 code units, edited only from records the
    way a syntax tree is: by offsets, then checked against the points."""

    def __init__(self, text):
        self.units = text.encode("utf-16-le")

    def text(self):
        return self.units.decode("utf-16-le")

    def point_of(self, offset):
        before = self.units[:2 * offset].decode("utf-16-le")
        row = before.count("\n")
        line = before[before.rfind("\n") + 1:]
        return row, len(line.encode("utf-16-le")) // 2

    def apply(self, change):
        s, o, n = change.startCharacter, change.oldEndCharacter, change.newEndCharacter
        assert self.point_of(s) == change.startPoint
        assert self.point_of(o) == change.oldEndPoint
        assert self.units[2 * s:2 * o].decode("utf-16-le") == change.removedText
        added = change.addedText.encode("utf-16-le")
        assert len(added) == 2 * (n - s)
        self.units = self.units[:2 * s] + added + self.units[2 * o:]
        assert self.point_of(n) == change.newEndPoint


PIECES = ["a", "bc", " ", "\n", SMILE, EACUTE, "\u2028", "xyz\n", "\u4e2d", "\u0308"]


@pytest.mark.parametrize("wrap", [False, True])
def test_random_edits_keep_a_mirror_in_step(qtbot, wrap):
    d = make_doc("start " * 12 + "\n" + SMILE + " line\u2028two\nlast")
    editor = QtWidgets.QPlainTextEdit()
    qtbot.addWidget(editor)
    editor.setDocument(d)
    if wrap:
        editor.resize(120, 200)
        editor.show()
    mirror = Mirror(raw_text(d))
    d.records.clear()
    rng = random.Random(1234 + wrap)

    def boundary():
        # a position that does not split a surrogate pair
        text = mirror.text()
        i = rng.randrange(len(text) + 1)
        return len(text[:i].encode("utf-16-le")) // 2

    for step in range(150):
        a, b = sorted((boundary(), boundary()))
        kind = rng.randrange(3)
        with d.recordDocumentForContentsChangeComparison():
            c = QtGui.QTextCursor(d)
            select(c, a, b)
            if kind == 0:
                c.setPosition(a)
            if kind == 1:
                c.removeSelectedText()
            else:
                c.insertText("".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 4))))
        if wrap and step % 10 == 0:
            QtWidgets.QApplication.processEvents()
        for change in d.records:
            mirror.apply(change)
        d.records.clear()
        assert mirror.text() == raw_text(d)


LINE_ENDS = ["\n", "\r\n", "\r", "\u2029", "\u2028"]


def units(text):
    return len(text.encode("utf-16-le")) // 2


def safe_position(d, rng):
    """A random position of `d` that does not split a surrogate pair."""
    text = raw_text(d)
    return units(text[:rng.randrange(len(text) + 1)])


def random_text(rng):
    return "".join(rng.choice(PIECES + LINE_ENDS) for _ in range(rng.randrange(1, 5)))


def random_edit(d, rng):
    """One edit of any kind Qt reports: through a cursor, in an edit block,
    undo, redo, formats only."""
    a, b = sorted((safe_position(d, rng), safe_position(d, rng)))
    kind = rng.choice(["insert", "insert", "remove", "replace", "block", "undo", "redo", "bold"])
    c = select(QtGui.QTextCursor(d), a, b)
    if kind == "insert":
        c.setPosition(b)
        c.insertText(random_text(rng))
    elif kind == "remove":
        c.removeSelectedText()
    elif kind == "replace":
        c.insertText(random_text(rng))
    elif kind == "block":
        c.beginEditBlock()
        c.insertText(random_text(rng))
        c.setPosition(safe_position(d, rng))
        c.insertText(random_text(rng))
        c.endEditBlock()
    elif kind == "undo":
        d.undo()
    elif kind == "redo":
        d.redo()
    else:
        bold(a, b)(d)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_scopes_of_several_edits_replay_on_a_mirror(qapp, seed):
    """Every record of a scope, whatever number of edits it holds, replays
    exactly on a mirror of the text; edits made between scopes are followed
    too; `_old` gives the text the scope opened on, wherever it is read."""
    rng = random.Random(seed)
    d = make_doc("first " + SMILE + "\r\nsecond\u2028line\rthird\u2029" + EACUTE + "\nend")
    mirror = Mirror(raw_text(d))
    for step in range(120):
        if rng.random() < 0.15:  # not reported: the next scope must still measure right
            random_edit(d, rng)
            mirror = Mirror(raw_text(d))
        opened = raw_text(d)
        read_at = rng.randrange(5)
        seen_old = []
        with d.recordDocumentForContentsChangeComparison():
            for i in range(rng.randrange(1, 5)):
                if i == read_at:
                    seen_old.append(raw_text(d._old))
                random_edit(d, rng)
            seen_old.append(raw_text(d._old))
        assert seen_old[0] == opened and seen_old[-1] == opened
        for change in d.records:
            mirror.apply(change)
        d.records.clear()
        assert mirror.text() == raw_text(d), step


def test_long_text_edited_anywhere_replays_on_a_mirror(qapp):
    """Long edits and removals anywhere in a text of many thousands of units,
    each scope measured on the text before it."""
    rng = random.Random(11)
    line = "word " * 9 + SMILE + "\n"
    d = make_doc(line * 3000)
    mirror = Mirror(raw_text(d))
    for step in range(50):
        before = raw_text(d)
        i = rng.randrange(len(before) + 1)
        j = min(len(before), i + rng.choice([0, 1, 2, 5000, 20000]))
        c = select(QtGui.QTextCursor(d), units(before[:i]), units(before[:j]))
        with d.recordDocumentForContentsChangeComparison():
            if rng.random() < 0.3:
                c.removeSelectedText()
            else:
                long_line = "z" * rng.choice([0, 0, 9000])  # a line over many thousand units
                c.insertText(line * rng.choice([0, 0, 1, 40, 400]) + long_line + random_text(rng))
            old = raw_text(d._old)
        assert old == before
        for change in d.records:
            mirror.apply(change)
        d.records.clear()
        assert mirror.text() == raw_text(d), step
        assert d.characterCount() > 20000


def test_hand_made_notifications_do_not_derail_later_records(qtbot):
    """Notifications that do not match an edit (any position, any counts)
    are measured as before and never raise; the records of real edits after
    them still replay exactly."""
    rng = random.Random(7)
    d = make_doc(TEXT + "\n" + SMILE + "\u2028x")
    huge = [-(2 ** 70), -1, 0, 1, 3, 2 ** 31, 2 ** 70]
    with qtbot.capture_exceptions() as caught:
        for step in range(60):
            with d.recordDocumentForContentsChangeComparison():
                for _ in range(rng.randrange(3)):
                    d._contentsChanged(*(rng.choice(huge + [rng.randrange(40)]) for _ in range(3)))
            d._contentsChanged(rng.randrange(40), rng.randrange(5), rng.randrange(5))
            d.records.clear()
            mirror = Mirror(raw_text(d))
            with d.recordDocumentForContentsChangeComparison():
                random_edit(d, rng)
                random_edit(d, rng)
            for change in d.records:
                mirror.apply(change)
            assert mirror.text() == raw_text(d), step
    assert caught == []


@pytest.mark.parametrize("edit, text", [(insert(0, "unseen "), "unseen " + TEXT),
                                        (replace(0, 7, "UNSEEN "), "UNSEEN " + TEXT[7:])])
def test_edits_while_signals_are_blocked_are_caught_up(doc, edit, text):
    doc.blockSignals(True)
    edit(doc)  # the second keeps the length
    doc.blockSignals(False)
    with doc.recordDocumentForContentsChangeComparison():
        remove(0, 7)(doc)
        old = doc._old.toPlainText()
    assert [fields(r) for r in doc.records] == [
        (0, 7, 0, (0, 0), (0, 7), (0, 0), text[:7], "")]
    assert old == text


@pytest.mark.parametrize("edit, text", [(insert(0, "unseen "), "unseen " + TEXT),
                                        (replace(0, 7, "UNSEEN "), "UNSEEN " + TEXT[7:])])
def test_edits_while_signals_are_blocked_then_a_notified_one(doc, edit, text):
    """An edit Qt notifies after one it did not must not be applied to the
    stale text as if it were the only one (even when the lengths agree)."""
    doc.blockSignals(True)
    edit(doc)
    doc.blockSignals(False)
    insert(len(text), "!")(doc)  # outside a scope
    with doc.recordDocumentForContentsChangeComparison():
        remove(0, 7)(doc)
    assert [fields(r) for r in doc.records] == [
        (0, 7, 0, (0, 0), (0, 7), (0, 0), text[:7], "")]


def test_points_count_frames_as_qt_does(doc):
    """A table's frame marks end blocks, as paragraph separators do."""
    c = QtGui.QTextCursor(doc)
    c.setPosition(3)
    c.insertTable(2, 1)
    end = doc.characterCount() - 3  # inside the last block
    block = doc.findBlock(end)
    expected = (block.blockNumber(), end - block.position())
    assert expected[0] > 3
    with doc.recordDocumentForContentsChangeComparison():
        remove(1, end)(doc)
    [change] = doc.records
    assert (change.startPoint, change.oldEndPoint, change.newEndPoint) == ((0, 1), expected, (0, 1))


# ---- setPlainText -----------------------------------------------------------------

def test_set_plain_text_reports_the_replacement(doc):
    doc.setPlainText("x" + SMILE + "\ny")
    assert [fields(r) for r in doc.records] == [
        (0, 29, 0, (0, 0), (2, 5), (0, 0), TEXT, ""),
        (0, 0, 5, (0, 0), (0, 0), (1, 1), "", "x" + SMILE + "\ny")]
    assert not doc._inComparison and doc._old is None
    assert doc.toPlainText() == "x" + SMILE + "\ny"


def test_qt_set_plain_text_reports_nothing(doc):
    QtGui.QTextDocument.setPlainText(doc, "other")
    assert doc.records == [] and doc.toPlainText() == "other"


def test_set_plain_text_same_or_empty(qapp):
    d = make_doc("")
    d.setPlainText("")
    assert d.records == []
    d.setPlainText("ab")
    d.setPlainText("ab")
    assert [r.addedText for r in d.records] == ["ab", "", "ab"]


@pytest.mark.parametrize("value", [None, 1, b"x", type("S", (str,), {})("x")])
def test_set_plain_text_refuses_non_text(doc, value):
    with pytest.raises(TypeError, match="text"):
        doc.setPlainText(value)
    assert doc.toPlainText() == TEXT and not doc._inComparison and doc.records == []


# ---- the recording scope ------------------------------------------------------------

@pytest.mark.parametrize("error", [ValueError, RuntimeError, ZeroDivisionError, AttributeError,
                                   TypeError, Exception, type("Mine", (Exception,), {})])
def test_scope_drops_ordinary_errors(doc, error):
    with doc.recordDocumentForContentsChangeComparison():
        opened = doc._inComparison, doc._old is not None
        insert(0, "a")(doc)
        raise error("dropped")
    assert opened == (True, True)
    assert not doc._inComparison and doc._old is None
    assert len(doc.records) == 1


def test_scope_drops_errors_of_qt_calls(doc):
    with doc.recordDocumentForContentsChangeComparison():
        QtGui.QTextCursor(doc).insertText(42)
    assert not doc._inComparison


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit,
                                   type("Base", (BaseException,), {})])
def test_scope_lets_other_errors_through_after_clean_up(doc, error):
    with pytest.raises(error):
        with doc.recordDocumentForContentsChangeComparison():
            raise error()
    assert not doc._inComparison and doc._old is None


def test_scope_releases_the_copy_by_deferred_deletion(doc):
    with doc.recordDocumentForContentsChangeComparison():
        old = doc._old
        seen = [type(old), old.parent(), old.toPlainText()]
        insert(0, "new ")(doc)
        seen.append(old.toPlainText())
        marker = watch(old)
    assert seen == [QtGui.QTextDocument, None, TEXT, TEXT]  # never edited
    del old
    assert not is_deleted(marker)
    assert released(marker)


def test_each_edit_of_a_scope_is_measured_on_the_text_before_it(qapp):
    d = make_doc("ab\ncd")
    with d.recordDocumentForContentsChangeComparison():
        insert(0, "X\nY\n")(d)
        remove(7, 8)(d)  # the "c"
        old = d._old
        seen = old.toPlainText(), d._old is old
        insert(0, "!")(d)
        seen += (raw_text(d._old),)
    assert [fields(r) for r in d.records] == [
        (0, 0, 4, (0, 0), (0, 0), (2, 0), "", "X\nY\n"),
        (7, 8, 7, (3, 0), (3, 1), (3, 0), "c", ""),
        (0, 0, 1, (0, 0), (0, 0), (0, 1), "", "!")]
    # the copy holds the text the scope opened on, not refreshed by its edits
    assert seen == ("ab\ncd", True, "ab\ncd")


def test_scope_is_one_use(doc):
    scope = doc.recordDocumentForContentsChangeComparison()
    assert not doc._inComparison  # calling does not open it
    with scope as bound:
        opened = doc._inComparison
    assert bound is None and opened  # (an assertion inside would be dropped)
    with pytest.raises(RuntimeError, match="only once"):
        with scope:
            pass
    with pytest.raises(RuntimeError, match="only once"):
        with scope:
            with scope:
                pass
    assert not doc._inComparison and doc._old is None
    with doc.recordDocumentForContentsChangeComparison():
        insert(0, "ok")(doc)
    assert [r.addedText for r in doc.records] == ["ok"]


def test_nested_scope_is_refused_clearly(doc):
    with pytest.raises(RuntimeError, match="do not nest"):
        with doc.recordDocumentForContentsChangeComparison():
            marker = watch(doc._old)
            insert(0, "a")(doc)
            with doc.recordDocumentForContentsChangeComparison():
                insert(0, "never")(doc)
    assert doc.toPlainText() == "a" + TEXT
    assert [r.addedText for r in doc.records] == ["a"]
    assert not doc._inComparison and doc._old is None
    assert released(marker)


def test_set_plain_text_inside_a_scope_is_refused(doc):
    with pytest.raises(RuntimeError, match="do not nest"):
        with doc.recordDocumentForContentsChangeComparison():
            doc.setPlainText("lost?")
    assert doc.toPlainText() == TEXT and doc.records == []
    doc.setPlainText("fine")
    assert doc.toPlainText() == "fine"


def test_scope_never_copies_the_document(qapp):
    class NoClone(QTextDocumentEx):
        def clone(self, parent=None):
            raise MemoryError("no copy")

    d = NoClone()
    d.setPlainText("ab")
    with d.recordDocumentForContentsChangeComparison():
        insert(1, "x")(d)
        old = d._old.toPlainText()
    assert old == "ab" and d.toPlainText() == "axb"
    assert not d._inComparison and d._old is None


def test_scope_on_a_deleted_document_does_not_open(qapp):
    parent = QtCore.QObject()
    d = QTextDocumentEx(parent)
    parent.deleteLater()
    flush_deletions()
    ran = []
    with pytest.raises(RuntimeError):
        with d.recordDocumentForContentsChangeComparison():
            ran.append(1)
    assert ran == [] and not d._inComparison and d._old is None


def test_failing_clean_up_replaces_a_dropped_error(doc):
    with pytest.raises(RuntimeError):
        with doc.recordDocumentForContentsChangeComparison():
            doc._old.deleteLater()
            flush_deletions()
            raise ValueError("dropped, then replaced")
    assert not doc._inComparison and doc._old is None


# ---- errors in Qt's notification never reach Qt -----------------------------------

def test_error_in_the_notification_is_reported_not_raised(doc, qtbot):
    mirror = doc._mirror
    with qtbot.capture_exceptions() as caught:
        with doc.recordDocumentForContentsChangeComparison():
            doc._mirror = "not a mirror"
            insert(0, "x")(doc)
    assert doc.toPlainText() == "x" + TEXT
    assert len(caught) == 1 and doc.records == []
    assert not doc._inComparison
    # once put back, the text it missed is read anew before it is used
    doc._mirror = mirror
    assert doc._old is None
    with doc.recordDocumentForContentsChangeComparison():
        remove(0, 2)(doc)
    assert [fields(r) for r in doc.records] == [(0, 2, 0, (0, 0), (0, 2), (0, 0), "xh", "")]


def test_subclass_override_of_the_slot(qapp):
    calls = []

    class Spy(QTextDocumentEx):
        def _contentsChanged(self, position, charsRemoved, charsAdded):
            calls.append((position, charsRemoved, charsAdded))
            super()._contentsChanged(position, charsRemoved, charsAdded)

    d = Spy()
    d.setPlainText("ab")
    assert calls == [(0, 1, 0), (0, 0, 3)]


# ---- the document itself ----------------------------------------------------------

def test_document_settings(qapp):
    parent = QtCore.QObject()
    d = QTextDocumentEx(parent)
    assert d.parent() is parent
    assert isinstance(d.documentLayout(), QtWidgets.QPlainTextDocumentLayout)
    assert d.defaultFont() == QtGui.QFont()
    option = d.defaultTextOption()
    assert option.wrapMode() == QtGui.QTextOption().wrapMode()
    assert option.alignment() == QtGui.QTextOption().alignment()
    assert d._inComparison is False and d._old is None
    assert isinstance(QTextDocumentEx(parent=None), QtGui.QTextDocument)


def test_document_class_members():
    own = [k for k in vars(QTextDocumentEx)
           if not k.startswith("__") and k != "staticMetaObject"]  # PySide2 adds the latter
    assert own == ["textEditChanged", "recordDocumentForContentsChangeComparison",
                   "setPlainText", "_contentsChanged", "_old"]


def test_document_does_not_keep_itself_alive(qapp):
    d = make_doc()
    ref = weakref.ref(d)
    with d.recordDocumentForContentsChangeComparison():
        insert(0, "x")(d)
    del d
    gc.collect()
    assert ref() is None


def test_document_deleted_inside_a_scope(qapp):
    parent = QtCore.QObject()
    d = make_doc(parent=parent)
    records = d.records
    with d.recordDocumentForContentsChangeComparison():
        insert(0, "x")(d)
        marker = watch(d._old)
        parent.deleteLater()
        flush_deletions()
        seen = is_deleted(d), d._old.toPlainText()
    assert seen == (True, TEXT)  # the copy outlives the document
    assert d._old is None and not d._inComparison
    assert released(marker) and len(records) == 1
    with pytest.raises(RuntimeError):
        with d.recordDocumentForContentsChangeComparison():
            pass


class Follower:
    """Follows a document the way a highlighter does: a cycle with it, and
    bound methods connected to its signals, destroyed included."""

    def __init__(self, document):
        self.document = document
        self.seen = []
        document.follower = self
        document.textEditChanged.connect(self.changed)
        document.destroyed.connect(self.gone)

    def changed(self, change):
        self.seen.append(change)

    def gone(self, obj=None):
        self.document = None


@pytest.mark.parametrize("owner", ["python", "parent"])
def test_teardown_with_receivers_and_cycles(qapp, owner):
    """Documents torn down by the garbage collector together with the Python
    objects connected to them (the case that can crash PySide2)."""
    refs = []
    for i in range(10):
        parent = QtCore.QObject() if owner == "parent" else None
        d = make_doc("x" * i, parent)
        Follower(d)
        with d.recordDocumentForContentsChangeComparison():
            insert(0, "y")(d)
        assert len(d.follower.seen) == 1
        refs.append(weakref.ref(d))
        if parent is not None:
            parent.deleteLater()
        del d, parent
    flush_deletions()
    gc.collect()
    flush_deletions()
    gc.collect()
    assert all(r() is None for r in refs)


def test_teardown_with_an_editor(qtbot):
    """An editor showing the document, destroyed first or last."""
    for editor_first in (True, False, True):
        d = make_doc()
        Follower(d)
        editor = QtWidgets.QPlainTextEdit()
        editor.setDocument(d)
        editor.show()
        QtWidgets.QApplication.processEvents()
        d.setPlainText("z")
        if editor_first:
            editor.deleteLater()
            flush_deletions()
            del d
        else:
            d.deleteLater()
            flush_deletions()
            editor.deleteLater()
            flush_deletions()
        del editor
        gc.collect()
    flush_deletions()
    gc.collect()


@pytest.mark.parametrize("blocked, named", [
    (["vireo.caretkit"], "vireo.caretkit"),
    (["vireo.qt", "vireo.caretkit"], "vireo.qt"),
    (["qtpy.QtGui", "vireo.qt"], "qtpy.QtGui"),
    (["typing", "qtpy.QtGui"], "typing"),
    (["contextlib", "typing"], "contextlib"),
])
def test_import_order(reimport, monkeypatch, blocked, named):
    import sys
    for name in blocked:
        monkeypatch.setitem(sys.modules, name, None)
    with pytest.raises(ImportError, match=named.replace(".", r"\.")):
        reimport("vireo.document")


# ---- the record --------------------------------------------------------------------

ARGS = (5, 5, 8, (0, 5), (0, 5), (0, 8), "", "abc")
NAMES = ("startCharacter", "oldEndCharacter", "newEndCharacter", "startPoint",
         "oldEndPoint", "newEndPoint", "removedText", "addedText")


def test_record_by_position_and_keyword():
    a = QTextEditChange(*ARGS)
    b = QTextEditChange(**dict(zip(NAMES, ARGS)))
    assert fields(a) == fields(b) == ARGS
    assert a != b and a == a  # no comparison of its own
    a.startCharacter = "anything"
    assert a.startCharacter == "anything"
    assert QTextEditChange.__doc__ == "Edit change where LSP server needs"


Point = collections.namedtuple("Point", "row column")


@pytest.mark.parametrize("index, value", [
    (0, True), (1, 5.0), (2, None), (3, [0, 5]), (4, Point(0, 5)), (5, None),
    (6, None), (7, b"abc"), (6, type("S", (str,), {})("x")),
])
def test_record_checks_exact_types(index, value):
    args = list(ARGS)
    args[index] = value
    with pytest.raises(TypeError, match=NAMES[index]):
        QTextEditChange(*args)


@pytest.mark.parametrize("args, kwargs, text", [
    (ARGS[:7], {}, "missing 1 required positional argument: 'addedText'"),
    (ARGS + ("x",), {}, "takes 9 positional arguments but 10 were given"),
    (ARGS, {"extra": 1}, "got an unexpected keyword argument 'extra'"),
    (ARGS, {"startCharacter": 1}, "got multiple values for argument 'startCharacter'"),
])
def test_record_arity(args, kwargs, text):
    with pytest.raises(TypeError, match=text):
        QTextEditChange(*args, **kwargs)


def test_record_text_form():
    r = QTextEditChange(11, 12, 11, (0, 11), (1, 0), (0, 11), "\n", "it's")
    assert repr(r) == str(r) == (
        "<QTextEditChange(startCharacter=11, oldEndCharacter=12, newEndCharacter=11, "
        "startPoint=(0, 11), oldEndPoint=(1, 0), newEndPoint=(0, 11), "
        "removedText='\\n', addedText=\"it's\")>")

    class Sub(QTextEditChange):
        pass

    assert repr(Sub(*ARGS)).startswith("<Sub(startCharacter=5, ")
    assert repr(Sub(*ARGS)).endswith(", addedText='abc')>")


def test_record_parameters_and_annotations():
    params = inspect.signature(QTextEditChange).parameters
    assert tuple(params) == NAMES
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD and p.default is p.empty
               for p in params.values())
    assert [params[n].annotation for n in NAMES] == [int] * 3 + [Tuple[int, int]] * 3 + [str] * 2


def test_record_text_form_of_any_field_value():
    class Odd:
        def __repr__(self):
            return "odd\ud800"

    r = QTextEditChange(*ARGS)
    r.addedText = Odd()
    assert repr(r).endswith(", addedText=odd\ud800)>")


def test_record_tuples_not_examined():
    r = QTextEditChange(0, 0, 0, (), ("a", "b", "c"), (None,), "", "")
    assert r.oldEndPoint == ("a", "b", "c")
