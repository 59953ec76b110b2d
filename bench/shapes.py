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
