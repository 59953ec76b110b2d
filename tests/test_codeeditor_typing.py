"""QCodeEditor over a QTextDocumentEx: what the user types, pastes, cuts, drops, undoes
and redoes is reported to the document's receivers, so a PythonColorizer colours it
at once, the same as a fresh highlight of the same text."""
import random

import pytest
from qtpy.QtTest import QTest

from vireo.codeeditor.extension import QCodeEditor
from vireo.document import QTextDocumentEx
from vireo.qt import (QApplication, QContextMenuEvent, QDragEnterEvent, QDropEvent, QEvent,
                      QInputMethodEvent, QKeyEvent, QMimeData, QMouseEvent, QPlainTextEdit,
                      QPoint, QPointF, QTextCursor, QTextDocument, Qt)

from colorizer_support import SCHEME, all_ranges, code_editor, fresh_ranges, settle  # noqa: F401
from colorizer_support import token_kind as kind
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)

K, M = Qt.Key, Qt.KeyboardModifier
CTRL, SHIFT = M.ControlModifier, M.ShiftModifier


@pytest.fixture
def coloured(code_editor):
    """(editor, document, highlighter, records): a shown QCodeEditor on a
    QTextDocumentEx that a PythonColorizer follows; `records` collects the
    document's change records."""
    def _make(text=""):
        e, doc, h = code_editor(text)
        records = []
        # a lambda, not records.append: PySide2 can later deliver a signal connected to a
        # builtin bound method to another callable made at the same address
        doc.textEditChanged.connect(lambda change: records.append(change))
        return e, doc, h, records
    return _make


def type_text(e, text):
    """Types `text` key by key (Return for a line feed)."""
    for i, line in enumerate(text.split("\n")):
        if i:
            QTest.keyClick(e, K.Key_Return)
        if line:
            QTest.keyClicks(e, line)


def put_cursor(e, position, anchor=None):
    c = e.textCursor()
    c.setPosition(position if anchor is None else anchor)
    if anchor is not None:
        c.setPosition(position, c.MoveMode.KeepAnchor)
    e.setTextCursor(c)


def coloured_as_fresh(qtbot, doc, h):
    settle(qtbot, h)
    assert all_ranges(doc) == fresh_ranges(doc)


@pytest.mark.parametrize("text, at, typed, expect", [
    # a comment after "#", a string after a quote
    ("", 0, "x = 1  # note\ny = 2", [(0, "# note", "comment"), (1, "y", "normal")]),
    ("", 0, 's = "abc" + t', [(0, '"abc"', "string"), (0, "t", "normal")]),
    ("s = a  # b'\n", 4, "'", [(0, "'a  # b'", "string")]),
    # opening a triple-quoted string colours the lines after it (up to the quotes
    # that now close it), closing it earlier gives them back
    ('a = 1\nb = 2\nc = 3  # """\n', 0, 'x = """',
     [(1, "b = 2", "string"), (2, 'c = 3  # """', "string")]),
    ('x = """a = 1\nb = 2\nc = 3  # """\n', 12, '"""',
     [(0, '"""a = 1"""', "string"), (1, "b", "normal"), (2, '# """', "comment")]),
])
def test_typing_is_coloured_at_once(coloured, qtbot, text, at, typed, expect):
    e, doc, h, records = coloured(text)
    put_cursor(e, at)
    type_text(e, typed)
    assert doc.toPlainText() == text[:at] + typed + text[at:]
    coloured_as_fresh(qtbot, doc, h)
    for line, token, k in expect:
        assert kind(doc, line, token) == k, token
    # one record per key press: each edit had a scope of its own
    assert len(records) == len(typed)


@pytest.mark.parametrize("selected, key", [
    ((6, 7), "return"),     # the blank line's break, replaced by Return
    ((6, 7), "paste"),      # ... pasted over itself
    ((6, 21), "paste"),     # lines pasted over themselves
    ((0, 26), "paste"),     # the whole text
])
def test_text_put_back_over_itself_keeps_every_line_its_colours(coloured, qtbot, selected, key):
    # the document reports no edit when the text comes back the same, yet Qt makes
    # the blocks it spans anew: the formats of a line stayed on the line before
    text = "x = 1\n\ny = 'a'  # b\nz = 2\n"
    e, doc, h, records = coloured(text)
    put_cursor(e, selected[1], selected[0])
    if key == "return":
        QTest.keyClick(e, K.Key_Return)
    else:
        QApplication.clipboard().setText(text[selected[0]:selected[1]])
        QTest.keyClick(e, K.Key_V, CTRL)
    assert doc.toPlainText() == text and records == []
    coloured_as_fresh(qtbot, doc, h)


