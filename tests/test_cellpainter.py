"""vireo.cellpainter, vireo.branchview, vireo.rowview: HTML item delegate and views."""
import gc
import importlib
import importlib.machinery
import weakref

import pytest

from vireo.qt import (QAbstractTextDocumentLayout, QApplication, QColor, QFont, QIcon, QImage,
                      QListWidget, QListWidgetItem, QPainter, QPixmap, QProxyStyle, QPushButton,
                      QSize, QStyle, QStyleOptionViewItem, Qt, QTextDocument, QTreeWidget,
                      QTreeWidgetItem, QFrame)
from vireo.cellpainter import QHtmlStyledCellPainter
from vireo.branchview import QHtmlBranchView
from vireo.rowview import QHtmlRowView

TEXT = "<b>Hello</b> <i>brave</i> new world"
RED = QColor(255, 0, 0)


def view_option(view):
    """The options a view hands its delegate."""
    if hasattr(view, "viewOptions"):
        return view.viewOptions()
    option = QStyleOptionViewItem()
    view.initViewItemOption(option)
    return option


def document_size(html):
    doc = QTextDocument()
    doc.setHtml(html)
    return doc.size(), doc.documentMargin()


def plain_hint(html, decoration_width):
    size, _ = document_size(html)
    return int(size.width() + decoration_width)


def grab(view):
    """The view's pixels once pending item layouts have run."""
    QApplication.processEvents()
    return view.grab().toImage()


def count(image, rect, test):
    n = 0
    for y in range(max(rect.top(), 0), min(rect.bottom() + 1, image.height())):
        for x in range(max(rect.left(), 0), min(rect.right() + 1, image.width())):
            if test(image.pixelColor(x, y)):
                n += 1
    return n


def is_red(c):
    return c.red() > 200 and c.green() < 70 and c.blue() < 70


def is_dark(c):
    return c.red() + c.green() + c.blue() < 300


def red_pixmap(size=16):
    pixmap = QPixmap(size, size)
    pixmap.fill(RED)
    return pixmap


@pytest.fixture
def show(qtbot):
    def _show(widget, width=300, height=200):
        qtbot.addWidget(widget)
        widget.resize(width, height)
        widget.show()
        qtbot.waitExposed(widget)
        return widget
    return _show


@pytest.mark.parametrize("name", ["vireo.cellpainter", "vireo.branchview", "vireo.rowview"])
def test_extension_modules(name):
    module = importlib.import_module(name)
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)


# --- size hints ------------------------------------------------------------------------

@pytest.fixture
def tree(qtbot):
    view = QHtmlBranchView()
    qtbot.addWidget(view)
    view.setIndentation(37)
    view.setIconSize(QSize(24, 24))
    top = QTreeWidgetItem(view, [TEXT])
    child = QTreeWidgetItem(top, [TEXT])
    grandchild = QTreeWidgetItem(child, [TEXT])
    return view, [top, child, grandchild]


@pytest.mark.parametrize("depth", [0, 1, 2])
def test_tree_hint_grows_with_depth(tree, depth):
    view, items = tree
    option = view_option(view)
    decoration = option.decorationSize.width()
    assert decoration == 24
    hint = view.styledCellPainter.sizeHint(option, view.indexFromItem(items[depth]))
    expected = plain_hint(TEXT, decoration) + 37 + depth * (37 + decoration)
    assert hint.width() == expected
    assert view.columnWidth(0) >= expected


def test_tree_column_only_grows_through_hints(tree):
    view, items = tree
    painter, option = view.styledCellPainter, view_option(view)
    wide = QTreeWidgetItem(view, ["<b>%s</b>" % ("W" * 60)])
    wide_hint = painter.sizeHint(option, view.indexFromItem(wide)).width()
    assert view.columnWidth(0) == wide_hint
    narrow = QTreeWidgetItem(view, ["x"])
    assert painter.sizeHint(option, view.indexFromItem(narrow)).width() < wide_hint
    assert view.columnWidth(0) == wide_hint


