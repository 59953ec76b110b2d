// What needs Qt's application object refuses to run before it exists, with a
// RuntimeError: Qt itself would end the process (a widget made then aborts it,
// a font or a document's layout crashes it), where no Python code can catch it.
//
//   require_application("QIconProvider.icon()", AppNeeds::Gui);
//
// Classes built with a QWidget base check it in their generated __init__ (see
// classbuilder.hpp), before their arguments and before any Qt object exists.
#pragma once

#include <vireo/args.hpp>

#include <pybind11/pybind11.h>

#include <string>

namespace vireo {
namespace py = pybind11;

enum class AppNeeds {
    Gui,     // fonts, pixmaps, text layout: a QGuiApplication will do
    Widgets  // widgets: a QApplication
};

// True when the running application object is of the kind `needs` asks for.
// (Every widget's construction asks: the binding's names are looked up once
// per module and kept for the life of the process.)  An application object
// seen for the first time is handed to vireo._lifetime, which destroys what
// Python owns before the binding does when the object is released.
inline bool application_exists(AppNeeds needs) {
    struct Names {
        py::object instance, gui, widgets, watch;
        py::object watched;  // a weak reference to the application object last handed over
    };
    static Names* const names = [] {
        py::module_ qt = py::module_::import("vireo.qt");
        return new Names{qt.attr("QCoreApplication").attr("instance"), qt.attr("QGuiApplication"),
                         qt.attr("QApplication"),
                         py::module_::import("vireo._lifetime").attr("watch_application"),
                         py::object()};
    }();
    py::object app = names->instance();
    if (app.is_none()) return false;
    if (!names->watched || PyWeakref_GetObject(names->watched.ptr()) != app.ptr()) {
        names->watch(app);
        names->watched = py::weakref(app);
    }
    return is_instance(app, needs == AppNeeds::Gui ? names->gui : names->widgets);
}

// Raises RuntimeError naming `what` (a call, "QTextDocumentEx()") unless the
// application object `needs` asks for exists.
inline void require_application(const std::string& what, AppNeeds needs) {
    if (application_exists(needs)) return;
    raise(PyExc_RuntimeError,
          what + (needs == AppNeeds::Gui ? " needs a QApplication (or a QGuiApplication)"
                                         : " needs a QApplication") +
              ", which must be created first");
}

// The same for the construction of `self`, named by its class.
inline void require_application_for(py::handle self, AppNeeds needs) {
    if (application_exists(needs)) return;
    require_application(std::string(py::str(py::type::of(self).attr("__name__"))) + "()", needs);
}

}  // namespace vireo