@pytest.mark.parametrize("key, modifiers, at, anchor, after", [
    (K.Key_Return, M.NoModifier, 9, None, 'x = 1  # \nnote = "s"'),
    (K.Key_Backspace, M.NoModifier, 8, None, 'x = 1   note = "s"'),
    (K.Key_Delete, M.NoModifier, 7, None, 'x = 1   note = "s"'),
    (K.Key_Tab, M.NoModifier, 0, None, '\tx = 1  # note = "s"'),
    (K.Key_Delete, M.NoModifier, 13, 0, ' = "s"'),             # a selection deleted
    (K.Key_Backspace, CTRL, 1, None, ' = 1  # note = "s"'),   # the word before the cursor
], ids=["return", "backspace", "delete", "tab", "delete-selection", "ctrl+backspace"])
def test_editing_keys_are_coloured_at_once(coloured, qtbot, key, modifiers, at, anchor, after):
    e, doc, h, records = coloured('x = 1  # note = "s"')
    put_cursor(e, at, anchor)
    QTest.keyClick(e, key, modifiers)
    assert doc.toPlainText() == after
    assert len(records) == 1
    coloured_as_fresh(qtbot, doc, h)


def menu_entry(name):
    def trigger(e):
        menu = e.createStandardContextMenu()
        [a for a in menu.actions() if a.objectName() == name][0].trigger()
        menu.deleteLater()
    return trigger


UNDO_REDO = {
    "ctrl+z, ctrl+y": (lambda e: QTest.keyClick(e, K.Key_Z, CTRL),
                       lambda e: QTest.keyClick(e, K.Key_Y, CTRL)),
    "ctrl+z, ctrl+shift+z": (lambda e: QTest.keyClick(e, K.Key_Z, CTRL),
                             lambda e: QTest.keyClick(e, K.Key_Z, CTRL | SHIFT)),
    "methods": (QCodeEditor.undo, QCodeEditor.redo),
    "context menu": (menu_entry("edit-undo"), menu_entry("edit-redo")),
}


@pytest.mark.parametrize("way", UNDO_REDO)
def test_undo_and_redo_are_coloured_at_once(coloured, qtbot, way):
    undo, redo = UNDO_REDO[way]
    text = 'a = 1\nb = 2  # """\n'
    e, doc, h, records = coloured(text)
    put_cursor(e, 0)
    type_text(e, '"""')
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, 1, "b = 2") == "string"
    undo(e)
    assert doc.toPlainText() == text
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, 1, "b") == "normal"
    redo(e)
    assert doc.toPlainText() == '"""' + text
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, 1, "b = 2") == "string"


CUT_PASTE = {
    "ctrl+x, ctrl+v": (lambda e: QTest.keyClick(e, K.Key_X, CTRL),
                       lambda e: QTest.keyClick(e, K.Key_V, CTRL)),
    "shift+del, shift+ins": (lambda e: QTest.keyClick(e, K.Key_Delete, SHIFT),
                             lambda e: QTest.keyClick(e, K.Key_Insert, SHIFT)),
    "methods": (QCodeEditor.cut, QCodeEditor.paste),
    "context menu": (menu_entry("edit-cut"), menu_entry("edit-paste")),
}


@pytest.mark.parametrize("way", CUT_PASTE)
def test_cut_and_paste_are_coloured_at_once(coloured, qtbot, way):
    cut, paste = CUT_PASTE[way]
    e, doc, h, records = coloured("a = 1  # one\nb = 2\n")
    put_cursor(e, 8, 7)                      # the "#"
    cut(e)
    assert doc.toPlainText() == "a = 1   one\nb = 2\n"
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, 0, "one") == "normal"
    put_cursor(e, 12)                        # start of the second line
    paste(e)
    assert doc.toPlainText() == "a = 1   one\n#b = 2\n"
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, 1, "#b = 2") == "comment"
    assert len(records) == 2


