"""The change-reporting document of vireo.document and its edit record."""
import pytest
from qtpy import QtGui

from vireo.document import QTextDocumentEx, QTextEditChange


def fields(change):
    return (change.startCharacter, change.oldEndCharacter, change.newEndCharacter,
            change.startPoint, change.oldEndPoint, change.newEndPoint,
            change.removedText, change.addedText)


@pytest.fixture
def doc(qapp):
    d = QTextDocumentEx()
    d.setPlainText("hello world\nsecond line\nthird")
    d.records = []
    d.textEditChanged.connect(d.records.append)
    return d


def test_insertion_in_scope(doc):
    with doc.recordDocumentForContentsChangeComparison() as bound:
        cursor = QtGui.QTextCursor(doc)
        cursor.setPosition(5)
        cursor.insertText("abc")
    assert bound is None
    assert [fields(r) for r in doc.records] == [(5, 5, 8, (0, 5), (0, 5), (0, 8), "", "abc")]
    assert not doc._inComparison and doc._old is None


def test_setplaintext_reports(doc):
    doc.setPlainText("x")
    assert [fields(r) for r in doc.records] == [
        (0, 29, 0, (0, 0), (2, 5), (0, 0), "hello world\nsecond line\nthird", ""),
        (0, 0, 1, (0, 0), (0, 0), (0, 1), "", "x")]
