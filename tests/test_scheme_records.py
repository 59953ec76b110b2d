"""Schemes of the application's own: the highlighters and the code editor take any record
that gives the colours they read (a QCodeScheme is one), keep it by reference, refuse
where it enters a record they cannot paint with (naming the field), and never fail in a
handler on a record the application changes afterwards."""
import copy
import os
import subprocess
import sys
import threading
import types

import pytest

from vireo.codeeditor import colorizer as C
from vireo.codeeditor._treesitter import python_parser
from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.codeeditor.scheme import DARK, LIGHT, QCodeScheme
from vireo.document import QTextDocumentEx
from vireo.qt import QColor

from colorizer_support import KINDS, SCHEME, all_ranges, block_kinds, fill

TEXT = "class A(object):\n    def run(self, n=42):\n        return len('s')  # c\n"
PYTHON_COLOURS = tuple(k + "Color" for k in KINDS)
ALL_COLOURS = tuple(f for f in QCodeScheme.__match_args__ if f.endswith("Color"))


def record(scheme=SCHEME, drop=(), **changed):
    """An application's own record: a namespace with the scheme's colours (copies), less
    the fields in `drop`, with `changed` put in."""
    fields = {f: QColor(getattr(scheme, f)) for f in ALL_COLOURS if f not in drop}
    fields.update(changed)
    return types.SimpleNamespace(**fields)


class Shade(QColor):
    """An application's own colour class."""


# record -> (what the Python highlighter says of it, what the code editor says of it):
# None where it is taken, else the end of the TypeError's message
RECORDS = {
    "QCodeScheme": (SCHEME, None, None),
    "own record": (record(), None, None),
    "QColor subclass": (record(keywordColor=Shade("#123456")), None, None),
    "str": ("dark", "str has no definitionColor", "str has no backgroundColor"),
    "None": (None, "NoneType has no definitionColor", "NoneType has no backgroundColor"),
    "object": (object(), "object has no definitionColor", "object has no backgroundColor"),
    "no stringColor": (record(drop=["stringColor"]), "SimpleNamespace has no stringColor", None),
    "keywordColor str": (record(keywordColor="#ff0000"), "its keywordColor is str", None),
    "QCodeScheme with a str": (QCodeScheme(keywordColor="red", normalColor=QColor("#fff")),
                               "its keywordColor is str", None),
    "no borderColor": (record(drop=["borderColor"]), None, "SimpleNamespace has no borderColor"),
    "normalColor None": (record(normalColor=None), "its normalColor is NoneType",
                         "its normalColor is NoneType"),
}
PYTHON_FIELDS = ("definitionColor, keywordColor, builtinColor, normalColor, numberColor, "
                 "stringColor and commentColor")
EDITOR_FIELDS = ("backgroundColor, normalColor, sideAreaBackgroundColor, "
                 "sideAreaForegroundColor and borderColor")


def take_python(doc, scheme):
    return C.PythonColorizer(scheme, doc)


def reset_python(doc, scheme):
    h = C.PythonColorizer(SCHEME, doc)
    try:
        h.setScheme(scheme)
    except TypeError:
        assert h._scheme is SCHEME      # a refused scheme changes nothing
        h.rehighlight()
        assert block_kinds(doc.firstBlock())[:5] == ["definition"] * 5
        raise
    return h


def take_editor(doc, scheme):
    return QCodeEditor(scheme=scheme)


def reset_editor(doc, scheme):
    e = QCodeEditor(scheme=SCHEME)
    try:
        e.setScheme(scheme)
    except TypeError:
        assert e.scheme() is SCHEME
        raise
    return e


# entry -> (the fields it names when it refuses, the index of its verdict in RECORDS' rows)
ENTRIES = {
    "QColorizer": (lambda doc, s: C.QColorizer(s, doc), None, None),
    "QTreeSitterColorizer": (lambda doc, s: C.QTreeSitterColorizer(python_parser(), s, doc),
                             None, None),
    "QColorizer.setScheme": (lambda doc, s: _base_reset(doc, s), None, None),
    "PythonColorizer": (take_python, PYTHON_FIELDS, 1),
    "PythonColorizer.setScheme": (reset_python, PYTHON_FIELDS, 1),
    "QCodeEditor": (take_editor, EDITOR_FIELDS, 2),
    "QCodeEditor.setScheme": (reset_editor, EDITOR_FIELDS, 2),
}