def commit_by_input_method(e):
    QApplication.sendEvent(e, QInputMethodEvent("#", []))   # composing: no edit of the text
    commit = QInputMethodEvent()
    commit.setCommitString("# ")
    QApplication.sendEvent(e, commit)


def drop_text(e):
    data = QMimeData()
    data.setText("# ")
    pos = e.cursorRect().center()
    args = (Qt.DropAction.CopyAction, data, Qt.MouseButton.LeftButton, M.NoModifier)
    QApplication.sendEvent(e.viewport(), QDragEnterEvent(pos, *args))   # makes it the target
    QApplication.sendEvent(e.viewport(), QDropEvent(QPointF(pos), *args, QEvent.Type.Drop))


OTHER_EDITS = {
    # the opening quote deleted: the string starts at the next one
    "context-menu delete": ("a = 'x'  # c'\n", (5, 4), menu_entry("edit-delete"),
                            "a = x'  # c'\n", (0, "'  # c'", "string")),
    "input-method commit": ("a = 1  b\n", (7, None), commit_by_input_method,
                            "a = 1  # b\n", (0, "# b", "comment")),
    "drop": ("a = 1\nb = 2\n", (6, None), drop_text, "a = 1\n# b = 2\n", (1, "# b = 2", "comment")),
}


@pytest.mark.parametrize("way", OTHER_EDITS)
def test_other_user_edits_are_coloured_at_once(coloured, qtbot, way):
    text, (at, anchor), edit, after, (line, token, expected) = OTHER_EDITS[way]
    e, doc, h, records = coloured(text)
    put_cursor(e, at, anchor)
    edit(e)
    assert doc.toPlainText() == after and len(records) == 1
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, line, token) == expected


GIVEN = 'def f(x):\n    return "x"  # done\n'
APPLICATION_EDITS = {
    "setPlainText": (lambda e: e.setPlainText(GIVEN), GIVEN, (1, '"x"', "string")),
    "appendPlainText": (lambda e: e.appendPlainText("# note"), "a = 1\n\n# note",
                        (2, "# note", "comment")),
    "insertPlainText": (lambda e: e.insertPlainText("'s'  # c\n"), "'s'  # c\na = 1\n",
                        (0, "# c", "comment")),
}


@pytest.mark.parametrize("way", APPLICATION_EDITS)
def test_text_the_application_gives_the_editor_is_coloured_at_once(coloured, qtbot, way):
    """The editor's own setPlainText, appendPlainText and insertPlainText used to edit
    outside any scope: the highlighter never saw the text, which stayed uncoloured."""
    edit, after, (line, token, expected) = APPLICATION_EDITS[way]
    e, doc, h, records = coloured("a = 1\n")
    put_cursor(e, 0)
    edit(e)
    assert doc.toPlainText() == after and records and not doc._inComparison
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, line, token) == expected


def test_set_plain_text_is_reported_as_the_documents_own(coloured):
    e, doc, h, records = coloured("a = 1\nb = 2\n")
    e.setPlainText(GIVEN)
    same = QTextDocumentEx()
    same.setPlainText("a = 1\nb = 2\n")
    expected = []
    same.textEditChanged.connect(lambda change: expected.append(change))
    same.setPlainText(GIVEN)
    assert [repr(r) for r in records] == [repr(r) for r in expected]
    assert e.textCursor().position() == 0 and not doc.isUndoAvailable()


def test_context_menu_holds_no_scope_while_it_is_shown(coloured, qtbot):
    e, doc, h, records = coloured("a = 1\n")
    put_cursor(e, 0)
    type_text(e, "# ")
    point = e.cursorRect().center()
    event = QContextMenuEvent(QContextMenuEvent.Reason.Mouse, point, e.viewport().mapToGlobal(point))
    with qtbot.capture_exceptions() as errors:
        QApplication.sendEvent(e.viewport(), event)
        qtbot.waitUntil(lambda: QApplication.activePopupWidget() is not None)
        menu = QApplication.activePopupWidget()
        assert not doc._inComparison             # the document can be edited meanwhile
        with doc.recordDocumentForContentsChangeComparison():
            doc.firstBlock()                     # (an application's own scope opens)
        [a for a in menu.actions() if a.objectName() == "edit-undo"][0].trigger()
        menu.close()
    assert errors == []
    assert doc.toPlainText() == "a = 1\n"
    coloured_as_fresh(qtbot, doc, h)


