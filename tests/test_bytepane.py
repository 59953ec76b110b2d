"""The hex editor widget: state, cursor signals, selection, rows and scroll
ranges, undo and redo, keyboard navigation and nibble editing."""
import collections
import copy
import gc
import re
import weakref

import pytest
from qtpy.QtCore import QEvent, Qt
from qtpy.QtGui import QKeyEvent
from qtpy.QtWidgets import QAbstractScrollArea

from vireo.codeeditor.bytepane import HexEditCommand, QBytePane, QHexDocument
from vireo.codeeditor.scheme import DARK, LIGHT

K = Qt.Key
NOMOD = Qt.KeyboardModifier.NoModifier
SHIFT = Qt.KeyboardModifier.ShiftModifier
CTRL = Qt.KeyboardModifier.ControlModifier
ALT = Qt.KeyboardModifier.AltModifier


def _int(v):
    return v.value if hasattr(v, "value") and not isinstance(v, int) else int(v)


def press(w, key, mods=NOMOD, text=""):
    """Delivers a key press straight to the handler; returns whether the
    event stayed accepted (a key passed to the base class is ignored there)."""
    ev = QKeyEvent(QEvent.Type.KeyPress, _int(key), mods, text)
    w.keyPressEvent(ev)
    return ev.isAccepted()


class Signals:
    """Records the editor's five signals in emission order."""

    def __init__(self, w):
        self.log = []
        w.cursorPositionChanged.connect(lambda: self.log.append("cursor"))
        w.selectionChanged.connect(lambda: self.log.append("selection"))
        w.undoAvailable.connect(lambda v: self.log.append(("undo", v)))
        w.redoAvailable.connect(lambda v: self.log.append(("redo", v)))
        w.contentChanged.connect(lambda: self.log.append("content"))

    def take(self):
        out, self.log = self.log, []
        return out


@pytest.fixture
def pane(qtbot):
    def make(data=None, size=(800, 400)):
        w = QBytePane()
        qtbot.addWidget(w)
        w.resize(*size)
        if data is not None:
            w.setBytes(data)
        return w
    return make


def test_new_editor(pane):
    w = pane()
    assert isinstance(w, QAbstractScrollArea)
    assert QBytePane.__doc__ == "Hex/byte editor"
    assert w.cursorPos() == (0, 0) and w.anchorPos() == (0, 0)
    assert w.columnCount() == 16 and w.cursorWidth() == 2 and w.isReadOnly() is False
    assert type(w.bytes()) is bytearray and len(w.bytes()) == 0
    s = w.scheme()
    assert s == LIGHT and s is not LIGHT and s.backgroundColor is not LIGHT.backgroundColor
    assert w._scheme is LIGHT
    assert isinstance(w._doc, QHexDocument)
    cw = w._charWidth
    assert cw == w.fontMetrics().horizontalAdvance(" ")
    assert (w._addrChars, w._addrViewWidth, w._charactersPerByte, w._groupBytes,
            w._hexAsciiSpacing) == (8, 10 * cw, 3, 8, 2 * cw)
    assert w._lineHeight == w.fontMetrics().height() + 4
    assert (w._QBytePane__cursorByte, w._QBytePane__cursorNibble,
            w._QBytePane__anchorByte, w._QBytePane__anchorNibble) == (0, 0, 0, 0)
    assert w._cursorVisible is True
    assert w._blinkTimer.isActive() and w._blinkTimer.interval() == 500
    assert w._blinkTimer.parent() is w and w._autoScrollTimer.parent() is w
    assert not w._autoScrollTimer.isActive()
    assert (w._autoScrollStep, w._autoScrollDirection) == (1, 0)
    assert w._autoScrollCursorPos.isNull()
    assert w._undoStack == [] and w._redoStack == []
    assert w.focusPolicy() == Qt.FocusPolicy.StrongFocus and w.hasMouseTracking()
    assert w.verticalScrollBarPolicy() == Qt.ScrollBarPolicy.ScrollBarAlwaysOff


# ---------------------------------------------------------------------------
# setCursorPos and its signals
# ---------------------------------------------------------------------------

def test_set_cursor_pos_signal_table(pane):
    w = pane(bytearray(32))
    sig = Signals(w)
    steps = [
        # call, expected signals, cursor, anchor
        ((5, 1), ["cursor", "selection"], (5, 1), (5, 1)),
        ((5, 1), [], (5, 1), (5, 1)),                                  # same position
        ((7, 0, True), ["cursor", "selection"], (7, 0), (5, 1)),       # a selection begins
        ((8, 2, True), ["cursor"], (8, 2), (5, 1)),                    # extended
        ((8, 2, True), [], (8, 2), (5, 1)),                            # unchanged
        ((8, 2), ["selection"], (8, 2), (8, 2)),                       # collapses in place
        ((9, 0, True), ["cursor", "selection"], (9, 0), (8, 2)),
        ((8, 2, True), ["cursor", "selection"], (8, 2), (8, 2)),       # back on the anchor
        ((3, 2), ["cursor", "selection"], (3, 2), (3, 2)),
        ((4, 0, True), ["cursor", "selection"], (4, 0), (3, 2)),       # same nibble index
    ]
    for args, signals, cursor, anchor in steps:
        w.setCursorPos(*args)
        assert sig.take() == signals, args
        assert (w.cursorPos(), w.anchorPos()) == (cursor, anchor), args
    assert w.hasSelection()


