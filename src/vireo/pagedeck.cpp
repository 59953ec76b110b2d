// vireo.pagedeck: the package tab widget.
//
// Tab (one painted tab), TabStrip (the row of tabs: selection, close
// requests, press/drag/drop), QTabBarEx (the strip in a scroll area with
// overlay scroll bars) and QPageDeck (the bar above a page stack, with corner
// widgets).  Fields live in the instance dict under the names Python code
// sees (`_currentIndex`, `_tabBar`, ...).
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

constexpr int64_t kTabHeight = 36;
constexpr int64_t kIconSize = 16;
constexpr int64_t kBottomBarWidth = 4;
constexpr int64_t kDragThreshold = 8;

// Names imported by the module body, values derived from them, and the
// module's classes once built.
struct Names {
    py::object QFrame, QWidget, QLabel, QIcon, QPainter, QRect, QApplication, QWheelEvent,
        QStackedWidget, QScrollArea, QSizePolicy, Signal, Slot;
    py::object QHBox, QVBox;
    int64_t MARGIN_MEDIUM = 0, SPACING_EXTREME_SMALL = 0, PADDING_MEDIUM = 0, PADDING_SMALL = 0;
    py::object QScrollDelegate, QIconKnob, QTheme, QIconProvider, QToolTipFilter;
    py::object AlignCenter, Panel, Raised, Highlight, AlwaysOff, ShiftModifier, TopRightCorner,
        TopLeftCorner, Preferred, TabWidgetControl, NotSynthesized, NoFrame, SetMinimumSize,
        ExplicitShowHide;
    int64_t evEnter = 0, evLeave = 0, evPress = 0, evRelease = 0,
            evDblClick = 0, evMove = 0, evUngrab = 0;
    py::list tabEvents, stripEvents;  // the event types each filter acts on
    std::vector<int64_t> tipEvents;   // those a tab's tool-tip filter acts on
    py::object weakref, WeakSet, isdeleted, isSame;
    std::shared_ptr<const vireo::themed::ThemedIcon> themed;
    vireo::ClassRef tab_cls, strip_cls, bar_cls;
    py::object QPoint;
    mutable py::dict providers;  // QIconProvider by theme name
};
using NamesP = std::shared_ptr<Names>;

bool alive(const Names& n, py::handle obj) { return vireo::alive(n.isdeleted, obj); }
bool is_tab(const Names& n, py::handle obj) { return n.tab_cls.instance(obj); }
int64_t event_type(py::handle event) { return vireo::enum_int(event.attr("type")()); }

// A strip's inner row of tabs, and what it holds.
py::object layout_of(py::handle self) { return self.attr("_layout"); }
int64_t strip_count(py::handle self) { return vireo::to_i64(layout_of(self).attr("count")()); }
int64_t strip_index_of(py::handle self, py::handle widget) {
    return vireo::to_i64(layout_of(self).attr("indexOf")(widget));
}

// Qt hands a widget taken out of a layout or a stack back to Python on some
// bindings (PyQt for layouts, PySide2 for stacks): with no Python reference
// left it would be destroyed although it stays a child.  Setting the same
// parent again gives it back to its parent without hiding or moving it.
void keep_child(const Names& n, py::handle widget, py::handle parent) {
    if (!alive(n, widget) || !alive(n, parent)) return;
    if (widget.attr("parent")().is(parent)) widget.attr("setParent")(parent);
}

// A widget leaves a layout through removeWidget(), which frees its layout
// item: an item taken out with takeAt() is the caller's to free, which
// PySide2 never does, and a binding cannot be trusted to free it (PySide2 may
// hand back a wrapper it keeps from another object at the same address).
// PyQt hands the widget to Python: one that goes back into a layout returns
// to Qt; one that does not is given back to its parent (keep_child).

// Runs `body` with `widget`'s own layout off: a change there (a page the
// stack shows, a tab the strip shows) makes Qt lay out at once every layout
// from there up to the window, measuring all they hold.  Off, a layout only
// marks itself to be laid out at the next turn of the event loop, as after
// any other change of size hints, once for any number of changes.
template <class F>
void deferring_layout(py::handle widget, F&& body) {
    py::object layout = widget.attr("layout")();
    if (layout.is_none() || !vireo::truthy(layout.attr("isEnabled")())) {
        body();
        return;
    }
    layout.attr("setEnabled")(false);
    vireo::finally(std::forward<F>(body), [&] { layout.attr("setEnabled")(true); });
}

// ---------------------------------------------------------------------------
// Tab
// ---------------------------------------------------------------------------

// Icon `name` of theme `theme`.  A provider holds nothing but its theme
// name, so one per theme name serves every look-up.
py::object provider_icon(const Names& n, py::handle theme, const char* name) {
    PyObject* known = PyDict_GetItemWithError(n.providers.ptr(), theme.ptr());  // borrowed
    if (!known && PyErr_Occurred()) throw py::error_already_set();
    py::object provider = known ? py::reinterpret_borrow<py::object>(known)
                                : n.QIconProvider(theme);
    if (!known) n.providers[theme] = provider;
    return provider.attr("icon")(name);
}
py::object provider_icon(const Names& n, const char* name) {
    return provider_icon(n, n.QTheme.attr("instance")().attr("name")(), name);
}
void set_close_icon(const Names& n, py::handle self, const char* name) {
    py::object icon = name ? provider_icon(n, name) : n.QIcon();
    self.attr("closeButton").attr("setIcon")(icon);
}

void tab_init(const Names& n, py::object self, py::object text, py::object parent) {
    n.QFrame.attr("__init__")(self, parent);
    self.attr("_selected") = py::bool_(false);
    self.attr("_bottomBarWidth") = py::int_(kBottomBarWidth);
    self.attr("_iconSize") = py::int_(kIconSize);
    self.attr("_icon") = n.QIcon();
    // Private state, present from the start (a missing attribute costs an
    // exception at every look-up).
    self.attr("_p_closeIcon") = py::none();
    self.attr("_p_closeSlot") = py::none();
    self.attr("_p_tipByStrip") = py::none();
    self.attr("_p_parts") = py::none();
    self.attr("_p_firstShow") = py::bool_(false);
    // Label and button are made the tab's children at once: moved in by the
    // layout, each would be re-parented, its style and palette resolved again.
    py::object label = n.QLabel(text, self);
    label.attr("setAlignment")(n.AlignCenter);
    // A style sheet may give labels a background; the tab's label keeps none.
    label.attr("setStyleSheet")("background-color: transparent;");
    self.attr("label") = label;
    py::object close = n.QIconKnob("close-button", py::arg("parent") = self);
    self.attr("closeButton") = close;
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
    self.attr("_p_parts") = py::make_tuple(tip, label, close);
}

void tab_set_icon(const Names& n, py::object self, py::object icon, py::object themed) {
    vireo::themed::set_icon(*n.themed, self, icon, themed);
}

// A tab's icon is only stored, for its paint: what the theme helpers set as a
// button's icon goes to `_icon`.
void store_icon(py::object tab, py::object icon) { tab.attr("_icon") = icon; }

// True when `button` shows `icon` (the same icon, not only a look-alike).
bool shows_icon(py::handle button, py::handle icon) {
    return button.attr("icon")().attr("cacheKey")().equal(icon.attr("cacheKey")());
}

// The close button shows "closeSmall" of the current theme while selected and
// no icon otherwise.  `_p_closeIcon` keeps (theme, icon) as set here last: a
// selected tab's button still showing it is left alone (setting an icon lays
// the tab out again, and the current tab is told again at every change of
// the tabs), and the icon serves again while the theme is the same.  A hover
// or a caller may have changed the button since, which the comparison sees.
void show_close_icon(const Names& n, py::handle self, bool on) {
    py::object button = self.attr("closeButton");
    if (!on) {
        button.attr("setIcon")(n.QIcon());
        return;
    }
    py::object theme = n.QTheme.attr("instance")().attr("name")();
    py::object last = vireo::attr_or_none(self, "_p_closeIcon");
    if (PyTuple_CheckExact(last.ptr()) && PyTuple_GET_SIZE(last.ptr()) == 2 &&
        py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(last.ptr(), 0)).equal(theme)) {
        py::handle icon = PyTuple_GET_ITEM(last.ptr(), 1);
        if (!shows_icon(button, icon)) button.attr("setIcon")(icon);
        return;
    }
    py::object icon = provider_icon(n, theme, "closeSmall");
    button.attr("setIcon")(icon);
    self.attr("_p_closeIcon") = py::make_tuple(theme, icon);
}

void tab_set_selected(const Names& n, py::object self, py::object selected) {
    const bool on = vireo::truthy(selected);
    self.attr("_selected") = py::bool_(on);
    show_close_icon(n, self, on);
    self.attr("update")();
}

bool tab_selected(py::handle self) {
    py::object v = vireo::attr_or_none(self, "_selected");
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
    py::object button = self.attr("closeButton");
    const bool same = vireo::truthy(button.attr("isEnabled")()) == on &&
                      vireo::truthy(button.attr("isHidden")()) == !on;
    if (same && in_strip(n, self)) return;
    button.attr("setVisible")(on);
    button.attr("setEnabled")(on);
    self.attr("adjustSize")();
}

