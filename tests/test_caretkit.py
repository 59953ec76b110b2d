"""The edit-refusing document cursor and the text constants of vireo.caretkit."""
import inspect
import warnings

import pytest
from qtpy import QtCore, QtGui, QtWidgets

from vireo import caretkit
from vireo.caretkit import QTextDocumentCursor

REASON = "qt wild methods are restricted to avoid abusing"


@pytest.fixture
def doc(qapp):
    d = QtGui.QTextDocument()
    d.setPlainText("ab\ncd")
    return d


def message(name):
    return (f"Call to deprecated method {name}. ({REASON}) "
            "-- Deprecated since version 1.0.0.")


# ---- constants --------------------------------------------------------------

def test_constants():
    assert caretkit.QChar_ParagraphSeparator == "\u2029"
    assert caretkit.QChar_LineSeparator == "\u2028"
    assert caretkit.QChar_ByteOrderMark == "\ufeff"
    assert caretkit.QChar_ByteOrderSwapped == "\ufffe"
    assert list(caretkit.EOL_CHARS.items()) == [("Windows", "\r\n"), ("Unix and macOS", "\n")]


@pytest.mark.parametrize("platform, eol", [
    ("win32", "\r\n"), ("linux", "\n"), ("darwin", "\n"), ("cygwin", "\n"), ("Win32", "\n"),
])
def test_default_eol_follows_the_platform_at_import(reimport, monkeypatch, platform, eol):
    monkeypatch.setattr("sys.platform", platform)
    module = reimport("vireo.caretkit")
    assert module.DEFAULT_EOL_CHARS == eol
    monkeypatch.setattr("sys.platform", "win32" if eol == "\n" else "linux")
    assert module.DEFAULT_EOL_CHARS == eol  # fixed once, not recomputed


@pytest.mark.parametrize("blocked, named", [
    (["deprecated"], "deprecated"),
    (["qtpy.QtGui", "deprecated"], "qtpy.QtGui"),  # QtGui is taken before Deprecated
])
def test_import_order(reimport, monkeypatch, blocked, named):
    import sys
    for name in blocked:
        monkeypatch.setitem(sys.modules, name, None)
    with pytest.raises(ImportError, match=named.replace(".", r"\.")):
        reimport("vireo.caretkit")


# ---- refused operations -----------------------------------------------------

REFUSED = [
    ("createList", (), NotImplementedError),
    ("createList", (1, 2, 3), NotImplementedError),
    ("insertText", ("xyz",), PermissionError),
    ("insertText", ("xyz", QtGui.QTextCharFormat()), PermissionError),
    ("insertTable", (2, 3), NotImplementedError),
    ("insertTable", (2, 3, None), NotImplementedError),
    ("insertImage", ("name",), NotImplementedError),
    ("insertHtml", ("<b>x</b>",), NotImplementedError),
    ("insertList", (1, 2, 3), NotImplementedError),
    ("insertFragment", (QtGui.QTextDocumentFragment(),), NotImplementedError),
    ("insertFrame", (QtGui.QTextFrameFormat(),), NotImplementedError),
    ("insertBlock", (), NotImplementedError),
    ("insertBlock", (QtGui.QTextBlockFormat(), QtGui.QTextCharFormat()), NotImplementedError),
    ("removeSelectedText", (), PermissionError),
    ("deleteChar", (), PermissionError),
    ("deletePreviousChar", (), PermissionError),
]


def call_recording(fn, *args, **kwargs):
    """Calls `fn`; returns (warnings issued before the error, the error)."""
    events = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            fn(*args, **kwargs)
        except BaseException as e:  # noqa: B036
            events = list(caught)
            return events, e
    raise AssertionError("no error raised")


@pytest.mark.parametrize("name, args, error", REFUSED)
@pytest.mark.parametrize("where", ["start", "middle", "end", "selection", "all"])
def test_refused_operations_warn_then_raise(doc, name, args, error, where):
    cursor = QTextDocumentCursor(doc)
    if where == "middle":
        cursor.setPosition(3)
    elif where == "end":
        cursor.movePosition(QTextDocumentCursor.MoveOperation.End)
    elif where == "selection":
        cursor.setPosition(1)
        cursor.setPosition(4, QTextDocumentCursor.MoveMode.KeepAnchor)
    elif where == "all":
        cursor.select(QTextDocumentCursor.SelectionType.Document)
    caught, err = call_recording(getattr(cursor, name), *args)
    assert type(err) is error
    assert err.args == () and str(err) == ""
    assert len(caught) == 1
    assert caught[0].category is DeprecationWarning
    assert str(caught[0].message) == message(name)
    assert caught[0].filename == __file__  # points at the caller
    assert doc.toPlainText() == "ab\ncd"


