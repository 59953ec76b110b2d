// vireo.pagedeck, TabStrip's row of tabs: which tab is current
// (`_currentIndex`) and how each tab is told, the close buttons' requests,
// and tabs entering and leaving the row, laid out and filtered at the least
// cost (see quietly, filter_asleep and deferring_layout).
#include <algorithm>
#include <string>

#include "parts.hpp"

namespace pagedeck {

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
    self.attr(field::currentIndex) = py::int_(index);
    emit(self, "currentChanged", index);
}

py::object current_tab(py::handle self) {
    return item_widget(self, vireo::int_attr(self, field::currentIndex, -1));
}

// Clamps and sets the current index; emits only on a change.
void set_current(const Names& n, py::handle self, int64_t index) {
    py::object layout = layout_of(self);
    const int64_t count = vireo::to_i64(layout.attr("count")());
    index = std::min(count - 1, std::max<int64_t>(-1, index));
    const int64_t old = vireo::int_attr(self, field::currentIndex, -1);
    if (index == old) return;
    py::object previous = layout_widget(layout, count, old);
    if (!previous.is_none()) select(n, previous, false);
    self.attr(field::currentIndex) = py::int_(index);
    py::object now = layout_widget(layout, count, index);
    if (!now.is_none()) select(n, now, true);
    emit(self, "currentChanged", index);
}

// A click on a tab's close button reaches a Qt slot of the strip, connected
// once for the tab (a native connection: no Python object made per tab): it
// emits tabCloseRequested with the tab's index in the strip holding the tab at
// that moment; a tab taken out of its strip requests nothing.
void close_clicked(const Names& n, py::object self) {
    py::object button = self.attr("sender")();
    if (!alive(n, button)) return;
    py::object tab = button.attr("parentWidget")();
    if (!is_tab(n, tab) || !alive(n, tab) ||
        !vireo::attr_or_none(tab, field::closeButton).is(button))
        return;
    py::object strip = tab.attr("parentWidget")();
    if (!alive(n, strip) || !n.strip_cls.instance(strip)) return;
    const int64_t index = strip_index_of(strip, tab);
    if (index >= 0) emit(strip, "tabCloseRequested", index);
}

// A tab added again requests once: its button stays connected to the strip
// it was first added to while that strip lives.
void connect_close(const Names& n, py::handle self, py::handle tab) {
    py::object by = vireo::attr_or_none(tab, field::p_closeSlot);  // a weak reference to that strip
    if (!by.is_none() && alive(n, by())) return;
    tab.attr(field::closeButton).attr("clicked").attr("connect")(self.attr("_closeClicked"));
    tab.attr(field::p_closeSlot) = n.weakref(self);
}

void require_tab(const Names& n, py::handle widget) { vireo::check(is_tab(n, widget)); }

// The parts a tab the bar has just made put its filters on, while they are
// still the ones it was built with: (tool-tip filter, label, button), else
// None.  Once only.  A tab made elsewhere may carry filters of its maker's
// that must keep their place among the tab's own, so it never goes quietly.
py::object fresh_parts(const Names& n, py::handle tab) {
    if (!vireo::attr_or_none(tab, field::p_firstShow).is(py::handle(Py_True))) return py::none();
    tab.attr(field::p_firstShow) = py::bool_(false);
    py::object parts = vireo::attr_or_none(tab, field::p_parts);
    if (!PyTuple_CheckExact(parts.ptr()) || PyTuple_GET_SIZE(parts.ptr()) != 3) return py::none();
    py::object tip = parts[py::int_(0)], label = parts[py::int_(1)], button = parts[py::int_(2)];
    if (!vireo::attr_or_none(tab, field::label).is(label) ||
        !vireo::attr_or_none(tab, field::closeButton).is(button) || !alive(n, tip) ||
        !alive(n, label) || !alive(n, button))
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
    py::object tip = vireo::attr_or_none(tab, field::p_tipByStrip);
    if (tip.is_none()) return;
    tab.attr(field::p_tipByStrip) = py::none();
    if (alive(n, tip) && alive(n, tab)) tab.attr("installEventFilter")(tip);
}

bool tip_through(const Names& n, py::handle tab, py::handle event) {
    py::object tip = vireo::attr_or_none(tab, field::p_tipByStrip);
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
    tab.attr(field::p_tipByStrip) = tip;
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
           vireo::attr_or_none(bar, field::strip).is(strip) &&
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

void strip_add(const Names& n, py::object self, py::object widget) { put_tab(n, self, -1, widget); }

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
    self.attr(field::currentIndex) = py::int_(index);
    emit(self, "currentChanged", index);
}

void strip_init(const Names& n, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    self.attr(field::pressed) = py::bool_(false);
    self.attr(field::pressedPosInTab) = n.QPoint();
    self.attr(field::pressedTabIndex) = py::int_(-1);
    self.attr(field::pressedTab) = py::none();
    self.attr(field::placeHolder) = py::none();
    self.attr(field::dragThreshold) = py::int_(kDragThreshold);
    self.attr(field::dragging) = py::bool_(false);
    self.attr(field::currentIndex) = py::int_(-1);
    self.attr(field::p_dragGeometry) = py::none();
    py::object inner = n.QHBox(py::arg("spacing") = 0);
    self.attr(field::layout) = inner;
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

}  // namespace pagedeck