void tab_paint(const Names& n, py::handle self, py::handle painter) {
    const int64_t h = vireo::to_i64(self.attr("height")());
    py::object icon = vireo::attr_or_none(self, "_icon");
    if (py::isinstance(icon, n.QIcon) && !vireo::truthy(icon.attr("isNull")())) {
        const int64_t y = h / 2 - kIconSize / 2;  // h >= 0
        icon.attr("paint")(painter, n.QRect(n.PADDING_MEDIUM, y, kIconSize, kIconSize));
    }
    if (tab_selected(self)) {
        py::object color = self.attr("palette")().attr("color")(n.Highlight);
        painter.attr("setPen")(color);
        painter.attr("setBrush")(color);
        painter.attr("drawRect")(n.QRect(0, h - kBottomBarWidth, self.attr("width")(),
                                         kBottomBarWidth));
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
    py::object button = vireo::attr_or_none(self, "closeButton");
    if (watched.is(button))
        set_close_icon(n, self, t == n.evEnter ? "closeSmallHovered" : "closeSmall");
    else if (watched.is(vireo::attr_or_none(self, "label")) && t == n.evEnter)
        set_close_icon(n, self, "closeSmall");
    return false;
}

void tab_leave_event(const Names& n, py::object self, py::object event) {
    set_close_icon(n, self, tab_selected(self) ? "closeSmall" : nullptr);
}

void build_tab(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "Tab", py::make_tuple(n->QFrame),
                          py::str("One painted tab, 36 px high: a 16 px icon at the left, a "
                                  "centred text label, a close button at the right and, while "
                                  "selected, a 4 px underline in the palette's highlight "
                                  "colour."));
    b.def("__init__", "text: str, parent: QWidget | None = None", vireo::with(n, tab_init),
          "Builds the tab showing `text`; TypeError when `text` is not a str.");
    b.def("setIcon", "icon, themed=True", vireo::with(n, tab_set_icon),
          "Sets the icon painted at the left: a QIcon, or a theme icon name (looked up again "
          "at every theme change while `themed`).  Other values are ignored.");
    b.def(
        "icon", "", [](py::object self) { return vireo::attr_or_none(self, "_icon"); },
        "The icon painted at the left (a null QIcon when none was set).");
    b.def("setSelected", "selected", vireo::with(n, tab_set_selected),
          "Shows the tab as the current one (underline and close icon) or not; repaints.");
    b.def("isSelected", "", [](py::object self) { return tab_selected(self); },
          "True while the tab is shown as the current one.");
    b.def("setCloseable", "closable", vireo::with(n, tab_set_closeable),
          "Shows and enables the close button, or hides and disables it, then fits the tab to "
          "its size hint (a tab in a strip whose button is already so keeps its size).");
    b.def("isCloseable", "",
          [](py::object self) {
              return vireo::truthy(self.attr("closeButton").attr("isEnabled")());
          },
          "True while the close button is enabled.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, tab_paint_event),
                  "Paints the frame, the icon and, when selected, the underline.");
    b.def_event_handler("eventFilter", "watched: QObject, event: QEvent", n->tabEvents,
                        vireo::with(n, tab_event_filter),
                  "Switches the close button's icon as the pointer enters and leaves the label "
                  "and the button; consumes nothing.",
                  false);
    b.def_handler("leaveEvent", "event: QEvent", vireo::with(n, tab_leave_event),
                  "Leaving the tab shows the close icon only on the selected tab.");
    n->tab_cls = b.cls();
    b.build();
}

// ---------------------------------------------------------------------------
// TabStrip: index table, selection, close requests
// ---------------------------------------------------------------------------

// The widget at `index`, or None outside the layout.
py::object layout_widget(py::handle layout, int64_t count, int64_t index);
py::object item_widget(py::handle self, int64_t index) {
    py::object layout = layout_of(self);
    return layout_widget(layout, vireo::to_i64(layout.attr("count")()), index);
}
void emit(py::handle self, const char* signal, int64_t value) {
    self.attr(signal).attr("emit")(value);
}

// True when `obj`'s own attributes hold `name` (a method set on the instance).
bool has_own(py::handle obj, const char* name) {
    py::object dict = vireo::attr_or_none(obj, "__dict__");
    return PyDict_Check(dict.ptr()) && PyDict_GetItemString(dict.ptr(), name) != nullptr;
}

// True when `obj` is exactly of class `cls` and has no `method` of its own:
// the package's method is the one a call reaches, and is called directly.
bool plain(const vireo::ClassRef& cls, py::handle obj, const char* method) {
    return Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject*>(cls.get().ptr()) &&
           !has_own(obj, method);
}
bool plain_tab(const Names& n, py::handle tab) { return plain(n.tab_cls, tab, "setSelected"); }

// Tells `tab` whether it is the current one: a plain Tab directly, any other
// (a subclass, a method set on the tab) through its setSelected.
void select(const Names& n, py::handle tab, bool on) {
    if (!is_tab(n, tab) || !alive(n, tab)) return;
    if (plain_tab(n, tab))
        tab_set_selected(n, py::reinterpret_borrow<py::object>(tab), py::bool_(on));
    else
        tab.attr("setSelected")(on);
}

// Makes `widget` (or none) current.  Only the tab that was current (`previous`,
// still in the strip) and the new one change: every other tab already shows
// itself unselected, and a plain tab that stays current, already shown
// selected, is left as it is (tabs are added and removed beside it).  Emits
// currentChanged every time.
void apply_selection(const Names& n, py::handle self, py::handle widget, py::handle previous) {
    const int64_t index = widget.is_none() ? -1 : strip_index_of(self, widget);
    if (!previous.is_none() && !previous.is(widget) && strip_index_of(self, previous) >= 0)
        select(n, previous, false);
    const bool kept = widget.is(previous) && is_tab(n, widget) && alive(n, widget) &&
                      plain_tab(n, widget) && tab_selected(widget);
    if (index >= 0 && !kept) select(n, widget, true);
    self.attr("_currentIndex") = py::int_(index);
    emit(self, "currentChanged", index);
}

py::object current_tab(py::handle self) {
    return item_widget(self, vireo::int_attr(self, "_currentIndex", -1));
}

// The widget of `layout`'s item `index` (of `count`), or None.
py::object layout_widget(py::handle layout, int64_t count, int64_t index) {
    if (index < 0 || index >= count) return py::none();
    py::object item = layout.attr("itemAt")(index);
    return item.is_none() ? item : item.attr("widget")();
}

// Clamps and sets the current index; emits only on a change.
void set_current(const Names& n, py::handle self, int64_t index) {
    py::object layout = layout_of(self);
    const int64_t count = vireo::to_i64(layout.attr("count")());
    index = std::min(count - 1, std::max<int64_t>(-1, index));
    const int64_t old = vireo::int_attr(self, "_currentIndex", -1);
    if (index == old) return;
    py::object previous = layout_widget(layout, count, old);
    if (!previous.is_none()) select(n, previous, false);
    self.attr("_currentIndex") = py::int_(index);
    py::object now = layout_widget(layout, count, index);
    if (!now.is_none()) select(n, now, true);
    emit(self, "currentChanged", index);
}

void discard_place_holder(const Names& n, py::handle self) {
    py::object holder = vireo::attr_or_none(self, "_placeHolder");
    self.attr("_placeHolder") = py::none();
    if (!alive(n, holder)) return;
    holder.attr("hide")();
    holder.attr("setParent")(py::none());
    holder.attr("deleteLater")();
}

void reset_press(py::handle self) {
    self.attr("_p_dragGeometry") = py::none();
    self.attr("_pressed") = py::bool_(false);
    self.attr("_dragging") = py::bool_(false);
    self.attr("_pressedTab") = py::none();
    self.attr("_pressedTabIndex") = py::int_(-1);
}

// Ends a drag before the tabs change from code: the dragged tab goes back to
// the slot it was pressed in, so that indexes count tabs again, and nothing
// is emitted.  The press itself stays tracked; its next move drags again.
void end_drag(const Names& n, py::handle self) {
    if (!vireo::truthy(vireo::attr_or_none(self, "_dragging"))) return;
    py::object holder = vireo::attr_or_none(self, "_placeHolder");
    py::object tab = vireo::attr_or_none(self, "_pressedTab");
    py::object layout = layout_of(self);
    if (alive(n, holder)) {
        if (strip_index_of(self, holder) >= 0) layout.attr("removeWidget")(holder);
        discard_place_holder(n, self);
    }
    if (alive(n, tab) && tab.attr("parentWidget")().is(self) && strip_index_of(self, tab) < 0) {
        const int64_t back = std::min(
            std::max<int64_t>(0, vireo::int_attr(self, "_pressedTabIndex", 0)), strip_count(self));
        layout.attr("insertWidget")(back, tab);
    }
    self.attr("adjustSize")();
    self.attr("_dragging") = py::bool_(false);
    self.attr("_p_dragGeometry") = py::none();
}

// Ends a press that will not be released here (a lost mouse grab or release,
// its tab gone): a dragged tab goes back first, and nothing is emitted.
void abandon_press(const Names& n, py::handle self) {
    if (vireo::attr_or_none(self, "_placeHolder").is_none() &&
        vireo::attr_or_none(self, "_pressedTab").is_none() &&
        !vireo::truthy(vireo::attr_or_none(self, "_pressed")) &&
        !vireo::truthy(vireo::attr_or_none(self, "_dragging")))
        return;  // no press: nothing to undo, every press field is at rest
    end_drag(n, self);
    reset_press(self);
}

// After the tabs changed from code: a press whose tab left the row is
// abandoned; any other keeps its tab's index, and its release is a click.
void follow_press(const Names& n, py::handle self) {
    if (!vireo::truthy(vireo::attr_or_none(self, "_pressed"))) return;
    py::object tab = vireo::attr_or_none(self, "_pressedTab");
    const int64_t index = alive(n, tab) ? strip_index_of(self, tab) : -1;
    if (index < 0)
        abandon_press(n, self);
    else
        self.attr("_pressedTabIndex") = py::int_(index);
}

// A click on a tab's close button reaches a Qt slot of the strip, connected
// once for the tab (a native connection: no Python object made per tab): it
// emits tabCloseRequested with the tab's index in the strip holding the tab at
// that moment; a tab taken out of its strip requests nothing.
void close_clicked(const Names& n, py::object self) {
    py::object button = self.attr("sender")();
    if (!alive(n, button)) return;
    py::object tab = button.attr("parentWidget")();
    if (!is_tab(n, tab) || !alive(n, tab) || !vireo::attr_or_none(tab, "closeButton").is(button))
        return;
    py::object strip = tab.attr("parentWidget")();
    if (!alive(n, strip) || !n.strip_cls.instance(strip)) return;
    const int64_t index = strip_index_of(strip, tab);
    if (index >= 0) emit(strip, "tabCloseRequested", index);
}

// A tab added again requests once: its button stays connected to the strip
// it was first added to while that strip lives.
void connect_close(const Names& n, py::handle self, py::handle tab) {
    py::object by = vireo::attr_or_none(tab, "_p_closeSlot");  // a weak reference to that strip
    if (!by.is_none() && alive(n, by())) return;
    tab.attr("closeButton").attr("clicked").attr("connect")(self.attr("_closeClicked"));
    tab.attr("_p_closeSlot") = n.weakref(self);
}

