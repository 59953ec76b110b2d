"""PythonColorizer: colours of Python source, and the syntax tree it keeps."""
import keyword
import random

import pytest
from qtpy import QtGui
from qtpy.QtWidgets import QPlainTextEdit

from vireo.document import QTextDocumentEx
from vireo.codeeditor import colorizer as C
from vireo.codeeditor._treesitter import python_parser

from colorizer_support import (SCHEME, block_kinds, block_ranges, all_ranges, fill, spans,
                               parser_text, tree_shape, stdlib_files)
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)


@pytest.fixture
def make(qapp):
    made = []

    def _make(text, cls=C.PythonColorizer, highlight=True):
        doc = QTextDocumentEx()
        fill(doc, text)
        h = cls(SCHEME, doc)
        if highlight:
            h.rehighlight()
        made.append((h, doc))
        return h, doc
    yield _make
    for h, doc in made:
        h.destroy()


def kinds_of(doc, n):
    return block_kinds(doc.findBlockByNumber(n))


def test_name_sets(make):
    h, _ = make("", highlight=False)
    assert h.kwlist == set(keyword.kwlist) - {"True", "False", "None"}
    assert len(h.kwlist) == 32
    assert {"self", "super", "True", "False", "None", "len", "object"} <= h.builtinList
    assert not any(n.startswith("_") for n in h.builtinList)


@pytest.mark.parametrize("text, expected", [
    ("def run(self):", [("def", "definition"), ("run", "normal"), ("self", "builtin")]),
    ("class A(object):", [("class", "definition"), ("A", "normal"), ("object", "builtin")]),
    ("x = len(y)  # size", [("x", "normal"), ("len", "builtin"), ("(", None), ("y", "normal"),
                            ("# size", "comment"), (" = ", None)]),
    ("n = 42", [("42", "number"), ("n", "normal")]),
    ("f = 4.5", [("4.5", None)]),
    ("s = 'hi'", [("'hi'", "string")]),
    ("if a and not b: pass", [("if", "keyword"), ("and", "keyword"), ("not", "keyword"),
                              ("pass", "keyword"), ("a", "normal")]),
    # the grammar types these "true", "none", "false": no keyword (nor builtin) colour
    ("v = True or None or False", [("True", None), ("None", None), ("False", None),
                                   ("or", "keyword")]),
    ("import os as o", [("import", "keyword"), ("as", "keyword"), ("os", "normal")]),
    ("x = '😀' + len('😀')", [("len", "builtin"), ("'😀'", "string"), ("x", "normal")]),
])
def test_token_colours(make, text, expected):
    h, doc = make(text + "\n")
    for token, kind in expected:
        b = doc.firstBlock()
        start, length = spans(token, b.text())
        assert set(block_kinds(b)[start:start + length]) == {kind}, token


def test_indentation_and_empty_blocks_get_nothing(make):
    h, doc = make("if x:\n\n    y = 1\n")
    assert block_ranges(doc.findBlockByNumber(1)) == []
    assert kinds_of(doc, 2)[:4] == [None] * 4


def test_multiline_string(make):
    text = 'a = """one\ntwo\nthree""" + b\n'
    h, doc = make(text)
    assert kinds_of(doc, 0) == ["normal", None, None, None] + ["string"] * 6
    assert kinds_of(doc, 1) == ["string"] * 3
    assert kinds_of(doc, 2) == ["string"] * 8 + [None] * 3 + ["normal"]


# A string's whole content is coloured, whatever node of the grammar covers a
# character of it: its escape sequences (also at its start, or making up a whole
# line of a continued string) and an f-string's doubled braces; the code of an
# f-string's replacement field keeps its own colours.  Per line, a letter per
# character: s string, n normal, . none.
STRING_CONTENTS = [
    (r"a = '\n'", ["n...ssss"]),
    (r"'\tx'", ["sssss"]),
    (r"'x\t'", ["sssss"]),
    (r"b'\x00\x01'", ["s" * 11]),
    (r"r'\d+'", ["ssssss"]),
    (r"f'\n{x}\t'", ["ssss.n.sss"]),
    ("f'{{a}}'", ["ssssssss"]),
    ("s = '''a\n" r"\tb" "\nc'''", ["n...ssss", "sss", "ssss"]),
    ("s = 'a\\\n" r"\x00\x01" "\\\nb'", ["n...sss", "s" * 9, "ss"]),
]
LETTER = {"string": "s", "normal": "n", None: "."}


