"""Long lines: the node lookups of a block's scan resume from the last
answer instead of starting from the root, so formatting a line, and
formatting it again after an edit, costs cursor moves in proportion to its
length (a lookup from the root walks the siblings before it: the square of
the length on one long line)."""
import random

import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor.colorizer import PythonColorizer

from colorizer_support import SCHEME, all_ranges, fresh_ranges, settle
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