void require_tab(const Names& n, py::handle widget) { vireo::check(is_tab(n, widget)); }

// True when showing `tab` now shows it: a tab hidden on purpose stays hidden.
bool will_show(const Names& n, py::handle tab) {
    return vireo::truthy(tab.attr("isHidden")()) &&
           !vireo::truthy(tab.attr("testAttribute")(n.ExplicitShowHide));
}

// The parts a tab the bar has just made put its filters on, while they are
// still the ones it was built with: (tool-tip filter, label, button), else
// None.  Once only.  A tab made elsewhere may carry filters of its maker's
// that must keep their place among the tab's own, so it never goes quietly.
py::object fresh_parts(const Names& n, py::handle tab) {
    if (!vireo::attr_or_none(tab, "_p_firstShow").is(py::handle(Py_True))) return py::none();
    tab.attr("_p_firstShow") = py::bool_(false);
    py::object parts = vireo::attr_or_none(tab, "_p_parts");
    if (!PyTuple_CheckExact(parts.ptr()) || PyTuple_GET_SIZE(parts.ptr()) != 3) return py::none();
    py::object tip = parts[py::int_(0)], label = parts[py::int_(1)], button = parts[py::int_(2)];
    if (!vireo::attr_or_none(tab, "label").is(label) ||
        !vireo::attr_or_none(tab, "closeButton").is(button) || !alive(n, tip) || !alive(n, label) ||
        !alive(n, button))
        return py::none();
    return parts;
}

// A tab the bar made carries, in the row, one filter instead of two: its
// tool-tip filter is taken off and the strip's filter hands it the events it
// acts on, which the strip does not consume (the strip, installed after it,
// saw every event first anyway).  Every other event of the tab (each move of
// every tab when one before it goes, each paint) then costs one call into
// Python, not two.
void give_back_tip(const Names& n, py::handle tab) {
    py::object tip = vireo::attr_or_none(tab, "_p_tipByStrip");
    if (tip.is_none()) return;
    tab.attr("_p_tipByStrip") = py::none();
    if (alive(n, tip) && alive(n, tab)) tab.attr("installEventFilter")(tip);
}

bool tip_through(const Names& n, py::handle tab, py::handle event) {
    py::object tip = vireo::attr_or_none(tab, "_p_tipByStrip");
    if (tip.is_none() || !alive(n, tip)) return false;
    return vireo::truthy(tip.attr("eventFilter")(tab, event));
}

// Runs `body`, a new tab's entry into the row and first show, with the
// filters the tab put on its parts taken off, and puts back those on the
// label and the button in the order they had (the tab's tool-tip filter is
// then served by the strip, see give_back_tip).  That show sends the tab, its
// label and its button moves, resizes, show events, and posts them polish
// and repaint requests: two dozen calls into Python filters (the tab's own on
// the label and the button, the tool-tip filters on the tab and the button),
// none of which has a use for them.  What was posted to the new widgets is
// dropped: the tab was polished when it was built, and one repaint of the tab
// covers its label and button.
template <class F>
void quietly(const Names& n, py::handle tab, py::handle parts, F&& body) {
    py::object tip = parts[py::int_(0)], label = parts[py::int_(1)], button = parts[py::int_(2)];
    py::object buttonTip = button.attr("findChild")(n.QToolTipFilter);
    tab.attr("removeEventFilter")(tip);
    label.attr("removeEventFilter")(tab);
    button.attr("removeEventFilter")(tab);
    if (!buttonTip.is_none()) button.attr("removeEventFilter")(buttonTip);
    auto restore = [&] {
        label.attr("installEventFilter")(tab);
        if (!buttonTip.is_none()) button.attr("installEventFilter")(buttonTip);
        button.attr("installEventFilter")(tab);
    };
    // The tab's tool-tip filter stays off: while the tab is in the row, the
    // strip's own filter passes it the events it acts on (see tip_through).
    tab.attr("_p_tipByStrip") = tip;
    bool done = false;
    vireo::finally(
        [&] {
            body();
            // A part shown under the pointer had an Enter its filter did not see.
            if (vireo::truthy(button.attr("underMouse")()))
                set_close_icon(n, tab, "closeSmallHovered");
            else if (vireo::truthy(label.attr("underMouse")()))
                set_close_icon(n, tab, "closeSmall");
            py::object drop = n.QApplication.attr("removePostedEvents");
            for (py::handle w : {tab, py::handle(label), py::handle(button)}) drop(w);
            tab.attr("update")();
            done = true;
        },
        [&] {
            restore();
            // After a failure the strip serves the tab's tool tip no more.
            if (!done) give_back_tip(n, tab);
        });
}

// Gives `tab`, when it is the last of the row, the place and size the row's
// layout will give it: right after the tab before it, at its size hint.
void place_appended(py::handle layout, py::handle tab) {
    const int64_t count = vireo::to_i64(layout.attr("count")());
    if (count < 2 || !layout_widget(layout, count, count - 1).is(tab)) return;
    py::object before = layout_widget(layout, count, count - 2);
    if (before.is_none()) return;
    const int64_t x = vireo::to_i64(before.attr("x")()) + vireo::to_i64(before.attr("width")()) +
                      vireo::to_i64(layout.attr("spacing")());
    tab.attr("setGeometry")(x, before.attr("y")(), tab.attr("sizeHint")().attr("width")(),
                            tab.attr("height")());
}

// Puts `tab` into the row at `index` and shows it, as the layout would at the
// next turn of the event loop: shown then, each new tab would lay out the
// whole row once more.  A new tab is hidden on purpose before it goes in, so
// that the layout does not ask for that show as well.
void enter_row(const Names& n, py::handle self, int64_t index, py::handle tab) {
    py::object layout = layout_of(self);
    const bool show = will_show(n, tab);
    py::object parts = show ? fresh_parts(n, tab) : py::none();
    if (!parts.is_none()) {
        quietly(n, tab, parts, [&] {
            tab.attr("hide")();
            layout.attr("insertWidget")(index, tab);
            place_appended(layout, tab);
            tab.attr("show")();
        });
        return;
    }
    layout.attr("insertWidget")(index, tab);
    place_appended(layout, tab);
    if (show) tab.attr("show")();
}

// Runs `body`, a change that lays out the row and so moves every tab after
// the place it changed, with the strip's filter asleep: the binding, which
// looks the filter up on the instance first, finds `operator.is_` there (in
// C, false for a tab and an event) and calls no Python for each tab moved.
// The filter wakes when `body` ends.  Nothing else reaches the tabs meanwhile.
template <class F>
void filter_asleep(const Names& n, py::handle strip, F&& body) {
    py::object dict = vireo::instance_dict(strip);
    if (PyDict_SetItemString(dict.ptr(), "eventFilter", n.isSame.ptr()) < 0)
        throw py::error_already_set();
    vireo::finally(std::forward<F>(body), [&] {
        if (PyDict_DelItemString(dict.ptr(), "eventFilter") < 0) PyErr_Clear();
    });
}

// True when `strip` is the strip of a bar that sizes it (a scroll area
// resizing its widget): the bar fits it when the row is laid out, at the next
// turn of the event loop, once for any number of tabs appended.  Fitted at
// each, the strip would make the bar measure it and set its scroll range (and
// the overlay bar follow) at each.
bool fitted_by_bar(const Names& n, py::handle strip) {
    py::object viewport = strip.attr("parentWidget")();
    if (viewport.is_none()) return false;
    py::object bar = viewport.attr("parentWidget")();
    return !bar.is_none() && n.bar_cls.instance(bar) &&
           vireo::attr_or_none(bar, "_strip").is(strip) &&
           vireo::truthy(bar.attr("widgetResizable")());
}

// Adds `widget` at `index` (-1 or count(): at the end).
void put_tab(const Names& n, py::object self, int64_t index, py::object widget) {
    require_tab(n, widget);
    end_drag(n, self);
    py::object previous = current_tab(self);
    const bool appended = index < 0 || index >= strip_count(self);
    auto enter = [&] {
        // Filtered once in the row and shown: the events of moving it there
        // and of showing it are none the filter has a use for.
        enter_row(n, self, index, widget);
        widget.attr("installEventFilter")(self);
        connect_close(n, self, widget);
        if (!appended || !fitted_by_bar(n, self)) self.attr("adjustSize")();
    };
    // An appended tab moves no other.  With the row's layout on, showing it
    // and fitting the strip would lay out the whole row at each new tab: off,
    // it lays out the row once at the next turn of the event loop, for any
    // number of new tabs; the tab is put in its slot now, so that nothing
    // moves it then.  A tab inserted moves those after it, now.
    if (appended)
        deferring_layout(self, enter);
    else
        filter_asleep(n, self, enter);
    follow_press(n, self);
    apply_selection(n, self, previous.is_none() ? py::handle(widget) : py::handle(previous),
                    previous);
}

void strip_add(const Names& n, py::object self, py::object widget) {
    put_tab(n, self, -1, widget);
}

// An index below 0 or past count() appends.
void strip_insert(const Names& n, py::object self, py::object index, py::object widget) {
    const int64_t i = vireo::clamp_int(index);
    put_tab(n, self, i < 0 || i > strip_count(self) ? -1 : i, widget);
}

void strip_remove(const Names& n, py::object self, py::object widget) {
    require_tab(n, widget);
    end_drag(n, self);
    const int64_t removed = strip_index_of(self, widget);
    if (removed < 0) return;
    py::object previous = current_tab(self);
    widget.attr("removeEventFilter")(self);
    give_back_tip(n, widget);
    layout_of(self).attr("removeWidget")(widget);
    keep_child(n, widget, self);
    // The tabs after it move, without waking the strip's filter.
    filter_asleep(n, self, [&] { self.attr("adjustSize")(); });
    follow_press(n, self);
    const int64_t count = strip_count(self);
    if (count == 0)
        apply_selection(n, self, py::none(), previous);
    else if (previous.is(widget))
        apply_selection(n, self, item_widget(self, std::min(count - 1, removed)), py::none());
    else
        apply_selection(n, self, previous, previous);
}

py::object strip_widget_at(py::object self, py::object index) {
    py::object w = item_widget(self, vireo::clamp_int(index));
    if (w.is_none()) vireo::raise(PyExc_IndexError, "tab index out of range");
    return w;
}

