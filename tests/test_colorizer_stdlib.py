"""End to end on real code: every module of the interpreter's standard library
is highlighted without error, and what Python's own tokenizer calls comments,
strings and keywords carries the scheme's comment, string and keyword colours.

Where the highlighter colours differently by design, the check allows it:
- escape sequences inside strings (the grammar gives them nodes of their own,
  which get no colour), and a string's content on one line that begins with
  an escape sequence: the scan then meets the content node only after its
  start, where nothing is coloured;
- the replacement fields of f-strings ({...}: code, coloured as code), and
  their doubled braces, which the grammar treats like escape sequences;
- "True", "False" and "None": keywords for the tokenizer, builtin names for
  the highlighter, which the grammar types "true", "false", "none" (no colour);
- "not in" and "is not": one operator token for the grammar, typed by its two
  words, which is no keyword name (no colour);
- "def" and "class" get the definition colour instead of the keyword colour.
"""
import io
import keyword
import re
import time
import tokenize

import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx
from vireo.codeeditor.colorizer import PythonColorizer

from colorizer_support import SCHEME, block_kinds, fill, stdlib_files
from colorizer_support import parses_in_one_go  # noqa: F401 (autouse fixture)

ESCAPE = re.compile(r"\\(N\{[^}]*\}|x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|[0-7]{1,3}|\n|.)", re.S)
PREFIX = re.compile(r"^[A-Za-z]*")
COMPOUND = {("not", "in"), ("is", "not")}


def units(s):
    return len(s.encode("utf-16-le")) // 2


def allowed_string_gaps(tok):
    """Offsets (code points into the token text) that may stay uncoloured."""
    text = tok.string
    prefix = PREFIX.match(text).group(0).lower()
    quote = text[len(prefix):len(prefix) + 3]
    quote = quote if quote in ('"""', "'''") else quote[0]
    body_start, body_end = len(prefix) + len(quote), len(text) - len(quote)
    out = set()
    raw = "r" in prefix
    if not raw:
        for m in ESCAPE.finditer(text, body_start, body_end):
            out.update(range(m.start(), m.end()))
    # content segments: the body, split by the replacement fields of f-strings
    segments, seg_start, depth, i = [], body_start, 0, body_start
    while i < body_end:
        c = text[i]
        if "f" in prefix:
            if depth == 0 and text[i:i + 2] in ("{{", "}}"):
                i += 2
                continue
            if c == "{":
                if depth == 0:
                    segments.append((seg_start, i))
                depth += 1
            if depth:
                out.add(i)
            if c == "}" and depth:
                depth -= 1
                if depth == 0:
                    seg_start = i + 1
        i += 1
    segments.append((seg_start, body_end))
    if "f" in prefix:
        for m in re.finditer(r"\{\{|\}\}", text[:body_end]):
            out.update(range(m.start(), m.end()))
    if not raw or "f" in prefix:
        for a, b in segments:
            starts_escaped = (not raw and ESCAPE.match(text, a)) or (
                "f" in prefix and text[a:a + 2] in ("{{", "}}"))
            if a < b and "\n" not in text[a:b] and starts_escaped:
                out.update(range(a, b))
    return out


def check_file(path):
    """Mismatches between tokenize and the highlighter's colours in one file."""
    with tokenize.open(path) as f:
        text = f.read()
    if any(c in text for c in "\r\x0b\x1c\x1d\x1e\x85\u2028\u2029"):
        return None  # Qt and the tokenizer would split lines differently
    doc = QTextDocumentEx()
    fill(doc, text)
    h = PythonColorizer(SCHEME, doc)
    h.HIGHLIGHT_BATCH_CHARACTERS = 10 ** 9
    h.rehighlight()
    lines = text.split("\n")
    kinds = {}

    def kinds_of(row):
        if row not in kinds:
            b = doc.findBlockByNumber(row)
            kinds[row] = block_kinds(b)
        return kinds[row]

    def kind_at(row, col):
        """Kind at (0-based row, code-point column)."""
        return kinds_of(row)[units(lines[row][:col])]

    bad = []
    toks = list(tokenize.generate_tokens(io.StringIO(text).readline))
    for i, tok in enumerate(toks):
        (r0, c0), (r1, c1) = tok.start, tok.end
        if tok.type == tokenize.COMMENT:
            got = {kind_at(r0 - 1, c) for c in range(c0, c1)}
            if got != {"comment"}:
                bad.append(("comment", tok.start, got))
        elif tok.type == tokenize.STRING:
            gaps = allowed_string_gaps(tok)
            row, col = r0 - 1, c0
            for k, ch in enumerate(tok.string):
                if ch == "\n":
                    row, col = row + 1, 0
                    continue
                if k not in gaps and kind_at(row, col) != "string":
                    bad.append(("string", (row + 1, col), kind_at(row, col)))
                    break
                col += 1
        elif tok.type == tokenize.NAME and keyword.iskeyword(tok.string):
            if tok.string in ("True", "False", "None"):
                continue
            nxt = toks[i + 1].string if i + 1 < len(toks) else ""
            prv = toks[i - 1].string if i else ""
            if (tok.string, nxt) in COMPOUND or (prv, tok.string) in COMPOUND:
                continue
            want = "definition" if tok.string in ("def", "class") else "keyword"
            got = {kind_at(r0 - 1, c) for c in range(c0, c1)}
            if got != {want}:
                bad.append(("keyword", tok.start, tok.string, got))
    h.destroy()
    return bad


FILES = stdlib_files()


def test_whole_standard_library(qapp):
    started = time.perf_counter()
    checked, skipped, failures = 0, 0, {}
    for path in FILES:
        bad = check_file(path)
        if bad is None:
            skipped += 1
            continue
        checked += 1
        if bad:
            failures[path] = bad[:5]
    elapsed = time.perf_counter() - started
    print(f"\n{checked} files checked, {skipped} skipped, {elapsed:.1f} s")
    assert checked > 500
    assert not failures, failures