def test_set_cursor_pos_emits_after_storing(pane):
    w = pane(bytearray(32))
    seen = []
    w.cursorPositionChanged.connect(lambda: seen.append((w.cursorPos(), w.anchorPos())))
    w.setCursorPos(4, 1, True)
    assert seen == [((4, 1), (0, 0))]


@pytest.mark.parametrize("size,args,expected", [
    (10, (25, 1), (9, 2)),            # past the end: the end of the last byte
    (10, (10, 0), (9, 2)),
    (10, (-3, 1), (0, 0)),            # below the start
    (10, (4, 7), (4, 2)),             # stop brought into 0..2
    (10, (4, -1), (4, 0)),
    (10, (2 ** 100, 0), (9, 2)),      # arbitrary-size integers never wrap
    (10, (-2 ** 100, 2), (0, 0)),
    (0, (5, 1), (0, 0)),              # an empty document knows only (0, 0)
    (10, (4, True), (4, 1)),          # the stop is not type-tested
])
def test_set_cursor_pos_clamps_to_the_document(pane, args, size, expected):
    w = pane(bytearray(size))
    w.setCursorPos(*args)
    assert w.cursorPos() == expected == w.anchorPos()


@pytest.mark.parametrize("call", [
    lambda w: w.setCursorPos(1.0, 0), lambda w: w.setCursorPos(True, 0),
    lambda w: w.setCursorPos(1, "0"), lambda w: w.setCursorPos(1, 0.5),
    lambda w: w.setCursorWidth(2.0), lambda w: w.setBytes(b"abc"),
    lambda w: w.isNibbleSelected(1.0, 0), lambda w: w.isByteSelected("1"),
    lambda w: w.moveCursorByCharacters(1.0), lambda w: w.typeNibble("a"),
    lambda w: w.setNibblesOfSelection(1.5), lambda w: w._startAutoScroll(2.0),
    lambda w: w._drawCursor(None, True, 2), lambda w: w._drawCursor(None, 1, "2"),
])
def test_type_errors(pane, call):
    w = pane(bytearray(16))
    with pytest.raises(TypeError):
        call(w)
    assert w.cursorPos() == (0, 0) and w.bytes() == bytearray(16)


# ---------------------------------------------------------------------------
# Accessors and setters
# ---------------------------------------------------------------------------

def test_setters(pane, qtbot):
    w = pane(bytearray(100))
    w.setCursorWidth(0)
    assert w.cursorWidth() == 0
    w.setScheme(DARK)
    assert w._scheme is DARK and w.scheme() == DARK and w.scheme() is not DARK
    w.setReadOnly(True)
    assert w.isReadOnly() is True
    assert w.rowCount() == 7
    w.setColumnCount(64)
    assert w.columnCount() == 64 and w.rowCount() == 2
    with pytest.raises(AssertionError):
        w.setColumnCount(12)
    assert w.columnCount() == 64


