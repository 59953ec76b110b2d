"""Long lines and wide roots: the node lookups of a block's scan resume from
the last answer instead of starting from the root, so formatting a line, and
formatting it again after an edit, costs cursor moves in proportion to its
length (a lookup from the root walks the siblings before it: the square of
the length on one long line), and formatting a text whose root has thousands
of children costs moves in proportion to its size."""
import random

import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.codeeditor._treesitter import python_parser

from colorizer_support import SCHEME, all_ranges, error_root, fresh_ranges, settle
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)

CODE = "x = foo(a, 'b', 12) + bar[3]; "


def junk(n):
    rnd = random.Random(n)
    return bytes(rnd.randrange(256) for _ in range(n)).decode("latin-1").translate(
        {10: 32, 13: 32, 0x85: 32, 0x0b: 32, 0x0c: 32, 0x1c: 32, 0x1d: 32, 0x1e: 32})


def moves_per_unit(qtbot, text, units):
    """Cursor moves per unit of a highlight of one-line `text`, then of an edit in its middle."""
    doc = QTextDocumentEx()
    doc.setPlainText(text)
    h = PythonColorizer(SCHEME, doc)
    h.PARSE_BUDGET_MS = 10**6                 # the whole parse in the edit: one formatting
    start = h._p_lookupMoves
    h.rehighlight()
    settle(qtbot, h)
    highlighted = h._p_lookupMoves
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(len(text) // 2)
        c.insertText("(")
    settle(qtbot, h)
    assert doc.blockCount() == 1
    assert all_ranges(doc) == fresh_ranges(doc)
    result = ((highlighted - start) / units, (h._p_lookupMoves - highlighted) / units)
    h.destroy()
    return result


@pytest.mark.parametrize("make", [lambda k: (CODE * k, k), lambda k: (junk(40 * k), 40 * k)],
                         ids=["code", "latin-1 junk"])
def test_lookups_grow_with_the_length_of_a_line(qapp, qtbot, make):
    short = moves_per_unit(qtbot, *make(300))
    long = moves_per_unit(qtbot, *make(1200))
    for s, l in zip(short, long):
        assert 0 < l < 1.2 * s


def test_an_error_root_with_thousands_of_children_is_formatted_in_linear_steps(qapp, qtbot):
    # The root is one ERROR node with a flat list of children, and a string's
    # content lies in hidden nodes right under it, where tree-sitter's own
    # lookup of the root's child for a position finds nothing.
    def moves(k):
        text = error_root(k)
        tree = python_parser().parse(text.encode("utf-16-le"), None, "utf16")
        root = tree.root_node
        inside = 2 * text.index("isinstance", len(text) // 2)   # in the string's content
        assert root.type == "ERROR" and root.first_child_for_byte(inside) is None
        doc = QTextDocumentEx()
        doc.setPlainText(text)
        h = PythonColorizer(SCHEME, doc)
        h.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 9                  # one formatting loop
        start = h._p_lookupMoves
        h.rehighlight()
        # A key near the end, where the lookups pass every child of the root.
        with doc.recordDocumentForContentsChangeComparison():
            c = QtGui.QTextCursor(doc)
            c.setPosition(len(text) - 10)
            c.insertText("x")
        settle(qtbot, h)
        result = (h._p_lookupMoves - start) / len(text), root.child_count
        h.destroy()
        return result

    small, children = moves(150)
    large, many = moves(600)
    assert many > 3000 and many > 3.5 * children
    assert 0 < large < 1.2 * small