def test_hint_without_tree_rule(qtbot):
    """List view, no parent, tree column other than 0: document + decoration width."""
    rows = QHtmlRowView()
    qtbot.addWidget(rows)
    rows.setIconSize(QSize(20, 20))
    item = QListWidgetItem(TEXT, rows)
    option = view_option(rows)
    expected = plain_hint(TEXT, 20)
    assert rows.itemDelegate().sizeHint(option, rows.indexFromItem(item)).width() == expected
    assert QHtmlStyledCellPainter().sizeHint(option, rows.indexFromItem(item)).width() \
        == expected

    two = QTreeWidget()
    qtbot.addWidget(two)
    two.setColumnCount(2)
    delegate = QHtmlStyledCellPainter(two)
    two.setItemDelegate(delegate)
    row = QTreeWidgetItem(two, ["a", TEXT])
    option = view_option(two)
    two.setColumnWidth(0, 50)
    hint = delegate.sizeHint(option, two.indexFromItem(row, 1))
    assert hint.width() == plain_hint(TEXT, option.decorationSize.width())
    assert two.columnWidth(0) == 50 < hint.width()


def test_hint_counts_decoration_with_or_without_icon(qtbot):
    rows = QHtmlRowView()
    qtbot.addWidget(rows)
    rows.setIconSize(QSize(16, 16))
    bare = QListWidgetItem("text", rows)
    with_icon = QListWidgetItem(QIcon(red_pixmap()), "text", rows)
    option = view_option(rows)
    delegate = rows.itemDelegate()
    a = delegate.sizeHint(option, rows.indexFromItem(bare))
    b = delegate.sizeHint(option, rows.indexFromItem(with_icon))
    assert a.width() == plain_hint("text", option.decorationSize.width())
    assert b.width() == a.width()


def test_hint_height(qtbot):
    rows = QHtmlRowView()
    qtbot.addWidget(rows)
    delegate = rows.itemDelegate()
    option = view_option(rows)

    small = QListWidgetItem("small", rows)
    size, margin = document_size("small")
    metrics = option.fontMetrics
    expected = max(int(size.height() - margin), metrics.ascent() + metrics.descent())
    assert delegate.sizeHint(option, rows.indexFromItem(small)).height() == expected

    # A large item font: its line height wins over the document's height.
    big = QListWidgetItem("big", rows)
    font = QFont(rows.font())
    font.setPointSize(72)
    big.setFont(font)
    hint = delegate.sizeHint(option, rows.indexFromItem(big))
    assert hint.height() > 70
    assert hint.height() > int(document_size("big")[0].height())

    tall = QListWidgetItem("one<br>two<br>three<br>four", rows)
    size, margin = document_size("one<br>two<br>three<br>four")
    assert delegate.sizeHint(option, rows.indexFromItem(tall)).height() == \
        int(size.height() - margin)


class NegativeDecoration(QHtmlStyledCellPainter):
    def initStyleOption(self, option, index):
        super().initStyleOption(option, index)
        option.decorationSize = QSize(-40, -40)


@pytest.mark.parametrize("indentation, depth, make_delegate, expected", [
    # The width is document width plus decoration width, even when negative.
    (20, 0, NegativeDecoration, lambda doc: int(doc - 40) + 20),
    # Extreme indentations saturate to Qt's int range instead of failing.
    (-2 ** 31, 1, QHtmlStyledCellPainter, lambda doc: -2 ** 31),
    (2 ** 31 - 1, 2, QHtmlStyledCellPainter, lambda doc: 2 ** 31 - 1),
], ids=["negative-decoration", "indentation-min", "indentation-max"])
def test_hint_width_extremes(qtbot, indentation, depth, make_delegate, expected):
    view = QTreeWidget()
    qtbot.addWidget(view)
    delegate = make_delegate(view)
    view.setItemDelegate(delegate)
    view.setIndentation(indentation)
    item = QTreeWidgetItem(view, ["x"])
    for _ in range(depth):
        item = QTreeWidgetItem(item, ["x"])
    with qtbot.capture_exceptions() as exceptions:
        hint = delegate.sizeHint(view_option(view), view.indexFromItem(item))
    assert not exceptions
    assert hint.width() == expected(document_size("x")[0].width())