@pytest.mark.parametrize("value,stored", [
    (32, 32), (32.0, 32), (8, 8),                 # a choice compared by value
    (12, None), ("16", None), (True, None), (None, None),
])
def test_column_count_values(pane, value, stored):
    w = pane(bytearray(100))
    if stored is None:
        refused = f"^setColumnCount columns {re.escape(repr(value))} is not allowed: " \
                  "a row holds 8, 16, 32 or 64 bytes$"
        with pytest.raises(AssertionError, match=refused):
            w.setColumnCount(value)
        assert w.columnCount() == 16
    else:
        w.setColumnCount(value)
        assert w.columnCount() == stored and type(w.columnCount()) is int
        assert w.rowCount() == -(-100 // stored)


def test_set_bytes(pane):
    w = pane(bytearray(range(200)))
    w.setCursorPos(9, 1)
    press(w, K.Key_Right, SHIFT)
    w.typeNibble(0xA) if not w.hasSelection() else w.setNibblesOfSelection(0xA)
    assert w._undoStack
    press(w, K.Key_Z, CTRL)
    assert w._redoStack
    sig = Signals(w)
    a = bytearray(b"\x00" * 40)
    w.setBytes(a)
    # the history of the old bytes is dropped and reported before the cursor moves
    assert sig.take() == [("undo", False), ("redo", False), "cursor", "selection"]
    assert w._undoStack == [] and w._redoStack == []
    assert w.bytes() is a and w.cursorPos() == (0, 0) == w.anchorPos()
    press(w, K.Key_Z, CTRL)
    press(w, K.Key_Z, CTRL | SHIFT)
    assert a == bytearray(40) and sig.take() == []
    press(w, K.Key_F, text="f")
    assert a[0] == 0xF0  # an overwrite typed afterwards is visible in the caller's array


# ---------------------------------------------------------------------------
# Selection queries
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("anchor,cursor,nibbles,bytes_,nib_true,nib_false,byte_true,byte_false", [
    ((2, 1), (5, 0), (5, 10), (2, 4), [(2, 1), (4, 1)], [(2, 0), (5, 0)], [2, 4], [1, 5]),
    ((3, 2), (4, 0), (8, 8), (4, 3), [], [(3, 1), (4, 0), (4, 1)], [], [3, 4]),
    ((3, 2), (4, 1), (8, 9), (4, 4), [(4, 0)], [(4, 1), (3, 1)], [4], [3]),
    ((0, 0), (0, 1), (0, 1), (0, 0), [(0, 0)], [(0, 1)], [0], [1]),
])
def test_selection_queries(pane, anchor, cursor, nibbles, bytes_, nib_true, nib_false,
                           byte_true, byte_false):
    w = pane(bytearray(16))
    for a, c in ((anchor, cursor), (cursor, anchor)):  # swapping gives the same answers
        w.setCursorPos(*a)
        w.setCursorPos(*c, True)
        assert w.hasSelection()
        assert w.nibbleSelection() == nibbles
        assert w.byteSelection() == bytes_
        assert all(w.isNibbleSelected(*n) for n in nib_true)
        assert not any(w.isNibbleSelected(*n) for n in nib_false)
        assert all(w.isByteSelected(b) for b in byte_true)
        assert not any(w.isByteSelected(b) for b in byte_false)


def test_no_selection(pane):
    w = pane(bytearray(16))
    w.setCursorPos(4, 1)
    assert not w.hasSelection()
    assert w.nibbleSelection() is None and w.byteSelection() is None
    assert not w.isNibbleSelected(4, 0) and not w.isByteSelected(4)
    refused = "^isNibbleSelected nibble {} is not allowed: a byte has nibbles 0 \\(high\\) " \
              "and 1 \\(low\\)$"
    with pytest.raises(AssertionError, match=refused.format(2)):
        w.isNibbleSelected(4, 2)
    w.setCursorPos(4, 2, True)
    assert w.isNibbleSelected(4, 1.0) and w.isNibbleSelected(4, True)   # compared by value
    assert not w.isNibbleSelected(4, 0.0)
    with pytest.raises(AssertionError, match=refused.format(re.escape("0.5"))):
        w.isNibbleSelected(4, 0.5)


# ---------------------------------------------------------------------------
# Rows and scroll ranges
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("n,rows", [(0, 1), (16, 1), (17, 2), (100, 7)])
def test_row_count(pane, n, rows):
    assert pane(bytearray(n)).rowCount() == rows


def test_scroll_ranges(pane):
    w = pane(bytearray(200))          # 13 rows at 16 per row
    w._lineHeight = 20
    w.viewport().resize(500, 95)
    w._charWidth = 8
    w._addrViewWidth = 80
    w._hexAsciiSpacing = 16
    w._updateGlideTracks()
    v, h = w.verticalScrollBar(), w.horizontalScrollBar()
    assert (v.minimum(), v.maximum(), v.pageStep()) == (0, 13 - 4, 4)
    assert (h.minimum(), h.maximum(), h.pageStep()) == (0, 624 - 500, 500)
    v.setValue(9)
    assert w.visibleRowsRange() == (9, 12)
    for cols, cells in ((8, 45), (32, 144), (64, 276)):
        w._bytesPerRow = cols
        w._updateGlideTracks()
        assert h.maximum() == max(cells * 8 - 500, 0)
    w._bytesPerRow = 16
    w.viewport().resize(700, 15)      # lower than one row
    w._updateGlideTracks()
    assert (v.maximum(), v.pageStep(), h.maximum()) == (13, 0, 0)
    v.setValue(13)
    assert w.visibleRowsRange() == (13, 12)


def test_empty_document_rows(pane):
    w = pane(bytearray())
    w.show()
    assert w.rowCount() == 1 and w.visibleRowsRange() == (0, 0)
    assert w.verticalScrollBar().maximum() == 0


def test_resize_recomputes_ranges(pane, qtbot):
    w = pane(bytearray(16 * 1000), size=(800, 400))
    w.show()
    qtbot.waitExposed(w)
    before = w.verticalScrollBar().maximum()
    w.resize(800, 200)
    qtbot.waitUntil(lambda: w.verticalScrollBar().maximum() > before)
    assert w.verticalScrollBar().maximum() == 1000 - w.viewport().height() // w._lineHeight


# ---------------------------------------------------------------------------
# Undo and redo
# ---------------------------------------------------------------------------

def test_undo_redo_signal_order_and_selection(pane):
    a = bytearray(range(32))
    w = pane(a)
    w.setCursorPos(10, 1)
    sig = Signals(w)
    w.typeNibble(0xF)
    assert a[10] == 0x0F
    assert sig.take() == [("undo", True), ("redo", False), "content", "cursor", "selection"]
    w.setCursorPos(10, 1)
    sig.take()
    w._undo()
    assert a[10] == 10
    assert sig.take() == [("undo", False), ("redo", True), "content",
                          "cursor", "selection", "cursor", "selection"]
    assert w.anchorPos() == (10, 0) and w.cursorPos() == (10, 2)
    assert w.byteSelection() == (10, 10)
    w._redo()
    assert a[10] == 0x0F
    assert sig.take() == [("undo", True), ("redo", False), "content",
                          "cursor", "selection", "cursor", "selection"]
    assert w.anchorPos() == (10, 0) and w.cursorPos() == (10, 2)
    assert w._undoStack and not w._redoStack


def test_undo_restores_a_multi_byte_range(pane):
    a = bytearray(range(32))
    w = pane(a)
    w.setCursorPos(2, 1)
    w.setCursorPos(4, 1, True)
    w.setNibblesOfSelection(0xF)
    assert a[2:5] == bytes([0x0F, 0xFF, 0xF4])
    cmd = w._undoStack[-1]
    assert isinstance(cmd, HexEditCommand)
    assert (cmd.offset, cmd.oldData, cmd.newData) == (2, bytes([2, 3, 4]), bytes([0x0F, 0xFF, 0xF4]))
    w._undo()
    assert a == bytearray(range(32))
    assert w.byteSelection() == (2, 4)
    assert w._redoStack == [cmd] and w._undoStack == []


def test_undo_with_empty_lists_does_nothing(pane):
    w = pane(bytearray(8))
    sig = Signals(w)
    w._undo()
    w._redo()
    assert sig.take() == []


@pytest.mark.parametrize("undo", [True, False])
def test_undo_redo_that_no_longer_fits_changes_and_reports_nothing(pane, undo):
    a = bytearray(range(32))
    w = pane(a)
    w.setCursorPos(30, 0)
    w.typeNibble(0xF)
    if not undo:
        w._undo()
    del a[25:]                      # the caller shortened the array meanwhile
    w.setCursorPos(3, 1)
    sig = Signals(w)
    undo_list, redo_list = list(w._undoStack), list(w._redoStack)
    w._undo() if undo else w._redo()
    assert sig.take() == []
    assert a == bytearray(range(25))
    assert w._undoStack == undo_list and w._redoStack == redo_list
    assert w.cursorPos() == (3, 1) == w.anchorPos()


def test_undo_ignores_read_only(pane):
    a = bytearray(8)
    w = pane(a)
    w.typeNibble(1)
    w.setReadOnly(True)
    assert press(w, K.Key_Z, CTRL)
    assert a == bytearray(8)


def test_garbage_history_entries_are_skipped(pane):
    a = bytearray(8)
    w = pane(a)
    w._undoStack.append("not a command")
    sig = Signals(w)
    press(w, K.Key_Z, CTRL)
    assert sig.take() == [] and a == bytearray(8)


def _del_first_two(a):
    del a[:2]


def _overwrite_4(a):
    a[4] = ord("Z")


def _write_edited_value_4(a):
    a[4] = 0x15


def _insert_two(a):
    a[0:0] = b"xy"


def _shorten(a):
    del a[4:]


@pytest.mark.parametrize("undo,change,applied", [
    (True, None, True),
    (True, _del_first_two, False),         # the edited byte moved: 'G' now at offset 4
    (True, _insert_two, False),
    (True, _overwrite_4, False),
    (True, _write_edited_value_4, True),   # still what the edit left there
    (True, _shorten, False),
    (False, None, True),
    (False, _del_first_two, False),
    (False, _write_edited_value_4, False),  # a redo needs the old byte in place
    (False, _shorten, False),
])
def test_undo_redo_apply_only_over_their_own_bytes(pane, undo, change, applied):
    a = bytearray(b"ABCDEFGH")
    w = pane(a)
    w.setCursorPos(4, 0)
    w.typeNibble(1)                        # 'E' (0x45) -> 0x15
    if not undo:
        assert press(w, K.Key_Z, CTRL)
    cmd = (w._undoStack if undo else w._redoStack)[-1]
    if change:
        change(a)
    before = bytes(a)
    w.setCursorPos(1, 1)
    sig = Signals(w)
    press(w, K.Key_Z, CTRL | SHIFT if not undo else CTRL)
    if applied:
        assert a == (bytearray(b"ABCDEFGH") if undo else bytearray(b"ABCD\x15FGH"))
        assert (w._redoStack if undo else w._undoStack) == [cmd]
        assert w.byteSelection() == (4, 4) and "content" in sig.take()
    else:
        assert a == before and sig.take() == []
        assert (w._undoStack if undo else w._redoStack) == [cmd]
        assert w.cursorPos() == (1, 1) == w.anchorPos()


@pytest.mark.parametrize("undo", [True, False])
@pytest.mark.parametrize("change,applied", [
    ("push", True),           # a new command on top: the one taken still moves
    ("insert below", True),   # the list shifted: the command below is not lost
    ("clear", False),         # the command is gone: nothing to apply
    ("remove it", False),
])
def test_history_changed_while_a_step_runs(pane, undo, change, applied):
    class Meddling(QHexDocument):
        hook = None

        def length(self):
            if self.hook:
                hook, self.hook = self.hook, None
                hook()
            return super().length()

    a = bytearray(range(16))
    w = pane()
    w._doc = Meddling(a)
    w.setCursorPos(2, 0)
    w.typeNibble(0xF)
    w.setCursorPos(10, 0)
    w.typeNibble(0xF)
    if not undo:
        w._undo()
        w._undo()
    stack = w._undoStack if undo else w._redoStack
    other_list = w._redoStack if undo else w._undoStack
    top, below = stack[-1], stack[0]
    other = HexEditCommand(0, b"\x00", b"\x01")
    before = bytes(a)
    w._doc.hook = {
        "push": lambda: stack.append(other),
        "insert below": lambda: stack.insert(0, other),
        "clear": stack.clear,
        "remove it": lambda: stack.remove(top),
    }[change]
    w._undo() if undo else w._redo()
    if applied:
        assert a[top.offset] == (top.oldData if undo else top.newData)[0]
        assert other_list == [top] and below in stack and other in stack
        assert top not in stack
    else:
        assert a == before and other_list == []


# ---------------------------------------------------------------------------
# Nibble editing
# ---------------------------------------------------------------------------

def test_type_nibble_at_each_stop(pane):
    a = bytearray([0x5A] * 8)
    w = pane(a)
    w.setCursorPos(3, 0)
    w.typeNibble(4)
    assert a[3] == 0x4A and w.cursorPos() == (3, 1) == w.anchorPos()
    w.typeNibble(0xC)
    assert a[3] == 0x4C and w.cursorPos() == (4, 0) == w.anchorPos()
    assert len(w._undoStack) == 2
    w.setCursorPos(4, 2)          # stop 2: types the high digit of the next byte
    sig = Signals(w)
    w.typeNibble(0x1)
    assert a[5] == 0x1A and a[4] == 0x5A and w.cursorPos() == (5, 1)
    assert sig.take() == ["cursor", "selection", ("undo", True), ("redo", False), "content",
                          "cursor", "selection"]


@pytest.mark.parametrize("anchor,cursor,command", [
    ((2, 1), (4, 1), (2, b"\x12\x13\x14", b"\x1f\xff\xf4")),
    ((2, 1), (4, 0), (2, b"\x12\x13", b"\x1f\xff")),     # ends before byte 4: not in the range
    ((4, 0), (2, 2), (2, b"\x12\x13", b"\x12\xff")),     # stop 2 of byte 2 names no nibble
])
def test_a_selection_edit_records_its_byte_range(pane, anchor, cursor, command):
    a = bytearray(range(0x10, 0x18))
    w = pane(a)
    w.setCursorPos(*anchor)
    w.setCursorPos(*cursor, True)
    w.setNibblesOfSelection(0xF)
    cmd = w._undoStack[-1]
    assert (cmd.offset, cmd.oldData, cmd.newData) == command
    w._undo()
    assert a == bytearray(range(0x10, 0x18))
    assert w.byteSelection() == (2, 1 + len(command[1]))


def test_type_nibble_same_digit_records_nothing(pane):
    a = bytearray([0x5A] * 4)
    w = pane(a)
    sig = Signals(w)
    w.typeNibble(5)
    assert sig.take() == ["cursor", "selection"] and w._undoStack == []
    assert w.cursorPos() == (0, 1)


def test_type_nibble_uses_low_four_bits(pane):
    a = bytearray(2)
    w = pane(a)
    w.typeNibble(0x1F3)
    w.typeNibble(-1)
    w.typeNibble(2 ** 100 + 7)
    assert a == bytes([0x3F, 0x70])


@pytest.mark.parametrize("stop,expected_byte,expected_cursor", [
    (0, 0xE1, (3, 1)), (1, 0x1E, (3, 0)), (2, 0xE1, (3, 1)),
])
def test_type_nibble_on_the_last_byte(pane, stop, expected_byte, expected_cursor):
    a = bytearray([0x11] * 4)
    w = pane(a)
    w.setCursorPos(3, stop)
    w.typeNibble(0xE)
    assert a[3] == expected_byte and w.cursorPos() == expected_cursor
    assert a[:3] == bytes([0x11] * 3)


def test_typing_with_the_cursor_past_a_shortened_end(pane):
    a = bytearray([0x11] * 8)
    w = pane(a)
    w.setCursorPos(7, 1)
    del a[4:]                      # the caller shortened the array
    w.typeNibble(0xE)              # types at the end instead, never past it
    assert a == bytes([0x11, 0x11, 0x11, 0xE1]) and w.cursorPos() == (3, 1)


def test_fill_and_clear_selection(pane):
    a = bytearray([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC])
    w = pane(a)
    w.setCursorPos(2, 1)
    w.setCursorPos(4, 1, True)
    w.setNibblesOfSelection(0xF)
    assert a == bytes([0x12, 0x34, 0x5F, 0xFF, 0xFA, 0xBC])
    assert w.cursorPos() == (4, 1) and not w.hasSelection()
    w._undo()
    assert a == bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC]) and w.byteSelection() == (2, 4)
    w.setCursorPos(2, 1)
    w.setCursorPos(4, 1, True)
    assert press(w, K.Key_Backspace)
    assert a == bytes([0x12, 0x34, 0x50, 0x00, 0x0A, 0xBC])
    assert w.cursorPos() == (2, 1) and not w.hasSelection()
    assert len(w._undoStack) == 1
    cmd = w._undoStack[-1]
    assert (cmd.offset, cmd.oldData) == (2, bytes([0x56, 0x78, 0x9A]))


