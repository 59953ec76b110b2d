// Named icons that follow the theme, for buttons and tabs.
//
// setIcon(widget, icon, themed):
//   * a QIcon (or subclass) is set with the Qt base class's setter;
//   * a name (str) is looked up at once in QIconProvider(QTheme.instance().name())
//     and the icon set through the widget's own `setIcon`; with `themed` true,
//     one more connection to QTheme.changed follows the theme; it lives as
//     long as the widget (see follow()) and never keeps the widget alive.
//   * anything else is ignored.
// Links run in the order they were connected, so the newest name wins.
#pragma once

#include <vireo/py.hpp>
#include <vireo/weakslot.hpp>

namespace vireo {
namespace themed {

namespace py = pybind11;

struct ThemedIcon {
    py::object QIcon, QTheme, QIconProvider, Link, weakref, isdeleted;
};

// Builds the private link class of a module (not stored in the module): a
// QObject child of the widget that keeps the icon name.
inline py::object make_link_class(py::module_ m, py::object QObject) {
    ClassBuilder b(m, "_ThemedIconLink", py::make_tuple(QObject),
                   py::str("Keeps one theme icon name of its parent widget."));
    b.method(
        "__init__",
        [QObject](py::object self, py::object widget, py::object name) {
            QObject.attr("__init__")(self, widget);
            self.attr("_iconName") = name;
        },
        py::arg("self"), py::arg("widget"), py::arg("name"));
    return b.build(false);
}

// The pieces a module has imported (in its own import order).
inline ThemedIcon make(py::module_ m, py::object QObject, py::object QIcon, py::object QTheme,
                       py::object QIconProvider) {
    ThemedIcon t;
    t.QIcon = std::move(QIcon);
    t.QTheme = std::move(QTheme);
    t.QIconProvider = std::move(QIconProvider);
    t.Link = make_link_class(m, std::move(QObject));
    t.weakref = py::module_::import("weakref").attr("ref");
    t.isdeleted = deleted_test();
    return t;
}

// Connects theme.changed to a handler that sets `name`'s icon of the new theme
// on `widget`.  The handler reaches the widget only through a weak reference
// to the link (a child of the widget); when the link dies with the widget,
// the weak reference's callback removes the connection.  (Bound methods of
// C++-made methods cannot be used as slots: PySide2 reads their code object.)
inline void follow(const ThemedIcon& t, py::object theme, py::object widget, py::str name) {
    py::object link = t.Link(widget, name);
    auto linkRef = std::make_shared<py::object>();
    auto handler = std::make_shared<py::object>();
    py::object provider = t.QIconProvider;
    py::object isdeleted = t.isdeleted;
    py::object fn = slot<py::object>("_onThemeChanged", [linkRef, provider,
                                                         isdeleted](py::object themeName) {
        if (!*linkRef) return;
        // A wrapper of the link (or of the widget) may outlive its Qt object.
        py::object lk = (*linkRef)();
        if (!alive(isdeleted, lk)) return;
        py::object w = lk.attr("parent")();
        if (!alive(isdeleted, w)) return;
        w.attr("setIcon")(provider(themeName).attr("icon")(lk.attr("_iconName")));
    });
    py::object onLinkGone = py::cpp_function([handler, theme](py::object) {
        if (*handler) {
            try {
                theme.attr("changed").attr("disconnect")(*handler);
            } catch (py::error_already_set&) {
                // The theme object is gone already (interpreter shutdown).
            }
        }
        *handler = py::object();  // breaks the handler -> weakref -> callback cycle
    });
    *linkRef = t.weakref(link, onLinkGone);
    *handler = fn;
    theme.attr("changed").attr("connect")(fn);
}

// The package's setIcon(icon, themed=True); `baseSetIcon` is the Qt class's.
inline void set_icon(const ThemedIcon& t, py::object baseSetIcon, py::object self,
                     py::object icon, py::object themed) {
    if (py::isinstance(icon, t.QIcon)) {
        baseSetIcon(self, icon);
        return;
    }
    if (!PyUnicode_Check(icon.ptr())) return;  // neither icon nor name: ignored
    // A str subclass is taken as the plain text it holds.
    py::str name = py::reinterpret_steal<py::str>(PyUnicode_FromObject(icon.ptr()));
    if (!name) throw py::error_already_set();
    py::object theme = t.QTheme.attr("instance")();
    py::object current = t.QIconProvider(theme.attr("name")()).attr("icon")(name);
    self.attr("setIcon")(current);
    int follow = PyObject_IsTrue(themed.ptr());
    if (follow < 0) throw py::error_already_set();
    if (follow) themed::follow(t, theme, self, name);
}

// The package buttons' click and toggle callbacks (a toggle callback makes the
// button checkable).  They go to the bool overloads: every binding then passes
// the checked state, also to callbacks whose arity it cannot read (builtins,
// C++ callables).
inline void connect_callbacks(py::object self, py::object triggered, py::object toggled) {
    py::object boolType = py::module_::import("builtins").attr("bool");
    if (!triggered.is_none()) self.attr("clicked")[boolType].attr("connect")(triggered);
    if (!toggled.is_none()) {
        self.attr("setCheckable")(true);
        self.attr("toggled")[boolType].attr("connect")(toggled);
    }
}

}  // namespace themed
}  // namespace vireo
