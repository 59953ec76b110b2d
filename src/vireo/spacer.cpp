// vireo.spacer: blank widgets that take a layout's free room in one direction.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

// Names imported once by the module body.
struct Names {
    py::object QWidget, QSizePolicy;
};
using NamesP = std::shared_ptr<const Names>;

void spacer_init(const Names& n, bool vertical, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    py::object policy = n.QSizePolicy.attr("Policy");
    if (vertical)
        self.attr("setSizePolicy")(policy.attr("Preferred"), policy.attr("Expanding"));
    else
        self.attr("setSizePolicy")(policy.attr("Expanding"), policy.attr("Preferred"));
}

// QVSpacer (vertical) or QHSpacer: the two classes differ only in direction.
void build_spacer(py::module_ m, const NamesP& n, const char* name, bool vertical) {
    vireo::ClassBuilder b(m, name, py::make_tuple(n->QWidget),
                          py::str(vertical ? "A blank widget that grows vertically."
                                           : "A blank widget that grows horizontally."));
    b.def(
        "__init__", "parent: QWidget | None = None",
        [n, vertical](py::object self, py::object parent) {
            spacer_init(*n, vertical, self, parent);
        },
        vertical ? "A blank widget with an expanding vertical size policy."
                 : "A blank widget with an expanding horizontal size policy.");
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QSizePolicy = vireo::import_from(m, ".qt", "QSizePolicy");
    vireo::import_from(m, ".layout", "MARGIN_MEDIUM");
    build_spacer(m, n, "QVSpacer", true);
    build_spacer(m, n, "QHSpacer", false);
}

}  // namespace

VIREO_MODULE(spacer, "QVSpacer and QHSpacer: blank widgets that take a layout's free room.", exec)