void strip_remove_at(const Names& n, py::object self, py::object index) {
    end_drag(n, self);
    vireo::check(vireo::clamp_int(index) < strip_count(self));
    strip_remove(n, self, strip_widget_at(self, index));
}

// Every tab is told whether it is `widget`; used as Python's entry point.
void strip_apply_selection(const Names& n, py::object self, py::object widget) {
    const int64_t index = widget.is_none() ? -1 : strip_index_of(self, widget);
    const int64_t count = strip_count(self);
    for (int64_t i = 0; i < count; ++i) select(n, item_widget(self, i), i == index);
    self.attr("_currentIndex") = py::int_(index);
    emit(self, "currentChanged", index);
}

void strip_init(const Names& n, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    self.attr("_pressed") = py::bool_(false);
    self.attr("_pressedPosInTab") = n.QPoint();
    self.attr("_pressedTabIndex") = py::int_(-1);
    self.attr("_pressedTab") = py::none();
    self.attr("_placeHolder") = py::none();
    self.attr("_dragThreshold") = py::int_(kDragThreshold);
    self.attr("_dragging") = py::bool_(false);
    self.attr("_currentIndex") = py::int_(-1);
    self.attr("_p_dragGeometry") = py::none();
    py::object inner = n.QHBox(py::arg("spacing") = 0);
    self.attr("_layout") = inner;
    py::object outer = n.QHBox(py::arg("spacing") = 0);
    outer.attr("addLayout")(inner);
    outer.attr("addStretch")(10000);
    // The row never squeezes its tabs: each tab a layout shows (one per event
    // at the next event-loop turn) would otherwise lay out, and move, every
    // tab again until the scroll area widens the strip.
    outer.attr("setSizeConstraint")(n.SetMinimumSize);
    self.attr("setLayout")(outer);
    self.attr("setFixedHeight")(kTabHeight);
}

// ---------------------------------------------------------------------------
// TabStrip: press, drag, drop and clicks
// ---------------------------------------------------------------------------

// `pos` of `from` in `to`'s coordinates (any two widgets).
py::object map_between(py::handle from, py::handle to, py::handle pos) {
    return to.attr("mapFromGlobal")(from.attr("mapToGlobal")(pos));
}

bool on_press(const Names& n, py::handle self, py::handle obj, py::handle event) {
    if (vireo::truthy(vireo::attr_or_none(self, "_pressed"))) {
        // With no other button held, the earlier press lost its release.
        const bool alone = vireo::enum_int(event.attr("buttons")()) ==
                           vireo::enum_int(event.attr("button")());
        py::object tab = vireo::attr_or_none(self, "_pressedTab");
        if (!alone && alive(n, tab)) return false;
        abandon_press(n, self);
    }
    const int64_t index = strip_index_of(self, obj);
    if (index < 0) return false;
    self.attr("_pressedPosInTab") = vireo::event_pos(event);
    self.attr("_pressedTabIndex") = py::int_(index);
    set_current(n, self, index);
    self.attr("_pressedTab") = item_widget(self, index);
    self.attr("_pressed") = py::bool_(true);
    self.attr("adjustSize")();
    return true;
}

void start_drag(const Names& n, py::handle self, py::handle tab) {
    self.attr("_dragging") = py::bool_(true);
    discard_place_holder(n, self);
    py::object holder = n.QWidget();
    holder.attr("setObjectName")("place-holder");
    holder.attr("setFixedSize")(tab.attr("size")());
    self.attr("_placeHolder") = holder;
    py::object layout = layout_of(self);
    const int64_t at = strip_index_of(self, tab);
    self.attr("_pressedTabIndex") = py::int_(at);
    layout.attr("insertWidget")(at, holder);
    layout.attr("removeWidget")(tab);  // held by _pressedTab until it goes back
    holder.attr("show")();  // the layout would show it only at the next event-loop turn
    tab.attr("raise_")();
}

// What a drag step needs of the row: (left end, right end, top, content
// start, slot boundaries, spacing, other tabs, (row width, tab width)).
// Boundary i is where the i-th other tab would start with the dragged one
// left out, less half the spacing.  The boundaries are summed up only as far
// as a step needs them (see extend_bounds): a drag near the start of a long
// row reads the widths of the tabs it passes, not of all of them.  Kept for
// the drag (a change of the tabs from code ends it) and measured again when
// the row or the dragged tab changed width (a text set meanwhile).
py::tuple drag_geometry(const Names& n, py::handle self, py::handle tab) {
    // The place-holder keeps the dragged tab's size, should the tab be resized.
    const int64_t tw = vireo::to_i64(tab.attr("width")());
    py::object holder = vireo::attr_or_none(self, "_placeHolder");
    if (alive(n, holder) && vireo::to_i64(holder.attr("width")()) != tw)
        holder.attr("setFixedSize")(tab.attr("size")());
    // A slot change, or a tab's new size hint, is laid out only at the next
    // event-loop turn: the box's geometry is read after laying it out now.
    py::object outer = self.attr("layout")();
    if (!outer.is_none()) outer.attr("activate")();
    py::object layout = layout_of(self);
    py::object area = layout.attr("geometry")();
    const int64_t aw = vireo::to_i64(area.attr("width")());
    py::tuple widths = py::make_tuple(aw, tw);
    py::object cached = vireo::attr_or_none(self, "_p_dragGeometry");
    if (PyTuple_CheckExact(cached.ptr()) && PyTuple_GET_SIZE(cached.ptr()) == 8 &&
        PyList_CheckExact(PyTuple_GET_ITEM(cached.ptr(), 4)) &&
        PyList_GET_SIZE(PyTuple_GET_ITEM(cached.ptr(), 4)) > 0 &&
        widths.equal(py::handle(PyTuple_GET_ITEM(cached.ptr(), 7))))
        return py::reinterpret_borrow<py::tuple>(cached);
    py::tuple margins = layout.attr("getContentsMargins")();
    const int64_t left = vireo::to_i64(margins[0]), top = vireo::to_i64(margins[1]),
                  right = vireo::to_i64(margins[2]);
    const int64_t ax = vireo::to_i64(area.attr("x")()), ay = vireo::to_i64(area.attr("y")());
    const int64_t spacing = vireo::to_i64(layout.attr("spacing")());
    const int64_t half = spacing >= 0 ? spacing / 2 : -((-spacing + 1) / 2);  // floor
    py::list bounds;
    bounds.append(-half);
    const int64_t others = std::max<int64_t>(vireo::to_i64(layout.attr("count")()) - 1, 0);
    py::tuple g = py::make_tuple(ax + left, ax + aw - right - tw, ay + top, ax + left, bounds,
                                 spacing, others, widths);
    self.attr("_p_dragGeometry") = g;
    return g;
}

// All boundaries at once, from every item of the row but the place-holder.
void all_bounds(py::handle layout, py::handle holder, py::list bounds, int64_t spacing) {
    const int64_t half = -vireo::to_i64(bounds[0]);
    if (PyList_SetSlice(bounds.ptr(), 1, PyList_GET_SIZE(bounds.ptr()), nullptr) < 0)
        throw py::error_already_set();
    int64_t sum = 0;
    const int64_t count = vireo::to_i64(layout.attr("count")());
    for (int64_t i = 0; i < count; ++i) {
        py::object w = layout_widget(layout, count, i);
        if (w.is_none() || w.is(holder)) continue;
        sum = vireo::add_sat(sum, vireo::to_i64(w.attr("width")()) + spacing);
        bounds.append(sum - half);
    }
}

// Sums the boundaries up to the first one beyond `x`, or to the last.  The
// i-th other tab is the row's item i before the place-holder (at `at`) and
// item i + 1 after it; should an item not be a tab, or the place-holder not
// be in the row (either done by hand), the boundaries are measured from the
// items one by one.
void extend_bounds(py::handle self, py::tuple g, int64_t at, int64_t x) {
    py::list bounds = py::reinterpret_borrow<py::list>(g[4]);
    const int64_t spacing = vireo::to_i64(g[5]), others = vireo::to_i64(g[6]);
    const int64_t half = -vireo::to_i64(bounds[0]);
    py::object layout = layout_of(self);
    py::object holder = vireo::attr_or_none(self, "_placeHolder");
    if (at < 0) {  // the place-holder was taken out of the row by hand
        if (PyList_GET_SIZE(bounds.ptr()) - 1 < others) all_bounds(layout, holder, bounds, spacing);
        return;
    }
    for (int64_t j = PyList_GET_SIZE(bounds.ptr()) - 1; j < others; ++j) {
        const int64_t last = vireo::clamp_int(PyList_GET_ITEM(bounds.ptr(), j));
        if (last > x) return;
        py::object w = layout_widget(layout, others + 1, j < at ? j : j + 1);
        if (w.is_none() || w.is(holder)) {
            all_bounds(layout, holder, bounds, spacing);
            return;
        }
        bounds.append(vireo::add_sat(last + half, vireo::to_i64(w.attr("width")()) + spacing) -
                      half);
    }
}

