// The body that the package's window (QWindowEx) and dialog (QDialogEx) share,
// method for method; the dialog adds the title bar's button-box pair.
//
// Construction asks `merge_content_area_and_title_bar` for the native window,
// then puts a QTitleBar at the window's top-left corner.  The bar is raised at
// each show and takes the window's width at each resize; the title lives in
// the bar only (Qt's own window title is never set or read).  The native
// helpers are looked up among the module's globals at each call, as a Python
// module's functions would be.
#pragma once

#include <vireo/py.hpp>

#include <memory>
#include <string>

namespace vireo {
namespace frame {
namespace py = pybind11;

struct Names {
    py::object Base, QWidget, QTitleBar, isdeleted;
    py::dict globals;  // the module's namespace, holding the native helpers
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* titleBar = "_titleBar";
}  // namespace field

inline py::object native_id(py::handle self) {
    return py::module_::import("builtins").attr("int")(self.attr("winId")());
}

inline py::object helper(const Names& n, const char* name) {
    if (!n.globals.contains(name))
        vireo::raise(PyExc_NameError, std::string("name '") + name + "' is not defined");
    return n.globals[name];
}

// The bar the window works on, or None when it is no live widget (a
// subclass may have written the open field).
inline py::object live_bar(const Names& n, py::handle self) {
    return vireo::live_attr(n.isdeleted, self, field::titleBar, n.QWidget);
}

inline void frame_init(const Names& n, py::object self, py::object parent) {
    n.Base.attr("__init__")(self, parent);
    helper(n, "merge_content_area_and_title_bar")(native_id(self));
    self.attr(field::titleBar) = n.QTitleBar(self);
}

inline py::object title_bar(py::object self) { return self.attr(field::titleBar); }

// None (or a deleted widget) would leave the window's handlers nothing to
// act on: refused where it enters.
inline void set_title_bar(const Names& n, py::object self, py::object bar) {
    if (!vireo::alive(n.isdeleted, bar))
        vireo::raise(PyExc_RuntimeError, "argument 'titleBar' is a deleted widget");
    self.attr(field::titleBar) = bar;
    self.attr("update")();
}

inline void set_resizable(const Names& n, py::object self, py::object enable) {
    helper(n, "set_window_resizable")(native_id(self), enable);
}

inline py::object is_resizable(const Names& n, py::object self) {
    return helper(n, "is_window_resizable")(native_id(self));
}

inline void show_event(const Names& n, py::object self, py::object event) {
    py::object bar = live_bar(n, self);
    if (!bar.is_none()) bar.attr("raise_")();
    n.Base.attr("showEvent")(self, event);
}

inline void resize_event(const Names& n, py::object self, py::object e) {
    n.Base.attr("resizeEvent")(self, e);
    py::object bar = live_bar(n, self);
    if (bar.is_none()) return;
    py::object width = self.attr("width")();
    bar.attr("resize")(width, bar.attr("height")());
}

inline void set_window_title(py::object self, py::object title) {
    self.attr(field::titleBar).attr("setText")(title);
}

inline py::object window_title(py::object self) {
    py::object t = self.attr(field::titleBar).attr("text")();
    if (!t.is_none() && !PyUnicode_Check(t.ptr()))
        vireo::raise(PyExc_TypeError,
                     "the title bar's text() must return str or None, not " + vireo::type_name(t));
    return t;
}

inline void set_button_box_visible(py::object self, py::object visible) {
    self.attr(field::titleBar).attr("setButtonBoxVisible")(visible);
}

inline py::object is_button_box_visible(py::object self) {
    return self.attr(field::titleBar).attr("isButtonBoxVisible")();
}

// The class: `Base` is QWidget for the window, QDialog for the dialog.
inline void build_frame(py::module_ m, const NamesP& n, const char* name, const char* doc,
                        bool dialog) {
    vireo::ClassBuilder b(m, name, py::make_tuple(n->Base), py::str(doc));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, frame_init),
          "Merges the content with the native title-bar area and puts a new QTitleBar at the "
          "top-left corner.");
    b.def("titleBar", "", title_bar, "The title-bar widget the window works on.");
    b.def("setTitleBar", "titleBar: QWidget", vireo::with(n, set_title_bar),
          "Works on `titleBar` from now on (not re-parented, moved or shown; the old bar "
          "stays).  TypeError for None or a non-widget, RuntimeError for a deleted one.");
    b.def("setResizable", "enable", vireo::with(n, set_resizable),
          "Lets the user resize the native window (true) or not (false).");
    b.def("isResizable", "", vireo::with(n, is_resizable),
          "Whether the native window can be resized, as the platform reports it.");
    b.def_handler("showEvent", "event: QShowEvent", vireo::with(n, show_event),
                  "Raises the title bar above the content, then Qt's show handling.");
    b.def_handler("resizeEvent", "event: QResizeEvent", vireo::with(n, resize_event),
                  "Qt's resize handling, then gives the title bar the window's width (its "
                  "height stays).");
    b.def("setWindowTitle", "title: str", set_window_title,
          "Shows `title` in the title bar (Qt's own window title is left alone); TypeError "
          "for anything but a str.");
    b.def("windowTitle", "", window_title,
          "The title bar's text (str or None); TypeError when the bar gives anything else.");
    if (dialog) {
        b.def("setButtonBoxVisible", "visible", set_button_box_visible,
              "Shows (true) or hides (false) the title bar's button box.");
        b.def("isButtonBoxVisible", "", is_button_box_visible,
              "Whether the title bar's button box is shown.");
    }
    b.build();
}

// The module body: Qt's classes, the title bar, the native helpers (kept as
// module globals, in this order), then the class.
inline void exec_frame(py::module_ m, const char* base, const char* name, const char* doc,
                       bool dialog) {
    auto n = std::make_shared<Names>();
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    n->Base = QtWidgets.attr(base);
    n->QWidget = QtWidgets.attr("QWidget");
    n->QTitleBar = vireo::import_from(m, ".titlebar", "QTitleBar");
    m.attr("QTitleBar") = n->QTitleBar;
    for (const char* f :
         {"merge_content_area_and_title_bar", "set_window_resizable", "is_window_resizable"})
        m.attr(f) = vireo::import_from(m, ".utils", f);
    n->isdeleted = vireo::deleted_test();
    n->globals = m.attr("__dict__");
    build_frame(m, n, name, doc, dialog);
}

}  // namespace frame
}  // namespace vireo
