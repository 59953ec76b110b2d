// vireo.branchview: a one-column tree widget whose items show their display
// text as HTML.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "One-column tree widget whose items show their display text as HTML,\n"
    "painted and measured by ``styledCellPainter`` (a QHtmlStyledCellPainter).\n"
    "Column 0 widens to fit the items; ``clear()`` lets it shrink again.";

void exec(py::module_ m) {
    py::object QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QFrame = vireo::import_from(m, ".qt", "QFrame");
    py::object Painter = vireo::import_from(m, ".cellpainter", "QHtmlStyledCellPainter");

    py::object QTreeWidget = QtWidgets.attr("QTreeWidget");
    py::object noFrame = QFrame.attr("Shape").attr("NoFrame");
    // setFrameStyle takes the shape and shadow bits as an int.
    py::object frameStyle =
        py::hasattr(noFrame, "value") ? noFrame.attr("value") : py::object(noFrame);

    vireo::ClassBuilder b(m, "QHtmlBranchView", py::make_tuple(QTreeWidget), py::str(kDoc));

    b.method(
        "__init__",
        [QTreeWidget, Painter, frameStyle](py::object self, py::object parent) {
            QTreeWidget.attr("__init__")(self, parent);
            self.attr("setColumnCount")(1);
            py::object painter = Painter(self);
            self.attr("styledCellPainter") = painter;
            self.attr("setItemDelegate")(painter);
            self.attr("header")().attr("setStretchLastSection")(true);
            self.attr("resizeColumnToContents")(0);
            self.attr("setFrameStyle")(frameStyle);
        },
        py::arg("self"), py::arg("parent") = py::none());

    // Removes all items and resets column 0, which the delegate only widens,
    // so that it fits the items added next.
    b.method("clear", [QTreeWidget](py::object self) {
        QTreeWidget.attr("clear")(self);
        self.attr("setColumnWidth")(0, 0);
    }, py::arg("self"));

    b.build();
}

}  // namespace

VIREO_MODULE(branchview, exec)
