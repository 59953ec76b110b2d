"""Batch highlighting under shown editors: a tick repaints a view only when
it formats blocks the view shows, a view always ends up repainted over blocks
that got new colours, the colours appear when a later scroll shows the
blocks, and looking for views never touches an editor whose document is
gone."""
import pytest
from qtpy import QtCore, QtGui, QtWidgets
from qtpy.QtCore import QEvent, QPoint

from vireo.document import QTextDocumentEx
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.codeeditor.scheme import QCodeScheme
from vireo.qt import QColor

from colorizer_support import all_ranges, fill, fresh_ranges, idle
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)

# comments in pure red, so that a grab shows where they are coloured
RED = QColor(255, 0, 0)
VIVID = QCodeScheme(name="vivid", commentColor=RED, normalColor=QColor(0, 0, 0))
CODE = "# one comment line\nx = len(y)\n\n"
LINES = 2400            # 3 blocks per CODE: 7200 blocks, past the batch threshold


class Paints(QtCore.QObject):
    def __init__(self, widget):
        super().__init__()
        self.count = 0
        widget.installEventFilter(self)

    def eventFilter(self, watched, event):
        if event.type() == QEvent.Type.Paint:
            self.count += 1
        return False


@pytest.fixture
def no_blink(qapp):
    """No blinking cursor: its repaints would be counted with the highlighter's."""
    flash = qapp.cursorFlashTime()
    qapp.setCursorFlashTime(0)
    yield
    qapp.setCursorFlashTime(flash)


@pytest.fixture
def batch(qapp, qtbot, no_blink):
    """A long document, a highlighter whose batch ticks the test runs itself,
    and a factory of editors on the document."""
    doc = QTextDocumentEx()
    fill(doc, CODE * LINES)
    h = PythonColorizer(VIVID, doc)

    def editor(show=True, top=0):
        e = QtWidgets.QPlainTextEdit()
        qtbot.addWidget(e)
        e.setDocument(doc)
        e.resize(400, 300)
        if show:
            e.show()
            qtbot.waitExposed(e)
            e.verticalScrollBar().setValue(top)
            qapp.processEvents()
        return e

    yield h, doc, editor
    h._timer.stop()
    h.destroy()


def shown_blocks(editor):
    bottom = editor.cursorForPosition(QPoint(0, editor.viewport().height() - 1))
    return editor.firstVisibleBlock().blockNumber(), bottom.blockNumber()


def run_ticks(qapp, h, paints, count=None, shown=None):
    """Runs batch ticks (all, or `count`), letting Qt paint after each: a list of
    (first block, last block formatted, repaints it caused).  A tick that
    formats the blocks a view shows ahead of the batch (its cursor stays) is
    recorded as formatting `shown`, (first, last) block."""
    out = []
    while h._timedRehighlightCursorStart is not None and (count is None or len(out) < count):
        first = h._timedRehighlightCursorStart.block().blockNumber()
        before = paints.count
        h._p_timedRehighlightCoroutine()
        qapp.processEvents()
        nxt = h._timedRehighlightCursorStart
        last = nxt.block().blockNumber() if nxt is not None else h._document.blockCount() - 1
        if nxt is not None and last == first and shown:
            first, last = shown
        out.append((first, last, paints.count - before))
    return out


def start_batch(h):
    h.rehighlight()
    h._timer.stop()              # the test runs the ticks
    assert h._timedRehighlightCursorStart is not None


@pytest.mark.parametrize("top", [0, 3000], ids=["top", "middle"])
def test_only_ticks_of_shown_blocks_repaint(qapp, batch, top):
    h, doc, editor = batch
    view = editor(top=top)
    first, last = shown_blocks(view)
    paints = Paints(view.viewport())
    start_batch(h)
    ticks = run_ticks(qapp, h, paints, shown=(first, last))
    # a tick that gives a shown block its colours repaints; the others do not
    coloured = [n for a, b, n in ticks
                if any(doc.findBlockByNumber(i).text() for i in range(max(a, first), min(b, last) + 1))]
    hidden = [n for a, b, n in ticks if b < first or a > last]
    assert sum(hidden) == 0
    assert coloured and all(n >= 1 for n in coloured)