// The slot for a left edge `x` from the content start: the number of
// boundaries not beyond `x`, less one (a tie takes the later slot).
int64_t drop_slot(py::handle bounds, int64_t x) {
    PyObject* list = bounds.ptr();
    Py_ssize_t lo = 0, hi = PyList_GET_SIZE(list);
    while (lo < hi) {  // first boundary beyond x
        Py_ssize_t mid = (lo + hi) / 2;
        if (vireo::clamp_int(PyList_GET_ITEM(list, mid)) <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::max<int64_t>(static_cast<int64_t>(lo) - 1, 0);
}

void drag_step(const Names& n, py::handle self, py::handle obj, py::handle event,
               py::handle tab) {
    py::object grab = vireo::attr_or_none(self, "_pressedPosInTab");
    py::object pos = map_between(obj, self, vireo::event_pos(event));
    py::tuple g = drag_geometry(n, self, tab);
    const int64_t minX = vireo::to_i64(g[0]), maxX = vireo::to_i64(g[1]);
    const int64_t start = vireo::to_i64(g[3]);
    int64_t x = vireo::to_i64(pos.attr("x")()) - vireo::to_i64(grab.attr("x")());
    x = std::max(minX, std::min(x, maxX));
    py::object holder = vireo::attr_or_none(self, "_placeHolder");
    const int64_t at = strip_index_of(self, holder);
    extend_bounds(self, g, at, x - start);
    const int64_t slot = drop_slot(g[4], x - start);
    if (at != slot) layout_of(self).attr("insertWidget")(slot, holder);
    tab.attr("move")(x, g[2]);
}

bool on_move(const Names& n, py::handle self, py::handle obj, py::handle event) {
    py::object tab = vireo::attr_or_none(self, "_pressedTab");
    if (!vireo::truthy(vireo::attr_or_none(self, "_pressed")) || !alive(n, tab)) {
        if (vireo::truthy(vireo::attr_or_none(self, "_pressed"))) abandon_press(n, self);
        self.attr("_dragging") = py::bool_(false);
        return true;
    }
    const bool dragging = vireo::truthy(vireo::attr_or_none(self, "_dragging"));
    if (dragging && alive(n, vireo::attr_or_none(self, "_placeHolder"))) {
        drag_step(n, self, obj, event, tab);
        return true;
    }
    if (dragging) return true;
    py::object pos = map_between(obj, tab, vireo::event_pos(event));
    py::object grab = vireo::attr_or_none(self, "_pressedPosInTab");
    const int64_t distance =
        std::abs(vireo::to_i64(pos.attr("x")()) - vireo::to_i64(grab.attr("x")())) +
        std::abs(vireo::to_i64(pos.attr("y")()) - vireo::to_i64(grab.attr("y")()));
    if (distance < vireo::int_attr(self, "_dragThreshold", kDragThreshold)) return true;
    if (strip_index_of(self, tab) >= 0) start_drag(n, self, tab);
    return true;
}

// A release with no press tracked (the second release of a double click, a
// button released after another) is consumed and reports nothing.
bool on_release(const Names& n, py::handle self) {
    py::object tab = vireo::attr_or_none(self, "_pressedTab");
    if (!vireo::truthy(vireo::attr_or_none(self, "_pressed")) || !alive(n, tab)) {
        abandon_press(n, self);
        return true;
    }
    py::object holder = vireo::attr_or_none(self, "_placeHolder");
    if (vireo::truthy(vireo::attr_or_none(self, "_dragging")) && alive(n, holder)) {
        py::object layout = layout_of(self);
        const int64_t released = strip_index_of(self, holder);
        layout.attr("removeWidget")(holder);
        discard_place_holder(n, self);
        layout.attr("insertWidget")(released, tab);
        self.attr("adjustSize")();
        const int64_t pressed = vireo::int_attr(self, "_pressedTabIndex", -1);
        if (released != pressed) self.attr("tabMoved").attr("emit")(pressed, released);
        set_current(n, self, released);
    }
    const int64_t clicked = strip_index_of(self, tab);
    reset_press(self);
    emit(self, "tabBarClicked", clicked);
    return true;
}

bool mouse_event_filter(const Names& n, py::object self, int64_t t, py::object watched,
                        py::object event) {
    if (t == n.evPress) return on_press(n, self, watched, event);
    if (t == n.evRelease) return on_release(n, self);
    if (t == n.evDblClick) {
        emit(self, "tabBarDoubleClicked", strip_index_of(self, watched));
        return true;
    }
    if (t == n.evMove) return on_move(n, self, watched, event);
    if (t == n.evUngrab && watched.is(vireo::attr_or_none(self, "_pressedTab")))
        abandon_press(n, self);
    return false;
}

bool strip_event_filter(const Names& n, py::object self, py::object watched, py::object event) {
    // Most events of a tab are none of the mouse's nor the tool tip's: the
    // type is tested first.
    const int64_t t = event_type(event);
    const bool mouse = t == n.evPress || t == n.evRelease || t == n.evDblClick ||
                       t == n.evMove || t == n.evUngrab;
    const bool tip = std::find(n.tipEvents.begin(), n.tipEvents.end(), t) != n.tipEvents.end();
    if ((!mouse && !tip) || !is_tab(n, watched)) return false;
    if (mouse && mouse_event_filter(n, self, t, watched, event)) return true;
    return tip && tip_through(n, watched, event);
}

// The five signals of the strip, which the bar re-emits under the same names.
const char* const kTabSignals[] = {"currentChanged", "tabBarClicked", "tabBarDoubleClicked",
                                   "tabCloseRequested", "tabMoved"};

void declare_tab_signals(vireo::ClassBuilder& b, const Names& n) {
    py::object Int = py::module_::import("builtins").attr("int");
    for (const char* name : kTabSignals)
        b.attr(name, std::string(name) == "tabMoved" ? n.Signal(Int, Int) : n.Signal(Int));
}

void build_strip(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "TabStrip", py::make_tuple(n->QWidget),
        py::str("The row of tabs, packed to the left: keeps the current tab, turns presses "
                "into selection, clicks and drag-to-reorder.  Signals: currentChanged(int), "
                "tabBarClicked(int), tabBarDoubleClicked(int), tabCloseRequested(int), "
                "tabMoved(int from, int to)."));
    declare_tab_signals(b, *n);
    {
        py::dict globals;
        globals["__impl"] = vireo::guarded_function("_closeClicked", vireo::with(n, close_clicked));
        py::object slot = vireo::ClassBuilder::compile_function(
            m.attr("__name__"), "TabStrip._closeClicked", "_closeClicked",
            "def _closeClicked(self):\n    __impl(self)\n", globals);
        slot.attr("__doc__") = py::str(
            "Qt slot of the tabs' close buttons: emits tabCloseRequested with the index of the "
            "clicked button's tab in the strip holding it.");
        b.attr("_closeClicked", n->Slot()(slot));
    }
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, strip_init),
          "An empty strip, 36 px high.");
    b.def(
        "currentIndex", "",
        [](py::object self) { return vireo::int_attr(self, "_currentIndex", -1); },
        "Index of the current tab, -1 for none.");
    b.def("setCurrentIndex", "index: int",
          [n](py::object self, py::object index) {
              end_drag(*n, self);
              set_current(*n, self, vireo::clamp_int(index));
          },
          "Makes tab `index` current, clamped to -1 .. count() - 1; emits currentChanged only "
          "on a change.  TypeError unless `index` is an int.");
    b.def("addWidget", "widget", vireo::with(n, strip_add),
          "Appends a Tab (AssertionError otherwise); the current tab stays current, the first "
          "tab becomes current; emits currentChanged.");
    b.def("insertWidget", "index: int, widget", vireo::with(n, strip_insert),
          "Inserts a Tab at `index`; an index below 0 or past count() appends.  Emits "
          "currentChanged like addWidget.");
    b.def("indexOf", "widget",
          [](py::object self, py::object widget) { return strip_index_of(self, widget); },
          "The index of `widget`, -1 when it is not in the strip.");
    b.def("widgetAt", "index: int", strip_widget_at,
          "The widget at `index`; IndexError outside 0 .. count() - 1.");
    b.def("removeAt", "index: int", vireo::with(n, strip_remove_at),
          "Removes the tab at `index`: AssertionError when index >= count(), IndexError when "
          "negative.");
    b.def("removeWidget", "widget", vireo::with(n, strip_remove),
          "Takes a Tab out of the row (it stays a child, unfiltered; its close button requests "
          "nothing until it is added again) and re-selects; a tab not in the strip is ignored.");
    b.def("count", "", [](py::object self) { return strip_count(self); },
          "The number of tabs.");
    b.def_event_handler("eventFilter", "watched: QObject, event: QEvent", n->stripEvents,
                  vireo::with(n, strip_event_filter),
                  "Turns a tab's presses, moves, releases and double clicks into selection, "
                  "dragging and click signals; True when consumed.",
                  false);
    b.def("_applySelectionByWidget", "widget", vireo::with(n, strip_apply_selection),
          "Makes `widget` (None: no tab) current, re-selects every tab, emits currentChanged.");
    n->strip_cls = b.cls();
    b.build();
}

// ---------------------------------------------------------------------------
// QTabBarEx
// ---------------------------------------------------------------------------

py::object strip_of(py::handle self) { return self.attr("_strip"); }
// The tab at `index`; during a drag the place-holder's slot answers with the
// dragged tab.
py::object bar_tab(py::handle self, py::object index, const Names* n = nullptr) {
    py::object strip = strip_of(self);
    py::object w = n && plain(n->strip_cls, strip, "widgetAt")
                       ? strip_widget_at(strip, index)
                       : strip.attr("widgetAt")(index);
    if (w.is(vireo::attr_or_none(strip, "_placeHolder"))) {
        py::object dragged = vireo::attr_or_none(strip, "_pressedTab");
        if (!dragged.is_none()) return dragged;
    }
    return w;
}

void bar_init(const Names& n, py::object self, py::object parent) {
    n.QScrollArea.attr("__init__")(self, parent);
    py::object strip = n.strip_cls.get()(self);
    self.attr("_strip") = strip;
    for (const char* s : kTabSignals) strip.attr(s).attr("connect")(self.attr(s));
    // Without a frame the 36 px viewport holds the 36 px strip: a frame would
    // give it a vertical range of a few pixels, and plain wheel turns would
    // then scroll that instead of the tabs.
    self.attr("setFrameShape")(n.NoFrame);
    self.attr("setWidgetResizable")(true);
    self.attr("setWidget")(strip);
    self.attr("setFixedHeight")(strip.attr("height")());
    n.QScrollDelegate(self, n.QScrollDelegate.attr("TopPosition"));
    self.attr("setVerticalScrollBarPolicy")(n.AlwaysOff);
    self.attr("_drawBase") = py::bool_(true);
}

// The tab is made a child of the strip at once: made the bar's, it would be
// moved into the strip by the strip's layout, with every event that sends.
py::object new_tab(const Names& n, py::object self, py::object text, py::object icon) {
    py::object tab = n.tab_cls.get()(text, strip_of(self));
    if (!icon.is_none()) tab.attr("setIcon")(icon);
    tab.attr("_p_firstShow") = py::bool_(true);  // nothing else has seen it: see fresh_parts
    return tab;
}

// The index of `tab` in the bar's strip.
py::object strip_index(const Names& n, py::handle strip, py::handle tab) {
    if (plain(n.strip_cls, strip, "indexOf")) return py::int_(strip_index_of(strip, tab));
    return strip.attr("indexOf")(tab);
}