@pytest.mark.parametrize("text, expected", STRING_CONTENTS,
                         ids=["escape", "escape-first", "escape-last", "bytes", "raw", "f-string",
                              "doubled-braces", "triple-quoted", "continued"])
def test_every_character_of_a_string_content_is_coloured(make, text, expected):
    h, doc = make(text)
    assert ["".join(LETTER.get(k, "?") for k in kinds_of(doc, i))
            for i in range(doc.blockCount())] == expected
    # Typed a character at a time, each key leaves what a fresh highlight shows.
    typed, doc = make("")
    for i, ch in enumerate(text):
        insert(doc, i, ch)
        assert all_ranges(doc) == fresh_ranges(raw_text(doc)), text[:i + 1]
    assert raw_text(doc) == text


def test_scheme_change_takes_effect(make):
    from vireo.qt import QColor
    h, doc = make("pass\n")
    other = type(SCHEME)(**{f: getattr(SCHEME, f) for f in type(SCHEME).__match_args__
                            if f != "keywordColor"}, keywordColor=QColor("#abcdef"))
    h.setScheme(other)
    assert block_ranges(doc.firstBlock())[0][2] == "#abcdef"
    copy = h.scheme()
    assert copy == other and copy is not other


def test_highlight_block_type_check(make):
    h, _ = make("x\n")
    with pytest.raises(TypeError):
        h.highlightBlock(b"x")


class Reference(C.QTreeSitterColorizer):
    """The block scan written out in Python over the binding's node lookup,
    one lookup per scan step: the reference the C++ scan must match."""

    def __init__(self, scheme, document):
        super().__init__(python_parser(), scheme, document)
        import builtins
        self.builtinList = {n for n in dir(builtins) if not n.startswith("_")} | {"super", "self"}
        self.kwlist = set(keyword.kwlist) - self.builtinList

    def highlightBlock(self, blockText):
        s = self._scheme
        root = self.syntaxTree.root_node
        block = self.currentBlock()
        lineno, wordPos = block.blockNumber(), block.position()
        end = block.position() + block.length() - 1
        units = blockText.encode("utf-16-le")
        while wordPos < end:
            node = root.descendant_for_byte_range(2 * wordPos, 2 * wordPos + 2)
            # What lies inside a string's content (an escape sequence, an
            # f-string's doubled brace) counts as the content.
            up = node.parent
            if node.type != "string_content" and up is not None and up.type == "string_content":
                node = up
            (sl, sb), (el, eb) = node.start_point, node.end_point
            sw, ew = sb // 2, eb // 2
            swp, ewp = node.start_byte // 2, node.end_byte // 2
            t = node.type
            if sl == el == lineno and (wordPos == swp or t == "string_content"):
                colour = None
                if t in self.kwlist:
                    colour = s.definitionColor if t in ("def", "class") else s.keywordColor
                elif t == "identifier":
                    name = units[2 * sw:2 * ew].decode("utf-16-le")
                    colour = s.builtinColor if name in self.builtinList else s.normalColor
                elif t == "integer":
                    colour = s.numberColor
                elif t in ("string_start", "string_end", "string_content"):
                    colour = s.stringColor
                elif t == "comment":
                    colour = s.commentColor
                if colour is not None:
                    self.setFormat(sw, ew - sw, colour)
                wordPos = max(ewp, wordPos + 1)
            elif sl == lineno and el > lineno and t == "string_content":
                self.setFormat(sw, block.length() - 1 - sw, s.stringColor)
                wordPos = end
            elif sl < lineno < el and t == "string_content":
                self.setFormat(0, block.length() - 1, s.stringColor)
                wordPos = end
            elif sl < lineno and el == lineno and t == "string_content":
                self.setFormat(0, ew, s.stringColor)
                wordPos = ewp
            else:
                wordPos += 1


def assert_matches_reference(make, text):
    """The highlighter's ranges equal those of the one-lookup-per-step reference."""
    fast, doc = make(text)
    fast.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 9
    fast.rehighlight()
    got = all_ranges(doc)
    fast.destroy()
    ref = Reference(SCHEME, doc)
    ref.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 9
    ref.rehighlight()
    assert all_ranges(doc) == got
    ref.destroy()


