// vireo.pagedeck, Tab: one painted tab (an icon, a text label, a close button
// and, while selected, an underline) and its close button's theme icons.
#include <algorithm>
#include <string>

#include "parts.hpp"

namespace pagedeck {

// Icon `name` of theme `theme`.  A provider holds nothing but its theme
// name, so one per theme name serves every look-up.
py::object provider_icon(const Names& n, py::handle theme, const char* name) {
    PyObject* known = PyDict_GetItemWithError(n.providers.ptr(), theme.ptr());  // borrowed
    if (!known && PyErr_Occurred()) throw py::error_already_set();
    py::object provider =
        known ? py::reinterpret_borrow<py::object>(known) : n.QIconProvider(theme);
    if (!known) n.providers[theme] = provider;
    return provider.attr("icon")(name);
}
py::object provider_icon(const Names& n, const char* name) {
    return provider_icon(n, n.QTheme.attr("instance")().attr("name")(), name);
}
// The close button's icon `name` (null: none), also after a theme change.
void set_close_icon(const Names& n, py::handle self, const char* name) {
    vireo::themed::show_theme_icon(*n.themed, self.attr(field::closeButton), name,
                                   name ? provider_icon(n, name) : n.QIcon());
}

void tab_init(const Names& n, py::object self, py::object text, py::object parent) {
    n.QFrame.attr("__init__")(self, parent);
    self.attr(field::selected) = py::bool_(false);
    self.attr(field::bottomBarWidth) = py::int_(kBottomBarWidth);
    self.attr(field::iconSize) = py::int_(kIconSize);
    self.attr(field::icon) = n.QIcon();
    // Private state, present from the start (a missing attribute costs an
    // exception at every look-up).
    self.attr(field::p_closeIcon) = py::none();
    self.attr(field::p_closeSlot) = py::none();
    self.attr(field::p_tipByStrip) = py::none();
    self.attr(field::p_parts) = py::none();
    self.attr(field::p_firstShow) = py::bool_(false);
    // Label and button are made the tab's children at once: moved in by the
    // layout, each would be re-parented, its style and palette resolved again.
    py::object label = n.QLabel(text, self);
    label.attr("setAlignment")(n.AlignCenter);
    // A style sheet may give labels a background; the tab's label keeps none.
    label.attr("setStyleSheet")("background-color: transparent;");
    self.attr(field::label) = label;
    py::object close = n.QIconKnob("close-button", py::arg("parent") = self);
    close.attr(vireo::themed::field::closeIconLink) = py::none();  // (made when it first shows an icon)
    self.attr(field::closeButton) = close;
    const int64_t left = n.PADDING_MEDIUM + kIconSize + n.SPACING_EXTREME_SMALL;
    self.attr("setLayout")(n.QHBox(label, close,
                                   py::arg("margins") = py::make_tuple(left, 0, n.PADDING_SMALL, 0),
                                   py::arg("spacing") = n.SPACING_EXTREME_SMALL));
    // The filters come last: every event they see costs a call into Python,
    // and the ones of building and polishing the tab concern none of them.
    self.attr("ensurePolished")();
    label.attr("installEventFilter")(self);
    close.attr("installEventFilter")(self);
    self.attr("setFrameShape")(n.Panel);
    self.attr("setFrameShadow")(n.Raised);
    self.attr("setFixedHeight")(kTabHeight);
    py::object tip = n.QToolTipFilter(self);
    self.attr("installEventFilter")(tip);
    // What a first show in a strip may take off for its duration (see
    // quietly); the button's own tool-tip filter is found then.
    self.attr(field::p_parts) = py::make_tuple(tip, label, close);
}

void tab_set_icon(const Names& n, py::object self, py::object icon, py::object themed) {
    vireo::themed::set_icon(*n.themed, self, icon, themed);
}

// A tab's icon is only stored, for its paint: what the theme helpers set as a
// button's icon goes to `_icon`.
void store_icon(py::object tab, py::object icon) { tab.attr(field::icon) = icon; }

// True when `button` shows `icon` (the same icon, not only a look-alike).
bool shows_icon(py::handle button, py::handle icon) {
    return button.attr("icon")().attr("cacheKey")().equal(icon.attr("cacheKey")());
}

// The close button shows "closeSmall" of the current theme while selected and
// no icon otherwise, and follows a theme change.  `_p_closeIcon` keeps
// (theme, icon) as set here last: a selected tab's button still showing it is
// left alone (setting an icon lays the tab out again, and the current tab is
// told again at every change of the tabs).  A hover, a theme change or a
// caller may have changed the button since, which the comparison sees.
void show_close_icon(const Names& n, py::handle self, bool on) {
    if (!on) {
        set_close_icon(n, self, nullptr);
        return;
    }
    py::object button = self.attr(field::closeButton);
    py::object theme = n.QTheme.attr("instance")().attr("name")();
    py::object last = vireo::attr_or_none(self, field::p_closeIcon);
    if (PyTuple_CheckExact(last.ptr()) && PyTuple_GET_SIZE(last.ptr()) == 2 &&
        py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(last.ptr(), 0)).equal(theme) &&
        shows_icon(button, PyTuple_GET_ITEM(last.ptr(), 1)))
        return;
    py::object icon = provider_icon(n, theme, "closeSmall");
    vireo::themed::show_theme_icon(*n.themed, button, "closeSmall", icon);
    self.attr(field::p_closeIcon) = py::make_tuple(theme, icon);
}

