"""Shapes of Python file that the editor benchmarks and tests measure on, besides
the standard library's own code (benchkit.clean_corpus)."""


def small_classes(lines):
    """`lines` lines of small generated classes, 9 lines each (a docstring, a
    constant, a method with a comment, a list comprehension and an f-string),
    a blank line after each."""
    out = []
    i = 0
    while len(out) < lines:
        out += [f"class Item{i}:",
                f'    """Item number {i}."""',
                f"    LIMIT = {i}",
                "    def check(self, values):",
                "        # keep what is under the limit",
                "        kept = [v for v in values if v < self.LIMIT]",
                f'        label = f"item {i}: {{len(kept)}} kept"',
                "        print(label)",
                "        return kept",
                ""]
        i += 1
    return "\n".join(out[:lines]) + "\n"


def small_functions(n):
    """`n` small functions of two lines each, without blank lines."""
    return "".join(f"def f{i}(a):\n    return a + {i}\n" for i in range(n))


def error_root(k):
    """A module that tree-sitter's error recovery turns into one ERROR node with
    a flat list of some 6k children: `k` times four lines of docstring prose
    parsed as code, then the docstring's closing quotes, which open a string
    that runs over the `4k` lines of code after them to the end (its content
    lies in hidden nodes right under the root)."""
    prose = ("    open() returns a file object whose type depends on the mode, and\n"
             "    through which the standard file operations such as reading and writing\n"
             "    are performed. When open() is used to open a file in a text mode ('w',\n"
             "    'r', 'wt', 'rt', etc.), it returns a TextIOWrapper. When used to open\n")
    code = "    if not isinstance(file, int):\n        file = os.fspath(file)\n"
    return prose * k + '    opened in a binary mode.\n    """\n' + code * (2 * k)
