"""Helpers shared by the colorizer tests (not a test module)."""
import os
import sys
import sysconfig

import pytest
from qtpy import QtCore, QtGui

from vireo.codeeditor import colorizer as C
from vireo.document import QTextDocumentEx
from vireo.codeeditor.scheme import QCodeScheme
from vireo.qt import QColor

from highlighter_idle import idle, settle_here  # noqa: F401

# The shapes of file the editor benchmarks measure on.
sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
from shapes import FAR_EDIT, FAR_ERROR, error_root, small_classes, small_functions  # noqa: E402,F401

# Every token kind its own colour, so that a colour names its kind.
KINDS = ("definition", "keyword", "builtin", "normal", "number", "string", "comment")
SCHEME = QCodeScheme(
    name="test",
    definitionColor=QColor("#010101"), keywordColor=QColor("#020202"),
    builtinColor=QColor("#030303"), normalColor=QColor("#040404"),
    numberColor=QColor("#050505"), stringColor=QColor("#060606"),
    commentColor=QColor("#070707"),
    sideAreaBackgroundColor=QColor("#102030"), sideAreaForegroundColor=QColor("#f0e0d0"),
    borderColor=QColor("#ff0000"))
COLOUR_KIND = {getattr(SCHEME, k + "Color").name(): k for k in KINDS}


class Fmt(C.QColorizer):
    """Makes the setFormat calls of `plan` (argument tuples) in every block."""

    def __init__(self, scheme, doc, plan):
        super().__init__(scheme, doc)
        self.plan = plan

    def contentChanged(self, change):
        pass

    def highlightBlock(self, text):
        for args in self.plan:
            self.setFormat(*args)


@pytest.fixture(autouse=True)
def parses_in_one_go(monkeypatch):
    """An edit waits at most PARSE_BUDGET_MS (10 ms) for its re-parse, which then
    goes on while the event loop runs; on a loaded machine any parse can run out of
    it, and a test that looks at the tree right after an edit would see the old one;
    in a long document whose re-parses are slow an edit does not wait at all.  In a
    test module that imports this fixture, parses run to their end (the tests of the
    budget itself do not import it)."""
    monkeypatch.setattr(C.QTreeSitterColorizer, "PARSE_BUDGET_MS", 10**6)
    monkeypatch.setattr(C.QTreeSitterColorizer, "PARSE_QUICK_MS", 10**6)   # (every re-parse waited for)


def highlighter_maker(default_cls):
    """A fixture `make(text, cls=default_cls, *args)`: a highlighter of `cls`
    (built with the scheme, a new document holding `text` and `args`) and the
    document; every highlighter made is stopped and detached after the test."""
    @pytest.fixture
    def make(qapp):
        made = []

        def _make(text, cls=default_cls, *args):
            doc = QTextDocumentEx()
            fill(doc, text)
            h = cls(SCHEME, doc, *args)
            made.append(h)
            return h, doc
        yield _make
        for h in made:
            h._timer.stop()
            h.destroy()
    return make


@pytest.fixture
def code_editor(qtbot):
    """`make(text, cls=PythonColorizer)`: a shown QCodeEditor with the focus, on a
    QTextDocumentEx holding `text` that a highlighter of `cls` follows and has
    coloured; (editor, document, highlighter).  The highlighters are stopped and
    detached after the test."""
    from vireo.codeeditor.extension import QCodeEditor
    made = []

    def _make(text="", cls=None):
        e = QCodeEditor(scheme=SCHEME)
        qtbot.addWidget(e)
        doc = QTextDocumentEx(e)
        doc.setPlainText(text)
        e.setDocument(doc)
        h = (cls or C.PythonColorizer)(SCHEME, doc)
        h.rehighlight()
        made.append(h)
        e.resize(400, 300)
        e.show()
        qtbot.waitExposed(e)
        e.setFocus()
        return e, doc, h
    yield _make
    for h in made:
        h._timer.stop()
        h.destroy()


def lines(n, width=9):
    """`n` lines of `width` letters."""
    return "\n".join("a" * width for _ in range(n))


def fill(doc, text):
    """Replaces the text without reporting it (Qt's own setPlainText)."""
    QtGui.QTextDocument.setPlainText(doc, text)


def block_kinds(block):
    """Per position of the block's text: the token kind its format colour names, or None."""
    out = [None] * (block.length() - 1)
    for r in block.layout().formats():
        kind = COLOUR_KIND.get(r.format.foreground().color().name(), "?")
        for i in range(r.start, min(r.start + r.length, len(out))):
            out[i] = kind
    return out


def block_ranges(block):
    return [(r.start, r.length, r.format.foreground().color().name()) for r in block.layout().formats()]


def all_ranges(doc):
    out, b = [], doc.begin()
    while b.isValid():
        out.append(block_ranges(b))
        b = b.next()
    return out


def spans(text, block_text):
    """(start, length) of `text` inside `block_text` (UTF-16 units)."""
    i = block_text.index(text)
    return len(block_text[:i].encode("utf-16-le")) // 2, len(text.encode("utf-16-le")) // 2



def token_kind(doc, line, token):
    """The one token kind the colours of `token` (in block `line`) name."""
    b = doc.findBlockByNumber(line)
    start, length = spans(token, b.text())
    kinds = set(block_kinds(b)[start:start + length])
    assert len(kinds) == 1, (token, kinds)
    return kinds.pop()

def parser_text(doc):
    """The text the parser reads: every block followed by a line feed."""
    out, b = [], doc.begin()
    while b.isValid():
        out.append(b.text() + "\n")
        b = b.next()
    return "".join(out)


def tree_shape(node):
    """Nested tuples of (type, start_byte, end_byte, start_point, end_point)."""
    return (node.type, node.start_byte, node.end_byte, node.start_point, node.end_point,
            tuple(tree_shape(c) for c in node.children))


def stdlib_files():
    lib = sysconfig.get_paths()["stdlib"]
    out = []
    for root, dirs, files in os.walk(lib):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "dist-packages", "__pycache__"))
        for f in sorted(files):
            if f.endswith(".py"):
                out.append(os.path.join(root, f))
    return out


def fresh_ranges(doc, cls=None):
    """The format ranges of every block that a new highlighter (a PythonColorizer
    unless `cls`) gives a new document holding the same blocks."""
    fresh = QTextDocumentEx()
    fill(fresh, parser_text(doc)[:-1])
    assert fresh.blockCount() == doc.blockCount()
    h = (cls or C.PythonColorizer)(SCHEME, fresh)
    h.rehighlight()
    while not idle(h):                  # a long text is highlighted in timed batches
        QtCore.QCoreApplication.processEvents()
    out = all_ranges(fresh)
    h.destroy()
    return out


def settle(qtbot, h, pause=False):
    """Waits until highlighter `h` is idle (see idle()): on a busy machine a parse or a
    timer ends late, and an edit leaves no more than its PARSE_BUDGET_MS to the parse."""
    qtbot.waitUntil(lambda: idle(h, pause), timeout=20000)


def fresh_tree(doc):
    """A parse from scratch of the text the parser of `doc` reads."""
    from vireo.codeeditor._treesitter import python_parser
    return python_parser().parse(parser_text(doc).encode("utf-16-le"), encoding="utf16")
