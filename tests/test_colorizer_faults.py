"""Highlighters against hostile hooks and values: a hook that replaces the
highlighter's native state, failing batches, documents that hand out other
things than text, saturated counts, reference cycles through user objects,
read callbacks that fail, report an edit or touch the parser or the tree
while the parser runs."""
import gc
import weakref

import pytest
from qtpy import QtGui
from qtpy.QtCore import QByteArray, QTimer

from vireo.document import QTextDocumentEx
from vireo.codeeditor import colorizer as C
from vireo.codeeditor._treesitter import python_parser
from vireo.codeeditor.scheme import QCodeScheme
from vireo.qt import QColor, QTextCharFormat

from colorizer_support import SCHEME, Fmt, fill, fresh_tree, highlighter_maker, lines, parser_text
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)

RED = QColor("#ff0000")


class Hooked(C.QColorizer):
    """Colours every block red; `act(self, blockNumber)` runs in each hook call."""

    def __init__(self, scheme, doc, act=None):
        self.act, self.calls = act, []
        super().__init__(scheme, doc)

    def contentChanged(self, change):
        pass

    def highlightBlock(self, text):
        n = self.currentBlock().blockNumber()
        self.calls.append(n)
        self.setFormat(0, len(text), RED)
        if self.act is not None:
            self.act(self, n)


make = highlighter_maker(Hooked)


def edit(doc, pos, text):
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(pos)
        c.insertText(text)


def drop_state(h, n):
    if n == 1:
        h._p_native = None


def rerun_init(h, n):
    if n == 1:
        C.QColorizer.__init__(h, SCHEME, h._document)


@pytest.mark.parametrize("act, match", [(drop_state, "state"), (rerun_init, "twice")])
def test_hook_replacing_the_native_state_is_refused(make, act, match):
    h, doc = make(lines(4), Hooked, act)
    with pytest.raises(RuntimeError, match=match):
        h.rehighlight()
    assert h.calls == [0, 1] and not h._inReformating
    h.act = None
    h.destroy()                          # still detaches
    assert h._document is None


class DroppingScheme:
    """A scheme whose keyword colour drops the highlighter's native state."""

    def __init__(self, h=None):
        self.h = h

    def __getattr__(self, name):
        if name == "keywordColor" and self.h is not None:
            self.h._p_native = None
        return getattr(SCHEME, name)


def test_scheme_replacing_the_native_state_is_refused(qapp):
    doc = QTextDocumentEx()
    fill(doc, "if x:\n    pass\nwhile y:\n    pass\n")
    h = C.PythonColorizer(SCHEME, doc)
    h._scheme = DroppingScheme(h)
    with pytest.raises(RuntimeError, match="state"):
        h.rehighlight()
    h.destroy()


def fail_everywhere(h, n):
    raise RuntimeError("hook failed")


def fail_last(h, n):
    if n >= 12:
        raise RuntimeError("hook failed")


@pytest.mark.parametrize("act", [fail_everywhere, fail_last])
def test_failing_batch_ends_and_restores_the_state(make, qtbot, act):
    h, doc = make(lines(15), Hooked, act)
    h.HIGHLIGHT_BATCH_CHARACTERS = 10
    with qtbot.capture_exceptions() as errors:
        h.rehighlight()
        qtbot.waitUntil(lambda: not h._timer.isActive(), timeout=20000)
    assert errors and all(e[0] is RuntimeError for e in errors)
    assert not h._inReformating
    assert h._timedRehighlightCursorStart is None and h._timedRehighlightCursorEnd is None
    h.act, h.calls = None, []
    h.HIGHLIGHT_BATCH_CHARACTERS = 50000
    edit(doc, 3, "b")                    # formatted at once: nothing is deferred
    assert h.calls[:1] == [0]