@pytest.mark.parametrize("name, args, kwargs, text", [
    ("insertHtml", (), {}, "insertHtml() missing 1 required positional argument: 'p_str'"),
    ("insertText", (), {}, "insertText() missing 1 required positional argument: 'p_str'"),
    ("insertTable", (), {},
     "insertTable() missing 2 required positional arguments: 'p_int' and 'p_int_1'"),
    ("insertText", ("a", None, None), {},
     "insertText() takes from 2 to 3 positional arguments but 4 were given"),
    ("deleteChar", (1,), {}, "deleteChar() takes 1 positional argument but 2 were given"),
    ("insertText", (), {"text": "a"}, "insertText() got an unexpected keyword argument 'text'"),
    ("insertText", ("a",), {"p_str": "b"}, "insertText() got multiple values for argument 'p_str'"),
    ("createList", (), {"style": 1}, "createList() got an unexpected keyword argument 'style'"),
    ("removeSelectedText", (), {"x": 1},
     "removeSelectedText() got an unexpected keyword argument 'x'"),
])
def test_wrong_arguments_warn_then_type_error(doc, name, args, kwargs, text):
    cursor = QTextDocumentCursor(doc)
    caught, err = call_recording(getattr(cursor, name), *args, **kwargs)
    assert type(err) is TypeError
    assert str(err) == "QTextDocumentCursor." + text
    assert [str(w.message) for w in caught] == [message(name)]
    assert doc.toPlainText() == "ab\ncd"


@pytest.mark.parametrize("name, kwargs, error", [
    ("insertText", {"p_str": "x", "QTextCharFormat": QtGui.QTextCharFormat()}, PermissionError),
    ("insertTable", {"p_int": 1, "p_int_1": 2, "QTextTableFormat": None}, NotImplementedError),
    ("insertHtml", {"p_str": "<i>"}, NotImplementedError),
    ("insertFragment", {"QTextDocumentFragment": None}, NotImplementedError),
    ("insertFrame", {"QTextFrameFormat": None}, NotImplementedError),
    ("insertBlock", {"QTextCharFormat": None}, NotImplementedError),
])
def test_keyword_interface(doc, name, kwargs, error):
    caught, err = call_recording(getattr(QTextDocumentCursor(doc), name), **kwargs)
    assert type(err) is error
    assert len(caught) == 1


@pytest.mark.parametrize("name, params", [
    ("createList", "(self, *args)"),
    ("insertText", "(self, p_str, QTextCharFormat=None)"),
    ("insertTable", "(self, p_int, p_int_1, QTextTableFormat=None)"),
    ("insertImage", "(self, *args)"),
    ("insertHtml", "(self, p_str)"),
    ("insertList", "(self, *args)"),
    ("insertFragment", "(self, QTextDocumentFragment)"),
    ("insertFrame", "(self, QTextFrameFormat)"),
    ("insertBlock", "(self, QTextBlockFormat=None, QTextCharFormat=None)"),
    ("removeSelectedText", "(self)"),
    ("deleteChar", "(self)"),
    ("deletePreviousChar", "(self)"),
])
def test_refused_operations_declare_their_parameters(name, params):
    assert str(inspect.signature(getattr(QTextDocumentCursor, name))) == params


def test_operations_in_declared_order():
    own = [k for k in vars(QTextDocumentCursor) if not k.startswith("__")]
    assert own == ["createList", "insertText", "insertTable", "insertImage", "insertHtml",
                   "insertList", "insertFragment", "insertFrame", "insertBlock",
                   "removeSelectedText", "deleteChar", "deletePreviousChar", "selectedText"]


def test_warning_turned_into_error_stops_before_the_operation(doc):
    cursor = QTextDocumentCursor(doc)
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning, match="insertText"):
            cursor.insertText("x")
        with pytest.raises(DeprecationWarning):
            cursor.insertText()  # the warning comes before the argument check
    assert doc.toPlainText() == "ab\ncd"


