// vireo.branchview: a one-column tree widget whose items show their display
// text as HTML.
#include <vireo/py.hpp>

#include <algorithm>
#include <memory>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "One-column tree widget whose items show their display text as HTML,\n"
    "painted and measured by ``styledCellPainter`` (a QHtmlStyledCellPainter).\n"
    "Column 0 widens to fit the items; ``clear()`` lets it shrink again.  The\n"
    "horizontal scroll bar follows what the rows in view really need.";

struct Names {
    py::object QTreeWidget, Painter, QPoint, frameStyle, smallIconMetric, isdeleted;
};

// The instance field, by the name Python code sees.
namespace field {
constexpr const char* styledCellPainter = "styledCellPainter";
}  // namespace field

void init(const Names& n, py::object self, py::object parent) {
    n.QTreeWidget.attr("__init__")(self, parent);
    self.attr("setColumnCount")(1);
    py::object painter = n.Painter(self);
    self.attr(field::styledCellPainter) = painter;
    self.attr("setItemDelegate")(painter);
    self.attr("header")().attr("setStretchLastSection")(true);
    self.attr("resizeColumnToContents")(0);
    self.attr("setFrameStyle")(n.frameStyle);
}

// Column 0 is only ever widened by the delegate: clearing resets it so that
// it fits the items added next.
void clear(const Names& n, py::object self) {
    n.QTreeWidget.attr("clear")(self);
    self.attr("setColumnWidth")(0, 0);
}

// ---- the horizontal scroll range ---------------------------------------------

// The width the view's options reserve for an item's decoration: the icon
// size when one is set, else the style's small icon size.
int64_t decoration_width(const Names& n, py::handle self) {
    py::object size = self.attr("iconSize")();
    if (vireo::truthy(size.attr("isValid")())) return vireo::to_i64(size.attr("width")());
    return vireo::to_i64(
        self.attr("style")().attr("pixelMetric")(n.smallIconMetric, py::none(), self));
}

int64_t depth_of(py::handle index) {
    int64_t depth = 0;
    for (py::object p = index.attr("parent")(); vireo::truthy(p.attr("isValid")());
         p = p.attr("parent")())
        ++depth;
    return depth;
}

// The right edge, in content pixels, of what the delegate draws for `index`,
// whose row starts at `left` (its visual rectangle's left edge).
// The delegate's hint counts one indentation plus, per ancestor, an
// indentation and a decoration width; the row itself stands one indentation
// per level in (where visualRect puts it), so only the text and one
// decoration width remain of the hint.
int64_t content_right(py::handle self, py::handle index, int64_t left, int64_t indent,
                      int64_t decoration, int64_t offset) {
    const int64_t hint = vireo::to_i64(self.attr("sizeHintForIndex")(index).attr("width")());
    const int64_t extra = indent + depth_of(index) * (indent + decoration);
    return left + offset + std::max<int64_t>(hint - extra, 0);
}

// Qt scrolls over the whole of column 0, which the delegate widens beyond what
// nested items need.  The range is cut to what the rows in view need (those in
// view with the bar shown or hidden, so that showing it cannot hide the row
// that asked for it), measured as Qt measures a column fitted to its contents.
// It never goes beyond Qt's own range, the header's length past the viewport.
void fit_horizontal_range(const Names& n, py::object self) {
    if (!self.attr("itemDelegate")().is(vireo::attr_or_none(self, field::styledCellPainter)))
        return;
    py::object bar = self.attr("horizontalScrollBar")();
    py::object header = self.attr("header")();
    py::object viewport = self.attr("viewport")();
    const int64_t width = vireo::to_i64(viewport.attr("width")());
    const int64_t qtMax = vireo::to_i64(header.attr("length")()) - width;
    if (qtMax <= 0) return;  // Qt's own range is empty already
    const int64_t bottom = vireo::add_sat(vireo::to_i64(viewport.attr("height")()),
                                          vireo::to_i64(bar.attr("sizeHint")().attr("height")()));
    const int64_t indent = vireo::to_i64(self.attr("indentation")());
    const int64_t decoration = decoration_width(n, self);
    const int64_t offset = vireo::to_i64(header.attr("offset")());
    int64_t need = 0;
    for (py::object index = self.attr("indexAt")(n.QPoint(0, 0));
         vireo::truthy(index.attr("isValid")()); index = self.attr("indexBelow")(index)) {
        py::object rect = self.attr("visualRect")(index);
        if (vireo::to_i64(rect.attr("top")()) >= bottom) break;
        const int64_t left = vireo::to_i64(rect.attr("left")());
        need = std::max(need, content_right(self, index, left, indent, decoration, offset));
    }
    const int64_t fitted = std::clamp<int64_t>(need - width, 0, qtMax);
    if (fitted != vireo::to_i64(bar.attr("maximum")())) bar.attr("setRange")(0, fitted);
}

// The handlers do nothing on a view whose Qt object is gone or was never
// made (Qt never calls them so; a Python caller can).
void update_geometries(const Names& n, py::object self) {
    if (!vireo::alive(n.isdeleted, self)) return;
    n.QTreeWidget.attr("updateGeometries")(self);
    fit_horizontal_range(n, self);
}

// Other rows come into view: they decide the range now.  Steps beyond Qt's
// int range are cut to it.
void scroll_contents_by(const Names& n, py::object self, py::object dx, py::object dy) {
    if (!vireo::alive(n.isdeleted, self)) return;
    const int x = vireo::to_qt_int(vireo::clamp_int(dx)), y = vireo::to_qt_int(vireo::clamp_int(dy));
    n.QTreeWidget.attr("scrollContentsBy")(self, x, y);
    if (y != 0) fit_horizontal_range(n, self);
}

void exec(py::module_ m) {
    py::object QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QFrame = vireo::import_from(m, ".qt", "QFrame");
    auto n = std::make_shared<Names>();
    n->Painter = vireo::import_from(m, ".cellpainter", "QHtmlStyledCellPainter");
    n->QTreeWidget = QtWidgets.attr("QTreeWidget");
    n->QPoint = vireo::import_module(m, "qtpy.QtCore").attr("QPoint");
    n->isdeleted = vireo::deleted_test();
    n->smallIconMetric = QtWidgets.attr("QStyle").attr("PixelMetric").attr("PM_SmallIconSize");
    // setFrameStyle takes the shape and shadow bits as an int.
    n->frameStyle = py::int_(vireo::enum_int(QFrame.attr("Shape").attr("NoFrame")));

    vireo::ClassBuilder b(m, "QHtmlBranchView", py::make_tuple(n->QTreeWidget), py::str(kDoc));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, init),
          "A frameless one-column tree with a QHtmlStyledCellPainter as item delegate.");
    b.def("clear", "", vireo::with(n, clear),
          "Removes all items and resets column 0 to the width of the items added next.");
    b.def_handler("updateGeometries", "", vireo::with(n, update_geometries),
                  "Qt's layout of header and scroll bars, then the horizontal range cut to "
                  "what the rows in view need of column 0.");
    b.def_handler("scrollContentsBy", "dx: int, dy: int", vireo::with(n, scroll_contents_by),
                  "Qt's scrolling by `dx`, `dy` pixels (cut to Qt's int range); after a "
                  "vertical scroll the horizontal range follows the rows now in view.");
    b.build();
}

}  // namespace

VIREO_MODULE(branchview, "QHtmlBranchView: a one-column tree widget whose items are HTML.", exec)