def test_deferred_changes_share_one_retry(make, qtbot):
    h, doc = make(lines(60))
    h.HIGHLIGHT_BATCH_CHARACTERS = 50
    h.rehighlight()
    h._timer.stop()
    h._p_timedRehighlightCoroutine()     # the batch runs: changes are deferred
    assert h._inReformating
    timers = len(h.findChildren(QTimer))
    for pos in (555, 205, 405):          # blocks 55, 20, 40
        h.rehighlightBlocks(pos, 0, 1)
    assert len(h.findChildren(QTimer)) <= max(timers, 2)
    while h._timedRehighlightCursorStart is not None:
        h._p_timedRehighlightCoroutine()
    h.calls = []
    qtbot.waitUntil(lambda: {20, 40, 55} <= set(h.calls), timeout=20000)
    assert len(h.findChildren(QTimer)) <= max(timers, 2)


class RawDoc(QTextDocumentEx):
    raw = None

    def toRawText(self):
        return self.raw


@pytest.mark.parametrize("raw", [b"x = 1\n" * 100, bytearray(b"x" * 64), ["x = 1"], None],
                         ids=["bytes", "bytearray", "list", "None"])
def test_document_text_must_be_str(qapp, raw):
    doc = RawDoc()
    fill(doc, "x = 1\n")
    doc.raw = raw
    with pytest.raises(TypeError, match="str"):
        C.PythonColorizer(SCHEME, doc)


@pytest.mark.parametrize("count", [2**62, 2**63 - 1, 2**63, 2**200])
def test_set_format_count_saturates(make, count):
    h, doc = make("a" * 9, Fmt, [(1, count, RED)])
    h.rehighlight()
    block = doc.firstBlock()
    assert [(r.start, r.length) for r in block.layout().formats()] == [(1, 9)]


@pytest.mark.parametrize("value, enabled", [
    (QByteArray(), False), (QByteArray(b"x"), True), ([], False), ("on", True)])
def test_set_enabled_compares_truth_values(make, value, enabled):
    h, doc = make(lines(2))
    h.setEnabled(value)
    assert bool(h.isEnabled()) is enabled
    block = doc.firstBlock()
    assert bool(block.layout().formats()) is False
    h.setEnabled(not enabled)
    h.setEnabled(value)
    assert bool(h.isEnabled()) is enabled


class OwnedScheme(QCodeScheme):
    """A scheme that refers back to its highlighter."""


def test_a_refused_scheme_leaves_the_highlighter_as_it_was(qapp):
    doc = QTextDocumentEx()
    h = C.PythonColorizer(SCHEME, doc)
    with pytest.raises(TypeError):
        h.setScheme("dark")
    assert h._scheme is SCHEME
    doc.setPlainText("pass\n")  # an edit the highlighter follows
    assert doc.firstBlock().layout().formats()  # coloured from the scheme it kept
    h.destroy()


class OwnedFormat(QTextCharFormat):
    pass


def cycle_through_scheme(doc):
    h = C.PythonColorizer(SCHEME, doc)
    scheme = OwnedScheme(*(getattr(SCHEME, f) for f in QCodeScheme.__match_args__))
    object.__setattr__(scheme, "owner", h)  # a record's fields refuse assignment
    h.setScheme(scheme)
    return h, scheme


def cycle_through_format(doc):
    f = OwnedFormat()
    f.setForeground(RED)
    h = Fmt(SCHEME, doc, [(0, 2, f)])
    f.owner = h
    h.rehighlight()
    return h, f


@pytest.mark.parametrize("build", [cycle_through_scheme, cycle_through_format])
def test_cycles_through_user_objects_are_collected(qapp, build):
    doc = QTextDocumentEx()
    fill(doc, "def f():\n    return 1\n")
    h, other = build(doc)
    h.setScheme(h._scheme)               # read once more: the state holds them now
    refs = weakref.ref(h), weakref.ref(other)
    h.destroy()
    del h, other
    gc.collect()
    assert [r() for r in refs] == [None, None]


