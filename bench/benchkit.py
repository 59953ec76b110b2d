"""Pieces the editor benchmarks share (imported after the Qt binding is chosen)."""
import time

from qtpy.QtCore import QEvent, QObject
from qtpy.QtGui import QTextCursor


class PaintCounter(QObject):
    """Counts the paint events `widget` receives (an event filter on it until `stop()`)."""

    def __init__(self, widget):
        super().__init__()
        self.count = 0
        self._widget = widget
        widget.installEventFilter(self)

    def stop(self):
        self._widget.removeEventFilter(self)

    def eventFilter(self, watched, event):
        if event.type() == QEvent.Type.Paint:
            self.count += 1
        return False


def one_char_edit(doc, pos, insert):
    """Inserts "x" at `pos` or deletes the character there, in one cursor edit; returns the
    clock just before and just after Qt's edit call."""
    cur = QTextCursor(doc)
    cur.setPosition(pos)
    if not insert:
        cur.setPosition(pos + 1, QTextCursor.MoveMode.KeepAnchor)
    t0 = time.perf_counter()
    if insert:
        cur.insertText("x")
    else:
        cur.removeSelectedText()
    return t0, time.perf_counter()


def clean_corpus(lines):
    """About `lines` lines of the standard library's Python, free of syntax errors:
    whole modules in name order that parse without an error, the last one cut
    before a top-level `def` or `class` where its head parses cleanly.  Returns
    the text (ending in a line feed) and the names of the modules used."""
    import os
    import sysconfig
    from vireo.codeeditor._treesitter import python_parser

    parser = python_parser()

    def clean(src):
        return not parser.parse(src.encode("utf-16-le"), None, "utf16").root_node.has_error

    lib = sysconfig.get_paths()["stdlib"]
    out, used = [], []
    for name in sorted(os.listdir(lib)):
        path = os.path.join(lib, name)
        if not (name.endswith(".py") and os.path.isfile(path)):
            continue
        with open(path, encoding="utf-8") as f:
            src = f.read().splitlines()
        if not clean("\n".join(src) + "\n"):
            continue
        room = lines - len(out)
        if len(src) > room:
            cuts = [i for i in range(room, 0, -1) if src[i].startswith(("def ", "class "))]
            cut = next((i for i in cuts if clean("\n".join(src[:i]) + "\n")), None)
            if cut is None:
                continue
            src = src[:cut]
        out.extend(src)
        used.append(name)
        if len(out) >= lines * 0.98:
            break
    return "\n".join(out) + "\n", used


def with_error(text, line="x = ("):
    """`text` with `line` (an unfinished statement) put before the first top-level
    `def` or `class` after its first quarter; returns the new text and the row of `line`."""
    rows = text.split("\n")
    row = len(rows) // 4
    while not rows[row].startswith(("def ", "class ")):
        row += 1
    rows.insert(row, line)
    return "\n".join(rows), row


def stray_quote_corpus(lines):
    """About `lines` lines of the standard library's modules that write their
    docstrings with ''' (a dozen or more; test folders left out), in the order
    of a walk of the library, and the same text with a stray ''' at column 0 as
    the first line of the first method body after its first 500 lines: the
    quote pairs with the docstrings below it the other way round, and
    tree-sitter's error recovery turns the module into one ERROR node with
    thousands of children.  Returns the two texts."""
    import os
    import sysconfig

    lib = sysconfig.get_paths()["stdlib"]
    out = []
    for root, dirs, files in os.walk(lib):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "dist-packages", "__pycache__", "test",
                                                      "tests"))
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                src = f.read()
            if src.count("'''") >= 12:
                out.extend(src.split("\n"))
        if len(out) >= lines:
            break
    out = out[:lines]
    row = next(i for i in range(500, len(out)) if out[i - 1].startswith("    def ") and out[i].startswith("        "))
    return "\n".join(out) + "\n", "\n".join(out[:row] + ["'''"] + out[row:]) + "\n"
