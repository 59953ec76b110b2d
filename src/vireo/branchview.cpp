// vireo.branchview: a one-column tree widget whose items show their display
// text as HTML.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "One-column tree widget whose items show their display text as HTML,\n"
    "painted and measured by ``styledCellPainter`` (a QHtmlStyledCellPainter).\n"
    "Column 0 widens to fit the items; ``clear()`` lets it shrink again.";

struct Names {
    py::object QTreeWidget, Painter, frameStyle;
};

void init(const Names& n, py::object self, py::object parent) {
    n.QTreeWidget.attr("__init__")(self, parent);
    self.attr("setColumnCount")(1);
    py::object painter = n.Painter(self);
    self.attr("styledCellPainter") = painter;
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

void exec(py::module_ m) {
    py::object QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QFrame = vireo::import_from(m, ".qt", "QFrame");
    auto n = std::make_shared<Names>();
    n->Painter = vireo::import_from(m, ".cellpainter", "QHtmlStyledCellPainter");
    n->QTreeWidget = QtWidgets.attr("QTreeWidget");
    // setFrameStyle takes the shape and shadow bits as an int.
    n->frameStyle = py::int_(vireo::enum_int(QFrame.attr("Shape").attr("NoFrame")));

    vireo::ClassBuilder b(m, "QHtmlBranchView", py::make_tuple(n->QTreeWidget), py::str(kDoc));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, init),
          "A frameless one-column tree with a QHtmlStyledCellPainter as item delegate.");
    b.def("clear", "", vireo::with(n, clear),
          "Removes all items and resets column 0 to the width of the items added next.");
    b.build();
}

}  // namespace

VIREO_MODULE(branchview, exec)
