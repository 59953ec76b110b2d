"""Nothing of the document, cursor, cell-painter, breadcrumb, balloon and HTML-view
classes outlives its object: many create/destroy cycles leave no package objects and
no slots behind."""
import collections
import gc

import pytest

from vireo.branchview import QHtmlBranchView
from vireo.breadcrumb import QBreadcrumbLabel
from vireo.busyballoon import CloseButton, QBusyBalloon
from vireo.caretkit import QTextDocumentCursor
from vireo.cellpainter import QHtmlStyledCellPainter
from vireo.document import QTextDocumentEx
from vireo.qt import QColor, QListWidgetItem, QTextCursor, QTextDocument, QTreeWidgetItem, QWidget
from vireo.rowview import QHtmlRowView
from lifetime_support import settle


def census():
    """Live package objects by class, and every builtin function (the slots
    the package connects are such)."""
    counts = collections.Counter()
    for obj in gc.get_objects():
        cls = type(obj)
        if (getattr(cls, "__module__", None) or "").startswith("vireo."):
            counts[cls.__qualname__] += 1
        elif cls.__name__ == "builtin_function_or_method":
            counts["<builtin>"] += 1
    return counts


def document(host):
    d = QTextDocumentEx()
    d.setPlainText("ab\ncd")
    with d.recordDocumentForContentsChangeComparison():
        QTextCursor(d).insertText("x")
    d.deleteLater()


def cursor(host):
    d = QTextDocument()
    d.setPlainText("ab\ncd")
    QTextDocumentCursor(d.lastBlock()).selectedText()


def breadcrumb(host):
    label = QBreadcrumbLabel(["a", "b"], [1, 2], host)
    label.setTextColor(QColor("red"))
    label.linkActivated.emit("#1")
    label.deleteLater()


def balloon(host):
    b = QBusyBalloon("t", "c", host)
    b._rotateTimer.timeout.emit()
    b.grab()
    b.finish()
    b.deleteLater()
    CloseButton(host).deleteLater()


def views(host):
    tree = QHtmlBranchView(host)
    QTreeWidgetItem(tree, ["<b>x</b>"])
    tree.grab()
    tree.clear()
    tree.deleteLater()
    rows = QHtmlRowView(host)
    QListWidgetItem("<i>y</i>", rows)
    rows.grab()
    rows.deleteLater()
    QHtmlStyledCellPainter(host).deleteLater()


@pytest.mark.parametrize("cycle", [document, cursor, breadcrumb, balloon, views],
                         ids=lambda f: f.__name__)
def test_create_and_destroy_cycles_leave_nothing(qtbot, cycle):
    host = QWidget()
    qtbot.addWidget(host)
    for _ in range(50):
        cycle(host)
    settle()
    before = census()
    for i in range(400):
        cycle(host)
        if i % 50 == 49:
            settle()
    settle()
    grown = {k: v for k, v in (census() - before).items() if v > 0}
    assert {k: v for k, v in grown.items() if k != "<builtin>"} == {}
    assert grown.get("<builtin>", 0) < 20
    assert host.children() == []
