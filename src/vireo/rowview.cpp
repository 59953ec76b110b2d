// vireo.rowview: a list widget whose items show their display text as HTML.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "List widget whose items show their display text as HTML, painted and\n"
    "measured by a QHtmlStyledCellPainter installed as its item delegate.";

// The objects init needs, looked up once by exec and shared with every later construction.
struct Names {
    py::object QListWidget, Painter, frameStyle;
};

void init(const Names& n, py::object self, py::object parent) {
    n.QListWidget.attr("__init__")(self, parent);
    // The delegate is constructed with the view as its only argument, and only after the base
    // __init__ has run, so the view exists when it is passed.
    self.attr("setItemDelegate")(n.Painter(self));
    self.attr("setFrameStyle")(n.frameStyle);
}

void exec(py::module_ m) {
    py::object QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QFrame = vireo::import_from(m, ".qt", "QFrame");
    // A single Names is filled here and handed to vireo::with, so every QHtmlRowView built later
    // uses the same imported classes and frame style.
    auto n = std::make_shared<Names>();
    n->Painter = vireo::import_from(m, ".cellpainter", "QHtmlStyledCellPainter");
    n->QListWidget = QtWidgets.attr("QListWidget");
    // setFrameStyle takes the shape and shadow bits as an int.
    n->frameStyle = py::int_(vireo::enum_int(QFrame.attr("Shape").attr("NoFrame")));

    // The new class's only base is QListWidget.
    vireo::ClassBuilder b(m, "QHtmlRowView", py::make_tuple(n->QListWidget), py::str(kDoc));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, init),
          "A frameless list with a QHtmlStyledCellPainter as item delegate.");
    b.build();
}

}  // namespace

VIREO_MODULE(rowview, "QHtmlRowView: a list widget whose items are HTML.", exec)
