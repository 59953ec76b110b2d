// vireo.pagedeck: what the module's parts share (see pagedeck.cpp): the
// sizes, the module's imported names, small helpers every part uses, and what
// each part offers the others and the builders.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

namespace pagedeck {
namespace py = pybind11;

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
    int64_t evEnter = 0, evLeave = 0, evPress = 0, evRelease = 0, evDblClick = 0, evMove = 0,
            evUngrab = 0;
    py::list tabEvents, stripEvents;  // the event types each filter acts on
    std::vector<int64_t> tipEvents;   // those a tab's tool-tip filter acts on
    py::object weakref, WeakSet, isdeleted, isSame;
    std::shared_ptr<const vireo::themed::ThemedIcon> themed;
    vireo::ClassRef tab_cls, strip_cls, bar_cls;
    py::object QPoint;
    mutable py::dict providers;  // QIconProvider by theme name
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees ("_p_..." ones are the
// package's own, present from construction).
namespace field {
// Tab
constexpr const char* selected = "_selected";
constexpr const char* bottomBarWidth = "_bottomBarWidth";
constexpr const char* iconSize = "_iconSize";
constexpr const char* icon = "_icon";
constexpr const char* label = "label";
constexpr const char* closeButton = "closeButton";
constexpr const char* p_closeIcon = "_p_closeIcon";    // (theme, icon) shown last
constexpr const char* p_closeSlot = "_p_closeSlot";    // weak reference to the strip
constexpr const char* p_tipByStrip = "_p_tipByStrip";  // tool-tip filter the strip serves
constexpr const char* p_parts = "_p_parts";            // (tool-tip filter, label, button)
constexpr const char* p_firstShow = "_p_firstShow";
// TabStrip
constexpr const char* layout = "_layout";
constexpr const char* currentIndex = "_currentIndex";
constexpr const char* pressed = "_pressed";
constexpr const char* pressedPosInTab = "_pressedPosInTab";
constexpr const char* pressedTabIndex = "_pressedTabIndex";
constexpr const char* pressedTab = "_pressedTab";
constexpr const char* placeHolder = "_placeHolder";
constexpr const char* dragThreshold = "_dragThreshold";
constexpr const char* dragging = "_dragging";
constexpr const char* p_dragGeometry = "_p_dragGeometry";  // see drag_geometry
// QTabBarEx
constexpr const char* strip = "_strip";
constexpr const char* drawBase = "_drawBase";
// QPageDeck
constexpr const char* stackedWidget = "_stackedWidget";
constexpr const char* tabBar = "_tabBar";
constexpr const char* tabBarLayout = "_tabBarLayout";
constexpr const char* leftCornerWidget = "_leftCornerWidget";
constexpr const char* leftCornerLayout = "_leftCornerLayout";
constexpr const char* rightCornerWidget = "_rightCornerWidget";
constexpr const char* rightCornerLayout = "_rightCornerLayout";
constexpr const char* tabsClosable = "_tabsClosable";
constexpr const char* p_stackChange = "_p_stackChange";      // see own_stack_change
constexpr const char* p_hiddenCorners = "_p_hiddenCorners";  // corner widgets the deck hid
}  // namespace field

inline bool alive(const Names& n, py::handle obj) { return vireo::alive(n.isdeleted, obj); }
inline bool is_tab(const Names& n, py::handle obj) { return n.tab_cls.instance(obj); }
inline int64_t event_type(py::handle event) { return vireo::enum_int(event.attr("type")()); }

// A strip's inner row of tabs, and what it holds.
inline py::object layout_of(py::handle self) { return self.attr(field::layout); }
inline int64_t strip_count(py::handle self) {
    return vireo::to_i64(layout_of(self).attr("count")());
}
inline int64_t strip_index_of(py::handle self, py::handle widget) {
    return vireo::to_i64(layout_of(self).attr("indexOf")(widget));
}

// Qt hands a widget taken out of a layout or a stack back to Python on some
// bindings (PyQt for layouts, PySide2 for stacks): with no Python reference
// left it would be destroyed although it stays a child.  Setting the same
// parent again gives it back to its parent without hiding or moving it.
inline void keep_child(const Names& n, py::handle widget, py::handle parent) {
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

// The widget of `layout`'s item `index` (of `count`), or None.
inline py::object layout_widget(py::handle layout, int64_t count, int64_t index) {
    if (index < 0 || index >= count) return py::none();
    py::object item = layout.attr("itemAt")(index);
    return item.is_none() ? item : item.attr("widget")();
}

inline py::object item_widget(py::handle self, int64_t index) {
    py::object layout = layout_of(self);
    return layout_widget(layout, vireo::to_i64(layout.attr("count")()), index);
}
inline void emit(py::handle self, const char* signal, int64_t value) {
    self.attr(signal).attr("emit")(value);
}

// True when `obj`'s own attributes hold `name` (a method set on the instance).
inline bool has_own(py::handle obj, const char* name) {
    py::object dict = vireo::attr_or_none(obj, "__dict__");
    return PyDict_Check(dict.ptr()) && PyDict_GetItemString(dict.ptr(), name) != nullptr;
}

// True when `obj` is exactly of class `cls` and has no `method` of its own:
// the package's method is the one a call reaches, and is called directly.
inline bool plain(const vireo::ClassRef& cls, py::handle obj, const char* method) {
    return Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject*>(cls.get().ptr()) &&
           !has_own(obj, method);
}
inline bool plain_tab(const Names& n, py::handle tab) {
    return plain(n.tab_cls, tab, "setSelected");
}

// True when showing `tab` now shows it: a tab hidden on purpose stays hidden.
inline bool will_show(const Names& n, py::handle tab) {
    return vireo::truthy(tab.attr("isHidden")()) &&
           !vireo::truthy(tab.attr("testAttribute")(n.ExplicitShowHide));
}

// The five signals of the strip, which the bar re-emits under the same names.
inline constexpr const char* kTabSignals[] = {
    "currentChanged", "tabBarClicked", "tabBarDoubleClicked", "tabCloseRequested", "tabMoved"};

inline py::object strip_of(py::handle self) { return self.attr(field::strip); }

inline py::object deck_bar(py::handle self) { return self.attr(field::tabBar); }
inline py::object deck_stack(py::handle self) { return self.attr(field::stackedWidget); }

// ---------------------------------------------------------------------------
// What each part offers the others and the builders (each is described where
// it is defined)
// ---------------------------------------------------------------------------

// tab.cpp: Tab
void set_close_icon(const Names& n, py::handle self, const char* name);
void tab_init(const Names& n, py::object self, py::object text, py::object parent);
void tab_set_icon(const Names& n, py::object self, py::object icon, py::object themed);
void store_icon(py::object tab, py::object icon);
void tab_set_selected(const Names& n, py::object self, py::object selected);
bool tab_selected(py::handle self);
void tab_set_closeable(const Names& n, py::object self, py::object closable);
void tab_paint_event(const Names& n, py::object self, py::object event);
bool tab_event_filter(const Names& n, py::object self, py::object watched, py::object event);
void tab_leave_event(const Names& n, py::object self, py::object event);

// strip.cpp: TabStrip's row of tabs
void set_current(const Names& n, py::handle self, int64_t index);
void close_clicked(const Names& n, py::object self);
bool tip_through(const Names& n, py::handle tab, py::handle event);
void strip_add(const Names& n, py::object self, py::object widget);
void strip_insert(const Names& n, py::object self, py::object index, py::object widget);
void strip_remove(const Names& n, py::object self, py::object widget);
py::object strip_widget_at(py::object self, py::object index);
void strip_remove_at(const Names& n, py::object self, py::object index);
void strip_apply_selection(const Names& n, py::object self, py::object widget);
void strip_init(const Names& n, py::object self, py::object parent);

// drag.cpp: the tab drag
void end_drag(const Names& n, py::handle self);
void follow_press(const Names& n, py::handle self);
bool strip_event_filter(const Names& n, py::object self, py::object watched, py::object event);

// bar.cpp: QTabBarEx
py::object bar_tab(py::handle self, py::object index, const Names* n = nullptr);
void bar_init(const Names& n, py::object self, py::object parent);
py::object bar_add(const Names& n, py::object self, py::object text, py::object icon);
py::object bar_insert(const Names& n, py::object self, py::object index, py::object text,
                      py::object icon);
void bar_remove(const Names& n, py::object self, py::object index);
int64_t bar_tab_at(py::object self, py::object position);
void bar_set_tab_text(py::object self, py::object index, py::object text);
void bar_wheel_event(const Names& n, py::object self, py::object e);

// deck.cpp: QPageDeck
void deck_init(const Names& n, py::object self, py::object parent);
bool tabs_closable(py::handle self);
py::object deck_add(const Names& n, py::object self, py::object page, py::object label,
                    py::object icon);
py::object deck_insert(const Names& n, py::object self, py::object index, py::object page,
                       py::object label, py::object icon);
void deck_remove(const Names& n, py::object self, py::object index);
void deck_clear(const Names& n, py::object self);
void deck_set_current(const Names& n, py::object self, py::object index);
void deck_context_menu(const Names& n, py::object self, py::object event);
void deck_set_corner(const Names& n, py::object self, py::object widget, py::object corner);
void deck_set_tabs_closable(py::object self, py::object closable);
void deck_move_widget(py::object self, py::object fromIndex, py::object toIndex);

}  // namespace pagedeck
