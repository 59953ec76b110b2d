// vireo.cellpainter: an item delegate that renders each item's display text as
// HTML, draws the item's icon itself and sizes items from the laid-out text.
#include <vireo/py.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "Item delegate that renders the display text of items as HTML (rich text)\n"
    "and draws their icon.  It gives tree and list widgets formatted items\n"
    "without a label widget per item, which is far slower.  In a tree view it\n"
    "widens column 0 so that indented items fit.";

// Bounds of a Qt int, held as int64_t so that sums such as width plus tree indentation can be
// formed without overflow before they are brought back into range.
constexpr int64_t kMaxExtent = std::numeric_limits<int>::max();
constexpr int64_t kMinExtent = std::numeric_limits<int>::min();

// Saturates to the range of a Qt int (extreme indentations or icon sizes).

struct Names {
    // Qt classes and enum values are looked up once in exec and shared by paint and size_hint,
    // which build_painter binds to them with vireo::with, so a call never looks anything up in the
    // Qt modules.
    py::object QStyledItemDelegate, QTextDocument, QStyleOptionViewItem, QApplication, QTreeView,
        QIcon, QPixmap, PaintContext, QRect, QPoint, QSize;
    py::object panelElement, textElement, decorationRole, iconAlignment;
    py::object textRole, highlightedTextRole, selectedState;
};
using NamesP = std::shared_ptr<const Names>;

// A copy of the view's options filled for `index` by initStyleOption (looked
// up on the delegate, so an override applies).
py::object filled_options(const Names& n, py::handle self, py::handle option, py::handle index) {
    // The view's option is copied before it is filled, so what initStyleOption writes (text, icon,
    // features) stays out of the object the view passed in.
    py::object copy = n.QStyleOptionViewItem(option);
    vireo::call(self, "initStyleOption", copy, index);
    return copy;
}

py::object html_document(const Names& n, py::handle options) {
    // A fresh document for each call; setHtml reads options.text as markup, so a plain text
    // holding '<' or '&' is parsed as HTML.
    py::object doc = n.QTextDocument();
    doc.attr("setHtml")(options.attr("text"));
    return doc;
}

// The item's icon: an icon as given, a pixmap made into an icon; anything else
// (a colour, an image) is not drawn.
py::object decoration_icon(const Names& n, py::handle index) {
    // Only QIcon and QPixmap data make an icon; anything else gives None, and paint then draws no
    // icon.
    py::object data = index.attr("data")(n.decorationRole);
    if (vireo::is_instance(data, n.QIcon)) return data;
    if (vireo::is_instance(data, n.QPixmap)) return n.QIcon(data);
    return py::none();
}

// The document's default text colour is the view's text colour (the highlighted
// text colour on a selected item), as Qt's own item text; without it the text is
// drawn in the application palette's colour, invisible on a dark view.
py::object text_context(const Names& n, py::handle options) {
    py::object context = n.PaintContext();
    py::object palette = context.attr("palette");
    // The state flags are ANDed with State_Selected; a nonzero result picks HighlightedText over
    // Text.
    const bool selected = vireo::truthy(py::object(options.attr("state")) & n.selectedState);
    py::object colour = options.attr("palette").attr("color")(
        selected ? n.highlightedTextRole : n.textRole);
    palette.attr("setColor")(n.textRole, colour);
    // The changed palette is assigned back to the context, so the context that text_context
    // returns carries the colour.
    context.attr("palette") = palette;
    return context;
}