def test_selection_without_nibbles_only_collapses(pane):
    a = bytearray(range(8))
    w = pane(a)
    w.setCursorPos(3, 2)
    w.setCursorPos(4, 0, True)
    sig = Signals(w)
    assert press(w, K.Key_7, text="7")
    assert a == bytearray(range(8)) and w._undoStack == []
    assert w.cursorPos() == (4, 0) == w.anchorPos()
    assert sig.take() == ["selection"]
    w.setCursorPos(3, 2)
    w.setCursorPos(4, 0, True)
    press(w, K.Key_Backspace)
    assert w.cursorPos() == (3, 2) == w.anchorPos() and w._undoStack == []


def test_selection_past_a_shortened_end_is_edited_up_to_the_last_byte(pane):
    a = bytearray([0x11] * 8)
    w = pane(a)
    w.setCursorPos(2, 0)
    w.setCursorPos(7, 2, True)
    del a[5:]
    w.setNibblesOfSelection(0xF)
    assert a == bytes([0x11, 0x11, 0xFF, 0xFF, 0xFF])
    cmd = w._undoStack[-1]
    assert (cmd.offset, cmd.oldData, cmd.newData) == (2, b"\x11" * 3, b"\xff" * 3)


@pytest.mark.parametrize("start,expected_cursor,expected_byte", [
    ((5, 0), (4, 1), (4, 0x20)),   # low nibble of the previous byte
    ((5, 1), (5, 0), (5, 0x01)),   # high nibble of this byte
    ((5, 2), (5, 1), (5, 0x20)),   # low nibble of this byte
])
def test_backspace_at_each_stop(pane, start, expected_cursor, expected_byte):
    a = bytearray([0x21] * 8)
    w = pane(a)
    w.setCursorPos(*start)
    assert press(w, K.Key_Backspace)
    assert w.cursorPos() == expected_cursor and not w.hasSelection()
    b, v = expected_byte
    assert a[b] == v and sum(x != 0x21 for x in a) == 1
    assert len(w._undoStack) == 1


