// vireo.seperator: one-pixel separator lines for layouts.
//
// QVLine and QHLine are plain QFrame lines drawn in the palette's mid colour,
// MARGIN_MEDIUM short of both ends of the room the layout gives them.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

void buildLine(py::module_ m, const char* name, bool vertical, py::object QFrame,
               py::object QSizePolicy, py::module_ layout) {
    vireo::ClassBuilder b(m, name, py::make_tuple(QFrame),
                          py::str(vertical ? "A one-pixel vertical separator line."
                                           : "A one-pixel horizontal separator line."));
    b.method(
        "__init__",
        [QFrame, QSizePolicy, layout, vertical](py::object self, py::object parent) {
            // Read at construction, so a changed metric applies to later lines.
            int64_t margin =
                vireo::arg_int64(layout.attr("MARGIN_MEDIUM"), "MARGIN_MEDIUM", 0, 1 << 20);
            QFrame.attr("__init__")(self, parent);
            py::object policy = QSizePolicy.attr("Policy");
            py::object shape = QFrame.attr("Shape");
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
            self.attr("setFrameShadow")(QFrame.attr("Shadow").attr("Plain"));
            self.attr("setStyleSheet")("color: palette(mid);");
        },
        py::arg("self"), py::arg("parent") = py::none());
    b.build();
}

void exec(py::module_ m) {
    py::object QFrame = vireo::import_from(m, ".qt", "QFrame");
    py::object QSizePolicy = vireo::import_from(m, ".qt", "QSizePolicy");
    vireo::import_from(m, ".layout", "MARGIN_MEDIUM");
    py::module_ layout = vireo::import_module(m, ".layout");
    buildLine(m, "QVLine", true, QFrame, QSizePolicy, layout);
    buildLine(m, "QHLine", false, QFrame, QSizePolicy, layout);
}

}  // namespace

VIREO_MODULE(seperator, exec)