REFERENCE_FILES = ["inspect.py", "typing.py", "string.py", "textwrap.py", "tokenize.py"]


@pytest.mark.parametrize("name", REFERENCE_FILES)
def test_scan_matches_one_lookup_per_step(make, name):
    path = next(p for p in stdlib_files() if p.endswith("/" + name) and "/test" not in p)
    text = open(path, encoding="utf-8").read()
    text += '\ns = "😀" + f"{x!r:>{w}} 😀 {len(y)}" ; 𝔘 = 1\n'
    assert_matches_reference(make, text)


def record(doc, fn):
    with doc.recordDocumentForContentsChangeComparison():
        fn(QtGui.QTextCursor(doc))


def insert(doc, pos, text):
    def f(c):
        c.setPosition(pos)
        c.insertText(text)
    record(doc, f)


def remove(doc, pos, n):
    def f(c):
        c.setPosition(pos)
        c.setPosition(pos + n, QtGui.QTextCursor.MoveMode.KeepAnchor)
        c.removeSelectedText()
    record(doc, f)


def test_opening_and_closing_a_triple_quoted_string(make):
    # Blank lines stop the propagation of re-formatting; the ranges that the
    # re-parse reports as changed are formatted as well.
    code = 'def f():\n    return 1\n\n\nclass A:\n    pass\n\n\nx = len(y)\ndoc = """d"""\n'
    h, doc = make(code)
    before = all_ranges(doc)
    insert(doc, 0, '"""')
    for n in (1, 4, 5, 8):
        assert set(kinds_of(doc, n)) == {"string"}, n
    assert all_ranges(doc) == fresh_ranges(raw_text(doc))
    remove(doc, 0, 3)
    assert all_ranges(doc) == before


def raw_text(doc):
    return doc.toRawText().replace("\u2029", "\n")


def fresh_ranges(text):
    doc = QTextDocumentEx()
    fill(doc, text)
    h = C.PythonColorizer(SCHEME, doc)
    h.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 9
    h.rehighlight()
    out = all_ranges(doc)
    h.destroy()
    return out


def text_edit(old, new, change):
    """The tree edit of a recorded change, computed from the two texts the
    parser reads (independently of Qt's columns)."""
    a, b = old.encode("utf-16-le"), new.encode("utf-16-le")

    def point(data, off):
        s = data[:off].decode("utf-16-le")
        return s.count("\n"), len(s[s.rfind("\n") + 1:].encode("utf-16-le"))
    s, oe, ne = 2 * change.startCharacter, 2 * change.oldEndCharacter, 2 * change.newEndCharacter
    return s, oe, ne, point(a, s), point(a, oe), point(b, ne)


class Follower:
    """Checks the highlighter's tree after every recorded change: it must equal
    the tree got by applying the change to the previous tree and re-parsing the
    document's bytes, and a fresh parse whenever that one is free of errors
    (with syntax errors, tree-sitter's recovery may depend on the edit history)."""

    def __init__(self, doc, h):
        self.doc, self.h, self.parser = doc, h, python_parser()
        self.text = parser_text(doc)
        self.fresh_checks = 0

    def edited(self, change):
        new = parser_text(self.doc)
        prev = self.tree.copy()
        prev.edit(*text_edit(self.text, new, change))
        data = new.encode("utf-16-le")
        incremental = self.parser.parse(data, prev, "utf16")
        got = tree_shape(self.h.syntaxTree.root_node)
        assert got == tree_shape(incremental.root_node)
        fresh = self.parser.parse(data, None, "utf16")
        if not fresh.root_node.has_error:
            assert got == tree_shape(fresh.root_node)
            self.fresh_checks += 1
        self.text = new
        self.tree = self.h.syntaxTree.copy()

    def __enter__(self):
        self.tree = self.h.syntaxTree.copy()
        self.changes = []
        self.doc.textEditChanged.connect(self.changes.append)
        return self

    def __exit__(self, *exc):
        self.doc.textEditChanged.disconnect(self.changes.append)

    def step(self, fn):
        n = len(self.changes)
        fn()
        assert len(self.changes) == n + 1
        self.edited(self.changes[-1])


def wrapped_view(qtbot, doc):
    view = QPlainTextEdit()
    view.setDocument(doc)
    view.setLineWrapMode(QPlainTextEdit.LineWrapMode.WidgetWidth)
    view.resize(90, 300)  # narrow: long lines wrap, so visual columns differ from block columns
    qtbot.addWidget(view)
    view.show()
    return view