def test_refusal_through_the_class(doc):
    cursor = QTextDocumentCursor(doc)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(PermissionError):
            QTextDocumentCursor.deleteChar(cursor)


def test_plain_qt_cursor_still_edits(doc):
    cursor = QTextDocumentCursor(doc)
    cursor.movePosition(QTextDocumentCursor.MoveOperation.End)
    plain = QtGui.QTextCursor(cursor)
    assert type(plain) is QtGui.QTextCursor
    plain.insertText("!")
    QtGui.QTextCursor.insertText(cursor, "?")  # Qt's own operation, reached explicitly
    assert doc.toPlainText() == "ab\ncd!?"


# ---- navigation and selectedText ------------------------------------------

def test_constructors_and_navigation(doc):
    assert QTextDocumentCursor().isNull()
    c = QTextDocumentCursor(doc)
    assert c.position() == 0 and c.document() is doc
    block = doc.findBlockByNumber(1)
    on_block = QTextDocumentCursor(block)
    assert on_block.position() == 3 and on_block.blockNumber() == 1
    assert QTextDocumentCursor(doc.rootFrame()).document() is doc
    copy = QTextDocumentCursor(on_block)
    assert isinstance(copy, QTextDocumentCursor) and copy.position() == 3
    assert c.movePosition(QTextDocumentCursor.MoveOperation.NextBlock)
    assert c.position() == 3
    assert c.movePosition(QTextDocumentCursor.MoveOperation.NextCharacter,
                          QTextDocumentCursor.MoveMode.KeepAnchor, 2)
    assert c.anchor() == 3 and c.position() == 5 and c.atEnd()
    c.beginEditBlock()
    c.endEditBlock()


@pytest.mark.parametrize("text, select, expected", [
    ("ab\ncd", (0, 5), "ab\ncd"),
    ("ab\ncd", (1, 4), "b\nc"),
    ("ab\n\ncd", (0, 6), "ab\n\ncd"),
    ("a\u2028b\ncd", (0, 6), "a\u2028b\ncd"),
    ("x\ufeff\U0001F600y\nz", (0, 7), "x\ufeff\U0001F600y\nz"),
    ("ab\ncd", (2, 2), ""),
    ("ab\ncd", (4, 1), "b\nc"),
])
def test_selected_text_uses_line_feeds(qapp, text, select, expected):
    d = QtGui.QTextDocument()
    d.setPlainText(text)
    c = QTextDocumentCursor(d)
    c.setPosition(select[0])
    c.setPosition(select[1], QTextDocumentCursor.MoveMode.KeepAnchor)
    got = c.selectedText()
    assert got == expected
    qt = QtGui.QTextCursor.selectedText(c)
    assert len(got) == len(qt)
    assert qt == expected.replace("\n", "\u2029")


def test_editor_copy_is_a_plain_cursor(qapp):
    editor = QtWidgets.QPlainTextEdit()
    editor.setPlainText("ab\ncd")
    c = QTextDocumentCursor(editor.document())
    c.select(QTextDocumentCursor.SelectionType.Document)
    editor.setTextCursor(c)
    back = editor.textCursor()
    assert type(back) is QtGui.QTextCursor
    assert back.selectedText() == "ab\u2029cd"
    back.insertText("x")
    assert editor.toPlainText() == "x"


@pytest.mark.parametrize("args, kwargs, error", [
    ((None,), {}, TypeError),                  # Qt takes it as a null document and crashes
    ((QtGui.QTextBlock(),), {}, ValueError),   # a block of no document crashes Qt too
    ((None, None), {}, TypeError),
    ((), {"document": None}, TypeError),
    ((1,), {}, TypeError),                     # refused by the binding itself
])
def test_sources_qt_cannot_take_are_refused(qapp, args, kwargs, error):
    with pytest.raises(error):
        QTextDocumentCursor(*args, **kwargs)


def test_cursor_on_a_valid_block_and_a_cursor_of_a_deleted_document(qapp):
    d = QtGui.QTextDocument()
    d.setPlainText("ab\ncd")
    assert QTextDocumentCursor(d.lastBlock()).position() == 3
    orphan = QtGui.QTextCursor(d)
    d.deleteLater()
    del d
    QtCore.QCoreApplication.sendPostedEvents(None, QtCore.QEvent.Type.DeferredDelete)
    assert QTextDocumentCursor(orphan).isNull()