// Qt's call: the panel of the view's style, the icon, then the document.
void paint(const Names& n, py::object self, py::object painter, py::object option,
           py::object index) {
    py::object copy = filled_options(n, self, option, index);
    py::object widget = copy.attr("widget");
    // The panel is drawn by the item's widget's style, so it matches the view; an option without a
    // widget falls back to the application style, and proxy() routes the call through any proxy
    // style.
    py::object style = widget.is_none() ? n.QApplication.attr("style")() : widget.attr("style")();
    style.attr("proxy")().attr("drawPrimitive")(n.panelElement, copy, painter, widget);

    py::object doc = html_document(n, copy);
    // The document margin is halved and rounded down, e.g. 5 becomes 2; the same value offsets the
    // icon from the cell's left edge.
    double margin = std::floor(vireo::arg_float(doc.attr("documentMargin")(), "margin") / 2.0);
    doc.attr("setDocumentMargin")(margin);

    painter.attr("save")();
    // closing calls painter.restore() once the block ends, so the translation below does not carry
    // over to later items.
    vireo::closing(painter, "restore", [&] {
        py::object rect = copy.attr("rect");
        // The icon rect takes decorationSize, is centred in the cell, then gets its left edge at
        // rect.left + margin; e.g. a cell left of 10, a margin of 2 and a 16x16 icon give x from
        // 12 to 27, centred vertically.
        py::object iconRect = n.QRect(n.QPoint(), copy.attr("decorationSize"));
        iconRect.attr("moveCenter")(rect.attr("center")());
        double left = static_cast<double>(vireo::to_i64(rect.attr("left")())) + margin;
        // The clamp spans the whole int range, from -kMaxExtent - 1 to kMaxExtent.
        iconRect.attr("moveLeft")(vireo::clamp_double(left, -kMaxExtent - 1, kMaxExtent));

        py::object icon = decoration_icon(n, index);
        // An icon that is present but null is skipped, as is a None one.
        if (!icon.is_none() && !vireo::truthy(icon.attr("isNull")()))
            icon.attr("paint")(painter, iconRect, n.iconAlignment);

        py::object context = text_context(n, copy);
        // The text position comes from the style's SE_ItemViewItemText rectangle for the filled
        // options; the document layout draws from (0, 0), hence the translation to its top-left.
        py::object textRect = style.attr("subElementRect")(n.textElement, copy, py::none());
        painter.attr("translate")(textRect.attr("topLeft")());
        doc.attr("documentLayout")().attr("draw")(painter, context);
    });
}

// Document size plus the decoration width; in a tree, column 0 is widened to
// fit the item's indentation.
py::object size_hint(const Names& n, py::object self, py::object option, py::object index) {
    py::object copy = filled_options(n, self, option, index);
    py::object doc = html_document(n, copy);

    py::object metrics = copy.attr("fontMetrics");
    // ascent + descent, added with saturation, is the least height, so an item whose text is empty
    // still gets one line.
    int64_t lineHeight = vireo::add_sat(vireo::to_i64(metrics.attr("ascent")()),
                                        vireo::to_i64(metrics.attr("descent")()));
    py::object docSize = doc.attr("size")();
    int64_t decorationWidth = vireo::to_i64(copy.attr("decorationSize").attr("width")());
    // Document width plus decoration width, held within int range; e.g. 120.4 + 16 gives 136.4
    // before the clamp.
    int64_t width = vireo::clamp_double(
        vireo::arg_float(docSize.attr("width")(), "width") + static_cast<double>(decorationWidth),
        kMinExtent, kMaxExtent);
    int64_t height = std::max<int64_t>(
        vireo::clamp_double(vireo::arg_float(docSize.attr("height")(), "height") -
                                vireo::arg_float(doc.attr("documentMargin")(), "margin"),
                            0, kMaxExtent),
        lineHeight);

    // Widening only happens when the delegate's parent is a QTreeView, that is, when the tree was
    // passed to __init__.
    py::object tree = self.attr("parent")();
    if (vireo::is_instance(tree, n.QTreeView) && vireo::to_i64(index.attr("column")()) == 0) {
        int64_t levelIndent = vireo::to_i64(tree.attr("indentation")());
        // The sum starts at one indentation level, and each valid ancestor adds indentation plus
        // decoration width; e.g. indentation 20, decoration 16 and two ancestors give 20 + 2 * 36
        // = 92.
        int64_t extra = levelIndent;
        py::object current = index;
        for (;;) {
            py::object parent = current.attr("parent")();
            if (!vireo::truthy(parent.attr("isValid")())) break;
            extra += levelIndent + decorationWidth;   // 64-bit: no overflow
            current = parent;
        }
        // to_qt_int brings width plus indentation back into Qt's int range before it is compared
        // with the current column width.
        width = vireo::to_qt_int(width + extra);
        // Column 0 only ever grows here; clear() of the tree lets it shrink.
        if (vireo::to_i64(tree.attr("columnWidth")(0)) < width)
            tree.attr("setColumnWidth")(0, width);
    }
    return n.QSize(vireo::to_qt_int(width), vireo::to_qt_int(height));
}

