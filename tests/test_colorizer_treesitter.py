"""QTreeSitterColorizer's reading and tree keeping, and the private
tree-sitter binding it is built on."""
import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor import colorizer as C
from vireo.codeeditor import _treesitter as ts

from colorizer_support import SCHEME, fill, parser_text, tree_shape
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)


@pytest.fixture
def make(qapp):
    made = []

    def _make(text, cls=C.QTreeSitterColorizer):
        doc = QTextDocumentEx()
        fill(doc, text)
        h = cls(ts.python_parser(), SCHEME, doc)
        made.append(h)
        return h, doc
    yield _make
    for h in made:
        h.destroy()


def le(s):
    return s.encode("utf-16-le")


def test_class_constants_and_doc():
    assert C.QTreeSitterColorizer.BLANK_PROG.pattern == "\\s+"
    assert C.QTreeSitterColorizer.BLANK_ALPHA_FACTOR == 0.31
    assert C.QTreeSitterColorizer.__doc__.strip() == "Syntax highlighter based on tree sitter"
    assert issubclass(C.PythonColorizer, C.QTreeSitterColorizer)
    assert issubclass(C.QTreeSitterColorizer, C.QColorizer)


def test_read_empty_document(make):
    h, doc = make("")
    assert h.read(0, (0, 0)) == le("\n")
    assert h.read(0, (1, 0)) is None
    assert h.syntaxTree.root_node.type == "module"


@pytest.mark.parametrize("col, expected", [(0, "ab\n"), (2, "b\n"), (4, "\n"), (6, None), (100, None),
                                           (-2, "\n"), (-4, "b\n"), (-100, "ab\n")])
def test_read_by_byte_column(make, col, expected):
    h, doc = make("x = 1\nab\n😀y")
    got = h.read(12345, (1, col))   # the byte offset is not used
    assert got == (None if expected is None else le(expected))
    assert h.read(0, (2, 0)) == le("😀y\n")
    assert h.read(0, (2, 4)) == le("y\n")


@pytest.mark.parametrize("args, error", [
    ((True, (0, 0)), TypeError),
    ((0.0, (0, 0)), TypeError),
    ((0, (0, 0, 0)), ValueError),
    ((0, (0,)), ValueError),
    ((0, 5), TypeError),
])
def test_read_argument_errors(make, args, error):
    h, _ = make("a")
    with pytest.raises(error):
        h.read(*args)


def test_tree_of_the_text_at_construction_and_after_edits(make):
    h, doc = make("def f(x):\n    return x\n")
    h.setEnabled(False)   # the tree follows while highlighting is off (and the base has no highlightBlock)
    parser = ts.python_parser()
    assert tree_shape(h.syntaxTree.root_node) == tree_shape(
        parser.parse(le(parser_text(doc)), None, "utf16").root_node)
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(10)
        c.insertText("😀 = 1\n    ")
    assert tree_shape(h.syntaxTree.root_node) == tree_shape(
        parser.parse(le(parser_text(doc)), None, "utf16").root_node)
    # the base class does not highlight
    with pytest.raises(NotImplementedError):
        h.highlightBlock("x")


def test_syntax_tree_is_read_only(make):
    h, _ = make("a")
    with pytest.raises(AttributeError):
        h.syntaxTree = None
    assert C.QColorizer.syntaxTree.fget(h) is None


def test_a_parser_of_the_binding_is_required(qapp):
    doc = QTextDocumentEx()
    with pytest.raises(TypeError):
        C.QTreeSitterColorizer(object(), SCHEME, doc)


def test_overridden_read_is_used(qapp):
    calls = []

    class Traced(C.QTreeSitterColorizer):
        def read(self, bytes, point):
            calls.append(point)
            return super().read(bytes, point)
    doc = QTextDocumentEx()
    fill(doc, "a = 1\nb = 2\n")
    h = Traced(ts.python_parser(), SCHEME, doc)
    assert (0, 0) in calls and h.syntaxTree.root_node.child_count == 2
    h.destroy()


