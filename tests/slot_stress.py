"""Run as a script: 3000 documents, each with its own slot on contentsChange,
and 3000 highlighters whose slots take their documents' edit records; prints
"errors E lost L" (errors reported by slots, highlighters whose record count is
wrong).  A record lands on another object's slot when two slots collide in
PySide2's table of receivers; whether two slots can collide depends on where
the modules and objects land in memory, so each run is a fresh process."""
import os
import random
import sys


def main():
    from qtpy.QtWidgets import QApplication
    app = QApplication.instance() or QApplication([])  # noqa: F841
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from colorizer_support import SCHEME, Fmt
    from vireo.document import QTextDocumentEx

    class Counting(Fmt):
        def __init__(self, scheme, doc):
            self.changes = 0
            super().__init__(scheme, doc, [])

        def contentChanged(self, change):
            self.changes += 1

    errors = []
    sys.excepthook = lambda t, v, tb: errors.append(repr(v))
    rnd = random.Random(7)
    docs = [QTextDocumentEx() for _ in range(3000)]
    edits = [0] * len(docs)   # records each document sent (Python slots)
    for k, doc in enumerate(docs):
        doc.textEditChanged.connect(lambda change, k=k: edits.__setitem__(k, edits[k] + 1))
    made = []   # (highlighter, document index, records the document sent before it)
    for _ in range(3000):
        k = rnd.randrange(len(docs))
        made.append((Counting(SCHEME, docs[k]), k, edits[k]))
        docs[k].setPlainText("x" * (1 + len(made) % 7))
    lost = sum(h.changes != edits[k] - e for h, k, e in made)
    print("errors %d lost %d" % (len(errors), lost), flush=True)
    os._exit(0)   # no teardown: only the deliveries are checked


if __name__ == "__main__":
    main()
