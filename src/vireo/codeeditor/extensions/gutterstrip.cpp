// vireo.codeeditor.extensions.gutterstrip: LineNumbersPanel, the line-number
// gutter of the package's code editor.
#include <vireo/py.hpp>

#include <memory>
#include <string>

namespace py = pybind11;

namespace {

const char* const kDoc = "Panel showing line numbers in codeeditor";

// Names imported once by the module body.
struct Names {
    py::object QSize, QRectF, QPainter, QPen, QObject, QColor;
    py::object align, bold, normal;
    py::object isdeleted;  // the binding's test for a destroyed Qt object
};
using NamesP = std::shared_ptr<const Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* editor = "editor";  // QCodePanel's
constexpr const char* p_connections = "_p_connections";
}  // namespace field

// The panel's editor; None while it has none, and once the editor is
// destroyed (a panel can outlive an editor it was taken from).
py::object editor_of(const Names& n, py::handle self) {
    py::object editor = vireo::attr_or_none(self, field::editor);
    if (vireo::is_instance(editor, n.QObject) && !vireo::alive(n.isdeleted, editor)) return py::none();
    return editor;
}

// Width in pixels: two character widths more than the digits of the block count.
int64_t width_hint(const Names& n, py::object self) {
    if (!vireo::truthy(self.attr("isEnabled")())) return 0;
    py::object editor = editor_of(n, self);
    if (editor.is_none()) return 0;
    int64_t digits = 1;
    for (int64_t n = vireo::to_i64(editor.attr("blockCount")()); n >= 10; n /= 10) ++digits;
    const int64_t fw = vireo::to_i64(editor.attr("fontMetrics")().attr("averageCharWidth")());
    return vireo::clamp_double(static_cast<double>(fw) * static_cast<double>(digits + 2), 0,
                               16777215);
}

void initialize(const Names& n, py::object self) {
    py::object editor = editor_of(n, self);
    if (editor.is_none()) vireo::raise(PyExc_RuntimeError, "the panel has no editor");
    py::object repaint = vireo::method_slot(self, "repaint", false);
    py::object onCount = vireo::method_slot(self, "_blockCountChanged");
    editor.attr("cursorPositionChanged").attr("connect")(repaint);
    editor.attr("blockCountChanged").attr("connect")(onCount);
    self.attr(field::p_connections) = py::make_tuple(editor, repaint, onCount);
}

// Both connections end here: a removed panel keeps nothing of its editor.
void shutdown(py::object self) {
    py::object conns = vireo::attr_or_none(self, field::p_connections);
    if (!PyTuple_CheckExact(conns.ptr()) || py::len(conns) != 3) return;
    self.attr(field::p_connections) = py::none();
    py::object editor = conns[py::int_(0)];
    const char* const signals[] = {"cursorPositionChanged", "blockCountChanged"};
    for (int i = 0; i < 2; ++i) {
        try {
            editor.attr(signals[i]).attr("disconnect")(conns[py::int_(i + 1)]);
        } catch (py::error_already_set&) {  // already gone with the editor
        }
    }
}

py::object size_hint(const Names& n, py::object self) {
    py::object editor = editor_of(n, self);
    if (editor.is_none()) return n.QSize();
    py::object h = editor.attr("viewport")().attr("height")();
    return n.QSize(width_hint(n, self), h);
}

// A colour of the editor's scheme.  The editor refuses a scheme without the
// gutter's colours, but keeps an application's own record by reference: one
// changed since, whose field is gone or no QColor any more, paints in the
// panel's palette colour of `role` instead (a paint never fails on it).
py::object scheme_colour(const Names& n, py::handle self, py::handle scheme, const char* field,
                         const char* role) {
    py::object colour = vireo::attr_or_none(scheme, field);
    if (vireo::has_type(colour, n.QColor)) return colour;
    return self.attr("palette")().attr(role)().attr("color")();
}

