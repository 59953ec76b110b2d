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
//
// show_close_icon(t, button, hovered): a small close button's hover swap, on
// one link per button whose name the swap changes.
#pragma once

#include <vireo/py.hpp>
#include <vireo/weakslot.hpp>

#include <memory>

namespace vireo {
namespace themed {

namespace py = pybind11;

struct ThemedIcon {
    py::object QIcon, QTheme, QIconProvider, Link, weakref, isdeleted;
    py::object baseSetIcon;  // the Qt button class's setIcon
};
using ThemedIconP = std::shared_ptr<const ThemedIcon>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* iconName = "_iconName";            // of a link
constexpr const char* closeIconLink = "_closeIconLink";  // of a small close button
}  // namespace field

inline void link_init(const py::object& QObject, py::object self, py::object widget,
                      py::object name) {
    QObject.attr("__init__")(self, widget);
    self.attr(field::iconName) = name;
}

// Builds the private link class of a module (not stored in the module): a
// QObject child of the widget that keeps the icon name.
inline py::object make_link_class(py::module_ m, py::object QObject) {
    ClassBuilder b(m, "_ThemedIconLink", py::make_tuple(QObject),
                   py::str("Keeps one theme icon name of its parent widget."));
    b.def("__init__", "widget: QObject, name: str",
          with(std::make_shared<const py::object>(QObject), link_init),
          "A child of `widget` holding the icon name `name`.");
    return b.build(false);
}

// The pieces a module has imported (in its own import order); `Button` is the
// Qt button class the module's class derives from.
inline ThemedIconP make(py::module_ m, py::object QObject, py::object QIcon, py::object QTheme,
                        py::object QIconProvider, py::object Button) {
    auto p = std::make_shared<ThemedIcon>();
    ThemedIcon& t = *p;
    t.baseSetIcon = Button.attr("setIcon");
    t.QIcon = std::move(QIcon);
    t.QTheme = std::move(QTheme);
    t.QIconProvider = std::move(QIconProvider);
    t.Link = make_link_class(m, std::move(QObject));
    t.weakref = py::module_::import("weakref").attr("ref");
    t.isdeleted = deleted_test();
    return p;
}

// The theme-change slot's work: link `link`'s icon name, looked up in theme
// `theme_name`, becomes its parent widget's icon.  The widget's wrapper may
// outlive its Qt object; a dead widget is left alone.
inline void set_theme_icon(const py::object& provider, const py::object& isdeleted,
                           const py::object& QIcon, py::object link, py::object theme_name) {
    py::object w = link.attr("parent")();
    if (!alive(isdeleted, w)) return;
    py::object name = link.attr(field::iconName);
    w.attr("setIcon")(name.is_none() ? QIcon() : provider(theme_name).attr("icon")(name));
}

// Connects theme.changed to a slot that sets `name`'s icon of the new theme
// on `widget`.  The slot reaches the widget only through a weak reference to
// the link (a child of the widget); when the link dies with the widget, a
// second weak reference's callback removes the connection.  Returns the link:
// setting its `_iconName` changes the name that later theme changes show
// (None: no icon).
inline py::object follow(const ThemedIcon& t, py::object theme, py::object widget,
                         py::object name) {
    py::object link = t.Link(widget, name);
    auto handler = std::make_shared<py::object>();
    auto watch = std::make_shared<py::object>();
    py::object provider = t.QIconProvider, isdeleted = t.isdeleted, QIcon = t.QIcon;
    // The slot holds the watch, so the watch lives as long as the connection.
    py::object fn = weak_slot(link, "_onThemeChanged",
                              [provider, isdeleted, QIcon, watch](py::object lk, py::args args) {
                                  if (args.size() >= 1)
                                      set_theme_icon(provider, isdeleted, QIcon, lk, args[0]);
                              });
    py::object onLinkGone = py::cpp_function(
        [handler, theme](py::object) {
            if (*handler) {
                try {
                    theme.attr("changed").attr("disconnect")(*handler);
                } catch (py::error_already_set&) {
                    // The theme object is gone already (interpreter shutdown).
                }
            }
            *handler = py::object();  // breaks the slot -> watch -> callback cycle
        },
        py::name("_onLinkGone"));
    *watch = t.weakref(link, onLinkGone);
    *handler = fn;
    theme.attr("changed").attr("connect")(fn);
    return link;
}

// The package's setIcon(icon, themed=True).
inline void set_icon(const ThemedIcon& t, py::object self, py::object icon, py::object themed) {
    if (is_instance(icon, t.QIcon)) {
        t.baseSetIcon(self, icon);
        return;
    }
    if (!PyUnicode_Check(icon.ptr())) return;  // neither icon nor name: ignored
    // A str subclass is taken as the plain text it holds.
    py::str name = py::reinterpret_steal<py::str>(PyUnicode_FromObject(icon.ptr()));
    if (!name) throw py::error_already_set();
    py::object theme = t.QTheme.attr("instance")();
    py::object current = t.QIconProvider(theme.attr("name")()).attr("icon")(name);
    self.attr("setIcon")(current);
    if (truthy(themed)) follow(t, theme, self, name);
}

// Declares the buttons' setIcon method.
inline void def_set_icon(ClassBuilder& b, const ThemedIconP& t) {
    b.def("setIcon", "icon, themed=True", with(t, set_icon),
          "Sets the icon: a QIcon as it is; a theme icon name (str) looked up in the current "
          "theme and, with `themed` true, again at every theme change for as long as the "
          "button lives.  Other values are ignored.");
}

// The constructors' `icon`: None and "" set nothing.
inline void set_initial_icon(py::object self, py::object icon) {
    const bool empty_name = PyUnicode_Check(icon.ptr()) && PyUnicode_GET_LENGTH(icon.ptr()) == 0;
    if (!icon.is_none() && !empty_name) self.attr("setIcon")(icon, true);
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

// The package icon `name` drawn for the current theme.
inline py::object current_icon(const py::object& QTheme, const py::object& QIconProvider,
                               const char* name) {
    py::object theme = QTheme.attr("instance")();
    return QIconProvider(theme.attr("name")()).attr("icon")(name);
}

// Shows the icon `name` (null: no icon) of the current theme on a button
// whose icon changes with its state (a close button's hover swap, a tab's
// selection), and after every theme change.  The icon is set as an icon (no
// link of its own); the button's one theme link, made at the first named
// icon and known to the button by a weak reference (`_closeIconLink`), takes
// the name shown, so a theme change shows the state the button is in, and
// state changes add no connection.
// `icon`, when given, is that icon of the current theme, looked up already.
inline void show_theme_icon(const ThemedIcon& t, py::handle button, const char* name,
                            py::object icon = py::object()) {
    py::object shown = name ? py::object(py::str(name)) : py::object(py::none());
    py::object theme = t.QTheme.attr("instance")();
    if (!icon) icon = name ? t.QIconProvider(theme.attr("name")()).attr("icon")(shown) : t.QIcon();
    button.attr("setIcon")(icon);
    py::object ref = attr_or_none(button, field::closeIconLink);
    py::object link = PyWeakref_CheckRefExact(ref.ptr())
                          ? py::reinterpret_borrow<py::object>(PyWeakref_GetObject(ref.ptr()))
                          : py::none();
    if (is_instance(link, t.Link) && alive(t.isdeleted, link) &&
        link.attr("parent")().is(button))
        link.attr(field::iconName) = shown;
    else if (name)
        button.attr(field::closeIconLink) =
            t.weakref(follow(t, theme, py::reinterpret_borrow<py::object>(button), shown));
}

// A small close button's icon follows the pointer, hovered or plain, and the theme.
inline void show_close_icon(const ThemedIcon& t, py::handle button, bool hovered) {
    show_theme_icon(t, button, hovered ? "closeSmallHovered" : "closeSmall");
}

}  // namespace themed
}  // namespace vireo