def red_rows(view):
    img = view.viewport().grab().toImage()
    rows = set()
    for y in range(img.height()):
        for x in range(0, min(img.width(), 80)):
            c = QColor(img.pixel(x, y))
            if c.red() > 200 and c.green() < 60 and c.blue() < 60:
                rows.add(y)
                break
    return rows


def test_a_scheme_switch_colours_the_shown_blocks_first(qapp, batch):
    # Far down a long file, the lines in view take the new colours at the
    # first tick, not when the pass from the top reaches them; the pass then
    # goes on from the top.
    h, doc, editor = batch
    view = editor(top=6000)
    first, last = shown_blocks(view)
    start_batch(h)
    run_ticks(qapp, h, Paints(view.viewport()))
    green = QCodeScheme(name="green", commentColor=QColor(0, 255, 0), normalColor=QColor(0, 0, 0))
    h.setScheme(green)
    h._timer.stop()
    run_ticks(qapp, h, Paints(view.viewport()), count=1)
    expected = fresh_ranges(doc, lambda scheme, d: PythonColorizer(green, d))
    assert all_ranges(doc)[first:last + 1] == expected[first:last + 1]
    assert h._timedRehighlightCursorStart.block().blockNumber() == 0
    run_ticks(qapp, h, Paints(view.viewport()))
    assert all_ranges(doc) == expected