PIECES = ["x", "😀", "𝔘", "\n", "'''", '"', "#", " ", "def ", "class ", "(", ")", ":", "\u2028",
          "if a:\n    b = 1\n", "'😀😀'", "len", "42", "\\", "    ", "f'{a}'"]


def surrogate_safe(doc, pos, k):
    n = doc.characterCount() - 1
    text = doc.toPlainText().encode("utf-16-le")

    def low(i):
        return 0xDC00 <= int.from_bytes(text[2 * i:2 * i + 2], "little") <= 0xDFFF
    while pos > 0 and low(pos):
        pos -= 1
    while pos + k < n and low(pos + k):
        k += 1
    return pos, k


@pytest.mark.parametrize("seed", range(4))
def test_random_edits_follow_the_text(qapp, qtbot, seed):
    rnd = random.Random(seed)
    doc = QTextDocumentEx()
    fill(doc, "import os\n\ndef run(self, a😀b):\n    return len('😀' * 3)  # c\u2028d\n\nclass K:\n    x = 1\n")
    wrapped_view(qtbot, doc)
    h = C.PythonColorizer(SCHEME, doc)
    h.rehighlight()
    with Follower(doc, h) as f:
        for step in range(50):
            n = doc.characterCount() - 1
            if rnd.random() < 0.6 or n < 4:
                pos, _ = surrogate_safe(doc, rnd.randint(0, n), 0)
                piece = "".join(rnd.choice(PIECES) for _ in range(rnd.randint(1, 3)))
                f.step(lambda: insert(doc, pos, piece))
            else:
                pos = rnd.randint(0, n - 1)
                pos, k = surrogate_safe(doc, pos, min(rnd.randint(1, 6), n - pos))
                f.step(lambda: remove(doc, pos, k))
    assert all_ranges(doc) == fresh_ranges(raw_text(doc))
    h.destroy()


LINE = "v{0}𝔘 = '😀 string {0} 𝔘 and a long tail that wraps in a narrow view'  # 𝔘 c\u2028 {0}\n"


@pytest.mark.parametrize("seed", range(3))
def test_valid_edits_equal_a_fresh_parse(qapp, qtbot, seed):
    rnd = random.Random(100 + seed)
    doc = QTextDocumentEx()
    fill(doc, "".join(LINE.format(i) for i in range(12)))
    wrapped_view(qtbot, doc)
    h = C.PythonColorizer(SCHEME, doc)
    h.rehighlight()
    with Follower(doc, h) as f:
        for step in range(40):
            block = doc.findBlockByNumber(rnd.randrange(max(1, doc.blockCount() - 1)))
            text = block.text()
            op = rnd.random()
            if op < 0.3 or "#" not in text:
                f.step(lambda: insert(doc, block.position(), LINE.format(100 + step)))
            elif op < 0.45 and doc.blockCount() > 3:
                f.step(lambda: remove(doc, block.position(), block.length()))
            else:
                # inside the string or the comment of the line
                lo = spans("string", text)[0] if rnd.random() < 0.5 else spans("#", text)[0] + 1
                hi = len(text.encode("utf-16-le")) // 2 if lo > spans("#", text)[0] else spans("and", text)[0]
                at = block.position() + rnd.randint(lo, hi)
                at, _ = surrogate_safe(doc, at, 0)
                if rnd.random() < 0.7:
                    piece = rnd.choice(["😀", "𝔘x", "\u2028", "ab", " "])
                    f.step(lambda: insert(doc, at, piece))
                else:
                    at, k = surrogate_safe(doc, at, 1)
                    if doc.characterAt(at) not in ("'", "#"):
                        f.step(lambda: remove(doc, at, k))
        assert f.fresh_checks > 20
    assert all_ranges(doc) == fresh_ranges(raw_text(doc))
    h.destroy()


def test_long_single_line_matches_one_lookup_per_step(make):
    # Many children of one node on one line, with gaps between them (commas,
    # blanks, brackets): every position in a gap answers that node.
    items = ", ".join("%d" % i if i % 3 else "f(a, [b,  c], {'k': 😀})" for i in range(1500))
    text = "x = [" + items + "]\ny = (1,\n  2 ,  3)\n"
    assert_matches_reference(make, text)
