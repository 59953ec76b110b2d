// vireo.hueswatch: the colour-pick button.
//
// QHueSwatch(name, parent=None) is a QIconKnob whose icon is a swatch of its
// colour; a click opens Qt's colour dialog (with alpha) at that colour, and an
// accepted colour becomes the button's colour, announced by colorChanged.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

// Names imported once by the module body.
struct Names {
    py::object QColor, QPixmap, QIcon, QColorDialog, QIconKnob, GlobalColor;
};
using NamesP = std::shared_ptr<const Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* color = "_color";
}  // namespace field

void swatch_init(const Names& n, py::object self, py::object name, py::object parent) {
    n.QIconKnob.attr("__init__")(self, name, py::arg("parent") = parent);
    self.attr("clicked").attr("connect")(self.attr("_onClicked"));
    self.attr(field::color) = n.QColor();
}

// `_onClicked()`, a Qt slot of the class (the checked flag of `clicked` is
// dropped).  PyQt connects a signal to a declared slot directly; any other
// callable gets a proxy object that PyQt 5.15 never frees once the button is
// destroyed (about 1.6 KB per swatch).  Errors are reported, never raised into Qt.
py::object click_slot(py::module_ m, py::object Slot) {
    py::dict globals;
    globals["__builtins__"] = py::module_::import("builtins");
    globals["__name__"] = m.attr("__name__");
    globals["__vireo_impl"] = vireo::slot<py::object>(
        "_onClicked", [](py::object self) { vireo::call(self, "openDialog"); });
    py::object f = vireo::ClassBuilder::compile_function(
        m.attr("__name__"), "QHueSwatch._onClicked", "_onClicked",
        "def _onClicked(self):\n    __vireo_impl(self)\n", globals);
    f.attr("__doc__") = py::str("Opens the colour dialog (connected to `clicked`).");
    return Slot()(f);
}

void open_dialog(const Names& n, py::object self) {
    py::object initial = self.attr(field::color);
    if (!vireo::is_instance(initial, n.QColor)) initial = n.QColor();
    py::object chosen = n.QColorDialog.attr("getColor")(
        initial, self, py::str(""),
        n.QColorDialog.attr("ColorDialogOption").attr("ShowAlphaChannel"));
    if (vireo::is_instance(chosen, n.QColor) && vireo::truthy(chosen.attr("isValid")()))
        vireo::call(self, "setColor", chosen);
}

py::object color(py::object self) { return self.attr(field::color); }

// The signature lets only a QColor or a Qt.GlobalColor through; a named
// colour stands for its QColor, as everywhere in Qt.
void set_color(const Names& n, py::object self, py::object color) {
    if (vireo::is_instance(color, n.GlobalColor)) color = n.QColor(color);
    py::object current = self.attr(field::color);
    if (vireo::is_instance(current, n.QColor) && !color.not_equal(current)) return;
    self.attr(field::color) = color;
    self.attr("colorChanged").attr("emit")(color);
    py::object pixmap = n.QPixmap(self.attr("iconSize")());
    pixmap.attr("fill")(color);
    self.attr("setIcon")(n.QIcon(pixmap));
}

void build_hue_swatch(py::module_ m, const NamesP& n, py::object Signal, py::object Slot) {
    vireo::ClassBuilder b(
        m, "QHueSwatch", py::make_tuple(n->QIconKnob),
        py::str("A tool button showing a swatch of its colour; a click picks a new colour "
                "in Qt's colour dialog.  `colorChanged(QColor)` carries every new colour."));
    b.attr("colorChanged", Signal(n->QColor));
    b.attr("_onClicked", click_slot(m, Slot));
    b.def("__init__", "name: str, parent: QWidget | None = None", vireo::with(n, swatch_init),
          "A swatch button named `name`, with an invalid colour and no icon.  Raises TypeError "
          "for a non-str name.");
    b.def("openDialog", "", vireo::with(n, open_dialog),
          "Opens Qt's colour dialog (with alpha) at the current colour; an accepted colour "
          "goes to setColor().");
    b.def("color", "", color, "The current colour (a QColor, invalid until one is set).");
    b.def("setColor", "color: QColor | Qt.GlobalColor", vireo::with(n, set_color),
          "Makes `color` current, emits colorChanged(color) and repaints the swatch, unless "
          "it equals the current colour.  Raises TypeError for anything but a colour.");
    b.build();
}

void exec(py::module_ m) {
    auto n = std::make_shared<Names>();
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->QColor = vireo::import_from(m, ".qt", "QColor");
    n->QPixmap = vireo::import_from(m, ".qt", "QPixmap");
    n->QIcon = vireo::import_from(m, ".qt", "QIcon");
    n->QColorDialog = vireo::import_from(m, ".qt", "QColorDialog");
    n->QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    n->GlobalColor = vireo::import_from(m, ".qt", "Qt").attr("GlobalColor");
    build_hue_swatch(m, n, Signal, vireo::import_from(m, ".qt", "Slot"));
}

}  // namespace

VIREO_MODULE(hueswatch,
             "QHueSwatch: a tool button showing a colour swatch; a click picks a colour in "
             "Qt's colour dialog.",
             exec)
