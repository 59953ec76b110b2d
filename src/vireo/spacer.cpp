// vireo.spacer: blank widgets that take a layout's free room in one direction.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

void buildSpacer(py::module_ m, const char* name, bool vertical, py::object QWidget,
                 py::object QSizePolicy) {
    vireo::ClassBuilder b(m, name, py::make_tuple(QWidget),
                          py::str(vertical ? "A blank widget that grows vertically."
                                           : "A blank widget that grows horizontally."));
    b.method(
        "__init__",
        [QWidget, QSizePolicy, vertical](py::object self, py::object parent) {
            QWidget.attr("__init__")(self, parent);
            py::object policy = QSizePolicy.attr("Policy");
            if (vertical)
                self.attr("setSizePolicy")(policy.attr("Preferred"), policy.attr("Expanding"));
            else
                self.attr("setSizePolicy")(policy.attr("Expanding"), policy.attr("Preferred"));
        },
        py::arg("self"), py::arg("parent") = py::none());
    b.build();
}

void exec(py::module_ m) {
    py::object QWidget = vireo::import_from(m, ".qt", "QWidget");
    py::object QSizePolicy = vireo::import_from(m, ".qt", "QSizePolicy");
    vireo::import_from(m, ".layout", "MARGIN_MEDIUM");  // imported, not used
    buildSpacer(m, "QVSpacer", true, QWidget, QSizePolicy);
    buildSpacer(m, "QHSpacer", false, QWidget, QSizePolicy);
}

}  // namespace

VIREO_MODULE(spacer, exec)
