// vireo.iconknob: the package tool button.
//
// QIconKnob(name, text="", parent=None, icon=None, tip="", triggered=None,
// toggled=None) configures a QToolButton in one call.  Its icon may be a QIcon
// or the name of a theme icon; a name follows theme changes (see setIcon).
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

namespace py = pybind11;

namespace {

void exec(py::module_ m) {
    // Module body imports, in this order.
    py::object Callable = vireo::import_from(m, "typing", "Callable");
    (void)Callable;  // annotations only
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QToolButton = QtWidgets.attr("QToolButton");
    py::object QObject = vireo::import_from(m, ".qt", "QObject");
    py::object QIcon = vireo::import_from(m, ".qt", "QIcon");
    py::object QToolTipFilter = vireo::import_from(m, ".tooltip", "QToolTipFilter");
    py::object QTheme = vireo::import_from(m, ".theme", "QTheme");
    py::object QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");

    auto themed = std::make_shared<vireo::themed::ThemedIcon>(
        vireo::themed::make(m, QObject, QIcon, QTheme, QIconProvider));
    py::object baseSetIcon = QToolButton.attr("setIcon");
    py::object instantPopup = QToolButton.attr("ToolButtonPopupMode").attr("InstantPopup");

    vireo::ClassBuilder b(
        m, "QIconKnob", py::make_tuple(QToolButton),
        py::str("The package tool button: object name, text, icon (a QIcon or a theme icon "
                "name), tool tip (else the text), a click callback and a toggle callback "
                "(which makes it checkable), set up in one call.  Menus open at once on "
                "press; the tool tip is shown by the package tool-tip filter."));
    b.method(
        "__init__",
        [QToolButton, QToolTipFilter, instantPopup](py::object self, py::object name,
                                                    py::object text, py::object parent,
                                                    py::object icon, py::object tip,
                                                    py::object triggered, py::object toggled) {
            py::str n = vireo::arg_str(name, "name");
            py::str tx = vireo::arg_str(text, "text");
            py::str tp = vireo::arg_str(tip, "tip");
            QToolButton.attr("__init__")(self, py::arg("parent") = parent);
            self.attr("setObjectName")(n);
            if (py::len(tx) > 0) self.attr("setText")(tx);
            bool emptyName = PyUnicode_Check(icon.ptr()) && py::len(icon) == 0;
            if (!icon.is_none() && !emptyName) self.attr("setIcon")(icon, true);
            self.attr("setToolTip")(py::len(tp) > 0 ? tp : tx);
            self.attr("setPopupMode")(instantPopup);
            vireo::themed::connect_callbacks(self, triggered, toggled);
            py::object filter = QToolTipFilter(self);
            self.attr("installEventFilter")(filter);
        },
        py::arg("self"), py::arg("name"), py::arg("text") = py::str(""),
        py::arg("parent") = py::none(), py::arg("icon") = py::none(),
        py::arg("tip") = py::str(""), py::arg("triggered") = py::none(),
        py::arg("toggled") = py::none());
    b.method(
        "setIcon",
        [themed, baseSetIcon](py::object self, py::object icon, py::object follow) {
            vireo::themed::set_icon(*themed, baseSetIcon, self, icon, follow);
        },
        py::arg("self"), py::arg("icon"), py::arg("themed") = true,
        py::doc("setIcon(icon, themed=True): a QIcon is set as it is; a theme icon name is "
                "looked up in the current theme and, with `themed` true, again at every "
                "theme change for as long as the button lives.  Other values are ignored."));
    b.build();
}

}  // namespace

VIREO_MODULE(iconknob, exec)