def test_a_later_scroll_shows_the_colours_and_the_heights_stay(qapp, batch):
    h, doc, editor = batch
    view = editor()
    bar = view.verticalScrollBar()
    maximum = bar.maximum()
    start_batch(h)
    run_ticks(qapp, h, Paints(view.viewport()))
    assert all_ranges(doc) == fresh_ranges(doc, lambda scheme, d: PythonColorizer(VIVID, d))
    bar.setValue(maximum // 2)
    qapp.processEvents()
    assert red_rows(view)                   # the comments there are red
    assert bar.maximum() == maximum
    block = doc.begin()
    while block.isValid():
        assert block.lineCount() == 1
        block = block.next()


def test_a_view_shown_during_a_batch_is_repainted_over_its_new_colours(qapp, batch):
    # The view is not known to the batch when its blocks get their formats: it
    # is found later and repainted then.
    h, doc, editor = batch
    view = editor(show=False)
    start_batch(h)
    run_ticks(qapp, h, Paints(view.viewport()), count=3)
    view.show()
    QtWidgets.QApplication.processEvents()
    view.verticalScrollBar().setValue(150)
    qapp.processEvents()
    first, last = shown_blocks(view)
    paints = Paints(view.viewport())
    ticks = run_ticks(qapp, h, paints)
    done = next(i for i, (a, b, n) in enumerate(ticks) if b >= last)
    assert sum(n for a, b, n in ticks[done:]) >= 1


def test_a_hidden_editor_whose_document_is_gone_is_left_alone(qapp, batch):
    # Qt keeps a dangling pointer to a deleted document in the editor; asking
    # that editor for its document would crash the process.
    h, doc, editor = batch
    other = QTextDocumentEx()
    fill(other, "x = 1\n")
    stale = editor(show=False)
    stale.setDocument(other)
    stale.show()
    qapp.processEvents()
    stale.hide()
    other.deleteLater()
    QtCore.QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    view = editor()
    start_batch(h)
    ticks = run_ticks(qapp, h, Paints(view.viewport()))
    assert ticks[0][2] >= 1                 # the shown editor is still found


class Broken(QtWidgets.QPlainTextEdit):
    def cursorForPosition(self, pos):
        raise ValueError("no position")


def test_a_view_whose_span_cannot_be_told_is_repainted_throughout(qapp, qtbot, batch):
    h, doc, editor = batch
    view = Broken()
    qtbot.addWidget(view)
    view.setDocument(doc)
    view.resize(400, 300)
    view.show()
    qtbot.waitExposed(view)
    paints = Paints(view.viewport())
    start_batch(h)
    with qtbot.capture_exceptions() as errors:
        ticks = run_ticks(qapp, h, paints, count=20)
    assert errors == []
    assert all(n >= 1 for a, b, n in ticks)


@pytest.mark.parametrize("shown", [True, False], ids=["shown", "no-view"])
def test_an_edit_after_a_batch_is_reported_alone(qapp, batch, shown):
    # Format ranges set without a repaint must not pile up in the document:
    # its next edit would report them as changed text, and the highlighter
    # would re-parse and re-format all of it.
    h, doc, editor = batch
    view = editor(show=shown)
    start_batch(h)
    run_ticks(qapp, h, Paints(view.viewport()))
    pos = doc.findBlockByNumber(3 * (LINES // 2) + 1).position() + 1
    records = []
    doc.textEditChanged.connect(records.append)
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(pos)
        c.insertText("z")
    assert [(r.startCharacter, r.oldEndCharacter, r.newEndCharacter) for r in records] == [(pos, pos, pos + 1)]
    assert not h._timer.isActive()          # formatted at once, no batch


def test_a_view_qt_made_repaints_over_the_blocks_it_shows(qapp, qtbot, batch):
    # The editor of a dialog is made by Qt: Python keeps no wrapper of it, so a
    # weak reference to the one a look for views gets dies at once.
    h, doc, editor = batch
    dialog = QtWidgets.QInputDialog()
    qtbot.addWidget(dialog)
    dialog.setOption(QtWidgets.QInputDialog.InputDialogOption.UsePlainTextEditForTextInput)
    view = dialog.findChild(QtWidgets.QPlainTextEdit)
    view.setDocument(doc)
    dialog.resize(400, 300)
    dialog.show()
    qtbot.waitExposed(dialog)
    view.verticalScrollBar().setValue(0)
    qapp.processEvents()
    first = view.cursorForPosition(QPoint(0, 0)).blockNumber()   # (firstVisibleBlock is protected)
    last = view.cursorForPosition(QPoint(0, view.viewport().height() - 1)).blockNumber()
    paints = Paints(view.viewport())
    del view
    start_batch(h)
    ticks = run_ticks(qapp, h, paints, count=5)
    coloured = [n for a, b, n in ticks if a <= last and b >= first]
    assert coloured and all(n >= 1 for n in coloured)


class Counting(PythonColorizer):
    """Counts the blocks it formats and the ticks of its batch timer."""

    def __init__(self, *args):
        self.formatted = self.ticks = 0
        super().__init__(*args)

    def highlightBlock(self, text):
        self.formatted += 1
        super().highlightBlock(text)

    def _p_timedRehighlightCoroutine(self):
        self.ticks += 1
        super()._p_timedRehighlightCoroutine()


@pytest.mark.parametrize("editor_first", [True, False], ids=["editor-shown", "no-editor"])
def test_a_file_loaded_under_a_highlighter_is_formatted_in_one_pass(qapp, qtbot, no_blink, editor_first):
    # The batch waits for the re-parse of the new text: it never formats from
    # the empty tree it replaces (and then again from the new one).
    doc = QTextDocumentEx()
    h = Counting(VIVID, doc)
    h.PARSE_BUDGET_MS = 0                      # the re-parse goes on after setPlainText
    Counting._p_holdReparses(True)             # ... for a while: the batch's ticks come first
    if editor_first:
        e = QtWidgets.QPlainTextEdit()
        qtbot.addWidget(e)
        e.setDocument(doc)
        e.show()
        qtbot.waitExposed(e)
    try:
        doc.setPlainText(CODE * LINES)
        qtbot.waitUntil(lambda: h.ticks >= 10, timeout=20000)   # ten ticks of the batch
        assert h.isParsing() and h.formatted == 0
    finally:
        Counting._p_holdReparses(False)
    qtbot.waitUntil(lambda: idle(h), timeout=30000)
    blocks = doc.blockCount()
    # one pass: 11 blocks a tick of 10 (the landing block twice), and the last chunk
    assert blocks <= h.formatted <= blocks * 1.1 + 12
    fresh = QTextDocumentEx()
    fill(fresh, CODE * LINES)
    f = PythonColorizer(VIVID, fresh)
    f.rehighlight()
    qtbot.waitUntil(lambda: idle(f), timeout=30000)
    assert all_ranges(doc) == all_ranges(fresh)
    f.destroy()
    h.destroy()
