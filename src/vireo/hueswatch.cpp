// vireo.hueswatch: the colour-pick button.
//
// QHueSwatch(name, parent=None) is a QIconKnob whose icon is a swatch of its
// colour; a click opens Qt's colour dialog (with alpha) at that colour, and an
// accepted colour becomes the button's colour, announced by colorChanged.
#include <vireo/py.hpp>
#include <vireo/weakslot.hpp>

namespace py = pybind11;

namespace {

void exec(py::module_ m) {
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    py::object QColor = vireo::import_from(m, ".qt", "QColor");
    py::object QPixmap = vireo::import_from(m, ".qt", "QPixmap");
    py::object QIcon = vireo::import_from(m, ".qt", "QIcon");
    py::object QColorDialog = vireo::import_from(m, ".qt", "QColorDialog");
    py::object QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    py::object GlobalColor = vireo::import_from(m, ".qt", "Qt").attr("GlobalColor");

    vireo::ClassBuilder b(
        m, "QHueSwatch", py::make_tuple(QIconKnob),
        py::str("A tool button showing a swatch of its colour; a click picks a new colour "
                "in Qt's colour dialog.  `colorChanged(QColor)` announces every change."));
    b.attr("colorChanged", Signal(QColor));
    b.method(
        "__init__",
        [QIconKnob, QColor](py::object self, py::object name, py::object parent) {
            vireo::arg_str(name, "name");
            QIconKnob.attr("__init__")(self, name, py::arg("parent") = parent);
            // The checked flag of `clicked` is ignored.
            self.attr("clicked").attr("connect")(vireo::weak_slot(
                self, "_onClicked",
                [](py::object obj, py::args) { vireo::call(obj, "openDialog"); }));
            self.attr("_color") = QColor();
        },
        py::arg("self"), py::arg("name"), py::arg("parent") = py::none());
    b.method(
        "openDialog",
        [QColorDialog, QColor](py::object self) {
            py::object initial = self.attr("_color");
            if (!py::isinstance(initial, QColor)) initial = QColor();
            py::object chosen = QColorDialog.attr("getColor")(
                initial, self, py::str(""),
                QColorDialog.attr("ColorDialogOption").attr("ShowAlphaChannel"));
            if (py::isinstance(chosen, QColor) && chosen.attr("isValid")().cast<bool>())
                vireo::call(self, "setColor", chosen);
        },
        py::arg("self"));
    b.method(
        "color", [](py::object self) { return self.attr("_color"); }, py::arg("self"));
    b.method(
        "setColor",
        [QColor, QPixmap, QIcon, GlobalColor](py::object self, py::object color) {
            // Anything but a colour would break the swatch and the dialog later.
            // Qt's named colours stand for a QColor, as everywhere in Qt.
            if (py::isinstance(color, GlobalColor)) color = QColor(color);
            if (!py::isinstance(color, QColor))
                vireo::type_error(color, "color", "QColor or Qt.GlobalColor");
            py::object current = self.attr("_color");
            if (py::isinstance(current, QColor) && !color.not_equal(current)) return;
            self.attr("_color") = color;
            self.attr("colorChanged").attr("emit")(color);
            py::object pixmap = QPixmap(self.attr("iconSize")());
            pixmap.attr("fill")(color);
            self.attr("setIcon")(QIcon(pixmap));
        },
        py::arg("self"), py::arg("color"));
    b.build();
}

}  // namespace

VIREO_MODULE(hueswatch, exec)