def test_binding_parse_edit_and_lookup():
    p = ts.python_parser()
    assert p.language.version == ts.LANGUAGE_VERSION
    src = "x = 'a😀b'  # c\n"
    tree = p.parse(le(src), None, "utf16")
    root = tree.root_node
    assert root.sexp().startswith("(module (expression_statement (assignment")
    node = root.descendant_for_byte_range(0, 2)
    assert (node.type, node.start_byte, node.end_byte, node.start_point, node.end_point) == \
        ("identifier", 0, 2, (0, 0), (0, 2))
    comment = root.descendant_for_byte_range(2 * 14, 2 * 14 + 2)
    assert comment.type == "comment" and comment.is_named and not root.has_error

    # a read callback gives the same tree; errors raised by it propagate
    data = le(src)
    same = p.parse(lambda off, pt: data[off:off + 6] or None, None, "utf16")
    assert same.root_node.sexp() == root.sexp()

    def broken(off, pt):
        raise KeyError("read failed")
    with pytest.raises(KeyError):
        p.parse(broken, None, "utf16")
    with pytest.raises(TypeError):
        p.parse(lambda off, pt: "text", None, "utf16")

    # incremental re-parse after an edit, and what it changed
    new = "y = 'a😀b'  # c\n"
    old = tree.copy()
    tree.edit(0, 2, 2, (0, 0), (0, 2), (0, 2))
    again = p.parse(le(new), tree, "utf16")
    assert again.root_node.sexp() == root.sexp()
    assert tree.changed_ranges(again) == []
    assert old.root_node.start_byte == 0
    with pytest.raises(ValueError):
        p.parse(le(new), None, "latin1")
    with pytest.raises(ValueError):
        ts.Parser().parse(b"x")


class PointReader(C.QTreeSitterColorizer):
    """Reads through the public `read`, which places each read by its point."""

    def read(self, bytes, point):
        return super().read(bytes, point)


@pytest.mark.parametrize("text, start, end, added", [
    # insertion after a U+2028 line break inside the block
    ("x = 'aaaa\u2028bbbb' + yy\nz = 1\n", "bbbb", "bbbb", "Q"),
    # a deletion that joins two blocks and ends after a U+2028 in the second
    ("a = 1\nb = 'cc\u2028dd' + e\nf = 2\n", "\nb", "dd", ""),
    # a replacement starting after a U+2028
    ("s = 'p\u2028qq' + t\nu = 3\n", "qq", "qq' + t", "r' + w"),
])
@pytest.mark.parametrize("cls", [C.QTreeSitterColorizer, PointReader])
def test_tree_points_are_block_relative_whatever_the_record_says(make, cls, text, start, end, added):
    # Records whose columns count from the visual line (after a U+2028 line
    # break inside the block), as Qt's columnNumber() gives them: the tree is
    # still edited with columns counted from the start of the block, which is
    # where `read` looks for the text.
    h, doc = make(text, cls)
    h.setEnabled(False)
    s = text.index(start)
    e = text.index(end) + len(end)

    def point(t, pos):
        before = t[:pos]
        row = before.count("\n")
        line = before[before.rfind("\n") + 1:]
        return row, len(line[line.rfind("\u2028") + 1:])     # the visual column
    new_text = text[:s] + added + text[e:]
    c = QtGui.QTextCursor(doc)
    c.setPosition(s)
    c.setPosition(e, QtGui.QTextCursor.MoveMode.KeepAnchor)
    QtGui.QTextCursor.insertText(c, added)       # outside a recording scope: not reported
    change = C.QTextEditChange(s, e, s + len(added), point(text, s), point(text, e),
                               point(new_text, s + len(added)), text[s:e], added)
    h._p_onTextEditChanged(change)
    parser = ts.python_parser()
    fresh = parser.parse(le(parser_text(doc)), None, "utf16")
    assert tree_shape(h.syntaxTree.root_node) == tree_shape(fresh.root_node)


def test_module_bodies_run_again(qapp, reimport):
    tsmod = reimport("vireo.codeeditor._treesitter")
    assert tsmod.python_parser().parse(b"x\n").root_node.type == "module"
    mod = reimport("vireo.codeeditor.colorizer")
    gutter = reimport("vireo.codeeditor.extensions.gutterstrip")
    assert gutter.LineNumbersPanel.A_NAME == "line-numbers"
    doc = QTextDocumentEx()
    fill(doc, "def f(): pass\n")
    h = mod.PythonColorizer(SCHEME, doc)
    h.rehighlight()
    first = doc.firstBlock()
    assert first.layout().formats()[0].start == 0
    h.destroy()



