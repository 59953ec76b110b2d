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


# Standard-library lines with a stray ''' inside a call on line 7.  Typing '''
# (FAR_EDIT: line, column, text; from 0) on line 15, some 330 characters
# further down, makes a parse from scratch read lines 8 to 14 as one string;
# a re-parse of the edit keeps them code, and its tree has no error within
# reach of the edit.
FAR_ERROR = '''\
    """Wrap a single paragraph of text, returning a list of wrapped lines.
    """
    """Remove any common leading whitespace from every line in `text`.
    """
    for indent in indents:
        if margin is None:
            for i, (x, y) in enumerate(z\'\'\'ip(margin, indent)):
        if self._lock.acquire(False):
            self._lock.release()
            return False
        else:
            return True
    def wait(self, timeout=None):
        """Wait until notified or until a timeout occurs.
        been recursively acquired several times. Another internal interface is
            self._acquire_restore(saved_state)
            if not gotit:
                try:
                    self._waiters.remove(waiter)
                except ValueError:
    def wait_for(self, predicate, timeout=None):
        """Wait until a condition evaluates to True.
        predicate should be a callable which result will be interpreted as a
'''
FAR_EDIT = (14, 41, "'''")