void tab_set_selected(const Names& n, py::object self, py::object selected) {
    const bool on = vireo::truthy(selected);
    self.attr(field::selected) = py::bool_(on);
    show_close_icon(n, self, on);
    self.attr("update")();
}

bool tab_selected(py::handle self) {
    py::object v = vireo::attr_or_none(self, field::selected);
    return PyBool_Check(v.ptr()) && v.ptr() == Py_True;
}

// True when `tab` is laid out by the row of a strip, which gives it its size.
bool in_strip(const Names& n, py::handle tab) {
    py::object parent = tab.attr("parentWidget")();
    return n.strip_cls.instance(parent) && strip_index_of(parent, tab) >= 0;
}

// A tab in a strip whose button already is as asked keeps its size: the
// strip's row sizes it, and fitting it costs a polish and a layout.
void tab_set_closeable(const Names& n, py::object self, py::object closable) {
    const bool on = vireo::truthy(closable);
    py::object button = self.attr(field::closeButton);
    const bool same = vireo::truthy(button.attr("isEnabled")()) == on &&
                      vireo::truthy(button.attr("isHidden")()) == !on;
    if (same && in_strip(n, self)) return;
    button.attr("setVisible")(on);
    button.attr("setEnabled")(on);
    self.attr("adjustSize")();
}

void tab_paint(const Names& n, py::handle self, py::handle painter) {
    const int64_t h = vireo::to_i64(self.attr("height")());
    py::object icon = vireo::attr_or_none(self, field::icon);
    if (vireo::is_instance(icon, n.QIcon) && !vireo::truthy(icon.attr("isNull")())) {
        const int64_t y = h / 2 - kIconSize / 2;  // h >= 0
        icon.attr("paint")(painter, n.QRect(n.PADDING_MEDIUM, y, kIconSize, kIconSize));
    }
    if (tab_selected(self)) {
        py::object color = self.attr("palette")().attr("color")(n.Highlight);
        painter.attr("setPen")(color);
        painter.attr("setBrush")(color);
        painter.attr("drawRect")(
            n.QRect(0, h - kBottomBarWidth, self.attr("width")(), kBottomBarWidth));
    }
}

void tab_paint_event(const Names& n, py::object self, py::object event) {
    n.QFrame.attr("paintEvent")(self, event);
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] { tab_paint(n, self, painter); });
}

// Never consumes: QFrame's eventFilter, the base one, answers false to all.
bool tab_event_filter(const Names& n, py::object self, py::object watched, py::object event) {
    const int64_t t = event_type(event);
    if (t != n.evEnter && t != n.evLeave) return false;
    py::object button = vireo::attr_or_none(self, field::closeButton);
    if (watched.is(button))
        set_close_icon(n, self, t == n.evEnter ? "closeSmallHovered" : "closeSmall");
    else if (watched.is(vireo::attr_or_none(self, field::label)) && t == n.evEnter)
        set_close_icon(n, self, "closeSmall");
    return false;
}

void tab_leave_event(const Names& n, py::object self, py::object event) {
    set_close_icon(n, self, tab_selected(self) ? "closeSmall" : nullptr);
}

}  // namespace pagedeck
