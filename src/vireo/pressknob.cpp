// vireo.pressknob: the package push button.
//
// QPressKnob(text, parent=None, icon=None, tip="", triggered=None,
// toggled=None) configures a QPushButton in one call; a theme icon name
// follows theme changes as on the package tool button.
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

#include <memory>

namespace py = pybind11;

namespace {

// The arguments are checked (by the generated signature) before anything is built.
void knob_init(const py::object& QPushButton, py::object self, py::str text, py::object parent,
               py::object icon, py::str tip, py::object triggered, py::object toggled) {
    QPushButton.attr("__init__")(self, py::arg("parent") = parent);
    if (py::len(text) > 0) self.attr("setText")(text);
    vireo::themed::set_initial_icon(self, icon);
    if (py::len(tip) > 0) self.attr("setToolTip")(tip);
    vireo::themed::connect_callbacks(self, triggered, toggled);
}

void build_press_knob(py::module_ m, py::object QPushButton,
                      const vireo::themed::ThemedIconP& themed) {
    vireo::ClassBuilder b(
        m, "QPressKnob", py::make_tuple(QPushButton),
        py::str("The package push button: text, icon (a QIcon or a theme icon name), tool "
                "tip (only when given), a click callback and a toggle callback (which makes "
                "it checkable), set up in one call."));
    b.def("__init__",
          "text: str, parent: QWidget | None = None, icon=None, tip: str = '', triggered=None, "
          "toggled=None",
          vireo::with(std::make_shared<const py::object>(QPushButton), knob_init),
          "A push button showing `text`; `triggered(checked)` runs on click, "
          "`toggled(checked)` on toggle.  Raises TypeError for a non-str text or tip.");
    vireo::themed::def_set_icon(b, themed);
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    vireo::import_from(m, "typing", "Callable");
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QPushButton = QtWidgets.attr("QPushButton");
    vireo::import_from(m, ".qt", "QWidget");
    py::object QIcon = vireo::import_from(m, ".qt", "QIcon");
    py::object QTheme = vireo::import_from(m, ".theme", "QTheme");
    py::object QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    py::object QObject = vireo::import_from(m, ".qt", "QObject");
    build_press_knob(m, QPushButton,
                     vireo::themed::make(m, QObject, QIcon, QTheme, QIconProvider, QPushButton));
}

}  // namespace

VIREO_MODULE(pressknob,
             "QPressKnob: the push button set up in one call, whose named icons follow the theme.",
             exec)
