"""A highlighter that follows edits shows what a highlighter opened on the
resulting text shows, whatever the edits: random recorded insertions and
deletions of brackets, quotes, NUL, CR, LF, CRLF, U+2028 and characters
outside the BMP on a few KB of real Python, each followed by a comparison of
every block's formats with a fresh highlight of the same text, also when the
re-parses are spread over event-loop ticks."""
import os
import random
import sysconfig

import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor.colorizer import PythonColorizer

from colorizer_support import SCHEME, all_ranges, fresh_ranges, fresh_tree, settle

SNIPPETS = ["(", ")", "[", "]", "{", "}", "'", '"', "'''", '"""', "\n", "\r", "\r\n", "\u2028",
            "\0", "    ", ":", ",", "#", "\\", "\U0001F600", "\u00e9", "def ", "class ", "return ",
            "if x:\n    ", "lambda: ", "f'", 'b"', "x", "foo", " = ", "1", "\t"]


def recorded_edit(doc, start, end, text):
    with doc.recordDocumentForContentsChangeComparison():
        c = QtGui.QTextCursor(doc)
        c.setPosition(start)
        c.setPosition(end, QtGui.QTextCursor.KeepAnchor)
        c.insertText(text)


def sample(rnd, size, blank_lines=True):
    with open(os.path.join(sysconfig.get_paths()["stdlib"], "argparse.py"), encoding="utf-8") as f:
        src = f.read()
    if not blank_lines:
        src = "".join(line for line in src.splitlines(True) if line.strip())
    start = rnd.randrange(len(src) - size)
    return src[start:start + size]


@pytest.mark.parametrize("seed, budget, blank_lines",
                         [(1, None, True), (2, None, True), (3, 0, True), (5, 0, True), (129, 0, False)],
                         ids=["seed1", "seed2", "seed3-in-ticks", "seed5-in-ticks",
                              "seed129-in-ticks-no-blank-lines"])
def test_random_edits_highlight_as_a_fresh_highlighter_does(qapp, qtbot, seed, budget, blank_lines):
    # With a budget of 0 every re-parse is stopped and resumed at each of
    # tree-sitter's progress checks, and up to three edits (some with event-loop
    # steps between them) come before the highlighter is left to finish.  In
    # code without blank lines an edit's formatting goes on to the end of the
    # text, but what a late re-parse changed is formatted alone.
    rnd = random.Random(seed)
    doc = QTextDocumentEx()
    doc.setPlainText(sample(rnd, 3000, blank_lines))
    h = PythonColorizer(SCHEME, doc)
    if budget is not None:
        h.PARSE_BUDGET_MS = budget
    h.rehighlight()
    for step in range(120):
        for _ in range(1 if budget is None else rnd.randrange(1, 4)):
            last = doc.characterCount() - 1
            start = rnd.randrange(last + 1)
            end = min(last, start + rnd.randrange(1, 60)) if rnd.random() < 0.35 else start
            text = "".join(rnd.choice(SNIPPETS) for _ in range(rnd.randrange(4)))
            recorded_edit(doc, start, end, text)
            if rnd.random() < 0.5:
                qapp.processEvents()
        settle(qtbot, h)
        assert all_ranges(doc) == fresh_ranges(doc), (step, start, end, text)
    h.destroy()


# Texts and edits on which tree-sitter's re-parse (runtime 0.25.1, grammar
# 0.25.0) ends in another tree than a parse of the whole result: (text,
# start, end, inserted text), positions in characters.  Found by random edits
# of argparse.py and cut down; the last one differed with grammar 0.23.6 only.
DIVERGING = [
    ("                    if not group.required:\n"
     "                        if start in inserts:\n"
     "                            inserts[:end] =        \"\"\" ']'\n"
     "                default = self._get_default_metavar_for_positional(action)\n", 183, 192, "\0"),
    ("        if option_string_indices:\n"
     "            if start_index != next_option_string_index:\n"
     "                po\'\'\'onals(start_index)\n"
     "        for action in self._actions:\n"
     "                        isinstance(action.default, str) and\n", 193, 193, "\'\'\'"),
    ("            try:\n"
     "            namespace, args = self.\"\"\"_parse_known_args(args, namespace)\n"
     "          async **\"\"\"  group_actions = mutex_group._group_actions\n"
     "                arg_string_pattern_parts.append\'\'\'except](pattern)\n"
     "        # con\n"
     "        def take_action(action, argument_strings, option_string=None):\n", 291, 291,
     "match x:\n    case f\'"),
    ("        if width is None:\n"
     "            try:\n"
     "            hutil.g\0inal_size().columns       except ImportError:\n"
     "*               heading = \'%*s%s:\\n\' % (current_indent, \'\', self.heading)\n"
     "            else:\n", 168, 193, ""),
    ("        # if multiple actions match, the option string was ambiguous\n"
     "        if len(option_tuples) > 1:\n"
     "            options = \', \'.join([option_string\n"
     "                for action, option_string, explicit_arg in option_tuples])\n"
     "        # so return the parsed action\n"
     "        elif len(option_tuples) == 1:\n", 60, 80, ","),
]


@pytest.mark.parametrize("text, start, end, inserted", DIVERGING,
                         ids=["nul-in-string", "triple-quote", "match-case", "nul-deletion", "elif"])
def test_an_edit_in_error_recovery_gives_the_tree_of_a_fresh_parse(qapp, qtbot, text, start, end, inserted):
    doc = QTextDocumentEx()
    doc.setPlainText(text)
    h = PythonColorizer(SCHEME, doc)
    h.rehighlight()
    recorded_edit(doc, start, end, inserted)
    settle(qtbot, h)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    assert all_ranges(doc) == fresh_ranges(doc)
    h.destroy()


# A syntax error far from where the user types: the edits' re-parses leave it
# as it was, and every block still ends up as a fresh highlight colours it.
ERROR_FAR_AWAY = "x = (\n"


@pytest.mark.parametrize("seed", [11, 12])
def test_random_edits_with_an_error_elsewhere_highlight_as_a_fresh_highlighter_does(qapp, qtbot, seed):
    rnd = random.Random(seed)
    head = sample(rnd, 1500)
    tail = sample(rnd, 3000)
    doc = QTextDocumentEx()
    doc.setPlainText(head + "\n" + ERROR_FAR_AWAY + tail)
    h = PythonColorizer(SCHEME, doc)
    h.rehighlight()
    assert h.syntaxTree.root_node.has_error
    edits = ["(", ")", "[", "]", "'", '"', "'''", '"""', "#", "\n", "x", ""]
    for step in range(80):
        last = doc.characterCount() - 1
        start = rnd.randrange(len(head) + 600, last + 1)    # well after the error
        end = min(last, start + rnd.randrange(1, 8)) if rnd.random() < 0.3 else start
        recorded_edit(doc, start, end, rnd.choice(edits))
        settle(qtbot, h)
        assert all_ranges(doc) == fresh_ranges(doc), (step, start, end)
    assert h.syntaxTree.root_node.sexp() == fresh_tree(doc).root_node.sexp()
    h.destroy()
