// vireo.codeeditor.extensions.gutterstrip: LineNumbersPanel, the line-number
// gutter of the package's code editor.
#include <vireo/py.hpp>

namespace py = pybind11;
using vireo::ClassBuilder;

namespace {

// An enum or flag combination as a plain int, on every binding.
py::int_ as_int(const py::object& v) {
    if (PyLong_Check(v.ptr())) return py::int_(v);
    if (py::hasattr(v, "value")) return py::int_(v.attr("value"));
    return py::int_(v);
}

int64_t to_i64(py::handle o) {
    long long v = PyLong_AsLongLong(o.ptr());
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

int64_t width_hint(py::handle self) {
    if (!py::bool_(self.attr("isEnabled")())) return 0;
    py::object editor = self.attr("editor");
    int64_t digits = 1;
    double maxb = std::max<double>(1.0, py::float_(editor.attr("blockCount")()));
    while (maxb >= 10) {
        maxb /= 10;
        ++digits;
    }
    py::object fw = editor.attr("fontMetrics")().attr("averageCharWidth")();
    return to_i64(fw) * (digits + 2);
}

void exec(py::module_ m) {
    py::options options;
    options.disable_function_signatures();
    py::object QSize = vireo::import_from(m, "...qt", "QSize");
    py::object QRectF = vireo::import_from(m, "...qt", "QRectF");
    py::object Qt = vireo::import_from(m, "...qt", "Qt");
    py::object QPainter = vireo::import_from(m, "...qt", "QPainter");
    py::object QFont = vireo::import_from(m, "...qt", "QFont");
    py::object QPen = vireo::import_from(m, "...qt", "QPen");
    py::object QPoint = vireo::import_from(m, "...qt", "QPoint");
    (void)QPoint;
    py::object QCodePanel = vireo::import_from(m, "..extension", "QCodePanel");
    py::object weakref = py::module_::import("weakref").attr("ref");

    py::object align = as_int(Qt.attr("AlignmentFlag").attr("AlignRight") |
                              Qt.attr("AlignmentFlag").attr("AlignVCenter"));
    py::object Bold = QFont.attr("Weight").attr("Bold");
    py::object Normal = QFont.attr("Weight").attr("Normal");

    ClassBuilder b(m, "LineNumbersPanel", py::make_tuple(QCodePanel), py::str("Panel showing line numbers in codeeditor"));
    b.attr("A_NAME", py::str("line-numbers"));
    b.attr("A_AREA", QCodePanel.attr("Area").attr("Left"));
    b.attr("A_AREA_GRAVITY", py::int_(100));
    b.attr("A_SCROLLABLE", py::bool_(true));

    b.method("initialize", [weakref](py::object self) {
        py::object editor = self.attr("editor");
        // The block-count slot holds the panel weakly and reports its errors
        // instead of letting them reach Qt.
        py::object ref = weakref(self);
        py::object onCount = vireo::slot<py::args>("_blockCountChanged", [ref](py::args args) {
            py::object panel = ref();
            if (panel.is_none()) return;
            panel.attr("_blockCountChanged")(*args);
        });
        py::object repaint = self.attr("repaint");
        editor.attr("cursorPositionChanged").attr("connect")(repaint);
        editor.attr("blockCountChanged").attr("connect")(onCount);
        self.attr("_p_connections") = py::make_tuple(editor, repaint, onCount);
    });

    b.method("shutdown", [](py::object self) {
        py::object conns = py::getattr(self, "_p_connections", py::none());
        if (conns.is_none()) return;
        self.attr("_p_connections") = py::none();
        py::object editor = conns[py::int_(0)];
        // Both connections end here: a removed panel keeps nothing of its editor.
        try {
            editor.attr("cursorPositionChanged").attr("disconnect")(conns[py::int_(1)]);
        } catch (py::error_already_set&) {
        }
        try {
            editor.attr("blockCountChanged").attr("disconnect")(conns[py::int_(2)]);
        } catch (py::error_already_set&) {
        }
    });

    b.method("sizeHint", [QSize](py::object self) -> py::object {
        try {
            py::object h = self.attr("editor").attr("viewport")().attr("height")();
            return QSize(py::int_(width_hint(self)), h);
        } catch (py::error_already_set& e) {
            // Called by Qt's layout code: report, never raise into Qt.
            vireo::report_error(e);
            return QSize();
        }
    });

    b.method("setEnabled", [](py::object self, py::object enabled) { self.attr("setVisible")(enabled); },
             py::arg("self"), py::arg("enabled"), py::doc("Override Qt method"));

    std::function<void(py::object, py::object)> paint =
        [QPainter, QRectF, QPen, Bold, Normal, align](py::object self, py::object event) {
            py::object painter = QPainter(self);
            vireo::closing(painter, "end", [&] {
                painter.attr("save")();
                py::object editor = self.attr("editor");
                py::object font = editor.attr("font")();
                py::object scheme = editor.attr("scheme")();
                painter.attr("fillRect")(event.attr("rect")(), scheme.attr("sideAreaBackgroundColor"));
                py::object fm = editor.attr("fontMetrics")();
                py::object fh = fm.attr("height")();
                int64_t fw = to_i64(fm.attr("averageCharWidth")());
                int64_t active = to_i64(editor.attr("textCursor")().attr("blockNumber")()) + 1;
                painter.attr("setPen")(scheme.attr("sideAreaForegroundColor"));
                double width = py::float_(self.attr("width")());
                for (py::handle entry : editor.attr("visibleBlocks")()) {
                    py::object top = entry[py::int_(0)][py::int_(0)];
                    py::object block = entry[py::int_(1)];
                    int64_t lineno = to_i64(block.attr("blockNumber")()) + 1;
                    font.attr("setWeight")(lineno == active ? Bold : Normal);
                    painter.attr("setFont")(font);
                    painter.attr("drawText")(QRectF(0.0, top, width - static_cast<double>(fw), fh), align,
                                             py::str(std::to_string(lineno)));
                }
                py::object pen = QPen(scheme.attr("borderColor"));
                pen.attr("setWidth")(2);
                painter.attr("setPen")(pen);
                py::object rect = self.attr("rect")();
                painter.attr("drawLine")(rect.attr("topRight")(), rect.attr("bottomRight")());
                painter.attr("restore")();
            });
        };
    // Qt calls it: errors are reported, never raised into Qt.
    b.attr("paintEvent", b.instance_method("paintEvent", py::cpp_function(
                             vireo::guard_void<py::object, py::object>(std::move(paint)), py::name("paintEvent"),
                             py::arg("self"), py::arg("event"),
                             py::doc("\n        Painting line numbers\n        "))));

    b.method("_blockCountChanged", [](py::object self, py::object) { self.attr("sizeHintChanged").attr("emit")(); },
             py::arg("self"), py::arg("c"));
    b.method("_widthHint", [](py::object self) { return width_hint(self); });
    b.build();
}

}  // namespace

VIREO_MODULE(gutterstrip, exec)