def _base_reset(doc, scheme):
    h = C.QColorizer(SCHEME, doc)
    h.setEnabled(False)         # (the base class has no hooks to colour with)
    h.setScheme(scheme)
    return h


@pytest.mark.parametrize("entry", ENTRIES, ids=list(ENTRIES))
@pytest.mark.parametrize("name", RECORDS, ids=list(RECORDS))
def test_each_entry_takes_what_it_can_paint_with(qtbot, entry, name):
    take, fields, column = ENTRIES[entry]
    row = RECORDS[name]
    scheme, verdict = row[0], (row[column] if column else None)
    doc = QTextDocumentEx()
    fill(doc, TEXT)
    if verdict is None:
        made = take(doc, scheme)
        stored = made.scheme() if isinstance(made, QCodeEditor) else made._scheme
        assert stored is scheme     # kept by reference, not copied
        if isinstance(made, QCodeEditor):
            made.close()
        else:
            made.destroy()
        return
    with pytest.raises(TypeError) as raised:
        take(doc, scheme)
    # (the extension module names a built-in type as Python's own errors do, the stand-in
    # by its bare name)
    message = str(raised.value).replace("types.SimpleNamespace", "SimpleNamespace")
    assert message == (f"argument 'scheme' must be a record whose {fields} are QColor "
                                 f"values (a QCodeScheme is one): " + verdict)


def test_the_wrong_order_of_the_arguments_is_still_named(qapp):
    doc = QTextDocumentEx()
    with pytest.raises(TypeError, match=r"\(the scheme comes first, then the document\)$"):
        C.PythonColorizer(doc, SCHEME)


@pytest.mark.parametrize("colour", [QColor, Shade], ids=["QColor", "QColor subclass"])
@pytest.mark.parametrize("switch", [False, True], ids=["constructed", "set"])
def test_an_own_record_colours_as_the_scheme_of_its_colours(qapp, switch, colour):
    docs = QTextDocumentEx(), QTextDocumentEx()
    for doc in docs:
        fill(doc, TEXT)
    mine = types.SimpleNamespace(**{f: colour(getattr(SCHEME, f)) for f in PYTHON_COLOURS})
    made = []
    for doc, scheme in zip(docs, (SCHEME, mine)):
        h = C.PythonColorizer(LIGHT if switch else scheme, doc)
        if switch:
            h.setScheme(scheme)     # highlights again
        else:
            h.rehighlight()
        made.append(h)
    assert all_ranges(docs[1]) == all_ranges(docs[0])
    assert {"definition", "keyword", "builtin", "normal", "number", "string", "comment"} <= {
        k for b in range(3) for k in block_kinds(docs[0].findBlockByNumber(b))}
    for h in made:
        h.destroy()


def test_changed_colours_show_at_the_next_formatting_and_a_lost_one_falls_back(qapp):
    doc = QTextDocumentEx()
    fill(doc, "x = 1  # c\n")
    mine = record()
    h = C.PythonColorizer(mine, doc)
    h.rehighlight()
    assert block_kinds(doc.firstBlock())[:1] == ["normal"]
    mine.normalColor = QColor(SCHEME.commentColor)     # read at each formatting
    del mine.numberColor                               # gone: the default format
    mine.commentColor = "#ff0000"                      # no QColor: the default format
    h.rehighlight()
    kinds = block_kinds(doc.firstBlock())
    assert kinds[0] == "comment" and kinds[4] is None and kinds[7] is None
    del h._scheme                                      # no record at all: nothing coloured
    h.rehighlight()
    assert doc.firstBlock().layout().formats() == []
    h.destroy()


