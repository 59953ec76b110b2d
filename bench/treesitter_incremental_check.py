"""Does tree-sitter's incremental re-parse agree with a fresh parse?

Run:  PYTHONPATH=build /usr/bin/python3 bench/treesitter_incremental_check.py \
          [--kb 600] [--edits 300] [--seed 1] [--encoding utf16] [--every 1]

Input: the largest modules of the interpreter's standard library, concatenated
to about --kb kilobytes.  Each step makes one random edit (typing a bracket,
quote, line break, keyword or word, deleting or replacing up to a few hundred
characters, pasting a piece of the text elsewhere), applies it to the tree
exactly (Tree.edit with the right bytes and points, then a parse with the old
tree), and every --every steps compares the incremental tree's S-expression
with a fresh parse of the same text.  Only vireo.codeeditor._treesitter is
used.  Prints each disagreement (step, edit, first differing position) and a
summary with the parse times; exits with status 1 if any step disagreed.

Measured here: runtime 0.25.1 with grammar 0.25.0 agreed in every state
(300 edits each on 600 KB with seeds 1, 2 (UTF-16) and 4 (UTF-8), 1 MB seed 5
and 1.6 MB seed 3).  With grammar 0.23.6 the 1.6 MB seed-3 run disagreed at
step 17, on runtime 0.25.1 as on Debian's 0.20.7: the difference follows the
grammar, not the runtime (the six-line case is kept in
tests/test_treesitter_binding.py).  Smaller hostile texts (NUL in a string, a
triple quote, match/case, a deletion beside a NUL) still disagree with grammar
0.25.0 in error recovery; the highlighter therefore checks a re-parse that
ends with errors against a parse from scratch (tests/test_colorizer_hostile.py).
"""
import argparse
import os
import random
import sys
import sysconfig
import time

from vireo.codeeditor import _treesitter as ts

PIECES = ["(", ")", "[", "]", "{", "}", "'", '"', "'''", '"""', "\n", "    ", ":", ",", "#",
          "def ", "class ", "return ", "if x:\n    ", "lambda: ", "x", "foo", " = ", "\\",
          "\U0001F600", "\u00e9"]


def corpus(kb):
    lib = sysconfig.get_paths()["stdlib"]
    files = sorted((os.path.getsize(os.path.join(lib, n)), n) for n in os.listdir(lib)
                   if n.endswith(".py") and os.path.isfile(os.path.join(lib, n)))
    out, size, used = [], 0, []
    for _, name in reversed(files):
        with open(os.path.join(lib, name), encoding="utf-8") as f:
            text = f.read()
        out.append(text)
        used.append(name)
        size += len(text)
        if size >= kb * 1024:
            break
    return "".join(out), used


class Text:
    """The text as code units of the chosen encoding, with (row, column) points."""

    def __init__(self, text, encoding):
        self.utf16 = encoding == "utf16"
        self.unit = 2 if self.utf16 else 1
        self.data = self.encode(text)

    def encode(self, s):
        return s.encode("utf-16-le", "surrogatepass") if self.utf16 else s.encode("utf-8")

    def point(self, byte):
        if not self.utf16:                 # a line feed byte is always a line feed
            start = self.data.rfind(b"\n", 0, byte)
            return self.data.count(b"\n", 0, byte), byte - (start + 1)
        head = self.data[:byte].decode("utf-16-le", "surrogatepass")
        line_start = len(self.encode(head[:head.rfind("\n") + 1]))
        return head.count("\n"), byte - line_start

    def char_boundary(self, byte):
        """The nearest code point boundary at or before `byte`."""
        byte -= byte % self.unit
        if self.utf16:
            while byte > 0 and 0xDC00 <= int.from_bytes(self.data[byte:byte + 2], "little") <= 0xDFFF:
                byte -= 2
        else:
            while byte > 0 and byte < len(self.data) and (self.data[byte] & 0xC0) == 0x80:
                byte -= 1
        return byte

    def replace(self, start, end, new):
        """Replaces bytes start..end by `new` and returns the tree edit."""
        sp, op = self.point(start), self.point(end)
        self.data = self.data[:start] + new + self.data[end:]
        ne = start + len(new)
        return (start, end, ne, sp, op, self.point(ne))


def random_edit(rnd, text):
    n = len(text.data)
    start = text.char_boundary(rnd.randrange(0, n + 1))
    kind = rnd.random()
    if kind < 0.45:                    # typing
        return start, start, text.encode(rnd.choice(PIECES))
    if kind < 0.7:                     # deleting
        end = text.char_boundary(min(n, start + text.unit * rnd.choice([1, 1, 2, 5, 40, 300])))
        return start, end, b""
    if kind < 0.85:                    # replacing
        end = text.char_boundary(min(n, start + text.unit * rnd.choice([1, 3, 20, 120])))
        return start, end, text.encode(rnd.choice(PIECES))
    # pasting a piece of the text elsewhere
    a = text.char_boundary(rnd.randrange(0, n + 1))
    b = text.char_boundary(min(n, a + text.unit * rnd.randrange(1, 400)))
    return start, start, text.data[a:b]


def first_difference(a, b):
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    return i, a[max(0, i - 60):i + 60], b[max(0, i - 60):i + 60]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kb", type=int, default=600)
    ap.add_argument("--edits", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--encoding", choices=["utf8", "utf16"], default="utf16")
    ap.add_argument("--every", type=int, default=1)
    args = ap.parse_args()

    source, used = corpus(args.kb)
    text = Text(source, args.encoding)
    rnd = random.Random(args.seed)
    parser = ts.python_parser()
    tree = parser.parse(text.data, None, args.encoding)
    print("%d KB of %s (%s), %d edits, seed %d, %s"
          % (len(source) // 1024, ", ".join(used), "%d lines" % source.count("\n"),
             args.edits, args.seed, args.encoding))
    t_inc, t_fresh, bad, checked = 0.0, 0.0, [], 0
    for step in range(1, args.edits + 1):
        start, end, new = random_edit(rnd, text)
        edit = text.replace(start, end, new)
        tree.edit(*edit)
        t0 = time.perf_counter()
        tree = parser.parse(text.data, tree, args.encoding)
        t_inc += time.perf_counter() - t0
        if step % args.every and step != args.edits:
            continue
        t0 = time.perf_counter()
        fresh = parser.parse(text.data, None, args.encoding)
        t_fresh += time.perf_counter() - t0
        checked += 1
        a, b = tree.root_node.sexp(), fresh.root_node.sexp()
        if a != b:
            i, ia, fb = first_difference(a, b)
            bad.append(step)
            print("step %d: edit %r inserting %r: trees differ at s-expression offset %d\n"
                  "  incremental: ...%s...\n  fresh:       ...%s..." % (step, edit, new[:40], i, ia, fb))
            tree = fresh      # go on from the right tree
    print("checked %d states after %d edits: %d disagreed%s" % (
        checked, args.edits, len(bad), (" (steps %s)" % bad) if bad else ""))
    print("incremental parse %.2f ms per edit, fresh parse %.2f ms"
          % (1000 * t_inc / args.edits, 1000 * t_fresh / max(1, checked)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