def test_backspace_at_the_start_and_read_only(pane):
    a = bytearray([0x21] * 8)
    w = pane(a)
    sig = Signals(w)
    assert press(w, K.Key_Backspace)
    assert a == bytearray([0x21] * 8) and w.cursorPos() == (0, 0) and sig.take() == []
    w.setCursorPos(3, 1)
    w.setReadOnly(True)
    assert press(w, K.Key_Backspace)          # consumed, changes nothing
    assert a == bytearray([0x21] * 8) and w.cursorPos() == (3, 1)
    assert not press(w, K.Key_7, text="7")     # passed on
    assert a == bytearray([0x21] * 8)


def test_backspace_on_an_empty_document(pane):
    w = pane(bytearray())
    assert press(w, K.Key_Backspace)
    assert w.cursorPos() == (0, 0) and w._undoStack == []


# ---------------------------------------------------------------------------
# Keyboard
# ---------------------------------------------------------------------------

N = 40  # document length in the navigation table (2 full rows and 8 bytes)


@pytest.mark.parametrize("start,key,mods,expected", [
    ((5, 1), K.Key_Left, NOMOD, (5, 0)),
    ((5, 0), K.Key_Left, NOMOD, (4, 2)),
    ((0, 0), K.Key_Left, NOMOD, (0, 0)),
    ((5, 2), K.Key_Right, NOMOD, (6, 0)),
    ((N - 1, 2), K.Key_Right, NOMOD, (N - 1, 2)),
    ((5, 1), K.Key_Left, CTRL, (5, 0)),
    ((5, 1), K.Key_Right, ALT, (5, 2)),
    ((20, 1), K.Key_Up, NOMOD, (4, 1)),
    ((5, 1), K.Key_Up, NOMOD, (0, 0)),
    ((5, 1), K.Key_Down, NOMOD, (21, 1)),
    ((30, 1), K.Key_Down, NOMOD, (N - 1, 2)),
    ((20, 2), K.Key_Home, NOMOD, (16, 0)),
    ((31, 2), K.Key_Home, NOMOD, (16, 0)),
    ((20, 2), K.Key_Home, CTRL, (0, 0)),
    ((16, 0), K.Key_End, NOMOD, (31, 2)),
    ((31, 2), K.Key_End, NOMOD, (31, 2)),
    ((33, 0), K.Key_End, NOMOD, (N - 1, 2)),    # partial last row
    ((3, 0), K.Key_End, CTRL, (N - 1, 2)),
    ((5, 1), K.Key_PageDown, NOMOD, (N - 1, 2)),
    ((35, 1), K.Key_PageUp, NOMOD, (0, 0)),
])
def test_navigation_table(pane, start, key, mods, expected):
    w = pane(bytearray(N))
    w.setCursorPos(*start)
    assert press(w, key, mods)
    assert w.cursorPos() == expected == w.anchorPos()