void paint_numbers(const Names& n, py::handle self, py::handle painter, py::handle editor,
                   py::handle event) {
    py::object font = editor.attr("font")();
    py::object scheme = editor.attr("scheme")();
    painter.attr("fillRect")(event.attr("rect")(),
                             scheme_colour(n, self, scheme, "sideAreaBackgroundColor", "window"));
    py::object fm = editor.attr("fontMetrics")();
    py::object fh = fm.attr("height")();
    const double fw = static_cast<double>(vireo::to_i64(fm.attr("averageCharWidth")()));
    const int64_t active = vireo::to_i64(editor.attr("textCursor")().attr("blockNumber")()) + 1;
    painter.attr("setPen")(scheme_colour(n, self, scheme, "sideAreaForegroundColor", "windowText"));
    const double width = vireo::arg_float(self.attr("width")(), "width");
    for (py::handle entry : editor.attr("visibleBlocks")()) {
        py::object top = entry[py::int_(0)][py::int_(0)];
        const int64_t lineno = vireo::to_i64(entry[py::int_(1)].attr("blockNumber")()) + 1;
        font.attr("setWeight")(lineno == active ? n.bold : n.normal);
        painter.attr("setFont")(font);
        painter.attr("drawText")(n.QRectF(0.0, top, width - fw, fh), n.align,
                                 py::str(std::to_string(lineno)));
    }
    py::object pen = n.QPen(scheme_colour(n, self, scheme, "borderColor", "mid"));
    pen.attr("setWidth")(2);
    painter.attr("setPen")(pen);
    py::object rect = self.attr("rect")();
    painter.attr("drawLine")(rect.attr("topRight")(), rect.attr("bottomRight")());
}

// A panel without an editor paints nothing; the painter is restored and
// ended whatever the paint does.
void paint_event(const Names& n, py::object self, py::object event) {
    py::object editor = editor_of(n, self);
    if (editor.is_none()) return;
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] {
        painter.attr("save")();
        vireo::closing(painter, "restore",
                       [&] { paint_numbers(n, self, painter, editor, event); });
    });
}

void set_enabled(py::object self, py::object enabled) {
    self.attr("setVisible")(py::bool_(vireo::truthy(enabled)));
}

void block_count_changed(py::object self, py::object count) {
    self.attr("sizeHintChanged").attr("emit")();
}

void build_panel(py::module_ m, const NamesP& n, py::object QCodePanel) {
    vireo::ClassBuilder b(m, "LineNumbersPanel", py::make_tuple(QCodePanel), py::str(kDoc));
    b.attr("A_NAME", py::str("line-numbers"));
    b.attr("A_AREA", QCodePanel.attr("Area").attr("Left"));
    b.attr("A_AREA_GRAVITY", py::int_(100));
    b.attr("A_SCROLLABLE", py::bool_(true));
    b.def("initialize", "", vireo::with(n, initialize),
          "Connects to the editor's cursor and block count; raises RuntimeError without an "
          "editor.");
    b.def("shutdown", "", shutdown, "Disconnects from the editor; safe to call twice.");
    b.def_handler("sizeHint", "", vireo::with(n, size_hint),
                  "Width for the digits of the block count plus two characters; height of the "
                  "editor's viewport.  QSize() without an editor.",
                  n->QSize());
    b.def("setEnabled", "enabled", set_enabled, "Shows the panel when true, hides it otherwise.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, paint_event),
                  "Paints the numbers of the visible blocks, the current one in bold.");
    b.def("_blockCountChanged", "c", block_count_changed,
          "Emits sizeHintChanged: the width may change with the count's digits.");
    b.def("_widthHint", "", vireo::with(n, width_hint),
          "The width in pixels (0 when disabled or editorless).");
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->QSize = vireo::import_from(m, "...qt", "QSize");
    n->QRectF = vireo::import_from(m, "...qt", "QRectF");
    py::object Qt = vireo::import_from(m, "...qt", "Qt");
    n->QPainter = vireo::import_from(m, "...qt", "QPainter");
    py::object QFont = vireo::import_from(m, "...qt", "QFont");
    n->QPen = vireo::import_from(m, "...qt", "QPen");
    vireo::import_from(m, "...qt", "QPoint");
    n->QObject = vireo::import_from(m, "...qt", "QObject");
    n->QColor = vireo::import_from(m, "...qt", "QColor");
    py::object QCodePanel = vireo::import_from(m, "..extension", "QCodePanel");

    n->align = py::int_(vireo::enum_int(Qt.attr("AlignmentFlag").attr("AlignRight")) |
                        vireo::enum_int(Qt.attr("AlignmentFlag").attr("AlignVCenter")));
    n->bold = QFont.attr("Weight").attr("Bold");
    n->normal = QFont.attr("Weight").attr("Normal");
    n->isdeleted = vireo::deleted_test();
    build_panel(m, n, QCodePanel);
}

}  // namespace

VIREO_MODULE(gutterstrip, "LineNumbersPanel: the line-number gutter of the code editor.", exec)