class FailingReader(C.QTreeSitterColorizer):
    """Reads through Python; `fail` is raised, or returned, at the second read."""
    fail = None

    def read(self, bytes, point):
        self.reads = getattr(self, "reads", 0) + 1
        if self.reads == 2:
            if isinstance(self.fail, Exception):
                raise self.fail
            return self.fail
        return super().read(bytes, point)


@pytest.mark.parametrize("fail, error", [
    (ValueError("read failed"), ValueError), ("text", TypeError), ([b"x"], TypeError)])
def test_read_errors_stop_the_parse_and_propagate(qapp, fail, error):
    from vireo.codeeditor._treesitter import python_parser
    doc = QTextDocumentEx()
    fill(doc, "x = 1\ny = 2\nz = 3\n")
    parser = python_parser()
    FailingReader.fail = fail
    with pytest.raises(error):
        FailingReader(parser, SCHEME, doc)
    FailingReader.fail = None
    h = FailingReader(parser, SCHEME, doc)      # the parser is usable again
    assert h.syntaxTree.root_node.end_byte == 2 * len(parser_text(doc))
    h.destroy()


class EditingReader(C.PythonColorizer):
    """Reports an edit record again from inside the parser's read callback."""
    record = None

    def read(self, bytes, point):
        record, self.record = self.record, None
        if record is not None:
            self._document.textEditChanged.emit(record)
        return super().read(bytes, point)


def test_edit_record_during_a_parse_is_refused(qapp, qtbot):
    doc = QTextDocumentEx()
    fill(doc, "x = 1\n")
    h = EditingReader(SCHEME, doc)
    records = []
    doc.textEditChanged.connect(records.append)
    edit(doc, 0, "y = 2\n")
    h.record = records[0]
    with qtbot.capture_exceptions() as errors:
        edit(doc, 0, "z = 3\n")
    assert [str(e[1]) for e in errors] == [
        "the document was edited while its syntax tree was being parsed"]
    h.destroy()


def reset_parser(h):
    h._parser.reset()


def nested_parse(h):
    h._parser.parse(b"x = 1\n")


def retarget_parser(h):
    from vireo.codeeditor._treesitter import language
    h._parser.language = language()


def drop_parser(h):
    h._parser = None


def edit_tree(h):
    h._tree.edit(0, 4, 0, (0, 0), (0, 4), (0, 0))


class MeddlingReader(C.PythonColorizer):
    """Runs `act(self)` once from inside the parser's read callback (at row 1)
    and keeps what it raised."""
    act = None

    def read(self, bytes, point):
        act, type(self).act = type(self).act, None
        if act is not None and point[0] == 1:
            try:
                act(self)
            except Exception as e:
                self.raised.append(type(e))
        else:
            type(self).act = act
        return super().read(bytes, point)


MEDDLING = [(reset_parser, [RuntimeError]), (nested_parse, [RuntimeError]),
            (retarget_parser, [RuntimeError]), (drop_parser, []), (edit_tree, [])]


@pytest.mark.parametrize("during, act, raised", [
    (during, act, raised) for during in ("construction", "edit") for act, raised in MEDDLING
    if not (during == "construction" and act is edit_tree)])      # no tree before the first parse
def test_read_callback_cannot_touch_the_running_parse(qapp, during, act, raised):
    from vireo.codeeditor._treesitter import python_parser
    doc = QTextDocumentEx()
    fill(doc, "x = 1\ny = [2,\n  3]\nz = 4\n")
    MeddlingReader.raised = []
    MeddlingReader.act = act if during == "construction" else None
    h = MeddlingReader(SCHEME, doc)
    parser = h._parser or python_parser()
    if during == "edit":
        MeddlingReader.act = act
        edit(doc, 2, "abc")
    assert MeddlingReader.raised == raised
    assert MeddlingReader.act is None
    # The parse that ran meanwhile gave the tree of the document's text.
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    h._parser = parser
    edit(doc, 0, "w = 0\n")                    # and the parser is usable afterwards
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    h.destroy()