py::object bar_add(const Names& n, py::object self, py::object text, py::object icon) {
    py::object tab = new_tab(n, self, text, icon);
    py::object strip = strip_of(self);
    if (plain(n.strip_cls, strip, "addWidget"))
        strip_add(n, strip, tab);
    else
        strip.attr("addWidget")(tab);
    return strip_index(n, strip, tab);
}

py::object bar_insert(const Names& n, py::object self, py::object index, py::object text,
                      py::object icon) {
    py::object tab = new_tab(n, self, text, icon);
    py::object strip = strip_of(self);
    strip.attr("insertWidget")(index, tab);
    return strip_index(n, strip, tab);
}

// A drag in progress ends first, so that `index` counts the tabs in the order
// the pages have.
void bar_remove(const Names& n, py::object self, py::object index) {
    py::object strip = strip_of(self);
    end_drag(n, strip);
    py::object tab = bar_tab(self, index, &n);
    // Deleted next: its tool-tip filter, which goes with it, need not be put back.
    if (is_tab(n, tab)) tab.attr("_p_tipByStrip") = py::none();
    if (plain(n.strip_cls, strip, "removeWidget"))
        strip_remove(n, strip, tab);
    else
        strip.attr("removeWidget")(tab);
    tab.attr("deleteLater")();
}

int64_t bar_tab_at(py::object self, py::object position) {
    py::object viewport = self.attr("viewport")();
    py::object strip = self.attr("widget")();
    py::object p = strip.attr("mapFrom")(viewport, viewport.attr("mapFromParent")(position));
    py::object own = strip_of(self);
    const int64_t count = vireo::to_i64(own.attr("count")());
    for (int64_t i = 0; i < count; ++i)
        if (vireo::truthy(own.attr("widgetAt")(i).attr("geometry")().attr("contains")(p)))
            return i;
    return -1;
}

void bar_set_tab_text(py::object self, py::object index, py::object text) {
    py::object tab = bar_tab(self, index);
    py::object label = tab.attr("label");
    label.attr("setText")(text);
    label.attr("adjustSize")();
    tab.attr("update")();
}

py::object point(py::handle like, int64_t x, int64_t y) {
    return like.get_type()(x, y);
}

// The received event with only `pixel` and `angle` changed.
py::object wheel_copy(const Names& n, py::handle e, py::handle pixel, py::handle angle) {
    py::list args;
    for (py::object a : {e.attr("position")(), e.attr("globalPosition")()}) args.append(a);
    args.append(pixel);
    args.append(angle);
    args.append(e.attr("buttons")());
    args.append(e.attr("modifiers")());
    args.append(e.attr("phase")());
    args.append(e.attr("inverted")());
    args.append(py::hasattr(e, "source") ? e.attr("source")() : n.NotSynthesized);
    if (py::hasattr(e, "pointingDevice")) args.append(e.attr("pointingDevice")());
    return n.QWheelEvent(*py::tuple(args));
}

void bar_wheel_event(const Names& n, py::object self, py::object e) {
    py::object pixel = e.attr("pixelDelta")(), angle = e.attr("angleDelta")();
    const bool pixelNull = vireo::truthy(pixel.attr("isNull")());
    py::object dominant = pixelNull ? angle : pixel;
    const int64_t dx = vireo::to_i64(dominant.attr("x")());
    const int64_t dy = vireo::to_i64(dominant.attr("y")());
    const int64_t px = vireo::to_i64(pixel.attr("x")()), py_ = vireo::to_i64(pixel.attr("y")());
    const int64_t ax = vireo::to_i64(angle.attr("x")()), ay = vireo::to_i64(angle.attr("y")());
    const bool keepX = std::llabs(dx) > std::llabs(dy);
    py::object wheel = wheel_copy(n, e, point(pixel, keepX ? px : 0, keepX ? 0 : py_),
                                  point(angle, keepX ? ax : 0, keepX ? 0 : ay));
    const bool shift = (vireo::enum_int(n.QApplication.attr("keyboardModifiers")()) &
                        vireo::enum_int(n.ShiftModifier)) != 0;
    py::object hbar = self.attr("horizontalScrollBar")();
    py::object vbar = self.attr("verticalScrollBar")();
    py::object send = n.QApplication.attr("sendEvent");
    if (dx != 0 || (dy != 0 && shift)) {
        send(hbar, wheel);
        e.attr("setAccepted")(wheel.attr("isAccepted")());
    } else if (dy != 0 && vireo::to_i64(vbar.attr("maximum")()) == 0) {
        send(hbar, e);  // the bar accepts or ignores the received event itself
    } else if (dy != 0) {
        send(vbar, wheel);
        e.attr("setAccepted")(wheel.attr("isAccepted")());
    } else {
        n.QScrollArea.attr("wheelEvent")(self, e);
    }
}

void bar_methods(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("setCurrentIndex", "index: int",
          [](py::object self, py::object index) { strip_of(self).attr("setCurrentIndex")(index); },
          "Makes tab `index` current, clamped to -1 .. count() - 1; currentChanged on a change.");
    b.def("currentIndex", "", [](py::object self) { return strip_of(self).attr("currentIndex")(); },
          "Index of the current tab, -1 for none.");
    b.def("addTab", "text: str, icon=None", vireo::with(n, bar_add),
          "Appends a tab showing `text` and `icon` (a QIcon or a theme icon name); returns its "
          "index.");
    b.def("removeTab", "index: int", vireo::with(n, bar_remove),
          "Removes the tab at `index` and deletes it later; IndexError for no tab.");
    b.def("insertTab", "index: int, text: str, icon=None", vireo::with(n, bar_insert),
          "Inserts a tab at `index` (below 0 or past count(): appended); returns its index.");
    b.def("tabAt", "position: QPoint", bar_tab_at,
          "Index of the tab under `position` (bar coordinates, scrolling included), or -1.");
    b.def("count", "", [](py::object self) { return strip_of(self).attr("count")(); },
          "The number of tabs.");
    b.def("tabText", "index: int",
          [](py::object self, py::object index) {
              return bar_tab(self, index).attr("label").attr("text")();
          },
          "The text of tab `index`; IndexError for no tab.");
    b.def("setTabText", "index: int, text: str", bar_set_tab_text,
          "Sets the text of tab `index`; IndexError for no tab.");
    b.def("tabToolTip", "index: int",
          [](py::object self, py::object index) { return bar_tab(self, index).attr("toolTip")(); },
          "The tool tip of tab `index`; IndexError for no tab.");
    b.def("setTabToolTip", "index: int, text: str",
          [](py::object self, py::object index, py::object text) {
              bar_tab(self, index).attr("setToolTip")(text);
          },
          "Sets the tool tip of tab `index`; IndexError for no tab.");
    b.def("tabIcon", "index: int",
          [](py::object self, py::object index) { return bar_tab(self, index).attr("icon")(); },
          "The icon of tab `index` (null when none); IndexError for no tab.");
    b.def("setTabIcon", "index: int, icon",
          [](py::object self, py::object index, py::object icon) {
              py::object tab = bar_tab(self, index);
              tab.attr("setIcon")(icon);
              tab.attr("update")();
          },
          "Sets the icon of tab `index` (a QIcon or a theme icon name); IndexError for no tab.");
    b.def("setTabCloseable", "index: int, closeable",
          [](py::object self, py::object index, py::object closeable) {
              bar_tab(self, index).attr("setCloseable")(closeable);
          },
          "Shows or hides the close button of tab `index`; IndexError for no tab.");
    b.def("isTabCloseable", "index: int",
          [](py::object self, py::object index) {
              return bar_tab(self, index).attr("isCloseable")();
          },
          "Whether tab `index` has its close button; IndexError for no tab.");
}

void build_bar(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "QTabBarEx", py::make_tuple(n->QScrollArea),
        py::str("The package tab bar: a TabStrip in a scroll area with an overlay scroll bar "
                "on top; the wheel scrolls the tabs sideways.  Re-emits the strip's signals "
                "currentChanged(int), tabBarClicked(int), tabBarDoubleClicked(int), "
                "tabCloseRequested(int) and tabMoved(int, int)."));
    declare_tab_signals(b, *n);
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, bar_init),
          "An empty bar, 36 px high, with its overlay scroll bars.");
    bar_methods(b, n);
    b.def_handler("wheelEvent", "event: QWheelEvent", vireo::with(n, bar_wheel_event),
                  "Scrolls the tabs along the turn's dominant axis (vertical turns sideways "
                  "when the strip cannot scroll vertically, or with Shift); accepts the event "
                  "when a scroll bar took it.");
    b.def(
        "getDrawBase", "",
        [](py::object self) { return vireo::truthy(vireo::attr_or_none(self, "_drawBase")); },
        "The drawBase value (kept for Qt's API; it changes no drawing).");
    b.def("setDrawBase", "drawBase",
          [](py::object self, py::object v) { self.attr("_drawBase") = py::bool_(vireo::truthy(v)); },
          "Stores drawBase as a bool; no repaint.");
    b.def_qproperty_checked(
        "drawBase", py::module_::import("builtins").attr("bool"),
        [](py::handle v) -> py::object { return py::bool_(vireo::truthy(v)); },
        [](py::object self) { return self.attr("getDrawBase")(); },
        [](py::object self, py::object v) { self.attr("setDrawBase")(v); }, py::bool_(true),
        "Qt property mirroring QTabBar's drawBase; stored only.");
    n->bar_cls = b.cls();
    b.build();
}

// ---------------------------------------------------------------------------
// QPageDeck
// ---------------------------------------------------------------------------

py::object deck_bar(py::handle self) { return self.attr("_tabBar"); }
py::object deck_stack(py::handle self) { return self.attr("_stackedWidget"); }

// Runs `body`, a change the deck makes to its own stack: the pages it takes
// out are none that left behind its back (see page_left).
template <class F>
void own_stack_change(py::handle deck, F&& body) {
    deck.attr("_p_stackChange") = py::bool_(true);
    vireo::finally(std::forward<F>(body), [&] { deck.attr("_p_stackChange") = py::bool_(false); });
}

