"""The package's own slots among many live connections: a signal reaches the
slot it was connected to and no other, whichever module made the slots.

PySide2 files a connection to a plain callable under the callable's hash; slots
whose hashes came from addresses could match a slot of another module, and a
document's edit record then went to another document's slot.  That happened in
some runs only (it depends on where objects land in memory), so the stress
below catches it now and then, not every time."""
import random

from vireo.document import QTextDocumentEx

from colorizer_support import SCHEME, Fmt


class Counting(Fmt):
    """Counts the edit records its document sends it."""

    def __init__(self, scheme, doc):
        self.changes = 0
        super().__init__(scheme, doc, [])

    def contentChanged(self, change):
        self.changes += 1


def test_edit_records_reach_only_their_own_highlighters(qapp, qtbot):
    rnd = random.Random(7)
    docs = [QTextDocumentEx() for _ in range(1500)]
    edits = [0] * len(docs)    # records each document sent
    for k, doc in enumerate(docs):
        doc.textEditChanged.connect(lambda change, k=k: edits.__setitem__(k, edits[k] + 1))
    made = []   # (highlighter, document index, records the document sent before it)
    with qtbot.capture_exceptions() as errors:
        for _ in range(1200):
            k = rnd.randrange(len(docs))
            made.append((Counting(SCHEME, docs[k]), k, edits[k]))
            docs[k].setPlainText("x" * (1 + len(made) % 7))
    try:
        assert [str(e[1]) for e in errors] == []
        assert [h.changes for h, _, _ in made] == [edits[k] - e for _, k, e in made]
    finally:
        for h, _, _ in made:
            h._timer.stop()
            h.destroy()