void init(const Names& n, py::object self, py::object parent) {
    // The base initializer gets the parent, so Qt's parent ownership of the delegate applies.
    n.QStyledItemDelegate.attr("__init__")(self, parent);
}

void build_painter(py::module_ m, const NamesP& n) {
    // Built as a Python subclass of QStyledItemDelegate, so every method not defined here is the
    // base class's.
    vireo::ClassBuilder b(m, "QHtmlStyledCellPainter", py::make_tuple(n->QStyledItemDelegate),
                          py::str(kDoc));
    b.def("__init__", "parent: QObject | None = None", vireo::with(n, init),
          "A delegate, owned by `parent` when one is given.");
    b.def_handler("paint", "painter: QPainter, option: QStyleOptionViewItem, index: QModelIndex",
                  vireo::with(n, paint),
                  "Paints the item's panel, its icon (a QIcon or QPixmap decoration) and its "
                  "display text as HTML.  Raises TypeError for arguments of other types.");
    // The trailing QSize() is the value sizeHint returns after a reported error, as its docstring
    // says.
    b.def_handler("sizeHint", "option: QStyleOptionViewItem, index: QModelIndex",
                  vireo::with(n, size_hint),
                  "Size in pixels of the laid-out HTML plus the decoration width; widens a "
                  "tree's column 0 (never narrows it).  An empty QSize after a reported error.",
                  n->QSize());
    b.build();
}

void exec(py::module_ m) {
    // Both modules are imported each time the module body runs; some names come straight from
    // qtpy, others from the package's .qt module.
    py::object QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QtGui = vireo::import_module(m, "qtpy.QtGui");
    auto n = std::make_shared<Names>();
    n->QStyleOptionViewItem = vireo::import_from(m, ".qt", "QStyleOptionViewItem");
    n->QApplication = vireo::import_from(m, ".qt", "QApplication");
    py::object QStyle = vireo::import_from(m, ".qt", "QStyle");
    n->QTreeView = vireo::import_from(m, ".qt", "QTreeView");
    n->QIcon = vireo::import_from(m, ".qt", "QIcon");
    py::object QAbstractTextDocumentLayout =
        vireo::import_from(m, ".qt", "QAbstractTextDocumentLayout");
    n->QRect = vireo::import_from(m, ".qt", "QRect");
    n->QPoint = vireo::import_from(m, ".qt", "QPoint");
    py::object Qt = vireo::import_from(m, ".qt", "Qt");
    n->QSize = vireo::import_from(m, ".qt", "QSize");

    n->QStyledItemDelegate = QtWidgets.attr("QStyledItemDelegate");
    n->QTextDocument = QtGui.attr("QTextDocument");
    n->QPixmap = QtGui.attr("QPixmap");
    n->PaintContext = QAbstractTextDocumentLayout.attr("PaintContext");
    n->panelElement = QStyle.attr("PrimitiveElement").attr("PE_PanelItemViewItem");
    n->textElement = QStyle.attr("SubElement").attr("SE_ItemViewItemText");
    n->decorationRole = Qt.attr("ItemDataRole").attr("DecorationRole");
    py::object role = QtGui.attr("QPalette").attr("ColorRole");
    n->textRole = role.attr("Text");
    n->highlightedTextRole = role.attr("HighlightedText");
    n->selectedState = QStyle.attr("StateFlag").attr("State_Selected");
    py::object align = Qt.attr("AlignmentFlag");
    // The two flags are ORed, so the icon is centred both ways in iconRect.
    n->iconAlignment = align.attr("AlignHCenter") | align.attr("AlignVCenter");
    build_painter(m, n);
}

}  // namespace

VIREO_MODULE(cellpainter,
             "QHtmlStyledCellPainter: the item delegate that paints display texts as HTML.",
             exec)