def test_hint_reads_text_as_html():
    # A "<" starts markup: the tag is not counted as text.
    assert plain_hint("<b></b>", 0) < plain_hint("&lt;b&gt;&lt;/b&gt;", 0)


# --- painting --------------------------------------------------------------------------

def item_rect(view, item):
    return view.visualItemRect(item).translated(view.viewport().pos())


def test_paints_coloured_and_bold_html(show):
    rows = show(QHtmlRowView())
    item = QListWidgetItem('<span style="color:#ff0000">XXXXXXXX</span> plain', rows)
    plain = QListWidgetItem("XXXXXXXX", rows)
    bold = QListWidgetItem("<b>XXXXXXXX</b>", rows)
    image = grab(rows)
    assert count(image, item_rect(rows, item), is_red) > 30
    assert count(image, item_rect(rows, plain), is_red) == 0
    plain_ink = count(image, item_rect(rows, plain), is_dark)
    bold_ink = count(image, item_rect(rows, bold), is_dark)
    assert plain_ink > 20
    assert bold_ink > plain_ink * 1.15


def test_markup_is_not_shown_literally(show):
    """The same text in a plain list shows the tags and so takes more ink."""
    text = "<b></b><i></i><u></u>A"
    html = show(QHtmlRowView())
    html_item = QListWidgetItem(text, html)
    plain = show(QListWidget())
    plain_item = QListWidgetItem(text, plain)
    a = count(grab(html), item_rect(html, html_item), is_dark)
    b = count(grab(plain), item_rect(plain, plain_item), is_dark)
    assert 0 < a < b / 3


@pytest.mark.parametrize("make_decoration, drawn", [
    (lambda: QIcon(red_pixmap()), True),
    (red_pixmap, True),           # a pixmap is drawn as its icon
    (QIcon, False),               # null icon
    (lambda: RED, False),         # a colour is not drawn
    (lambda: None, False),
], ids=["icon", "pixmap", "null-icon", "colour", "none"])
def test_icon_placement(show, make_decoration, drawn):
    decoration = make_decoration()
    rows = show(QHtmlRowView())
    rows.setIconSize(QSize(16, 16))
    item = QListWidgetItem("", rows)
    if decoration is not None:
        item.setData(Qt.ItemDataRole.DecorationRole, decoration)
    rect = item_rect(rows, item)
    image = grab(rows)
    xs, ys = [], []
    for y in range(rect.top(), rect.bottom() + 1):
        for x in range(rect.left(), rect.right() + 1):
            if is_red(image.pixelColor(x, y)):
                xs.append(x)
                ys.append(y)
    if not drawn:
        assert not xs
        return
    assert len(xs) == 16 * 16
    # Two pixels (half the document margin) in from the item's left edge,
    # centred vertically.
    assert min(xs) == rect.left() + 2
    assert abs((min(ys) + max(ys)) / 2 - rect.center().y()) <= 1


class ShiftedTextStyle(QProxyStyle):
    """Moves the item text rectangle and paints item panels magenta."""

    def subElementRect(self, element, option, widget):
        rect = super().subElementRect(element, option, widget)
        if element == QStyle.SubElement.SE_ItemViewItemText:
            rect = rect.translated(25, 3)
        return rect

    def drawPrimitive(self, element, option, painter, widget=None):
        if element == QStyle.PrimitiveElement.PE_PanelItemViewItem:
            painter.fillRect(option.rect, QColor(255, 0, 255))
            return
        super().drawPrimitive(element, option, painter, widget)