def test_the_applications_own_scope_is_used_not_nested(coloured, qtbot):
    e, doc, h, records = coloured("a = 1\n")
    put_cursor(e, 0)
    with qtbot.capture_exceptions() as errors:
        with doc.recordDocumentForContentsChangeComparison():
            type_text(e, "#")
            e.paste()
            e.undo()
            e.redo()
            assert doc._inComparison
    assert errors == []
    assert not doc._inComparison
    assert records and doc.toPlainText().startswith("#")
    coloured_as_fresh(qtbot, doc, h)


def count_scopes(doc):
    """A list that gains an item each time a change-recording scope of `doc` is made."""
    made = []
    record = doc.recordDocumentForContentsChangeComparison

    def counting():
        made.append(1)
        return record()
    doc.recordDocumentForContentsChangeComparison = counting
    return made


@pytest.mark.parametrize("key, modifiers", [
    (K.Key_Left, M.NoModifier), (K.Key_Right, SHIFT), (K.Key_End, CTRL), (K.Key_PageDown, SHIFT),
    (K.Key_Shift, SHIFT), (K.Key_C, CTRL), (K.Key_A, CTRL), (K.Key_Escape, M.NoModifier),
], ids=["left", "shift+right", "ctrl+end", "shift+pagedown", "shift", "ctrl+c", "ctrl+a",
        "escape"])
def test_keys_that_do_not_edit_open_no_scope(coloured, key, modifiers):
    # a scope has its cost: moving about a long text must not pay it at every key
    e, doc, h, records = coloured("a = 1\nb = 2\n")
    scopes = count_scopes(doc)
    QTest.keyClick(e, key, modifiers)
    assert scopes == [] and records == []
    QTest.keyClick(e, K.Key_X)
    assert scopes == [1] and len(records) == 1


def test_a_read_only_editor_opens_no_scope(coloured):
    e, doc, h, records = coloured("a = 1\n")
    e.setReadOnly(True)
    scopes = count_scopes(doc)
    QTest.keyClicks(e, "#x")
    QTest.keyClick(e, K.Key_Delete)
    assert scopes == [] and doc.toPlainText() == "a = 1\n"


class Unopenable:
    def __enter__(self):
        raise RuntimeError("no copy of the document")

    def __exit__(self, *exc):
        return False


def test_an_edit_without_a_scope_still_works(coloured, qtbot):
    e, doc, h, records = coloured("a = 1\n")
    put_cursor(e, 0)
    doc.recordDocumentForContentsChangeComparison = Unopenable
    with qtbot.capture_exceptions() as errors:
        QTest.keyClick(e, K.Key_NumberSign)
    assert [type(err[1]) for err in errors] == [RuntimeError]   # reported, not raised into Qt
    assert doc.toPlainText() == "#a = 1\n" and records == []


def test_an_editor_of_a_plain_document_edits_as_before(qtbot):
    e = QCodeEditor(scheme=SCHEME)
    qtbot.addWidget(e)
    assert type(e.document()) is not QTextDocumentEx and isinstance(e.document(), QTextDocument)
    type_text(e, "a\nb")
    QTest.keyClick(e, K.Key_Backspace)
    e.selectAll()
    e.cut()
    e.paste()
    e.undo()
    assert e.toPlainText() == ""
    e.redo()
    assert e.toPlainText() == "a\n"


class QtDragLoop(QPlainTextEdit):
    """Stands for Qt's drag of the selection ending in a move to another widget:
    Qt removes the selected text after its drag loop, outside any handler of ours."""

    def mouseMoveEvent(self, event):
        self.textCursor().removeSelectedText()


class DraggingOut(QCodeEditor, QtDragLoop):
    pass


