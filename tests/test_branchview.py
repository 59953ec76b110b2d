"""QHtmlBranchView's horizontal scroll bar: column 0 keeps the delegate's width, which
counts a decoration width per level, but the bar scrolls only over what the rows need."""
import pytest

from vireo.branchview import QHtmlBranchView
from vireo.qt import QApplication, QTextDocument, QTreeWidgetItem

NARROW = "<b>class</b> Name"
WIDE = "<b>%s</b>" % ("W" * 40)


def text_width(html):
    doc = QTextDocument()
    doc.setHtml(html)
    return doc.size().width()


@pytest.fixture
def branches(qtbot):
    """A tree three levels deep whose deepest item is `text`, shown halfway between the
    width that item needs and the delegate's hint for it, which counts a decoration width
    per level more."""
    def make(text):
        view = QHtmlBranchView()
        qtbot.addWidget(view)
        view.setHeaderHidden(True)
        top = QTreeWidgetItem(view, ["top"])
        deepest = QTreeWidgetItem(QTreeWidgetItem(top, ["middle"]), [text])
        view.expandAll()
        view.resize(100, 200)
        view.show()
        qtbot.waitExposed(view)
        index = view.indexFromItem(deepest)
        need = 3 * view.indentation() + int(text_width(text))
        hint = view.sizeHintForIndex(index).width()
        assert hint > need + 30
        view.resize((need + hint) // 2, 200)
        QApplication.processEvents()
        return view, index
    return make


def test_no_scroll_bar_when_the_rows_fit(branches):
    view, deepest = branches(NARROW)
    # the delegate widened column 0 beyond the viewport, as it always did ...
    assert view.columnWidth(0) > view.viewport().width()
    # ... yet there is nothing to scroll to
    bar = view.horizontalScrollBar()
    assert bar.maximum() == 0 and not bar.isVisible()


def test_scroll_bar_reaches_the_end_of_a_wide_row(branches, qtbot):
    view, deepest = branches(NARROW)
    item = view.itemFromIndex(deepest)
    item.setText(0, WIDE)
    bar = view.horizontalScrollBar()
    right = view.visualRect(deepest).left() + view.header().offset() + text_width(WIDE)
    # the cut range still scrolls to the row's last letter, and not past the column
    qtbot.waitUntil(lambda: bar.maximum() + view.viewport().width() >= right)
    qtbot.waitUntil(bar.isVisible)
    assert bar.maximum() <= view.columnWidth(0) - view.viewport().width()


def test_rows_scrolled_into_view_decide_the_range(qtbot):
    view = QHtmlBranchView()
    qtbot.addWidget(view)
    view.setHeaderHidden(True)
    for i in range(60):
        QTreeWidgetItem(view, ["row %d" % i])
    QTreeWidgetItem(view, [WIDE])
    view.resize(200, 150)
    view.show()
    qtbot.waitExposed(view)
    QApplication.processEvents()
    bar = view.horizontalScrollBar()
    assert bar.maximum() == 0
    view.scrollToBottom()
    qtbot.waitUntil(lambda: bar.maximum() > 0)


@pytest.mark.parametrize("call", [
    lambda view: view.scrollContentsBy(2 ** 70, -2 ** 70),
    lambda view: QHtmlBranchView.__new__(QHtmlBranchView).updateGeometries(),
    lambda view: QHtmlBranchView.__new__(QHtmlBranchView).scrollContentsBy(0, 1),
], ids=["huge-steps", "unmade-layout", "unmade-scroll"])
def test_handlers_called_from_python_report_nothing(qtbot, monkeypatch, call):
    reported = []
    monkeypatch.setattr("sys.excepthook", lambda *exc: reported.append(exc))
    view = QHtmlBranchView()
    qtbot.addWidget(view)
    call(view)
    assert reported == []