def ink_box(image, rect):
    xs, ys = [], []
    for y in range(rect.top(), rect.bottom() + 1):
        for x in range(rect.left(), rect.right() + 1):
            c = image.pixelColor(x, y)
            if is_dark(c) and not is_red(c):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


@pytest.mark.parametrize("case", ["plain", "icon", "view-style"])
def test_text_is_drawn_from_the_styles_text_rectangle(show, case):
    """The document (half margin) stands at the top-left of the text rectangle
    of the view's own style, after the icon when there is one."""
    rows = show(QHtmlRowView())
    rows.setIconSize(QSize(16, 16))
    if case == "view-style":
        rows._style = ShiftedTextStyle()
        rows.setStyle(rows._style)
    html = "<b>WXW</b> text"
    item = QListWidgetItem(html, rows)
    if case == "icon":
        item.setIcon(QIcon(red_pixmap()))
    image = grab(rows)

    option = view_option(rows)
    option.rect = rows.visualItemRect(item)
    rows.itemDelegate().initStyleOption(option, rows.indexFromItem(item))
    text_rect = rows.style().subElementRect(QStyle.SubElement.SE_ItemViewItemText, option, None)
    expected = QImage(image.size(), image.format())
    rect = item_rect(rows, item)
    expected.fill(image.pixelColor(rect.right() - 2, rect.center().y()))   # the panel
    painter = QPainter(expected)
    painter.translate(text_rect.topLeft() + rows.viewport().pos())
    doc = QTextDocument()
    doc.setHtml(html)
    doc.setDocumentMargin(2)
    doc.documentLayout().draw(painter, QAbstractTextDocumentLayout.PaintContext())
    painter.end()

    box = ink_box(image, rect)
    assert box is not None
    assert box == ink_box(expected, rect)
    if case == "view-style":
        assert image.pixelColor(rect.right() - 2, rect.center().y()) == QColor(255, 0, 255)


def test_selected_item_panel_is_drawn_selected(show):
    rows = show(QHtmlRowView())
    first = QListWidgetItem("first", rows)
    second = QListWidgetItem("second", rows)
    before = grab(rows)
    second.setSelected(True)
    after = grab(rows)
    rect = item_rect(rows, second)
    x, y = rect.right() - 3, rect.center().y()
    assert before.pixelColor(x, y) != after.pixelColor(x, y)
    other = item_rect(rows, first)
    assert before.pixelColor(other.right() - 3, other.center().y()) == \
        after.pixelColor(other.right() - 3, other.center().y())


def test_errors_in_paint_and_hint_are_reported_not_raised(show, qtbot):
    class Failing(QHtmlStyledCellPainter):
        def initStyleOption(self, option, index):
            raise RuntimeError("broken item")

    rows = show(QHtmlRowView())
    delegate = Failing(rows)
    rows.setItemDelegate(delegate)
    item = QListWidgetItem("text", rows)
    with qtbot.capture_exceptions() as exceptions:
        grab(rows)
        hint = delegate.sizeHint(view_option(rows), rows.indexFromItem(item))
    assert exceptions and all(type(e[1]) is RuntimeError for e in exceptions)
    assert not hint.isValid()


# --- views -----------------------------------------------------------------------------

def test_branch_view_configuration(qtbot):
    view = QHtmlBranchView()
    qtbot.addWidget(view)
    assert view.columnCount() == 1
    assert view.frameShape() == QFrame.Shape.NoFrame
    assert not view.isHeaderHidden()
    assert view.header().stretchLastSection()
    assert isinstance(view.styledCellPainter, QHtmlStyledCellPainter)
    assert view.itemDelegate() is view.styledCellPainter
    assert view.styledCellPainter.parent() is view


