// vireo.seperator: one-pixel separator lines for layouts.
//
// QVLine and QHLine are plain QFrame lines drawn in the palette's mid colour,
// MARGIN_MEDIUM short of both ends of the room the layout gives them.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

// Names imported once by the module body.
struct Names {
    py::object QFrame, QSizePolicy, QPainter, midRole;
    py::module_ layout;
};
using NamesP = std::shared_ptr<const Names>;

void line_init(const Names& n, bool vertical, py::object self, py::object parent) {
    // Read at construction, so a changed metric applies to later lines.
    const int64_t margin =
        vireo::arg_int64(n.layout.attr("MARGIN_MEDIUM"), "MARGIN_MEDIUM", 0, 1 << 20);
    n.QFrame.attr("__init__")(self, parent);
    py::object policy = n.QSizePolicy.attr("Policy");
    py::object shape = n.QFrame.attr("Shape");
    if (vertical) {
        self.attr("setFixedWidth")(1);
        self.attr("setContentsMargins")(0, margin, 0, margin);
        self.attr("setSizePolicy")(policy.attr("Fixed"), policy.attr("Preferred"));
        self.attr("setFrameShape")(shape.attr("VLine"));
    } else {
        self.attr("setFixedHeight")(1);
        self.attr("setContentsMargins")(margin, 0, margin, 0);
        self.attr("setSizePolicy")(policy.attr("Preferred"), policy.attr("Fixed"));
        self.attr("setFrameShape")(shape.attr("HLine"));
    }
    self.attr("setFrameShadow")(n.QFrame.attr("Shadow").attr("Plain"));
    self.attr("setStyleSheet")("color: palette(mid);");
}

// The line itself: the margins' inner rectangle filled in the palette's mid colour.  Drawn
// here rather than by QFrame, whose line vanishes under an application style sheet
// that gives every widget a border (`QWidget { border: 0px solid ... }`, as the
// package's skin rules do).
void paint_line(const Names& n, py::object self, py::object event) {
    // the contents rectangle less the frame, which a style sheet's border may widen
    const int64_t fw = vireo::clamp_int(self.attr("frameWidth")(), 0, 1 << 20);
    py::object rect = self.attr("contentsRect")().attr("adjusted")(-fw, -fw, fw, fw);
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] {
        painter.attr("fillRect")(rect, self.attr("palette")().attr("color")(n.midRole));
    });
}

// QVLine (vertical) or QHLine: the two classes differ only in direction.
void build_line(py::module_ m, const NamesP& n, const char* name, bool vertical) {
    vireo::ClassBuilder b(m, name, py::make_tuple(n->QFrame),
                          py::str(vertical ? "A one-pixel vertical separator line."
                                           : "A one-pixel horizontal separator line."));
    b.def(
        "__init__", "parent: QWidget | None = None",
        [n, vertical](py::object self, py::object parent) {
            line_init(*n, vertical, self, parent);
        },
        vertical ? "A vertical line, MARGIN_MEDIUM pixels short of the top and bottom."
                 : "A horizontal line, MARGIN_MEDIUM pixels short of the left and right.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, paint_line),
                  "Fills the room inside the margins in the palette's mid colour, whatever the "
                  "style sheet says of borders.");
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->QFrame = vireo::import_from(m, ".qt", "QFrame");
    n->QSizePolicy = vireo::import_from(m, ".qt", "QSizePolicy");
    n->QPainter = vireo::import_from(m, ".qt", "QPainter");
    n->midRole = vireo::import_from(m, ".qt", "QPalette").attr("ColorRole").attr("Mid");
    vireo::import_from(m, ".layout", "MARGIN_MEDIUM");
    n->layout = vireo::import_module(m, ".layout");
    build_line(m, n, "QVLine", true);
    build_line(m, n, "QHLine", false);
}

}  // namespace

VIREO_MODULE(seperator,
             "QVLine and QHLine: one-pixel separator lines in the palette's mid colour.",
             exec)