def test_tree_follows_a_long_run_of_scattered_edits(make):
    # Edits jump back and forth through the text, join and split lines, and
    # one goes between the two halves of a surrogate pair and is taken back.
    # After each one the tree equals what tree-sitter itself makes of the
    # same edit (a reference tree edited and re-parsed from the whole text):
    # the highlighter must feed the parser the same text and the same edit.
    import random
    rnd = random.Random(7)
    lines = ["def f%d(x):\n    return x + %d  # \U0001F600 c\n" % (i, i) for i in range(60)]
    h, doc = make("".join(lines))
    h.setEnabled(False)
    parser = ts.python_parser()
    units = lambda t: t.encode("utf-16-le", "surrogatepass")

    def point(text_bytes, byte):
        head = text_bytes[:byte].decode("utf-16-le", "surrogatepass")
        row = head.count("\n")
        return row, byte - len(units(head[:head.rfind("\n") + 1])) if row else byte
    ref = parser.parse(units(parser_text(doc)), None, "utf16")

    def edit(start, end, piece):
        nonlocal ref
        old = units(parser_text(doc))
        with doc.recordDocumentForContentsChangeComparison():
            c = QtGui.QTextCursor(doc)
            c.setPosition(start)
            if end != start:
                c.setPosition(end, QtGui.QTextCursor.MoveMode.KeepAnchor)
                c.removeSelectedText()
            c.insertText(piece)
        new = units(parser_text(doc))
        ne = 2 * start + len(units(piece))
        ref.edit(2 * start, 2 * end, ne, point(old, 2 * start), point(old, 2 * end), point(new, ne))
        ref = parser.parse(new, ref, "utf16")
        assert tree_shape(h.syntaxTree.root_node) == tree_shape(ref.root_node)
    pieces = ["a", "\n", "\U0001F600", "(", "\'\'\'", "\n    y = 1\n", ""]
    for step in range(80):
        n = doc.characterCount() - 1
        start = rnd.randrange(0, n + 1)
        end = min(n, start + rnd.choice([0, 0, 1, 2, 15]))
        edit(start, end, rnd.choice(pieces))
    at = parser_text(doc).index("\U0001F600")
    pos = len(units(parser_text(doc)[:at])) // 2 + 1
    edit(pos, pos, "a")       # between the halves of the pair
    edit(pos, pos + 1, "")    # and out again


def test_deeply_nested_text_then_another_does_not_corrupt_the_heap():
    # tree-sitter 0.20.7 corrupted the heap on 70 000 nested brackets: the
    # next parse aborted the process, so the case runs in a child process,
    # first through the binding alone, then through a highlighter, whose
    # parses of each text end on the syntax worker after setPlainText has
    # returned (it waits for them no longer than PARSE_BUDGET_MS).
    import os
    import subprocess
    import sys
    code = (
        "from vireo.codeeditor import _treesitter as ts\n"
        "p = ts.python_parser()\n"
        "t = p.parse(b'(' * 70000)\n"
        "print(t.root_node.has_error)\n"
        "del t\n"
        "print(p.parse(b'x = 1\\n').root_node.sexp())\n"
        "from qtpy.QtWidgets import QApplication\n"
        "from vireo.document import QTextDocumentEx\n"
        "from vireo.codeeditor.colorizer import PythonColorizer\n"
        "from vireo.codeeditor.scheme import DARK\n"
        "from highlighter_idle import settle_here\n"
        "app = QApplication([])\n"
        "doc = QTextDocumentEx()\n"
        "h = PythonColorizer(DARK, doc)\n"
        "doc.setPlainText('(' * 70000)\n"
        "assert settle_here(h)\n"
        "print(h.syntaxTree.root_node.end_byte)\n"
        "doc.setPlainText('x = 1\\n')\n"
        "assert settle_here(h)\n"
        "print(h.syntaxTree.root_node.sexp())\n"
        "h.destroy()\n")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
                            timeout=300)
    assert result.returncode == 0, result.stderr
    assignment = "(module (expression_statement (assignment left: (identifier) right: (integer))))"
    assert result.stdout.splitlines()[-4:] == ["True", assignment, str(2 * 70001), assignment]