def test_branch_view_widens_and_clear_resets(show, qtbot):
    view = show(QHtmlBranchView(), width=150)
    painter = view.styledCellPainter
    wide = QTreeWidgetItem(view, ["<b>%s</b>" % ("W" * 40)])
    wide_hint = painter.sizeHint(view_option(view), view.indexFromItem(wide)).width()
    assert wide_hint > 300
    qtbot.waitUntil(lambda: view.columnWidth(0) >= wide_hint)
    QTreeWidgetItem(view, ["x"])
    grab(view)
    assert view.columnWidth(0) == wide_hint

    view.clear()
    assert view.topLevelItemCount() == 0
    assert view.columnWidth(0) < wide_hint        # back to the stretched viewport width
    middle = QTreeWidgetItem(view, ["W" * 25])
    middle_hint = painter.sizeHint(view_option(view), view.indexFromItem(middle)).width()
    assert view.viewport().width() < middle_hint < wide_hint
    qtbot.waitUntil(lambda: view.columnWidth(0) == middle_hint)


def test_branch_view_base_clear_keeps_width(show):
    view = show(QHtmlBranchView(), width=150)
    QTreeWidgetItem(view, ["W" * 40])
    grab(view)
    width = view.columnWidth(0)
    QTreeWidget.clear(view)                       # Qt's own clear: items only
    assert view.topLevelItemCount() == 0
    assert view.columnWidth(0) == width


def test_branch_view_clear_as_slot(show, qtbot):
    view = show(QHtmlBranchView(), width=150)
    QTreeWidgetItem(view, ["W" * 40])
    grab(view)
    button = QPushButton()
    qtbot.addWidget(button)
    button.clicked.connect(view.clear)
    button.click()
    assert view.topLevelItemCount() == 0
    assert view.columnWidth(0) == view.viewport().width()


def test_row_view(show, qtbot):
    rows = show(QHtmlRowView())
    assert rows.frameShape() == QFrame.Shape.NoFrame
    delegate = rows.itemDelegate()
    assert type(delegate) is QHtmlStyledCellPainter
    assert delegate.parent() is rows


@pytest.mark.parametrize("cls", [QHtmlBranchView, QHtmlRowView])
def test_delegate_dies_with_view(qtbot, cls):
    view = cls()
    delegate = view.itemDelegate()
    with qtbot.waitSignal(delegate.destroyed, timeout=10000):
        view.deleteLater()


@pytest.mark.parametrize("cls", [QHtmlBranchView, QHtmlRowView])
def test_view_parent(qtbot, cls):
    parent = QListWidget()
    qtbot.addWidget(parent)
    assert cls(parent).parent() is parent
    assert cls(parent=parent).parent() is parent


@pytest.mark.parametrize("cls", [QHtmlBranchView, QHtmlRowView])
def test_view_is_collected(qtbot, cls):
    view = cls()
    if cls is QHtmlBranchView:
        QTreeWidgetItem(view, ["<b>x</b>"])
    else:
        QListWidgetItem("<b>x</b>", view)
    view.show()
    grab(view)
    view.hide()
    ref = weakref.ref(view)
    del view
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize("cls", [QHtmlRowView, QHtmlBranchView])
def test_text_takes_the_views_text_colour(show, cls):
    # a dark view (as under the dark style sheet) shows its plain HTML text in its own
    # text colour, and a selected item in the highlighted text colour
    view = show(cls())
    view.setStyleSheet("background: #101010; color: #00ff00; "
                       "selection-background-color: #000080; selection-color: #ff00ff")
    if cls is QHtmlRowView:
        items = [QListWidgetItem("XXXXXXXX <i>x</i>", view) for _ in range(2)]
    else:
        items = [QTreeWidgetItem(view, ["XXXXXXXX <i>x</i>"]) for _ in range(2)]
    view.setCurrentItem(items[1])
    image = grab(view)
    green = count(image, item_rect(view, items[0]),
                  lambda c: c.green() > 150 and c.red() < 80 and c.blue() < 80)
    magenta = count(image, item_rect(view, items[1]),
                    lambda c: c.red() > 150 and c.blue() > 150 and c.green() < 80)
    assert green > 20 and magenta > 20
