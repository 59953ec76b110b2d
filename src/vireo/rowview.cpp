// vireo.rowview: a list widget whose items show their display text as HTML.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "List widget whose items show their display text as HTML, painted and\n"
    "measured by a QHtmlStyledCellPainter installed as its item delegate.";

void exec(py::module_ m) {
    py::object QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QFrame = vireo::import_from(m, ".qt", "QFrame");
    py::object Painter = vireo::import_from(m, ".cellpainter", "QHtmlStyledCellPainter");

    py::object QListWidget = QtWidgets.attr("QListWidget");
    py::object noFrame = QFrame.attr("Shape").attr("NoFrame");
    // setFrameStyle takes the shape and shadow bits as an int.
    py::object frameStyle =
        py::hasattr(noFrame, "value") ? noFrame.attr("value") : py::object(noFrame);

    vireo::ClassBuilder b(m, "QHtmlRowView", py::make_tuple(QListWidget), py::str(kDoc));

    b.method(
        "__init__",
        [QListWidget, Painter, frameStyle](py::object self, py::object parent) {
            QListWidget.attr("__init__")(self, parent);
            self.attr("setItemDelegate")(Painter(self));
            self.attr("setFrameStyle")(frameStyle);
        },
        py::arg("self"), py::arg("parent") = py::none());

    b.build();
}

}  // namespace

VIREO_MODULE(rowview, exec)