def test_page_keys_move_by_the_viewport_rows(pane):
    w = pane(bytearray(16 * 100))
    w._lineHeight = 20
    w.viewport().resize(600, 95)    # 4 rows a page
    w.setCursorPos(16 * 10 + 3, 1)
    press(w, K.Key_PageDown)
    assert w.cursorPos() == (16 * 14 + 3, 1)
    press(w, K.Key_PageUp)
    press(w, K.Key_PageUp)
    assert w.cursorPos() == (16 * 6 + 3, 1)
    w.viewport().resize(600, 15)    # lower than one row: one row a page
    press(w, K.Key_PageDown)
    assert w.cursorPos() == (16 * 7 + 3, 1)


def test_shift_extends_and_plain_keys_collapse(pane):
    w = pane(bytearray(N))
    w.setCursorPos(5, 1)
    sig = Signals(w)
    press(w, K.Key_Right, SHIFT)
    press(w, K.Key_Down, SHIFT)
    assert w.anchorPos() == (5, 1) and w.cursorPos() == (21, 2)
    assert sig.take() == ["cursor", "selection", "cursor"]
    press(w, K.Key_End, CTRL | SHIFT)
    assert w.anchorPos() == (5, 1) and w.cursorPos() == (N - 1, 2)
    w.setCursorPos(N - 2, 0)
    w.setCursorPos(N - 1, 2, True)
    sig.take()
    press(w, K.Key_Right)            # does not move, still collapses
    assert w.cursorPos() == (N - 1, 2) == w.anchorPos() and sig.take() == ["selection"]


