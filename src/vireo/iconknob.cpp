// vireo.iconknob: the package tool button.
//
// QIconKnob(name, text="", parent=None, icon=None, tip="", triggered=None,
// toggled=None) configures a QToolButton in one call.  Its icon may be a QIcon
// or the name of a theme icon; a name follows theme changes (see setIcon).
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

#include <memory>

namespace py = pybind11;

namespace {

// Names imported once by the module body.
struct Names {
    py::object QToolButton, QToolTipFilter, instantPopup;
};
using NamesP = std::shared_ptr<const Names>;

// The arguments are checked (by the generated signature) before anything is built.
void knob_init(const Names& n, py::object self, py::str name, py::str text, py::object parent,
               py::object icon, py::str tip, py::object triggered, py::object toggled) {
    n.QToolButton.attr("__init__")(self, py::arg("parent") = parent);
    self.attr("setObjectName")(name);
    if (py::len(text) > 0) self.attr("setText")(text);
    vireo::themed::set_initial_icon(self, icon);
    self.attr("setToolTip")(py::len(tip) > 0 ? tip : text);
    self.attr("setPopupMode")(n.instantPopup);
    vireo::themed::connect_callbacks(self, triggered, toggled);
    self.attr("installEventFilter")(n.QToolTipFilter(self));
}

void build_icon_knob(py::module_ m, const NamesP& n, const vireo::themed::ThemedIconP& themed) {
    vireo::ClassBuilder b(
        m, "QIconKnob", py::make_tuple(n->QToolButton),
        py::str("The package tool button: object name, text, icon (a QIcon or a theme icon "
                "name), tool tip (else the text), a click callback and a toggle callback "
                "(which makes it checkable), set up in one call.  Menus open at once on "
                "press; the tool tip is shown by the package tool-tip filter."));
    b.def("__init__",
          "name: str, text: str = '', parent: QWidget | None = None, icon=None, tip: str = '', "
          "triggered=None, toggled=None",
          vireo::with(n, knob_init),
          "A tool button named `name`; `triggered(checked)` runs on click, `toggled(checked)` "
          "on toggle.  Raises TypeError for a non-str name, text or tip.");
    vireo::themed::def_set_icon(b, themed);
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    vireo::import_from(m, "typing", "Callable");
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    auto n = std::make_shared<Names>();
    n->QToolButton = QtWidgets.attr("QToolButton");
    py::object QObject = vireo::import_from(m, ".qt", "QObject");
    py::object QIcon = vireo::import_from(m, ".qt", "QIcon");
    n->QToolTipFilter = vireo::import_from(m, ".tooltip", "QToolTipFilter");
    py::object QTheme = vireo::import_from(m, ".theme", "QTheme");
    py::object QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    n->instantPopup = n->QToolButton.attr("ToolButtonPopupMode").attr("InstantPopup");
    build_icon_knob(m, n,
                    vireo::themed::make(m, QObject, QIcon, QTheme, QIconProvider, n->QToolButton));
}

}  // namespace

VIREO_MODULE(iconknob,
             "QIconKnob: the tool button set up in one call, whose named icons follow the theme.",
             exec)
