// vireo.pressknob: the package push button.
//
// QPressKnob(text, parent=None, icon=None, tip="", triggered=None,
// toggled=None) configures a QPushButton in one call; a theme icon name
// follows theme changes as on the package tool button.
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

namespace py = pybind11;

namespace {

void exec(py::module_ m) {
    // Module body imports, in this order.
    py::object Callable = vireo::import_from(m, "typing", "Callable");
    (void)Callable;  // annotations only
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    py::object QPushButton = QtWidgets.attr("QPushButton");
    py::object QWidget = vireo::import_from(m, ".qt", "QWidget");
    py::object QIcon = vireo::import_from(m, ".qt", "QIcon");
    py::object QTheme = vireo::import_from(m, ".theme", "QTheme");
    py::object QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    py::object QObject = vireo::import_from(m, ".qt", "QObject");

    auto themed = std::make_shared<vireo::themed::ThemedIcon>(
        vireo::themed::make(m, QObject, QIcon, QTheme, QIconProvider));
    py::object baseSetIcon = QPushButton.attr("setIcon");

    vireo::ClassBuilder b(
        m, "QPressKnob", py::make_tuple(QPushButton),
        py::str("The package push button: text, icon (a QIcon or a theme icon name), tool "
                "tip (only when given), a click callback and a toggle callback (which makes "
                "it checkable), set up in one call."));
    b.method(
        "__init__",
        [QPushButton](py::object self, py::object text, py::object parent, py::object icon,
                      py::object tip, py::object triggered, py::object toggled) {
            py::str tx = vireo::arg_str(text, "text");
            py::str tp = vireo::arg_str(tip, "tip");
            QPushButton.attr("__init__")(self, py::arg("parent") = parent);
            if (py::len(tx) > 0) self.attr("setText")(tx);
            bool emptyName = PyUnicode_Check(icon.ptr()) && py::len(icon) == 0;
            if (!icon.is_none() && !emptyName) self.attr("setIcon")(icon, true);
            if (py::len(tp) > 0) self.attr("setToolTip")(tp);
            vireo::themed::connect_callbacks(self, triggered, toggled);
        },
        py::arg("self"), py::arg("text"), py::arg("parent") = py::none(),
        py::arg("icon") = py::none(), py::arg("tip") = py::str(""),
        py::arg("triggered") = py::none(), py::arg("toggled") = py::none());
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

VIREO_MODULE(pressknob, exec)