def uncopyable():
    mine = record()
    mine.lock = threading.Lock()
    with pytest.raises(TypeError):
        copy.deepcopy(mine)
    return mine


@pytest.mark.parametrize("make, copied", [
    (lambda: SCHEME, True),
    (record, True),
    (uncopyable, False),
], ids=["QCodeScheme", "own record", "cannot be deep-copied"])
def test_scheme_hands_out_a_deep_copy_where_one_can_be_made(qapp, make, copied):
    doc = QTextDocumentEx()
    scheme = make()
    for h in (C.QColorizer(scheme, doc), C.PythonColorizer(scheme, doc)):
        out = h.scheme()
        if copied:
            assert out is not scheme and type(out) is type(scheme)
            for f in PYTHON_COLOURS:
                assert getattr(out, f) == getattr(scheme, f)
                assert getattr(out, f) is not getattr(scheme, f)     # shares no colour
        else:
            assert out is scheme    # the application's own record, which it holds already
        h.destroy()


def test_the_gutter_reads_its_colours_at_each_paint(qtbot):
    mine = record()
    e = QCodeEditor(scheme=mine)
    qtbot.addWidget(e)
    p = e.installPanel(LineNumbersPanel())
    e.resize(300, 200)
    e.show()
    qtbot.waitExposed(e)

    def background():
        img = p.grab().toImage()
        return QColor(img.pixel(1, img.height() - 2))
    assert background() == SCHEME.sideAreaBackgroundColor
    mine.sideAreaBackgroundColor = Shade("#00ff00")
    assert background() == QColor("#00ff00")
    mine.sideAreaBackgroundColor = "#00ff00"        # no QColor: the panel's own colour
    assert background() == p.palette().window().color()


# An application that changes its own records after setting them: keyword colour to text,
# string colour gone, the gutter's colours wrong, while edits, a timed batch and paints
# run.  PyQt aborts when a handler raises; PySide2 prints the error: neither may happen.
CHANGED_RECORDS = r"""
import types
from qtpy.QtWidgets import QApplication
app = QApplication([])
from vireo.codeeditor import colorizer as C
from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.codeeditor.scheme import DARK
from vireo.document import QTextDocumentEx
from vireo.qt import QColor
from highlighter_idle import settle_here

mine = types.SimpleNamespace(**{f: QColor(getattr(DARK, f)) for f in DARK.__match_args__
                                if f.endswith("Color")})
doc = QTextDocumentEx()
editor = QCodeEditor(scheme=mine)
editor.setDocument(doc)
editor.installPanel(LineNumbersPanel())
h = C.PythonColorizer(mine, doc)
editor.resize(400, 300)
editor.show()
mine.keywordColor = "#ff0000"
del mine.stringColor
mine.sideAreaBackgroundColor = None
mine.borderColor = "red"
del mine.sideAreaForegroundColor
editor.setPlainText("def f():\n    return 's'\n" * 4000)   # reported: batches on the timer
editor.moveCursor(editor.textCursor().MoveOperation.End)
for key in "if x: 'y'\n":
    editor.insertPlainText(key)                               # document signals
editor.grab()
editor.viewport().repaint()
assert settle_here(h, seconds=240)          # the parse of the new text, its batches, the paints
editor.grab()
for block in (doc.firstBlock(), doc.firstBlock().next()):
    print([(r.start, r.length, r.format.foreground().color().name())
           for r in block.layout().formats()])
"""


def test_records_changed_after_they_were_set_fail_no_handler():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), PYTHONMALLOC="debug")
    done = subprocess.run([sys.executable, "-c", CHANGED_RECORDS], capture_output=True,
                          text=True, timeout=300, env=env)
    errors = [line for line in done.stderr.splitlines() if "XDG_RUNTIME_DIR" not in line]
    assert (done.returncode, errors) == (0, [])
    # "def" and "f" keep their colours; "return" and the string have the default format
    assert done.stdout.splitlines() == ["[(0, 3, '#57d6e4'), (4, 1, '#ffffff')]", "[]"]