// A page left the stack without the deck (deleted, given another parent, taken
// out by hand): its tab goes too, so that tab i stays on page i.
void page_left(py::handle deck, py::handle index) {
    if (vireo::truthy(vireo::attr_or_none(deck, "_p_stackChange"))) return;
    py::object bar = deck_bar(deck);
    const int64_t i = vireo::clamp_int(index);
    if (i >= 0 && i < vireo::to_i64(bar.attr("count")())) bar.attr("removeTab")(i);
}

// The stack follows the bar's current index.
void show_page(py::handle deck, py::handle index) {
    py::object stack = deck_stack(deck);
    // The bar announces its current index after every change of the tabs; the
    // stack mostly shows that page already.
    if (stack.attr("currentIndex")().equal(index)) return;
    deferring_layout(deck, [&] { stack.attr("setCurrentIndex")(index); });
}

void deck_init(const Names& n, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    py::object stack = n.QStackedWidget();
    stack.attr("setObjectName")("stack-widget");
    self.attr("_stackedWidget") = stack;
    self.attr("_p_stackChange") = py::bool_(false);
    stack.attr("widgetRemoved")
        .attr("connect")(vireo::weak_slot(self, "_pageLeft", [](py::object deck, py::args args) {
            if (args.size() == 1) page_left(deck, args[0]);
        }));
    py::object bar = n.bar_cls.get()(self);
    self.attr("_tabBar") = bar;
    bar.attr("currentChanged")
        .attr("connect")(vireo::weak_slot(self, "_showPage", [](py::object deck, py::args args) {
            if (args.size() == 1) show_page(deck, args[0]);
        }));
    bar.attr("tabMoved").attr("connect")(vireo::method_slot(self, "_moveWidget"));
    py::object margins = py::make_tuple(n.MARGIN_MEDIUM, 0, n.MARGIN_MEDIUM, 0);
    py::object left = n.QWidget();
    left.attr("setObjectName")("corner-widget");
    py::object leftLayout = n.QHBox(py::arg("margins") = margins);
    left.attr("setLayout")(leftLayout);
    self.attr("_leftCornerWidget") = left;
    self.attr("_leftCornerLayout") = leftLayout;
    py::object rightLayout = n.QHBox(py::arg("margins") = margins);
    py::object right = n.QWidget();
    right.attr("setObjectName")("corner-widget");
    right.attr("setLayout")(rightLayout);
    self.attr("_rightCornerLayout") = rightLayout;
    self.attr("_rightCornerWidget") = right;
    py::object row = n.QHBox(left, bar, right, py::arg("spacing") = 0);
    self.attr("_tabBarLayout") = row;
    self.attr("setLayout")(n.QVBox(row, stack, py::arg("spacing") = 0));
    self.attr("setSizePolicy")(n.QSizePolicy(n.Preferred, n.Preferred, n.TabWidgetControl));
    left.attr("setHidden")(true);
    right.attr("setHidden")(true);
    self.attr("_tabsClosable") = py::bool_(true);
    self.attr("_p_hiddenCorners") = n.WeakSet();  // corner widgets the deck hid
}

bool tabs_closable(py::handle self) {
    return vireo::truthy(vireo::attr_or_none(self, "_tabsClosable"));
}

// The bar's setTabCloseable(index, closable); the package's own bar, strip and
// tab are called directly.
void set_tab_closeable(const Names& n, py::handle bar, py::handle index, bool closable) {
    if (!plain(n.bar_cls, bar, "setTabCloseable")) {
        bar.attr("setTabCloseable")(index, closable);
        return;
    }
    py::object tab = bar_tab(bar, py::reinterpret_borrow<py::object>(index), &n);
    if (plain(n.tab_cls, tab, "setCloseable"))
        tab_set_closeable(n, tab, py::bool_(closable));
    else
        tab.attr("setCloseable")(closable);
}

// A page is new to the deck, neither the deck nor one that holds it (Qt would
// lay them out for ever), and none of the deck's own parts: its stack (which
// would hold itself, with the same end), its bar or what the bar holds, its
// corner containers.
void check_page(py::handle deck, py::handle page) {
    // A widget without parent is no page nor part of the deck; it may hold it.
    if (page.attr("parentWidget")().is_none()) {
        if (page.is(deck) || vireo::truthy(page.attr("isAncestorOf")(deck)))
            vireo::raise(PyExc_ValueError, "argument 'page' is the deck itself or holds it");
        return;
    }
    py::object stack = deck_stack(deck), bar = deck_bar(deck);
    if (vireo::to_i64(stack.attr("indexOf")(page)) >= 0)
        vireo::raise(PyExc_ValueError, "argument 'page' is already a page of this deck");
    if (page.is(deck) || vireo::truthy(page.attr("isAncestorOf")(deck)))
        vireo::raise(PyExc_ValueError, "argument 'page' is the deck itself or holds it");
    if (page.is(stack) || page.is(bar) || vireo::truthy(bar.attr("isAncestorOf")(page)) ||
        page.is(vireo::attr_or_none(deck, "_leftCornerWidget")) ||
        page.is(vireo::attr_or_none(deck, "_rightCornerWidget")))
        vireo::raise(PyExc_ValueError, "argument 'page' is a part of this deck");
}

py::object deck_add(const Names& n, py::object self, py::object page, py::object label,
                    py::object icon) {
    check_page(self, page);
    py::object index = deck_stack(self).attr("addWidget")(page);
    py::object bar = deck_bar(self);
    bar.attr("addTab")(label, icon);
    set_tab_closeable(n, bar, index, tabs_closable(self));
    return index;
}

// AssertionError naming `index` and the number of tabs, unless `index` lies
// in 0 .. count() - 1 (0 .. count() with `end`).
int64_t check_index(py::handle self, const char* op, py::handle index, bool end) {
    const int64_t i = vireo::clamp_int(index);
    const int64_t count = vireo::to_i64(deck_bar(self).attr("count")());
    if (i < 0 || i > count || (i == count && !end))
        vireo::check(false, std::string(op) + " index " + std::string(py::str(index)) +
                                " is out of range: the deck has " + std::to_string(count) +
                                (count == 1 ? " tab" : " tabs"));
    return i;
}

py::object deck_insert(const Names& n, py::object self, py::object index, py::object page,
                       py::object label, py::object icon) {
    const int64_t i = check_index(self, "insertTab", index, true);
    check_page(self, page);
    py::object at = deck_stack(self).attr("insertWidget")(i, page);
    py::object bar = deck_bar(self);
    bar.attr("insertTab")(at, label, icon);
    set_tab_closeable(n, bar, at, tabs_closable(self));
    return at;
}

// Takes `page` out of the stack; it stays a hidden child of the stack.
void take_page(const Names& n, py::handle deck, py::handle stack, py::handle page) {
    if (page.is_none()) return;
    own_stack_change(deck, [&] {
        deferring_layout(deck, [&] { stack.attr("removeWidget")(page); });
    });
    keep_child(n, page, stack);
}

void deck_remove(const Names& n, py::object self, py::object index) {
    const int64_t i = check_index(self, "removeTab", index, false);
    py::object stack = deck_stack(self);
    take_page(n, self, stack, stack.attr("widget")(i));
    py::object bar = deck_bar(self);
    if (plain(n.bar_cls, bar, "removeTab"))
        bar_remove(n, bar, py::int_(i));
    else
        bar.attr("removeTab")(i);
}

void deck_clear(const Names& n, py::object self) {
    py::object bar = deck_bar(self), stack = deck_stack(self);
    while (vireo::to_i64(bar.attr("count")()) > 0) bar.attr("removeTab")(0);
    while (vireo::to_i64(stack.attr("count")()) > 0) {
        py::object page = stack.attr("widget")(0);
        if (page.is_none()) break;
        take_page(n, self, stack, page);
    }
}

// Never fails: the strip clamps, the stack ignores an index of no page.  The
// deck's own bar is a QTabBarEx, so its strip is set directly.
void deck_set_current(const Names& n, py::object self, py::object index) {
    py::object strip = strip_of(deck_bar(self));
    end_drag(n, strip);
    set_current(n, strip, vireo::clamp_int(index));
    // The stack has mostly followed the bar already; then nothing is left to do.
    show_page(self, py::int_(vireo::clamp_int(index, -1, 2147483647)));
}

void deck_context_menu(const Names& n, py::object self, py::object event) {
    py::object bar = deck_bar(self);
    const int64_t index =
        vireo::to_i64(bar.attr("tabAt")(bar.attr("mapFromGlobal")(event.attr("globalPos")())));
    if (index == -1) {
        n.QWidget.attr("contextMenuEvent")(self, event);
        return;
    }
    self.attr("setCurrentIndex")(index);
    self.attr("tabContextMenuRequested").attr("emit")(index, event);
}

// The replaced corner widget is hidden and stays a child of its container;
// the deck notes the ones it hid, which show again when they are set again.
// A widget the application hid stays hidden.
void deck_set_corner(const Names& n, py::object self, py::object widget, py::object corner) {
    const char* side = nullptr;
    if (corner.equal(n.TopRightCorner)) side = "_right";
    else if (corner.equal(n.TopLeftCorner)) side = "_left";
    if (side) {
        py::object container = self.attr((std::string(side) + "CornerWidget").c_str());
        py::object layout = self.attr((std::string(side) + "CornerLayout").c_str());
        const int64_t count = vireo::to_i64(layout.attr("count")());
        py::object old = layout_widget(layout, count, 0);
        if (alive(n, old)) {
            layout.attr("removeWidget")(old);
            keep_child(n, old, container);
            if (!old.is(widget) && !vireo::truthy(old.attr("isHidden")())) {
                old.attr("hide")();
                self.attr("_p_hiddenCorners").attr("add")(old);
            }
        } else if (count > 0) {
            layout.attr("takeAt")(0);  // an item without widget, put there by hand
        }
        if (!widget.is_none()) {
            py::object hidden = self.attr("_p_hiddenCorners");
            const bool hidByDeck = vireo::truthy(hidden.attr("__contains__")(widget));
            if (hidByDeck) hidden.attr("discard")(widget);
            layout.attr("addWidget")(widget);
            if (hidByDeck || will_show(n, widget)) widget.attr("show")();
            container.attr("show")();
        } else {
            container.attr("hide")();
        }
    }
    self.attr("adjustSize")();
}