def test_navigation_on_an_empty_document(pane):
    w = pane(bytearray())
    for key in (K.Key_Right, K.Key_Down, K.Key_End, K.Key_PageDown):
        press(w, key)
        assert w.cursorPos() == (0, 0)
    assert not press(w, K.Key_A, text="a")   # no digit typed, passed on


def test_navigation_scrolls_the_cursor_into_view(pane):
    w = pane(bytearray(16 * 100))
    w._lineHeight = 20
    w.viewport().resize(600, 400)   # 20 full rows
    w._updateGlideTracks()
    v = w.verticalScrollBar()
    press(w, K.Key_End, CTRL)
    assert v.value() == v.maximum() == 80
    press(w, K.Key_Home, CTRL)
    assert v.value() == 0
    v.setValue(10)
    w.setCursorPos(16 * 9, 0)
    w._ensureCursorVisible()
    assert v.value() == 9
    v.setValue(10)
    for row in (10, 25, 30):
        w.setCursorPos(16 * row, 0)
        w._ensureCursorVisible()
        assert v.value() == 10
    w.setCursorPos(16 * 31, 0)
    w._ensureCursorVisible()
    assert v.value() == 12
    w.setCursorPos(16 * 50, 0)        # typing does not scroll
    w.typeNibble(1)
    assert v.value() == 12


@pytest.mark.parametrize("key,mods,text,accepted,effect", [
    (K.Key_Z, CTRL, "", True, "undo"),
    (K.Key_Z, CTRL | ALT, "", True, "undo"),
    (K.Key_Z, CTRL | SHIFT, "", True, "redo"),
    (K.Key_Z, SHIFT, "Z", False, None),
    (K.Key_Delete, NOMOD, "", False, None),
    (K.Key_Tab, NOMOD, "\t", False, None),
    (K.Key_G, NOMOD, "g", False, None),
    (K.Key_A, SHIFT, "A", True, "type"),
    (K.Key_B, NOMOD, "b", True, "type"),
    (K.Key_7, Qt.KeyboardModifier.KeypadModifier, "7", True, "type"),
])
def test_key_dispatch(pane, key, mods, text, accepted, effect):
    a = bytearray(8)
    w = pane(a)
    w.setCursorPos(2, 0)
    w.typeNibble(0x3)      # one command on the undo list
    w._undo()
    w._redo()
    w._undo()              # one on the redo list
    w.setCursorPos(4, 0)
    before = bytes(a)
    assert press(w, key, mods, text) is accepted
    if effect == "undo":
        assert bytes(a) == before   # nothing left to undo
        w._redo()
        w.setCursorPos(4, 0)
        before = bytes(a)
        assert press(w, key, mods, text)
        assert a[2] == 0
    elif effect == "redo":
        assert a[2] == 0x30
    elif effect == "type":
        assert a[4] != 0 and a[4] >> 4 == int(text, 16)
    else:
        assert bytes(a) == before