def mouse(widget, kind, point, button, buttons):
    p = QPointF(point)
    event = QMouseEvent(kind, p, QPointF(widget.mapToGlobal(point)), button, buttons,
                        M.NoModifier)
    QApplication.sendEvent(widget, event)


def test_text_dragged_out_is_reported_as_its_removal(coloured, qtbot):
    text = "a = 1  # c\nb = 'x'\n"
    e, doc, h, records = coloured(text)
    e.hide()
    moved = DraggingOut(scheme=SCHEME)
    qtbot.addWidget(moved)
    moved.setDocument(doc)
    moved.show()
    qtbot.waitExposed(moved)
    put_cursor(moved, 14, 7)                 # "# c\nb =" over two blocks
    inside = moved.cursorRect(moved.textCursor()).center() - QPoint(2, 0)
    left = Qt.MouseButton.LeftButton
    mouse(moved.viewport(), QEvent.Type.MouseButtonPress, inside, left, left)
    mouse(moved.viewport(), QEvent.Type.MouseMove, inside + QPoint(40, 0), Qt.MouseButton.NoButton, left)
    assert doc.toPlainText() == "a = 1   'x'\n"
    # the record the document itself makes for the same removal inside a scope
    same = QTextDocumentEx()
    same.setPlainText(text)
    expected = []
    same.textEditChanged.connect(lambda change: expected.append(change))
    with same.recordDocumentForContentsChangeComparison():
        c = QTextCursor(same)
        c.setPosition(7)
        c.setPosition(14, c.MoveMode.KeepAnchor)
        c.removeSelectedText()
    assert [repr(r) for r in records] == [repr(r) for r in expected]
    coloured_as_fresh(qtbot, doc, h)
    assert kind(doc, 0, "'x'") == "string"


@pytest.mark.parametrize("call", [
    lambda e: e.keyPressEvent(None),
    lambda e: e.dropEvent("text"),
    lambda e: e.mouseMoveEvent(QEvent(QEvent.Type.MouseMove)),
    lambda e: QCodeEditor.keyPressEvent(QPlainTextEdit(), QKeyEvent(QEvent.Type.KeyPress, 65,
                                                                    M.NoModifier, "A")),
    lambda e: e.setScheme(None),
    lambda e: QCodeEditor(scheme="dark"),
    lambda e: e.setPlainText(None),
    lambda e: e.appendPlainText(b"x"),
    lambda e: e.insertPlainText(5),
], ids=["key-none", "drop-str", "move-plain-event", "foreign-self", "set-scheme", "construct",
        "set-text-none", "append-bytes", "insert-int"])
def test_bad_values_are_refused_where_they_enter(coloured, qtbot, call):
    e, doc, h, records = coloured("a = 1\n")
    with qtbot.capture_exceptions() as errors:
        with pytest.raises(TypeError):
            call(e)
    assert errors == [] and e.scheme() is SCHEME and doc.toPlainText() == "a = 1\n"


def test_a_long_random_session_stays_coloured_as_fresh(coloured, qtbot):
    # keys, clipboard and undo mixed at random over quotes, comments and brackets
    rng = random.Random(7)
    e, doc, h, records = coloured('def f(x):\n    """doc"""\n    return x  # done\n')
    pieces = ['"', "'", '"""', "#", " ", "x", "(", ")", "1", ":", "def g", "\n"]
    keys = [(K.Key_Backspace, M.NoModifier), (K.Key_Delete, M.NoModifier),
            (K.Key_Z, CTRL), (K.Key_Y, CTRL), (K.Key_X, CTRL), (K.Key_V, CTRL),
            (K.Key_Return, M.NoModifier), (K.Key_Tab, M.NoModifier)]
    for step in range(160):
        length = doc.characterCount() - 1
        if rng.random() < 0.3:
            put_cursor(e, rng.randint(0, length), rng.choice([None, rng.randint(0, length)]))
        if rng.random() < 0.5:
            type_text(e, rng.choice(pieces))
        else:
            QTest.keyClick(e, *rng.choice(keys))
        if step % 40 == 39:
            coloured_as_fresh(qtbot, doc, h)
    coloured_as_fresh(qtbot, doc, h)