void deck_set_tabs_closable(py::object self, py::object closable) {
    const bool on = vireo::truthy(closable);
    self.attr("_tabsClosable") = py::bool_(on);
    py::object bar = deck_bar(self);
    const int64_t count = vireo::to_i64(bar.attr("count")());
    for (int64_t i = 0; i < count; ++i) bar.attr("setTabCloseable")(i, on);
}

void deck_move_widget(py::object self, py::object fromIndex, py::object toIndex) {
    py::object stack = deck_stack(self);
    py::object page = stack.attr("widget")(vireo::clamp_int(fromIndex, -1, 2147483647));
    if (page.is_none()) return;
    own_stack_change(self, [&] {
        deferring_layout(self, [&] {
            stack.attr("removeWidget")(page);
            stack.attr("insertWidget")(vireo::clamp_int(toIndex, -1, 2147483647), page);
        });
    });
}

void deck_methods(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("addTab", "page: QWidget, label: str, icon=None", vireo::with(n, deck_add),
          "Appends `page` under a tab `label` (with `icon`, a QIcon or theme icon name); "
          "returns its index.  TypeError for a page that is no QWidget (None included), "
          "ValueError for a page the deck has already or that is the deck or holds it.  A "
          "page that leaves the stack otherwise (deleted, moved away) takes its tab along.");
    b.def("insertTab", "index: int, page: QWidget, label: str, icon=None",
          vireo::with(n, deck_insert),
          "Inserts `page` and its tab at `index` (0 .. count(), else AssertionError naming "
          "the index and the number of tabs); returns "
          "the index.  TypeError for a page that is no QWidget, ValueError as for addTab.");
    b.def("removeTab", "index: int", vireo::with(n, deck_remove),
          "Removes tab `index` (0 .. count() - 1, else AssertionError naming the index and "
          "the number of tabs); the page stays a hidden child of the stack.");
    b.def("count", "", [](py::object self) { return deck_bar(self).attr("count")(); },
          "The number of tabs.");
    b.def("clear", "", vireo::with(n, deck_clear),
          "Removes every tab, then every page (pages are kept as hidden children).");
    b.def("currentIndex", "", [](py::object self) { return deck_bar(self).attr("currentIndex")(); },
          "Index of the current tab, -1 for none.");
    b.def("setCurrentIndex", "index: int", vireo::with(n, deck_set_current),
          "Makes tab `index` current (clamped) and shows its page.");
    b.def("tabToolTip", "index: int",
          [](py::object self, py::object index) {
              return deck_bar(self).attr("tabToolTip")(index);
          },
          "The tool tip of tab `index`; IndexError for no tab.");
    b.def("setTabToolTip", "index: int, text: str",
          [](py::object self, py::object index, py::object text) {
              deck_bar(self).attr("setTabToolTip")(index, text);
          },
          "Sets the tool tip of tab `index`; IndexError for no tab.");
    b.def_handler("contextMenuEvent", "event: QContextMenuEvent",
                  vireo::with(n, deck_context_menu),
                  "Over a tab: makes it current, then emits tabContextMenuRequested; elsewhere "
                  "the event goes on to the parent.");
    b.def("setCornerWidget", "widget: QWidget | None, corner=Qt.Corner.TopRightCorner",
          vireo::with(n, deck_set_corner),
          "Puts `widget` beside the bar (top-right or top-left corner; other corners: no "
          "change); the widget it replaces is hidden; None hides the corner.  A widget the "
          "application hid stays hidden.");
    b.def("tabsClosable", "", [](py::object self) { return tabs_closable(self); },
          "Whether tabs get a close button.");
    b.def("setTabsClosable", "closable", deck_set_tabs_closable,
          "Shows or hides the close buttons of all tabs, now and for tabs added later.");
    b.def("_moveWidget", "fromIndex: int, toIndex: int", deck_move_widget,
          "Moves the page at `fromIndex` to `toIndex` (follows the bar's tabMoved).");
}

void build_deck(py::module_ m, const NamesP& n, py::object QContextMenuEvent) {
    vireo::ClassBuilder b(
        m, "QPageDeck", py::make_tuple(n->QWidget),
        py::str("The package tab widget: a QTabBarEx above a page stack, with corner widgets. "
                " Signal tabContextMenuRequested(int index, QContextMenuEvent event): a context "
                "menu asked over tab `index`, emitted after it became current; the event is "
                "valid only while the signal is delivered."));
    b.attr("tabContextMenuRequested",
           n->Signal(py::module_::import("builtins").attr("int"), QContextMenuEvent));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, deck_init),
          "An empty deck; both corner containers hidden, tabs closable.");
    deck_methods(b, n);
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    auto qt = [&m](const char* name) { return vireo::import_from(m, ".qt", name); };
    py::object Qt = qt("Qt");
    py::object QEvent = qt("QEvent");
    py::object QObject = qt("QObject");
    n->QPoint = qt("QPoint");
    n->QRect = qt("QRect");
    n->QIcon = qt("QIcon");
    n->QPainter = qt("QPainter");
    py::object QPalette = qt("QPalette");
    n->QWheelEvent = qt("QWheelEvent");
    py::object QContextMenuEvent = qt("QContextMenuEvent");
    n->QApplication = qt("QApplication");
    n->QWidget = qt("QWidget");
    n->QFrame = qt("QFrame");
    n->QLabel = qt("QLabel");
    n->QScrollArea = qt("QScrollArea");
    n->QStackedWidget = qt("QStackedWidget");
    n->QSizePolicy = qt("QSizePolicy");
    n->Signal = qt("Signal");
    qt("Property");
    n->Slot = qt("Slot");
    n->QHBox = vireo::import_from(m, ".layout", "QHBox");
    n->QVBox = vireo::import_from(m, ".layout", "QVBox");
    auto metric = [&m](const char* name) {
        return vireo::to_i64(vireo::import_from(m, ".layout", name));
    };
    n->MARGIN_MEDIUM = metric("MARGIN_MEDIUM");
    n->SPACING_EXTREME_SMALL = metric("SPACING_EXTREME_SMALL");
    n->PADDING_MEDIUM = metric("PADDING_MEDIUM");
    n->PADDING_SMALL = metric("PADDING_SMALL");
    n->QScrollDelegate = vireo::import_from(m, ".glidetrack", "QScrollDelegate");
    n->QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    n->QToolTipFilter = vireo::import_from(m, ".tooltip", "QToolTipFilter");
    n->QTheme = vireo::import_from(m, ".theme", "QTheme");
    n->QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");

    n->AlignCenter = Qt.attr("AlignmentFlag").attr("AlignCenter");
    n->Panel = n->QFrame.attr("Shape").attr("Panel");
    n->Raised = n->QFrame.attr("Shadow").attr("Raised");
    n->NoFrame = n->QFrame.attr("Shape").attr("NoFrame");
    n->SetMinimumSize = qt("QLayout").attr("SizeConstraint").attr("SetMinimumSize");
    n->Highlight = QPalette.attr("ColorRole").attr("Highlight");
    n->AlwaysOff = Qt.attr("ScrollBarPolicy").attr("ScrollBarAlwaysOff");
    n->ShiftModifier = Qt.attr("KeyboardModifier").attr("ShiftModifier");
    n->ExplicitShowHide = Qt.attr("WidgetAttribute").attr("WA_WState_ExplicitShowHide");
    n->TopRightCorner = Qt.attr("Corner").attr("TopRightCorner");
    n->TopLeftCorner = Qt.attr("Corner").attr("TopLeftCorner");
    n->Preferred = n->QSizePolicy.attr("Policy").attr("Preferred");
    n->TabWidgetControl = n->QSizePolicy.attr("ControlType").attr("TabWidget");
    n->NotSynthesized = Qt.attr("MouseEventSource").attr("MouseEventNotSynthesized");
    py::object Type = QEvent.attr("Type");
    n->evEnter = vireo::enum_int(Type.attr("Enter"));
    n->evLeave = vireo::enum_int(Type.attr("Leave"));
    n->evPress = vireo::enum_int(Type.attr("MouseButtonPress"));
    n->evRelease = vireo::enum_int(Type.attr("MouseButtonRelease"));
    n->evDblClick = vireo::enum_int(Type.attr("MouseButtonDblClick"));
    n->evMove = vireo::enum_int(Type.attr("MouseMove"));
    n->evUngrab = vireo::enum_int(Type.attr("UngrabMouse"));
    for (const char* t : {"Enter", "Leave"}) n->tabEvents.append(Type.attr(t));
    for (const char* t : {"MouseButtonPress", "MouseButtonRelease", "MouseButtonDblClick",
                          "MouseMove", "UngrabMouse"})
        n->stripEvents.append(Type.attr(t));
    // The tool-tip filter acts on these (see tooltip's _HIDE_ON, read as well).
    py::list tip;
    for (const char* t : {"ToolTip", "Leave", "Hide", "MouseButtonPress", "Wheel"})
        tip.append(Type.attr(t));
    py::object tooltip = py::module_::import(
        std::string(py::str(n->QToolTipFilter.attr("__module__"))).c_str());
    py::object hideOn = py::getattr(tooltip, "_HIDE_ON", py::tuple());
    for (py::handle t : hideOn) tip.append(t);
    for (py::handle t : tip) {
        const int64_t v = vireo::enum_int(t);
        if (std::find(n->tipEvents.begin(), n->tipEvents.end(), v) != n->tipEvents.end()) continue;
        n->tipEvents.push_back(v);
        if (v != n->evPress) n->stripEvents.append(t);
    }
    n->weakref = py::module_::import("weakref").attr("ref");
    n->WeakSet = py::module_::import("weakref").attr("WeakSet");
    n->isdeleted = vireo::deleted_test();
    n->isSame = py::module_::import("operator").attr("is_");
    auto themed = std::make_shared<vireo::themed::ThemedIcon>(
        *vireo::themed::make(m, QObject, n->QIcon, n->QTheme, n->QIconProvider, n->QIconKnob));
    themed->baseSetIcon = py::cpp_function(store_icon, py::name("_storeIcon"));
    n->themed = themed;

    build_tab(m, n);
    build_strip(m, n);
    build_bar(m, n);
    build_deck(m, n, QContextMenuEvent);
}

}  // namespace

VIREO_MODULE(pagedeck, exec)