# ---------------------------------------------------------------------------
# Subclassing and lifetime
# ---------------------------------------------------------------------------

def test_python_subclass_overrides_are_used(qtbot):
    typed = []

    class Mine(QBytePane):
        def typeNibble(self, value):
            typed.append(value)
            super().typeNibble(value)

        def paintEvent(self, e):
            typed.append("paint")
            super().paintEvent(e)

    w = Mine()
    qtbot.addWidget(w)
    a = bytearray(4)
    w.setBytes(a)
    press(w, K.Key_C, text="c")
    assert typed == [12] and a[0] == 0xC0
    w.show()
    w.viewport().grab()
    assert "paint" in typed


@pytest.mark.parametrize("name", [
    "paintEvent", "resizeEvent", "focusInEvent", "focusOutEvent", "keyPressEvent",
    "mousePressEvent", "mouseMoveEvent", "mouseReleaseEvent",
])
def test_handlers_refuse_a_foreign_event_from_python(pane, name):
    import inspect
    from qtpy.QtCore import QRect
    w = pane(bytearray(16))
    assert list(inspect.signature(getattr(QBytePane, name)).parameters) == ["self", "event"]
    with pytest.raises(TypeError, match="event"):
        getattr(w, name)(QRect())
    with pytest.raises(TypeError):
        getattr(QBytePane, name)(QAbstractScrollArea(), None)


def test_editor_is_released_with_its_timers(qtbot):
    import gc
    import weakref
    w = QBytePane()
    w.setBytes(bytearray(64))
    w.show()
    qtbot.waitExposed(w)
    ref = weakref.ref(w)
    w.close()
    w.deleteLater()
    del w
    qtbot.wait(20)
    gc.collect()
    assert ref() is None


def _live_package_objects():
    """Objects of the package's classes, and the editor's timer slots."""
    gc.collect()
    slots = {"_toggleCursorVisible", "_doAutoScroll"}
    return collections.Counter(
        type(o).__qualname__ for o in gc.get_objects()
        if (type(o).__module__ or "").startswith("vireo.")
        or (type(o).__name__ == "builtin_function_or_method" and o.__name__ in slots))


def test_created_and_destroyed_editors_leave_nothing_behind(qtbot):
    refs = []

    def cycle(n):
        for _ in range(n):
            w = QBytePane()
            w.setBytes(bytearray(64))
            w.typeNibble(3)
            w._undo()
            refs.append(weakref.ref(w))
            w.deleteLater()
            del w
        for _ in range(2):      # the deferred deletes, then those they post
            qtbot.wait(10)
    cycle(20)
    before = _live_package_objects()
    cycle(300)
    assert _live_package_objects() - before == collections.Counter()
    assert not any(r() for r in refs)


def test_the_caller_can_still_resize_the_shown_array(pane):
    a = bytearray(range(40))
    w = pane(a)
    w.setCursorPos(39, 2)
    w.typeNibble(5)
    w.viewport().grab()
    a.extend(b"more")                  # no buffer export is held open
    del a[:2]
    assert w._doc.insert(0, b"xy") and w._doc.delete(0, 2)
    assert w.bytes() is a and w.rowCount() == 3
    w._updateGlideTracks()


def test_arbitrary_size_integers_never_wrap(pane):
    a = bytearray(range(40))
    w = pane(a)
    for offset in (2 ** 100, 2 ** 63 - 1, -(2 ** 100)):
        w._undoStack.append(HexEditCommand(offset, b"a", b"b"))
        w._undo()                                   # does not fit: nothing happens
        assert w._undoStack[-1].offset == offset and a == bytearray(range(40))
        w._undoStack.pop()
    w.setCursorPos(3, 1)
    w.moveCursorByCharacters(2 ** 100)
    assert w.cursorPos() == (39, 2)
    w.moveCursorByCharacters(-(2 ** 100), True)
    assert w.cursorPos() == (0, 0) and w.anchorPos() == (39, 2)
    assert w.isByteSelected(5) and not w.isByteSelected(2 ** 100)
    assert not w.isNibbleSelected(-(2 ** 100), 1)


def test_a_document_subclass_is_used_through_its_methods(pane):
    calls = []

    class Logged(QHexDocument):
        def read(self, offset, length):
            calls.append(("read", offset, length))
            return super().read(offset, length)

        def write(self, offset, data):
            calls.append(("write", offset, bytes(data)))
            return super().write(offset, data)

    a = bytearray(range(40))
    w = pane()
    w._doc = Logged(a)
    w.setCursorPos(3, 0)
    seen = []
    w.contentChanged.connect(lambda: seen.append((a[3], w.cursorPos())))
    w.typeNibble(0xF)
    assert a[3] == 0xF3 and ("write", 3, b"\xf3") in calls
    assert seen == [(0xF3, (3, 0))]          # new bytes, cursor not yet moved
    calls.clear()
    w.show()
    w.viewport().grab()
    assert ("read", 0, 16) in calls and ("read", 32, 16) in calls
