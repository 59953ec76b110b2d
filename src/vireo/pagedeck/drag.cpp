// vireo.pagedeck, the tab drag: TabStrip's press, drag, drop and clicks.
//
// The strip filters its tabs' events (strip_event_filter).  A press on a tab
// makes it current and is tracked in `_pressed`, `_pressedTab`,
// `_pressedTabIndex` and `_pressedPosInTab`; a move past `_dragThreshold`
// starts a drag: a place-holder of the tab's size takes its slot in the row,
// the tab leaves the layout and follows the pointer, and the place-holder
// moves to the slot under the tab's left edge.  The release puts the tab in
// the place-holder's slot, emits tabMoved(from, to) when that changed, then
// tabBarClicked.  A change of the tabs from code ends a drag first (end_drag)
// and keeps the press on its tab (follow_press).
#include <algorithm>
#include <string>

#include "parts.hpp"

namespace pagedeck {

void discard_place_holder(const Names& n, py::handle self) {
    py::object holder = vireo::attr_or_none(self, field::placeHolder);
    self.attr(field::placeHolder) = py::none();
    if (!alive(n, holder)) return;
    holder.attr("hide")();
    holder.attr("setParent")(py::none());
    holder.attr("deleteLater")();
}

void reset_press(py::handle self) {
    self.attr(field::p_dragGeometry) = py::none();
    self.attr(field::pressed) = py::bool_(false);
    self.attr(field::dragging) = py::bool_(false);
    self.attr(field::pressedTab) = py::none();
    self.attr(field::pressedTabIndex) = py::int_(-1);
}

// Ends a drag before the tabs change from code: the dragged tab goes back to
// the slot it was pressed in, so that indexes count tabs again, and nothing
// is emitted.  The press itself stays tracked; its next move drags again.
void end_drag(const Names& n, py::handle self) {
    if (!vireo::truthy(vireo::attr_or_none(self, field::dragging))) return;
    py::object holder = vireo::attr_or_none(self, field::placeHolder);
    py::object tab = vireo::attr_or_none(self, field::pressedTab);
    py::object layout = layout_of(self);
    if (alive(n, holder)) {
        if (strip_index_of(self, holder) >= 0) layout.attr("removeWidget")(holder);
        discard_place_holder(n, self);
    }
    if (alive(n, tab) && tab.attr("parentWidget")().is(self) && strip_index_of(self, tab) < 0) {
        const int64_t back =
            std::min(std::max<int64_t>(0, vireo::int_attr(self, field::pressedTabIndex, 0)),
                     strip_count(self));
        layout.attr("insertWidget")(back, tab);
    }
    self.attr("adjustSize")();
    self.attr(field::dragging) = py::bool_(false);
    self.attr(field::p_dragGeometry) = py::none();
}

// Ends a press that will not be released here (a lost mouse grab or release,
// its tab gone): a dragged tab goes back first, and nothing is emitted.
void abandon_press(const Names& n, py::handle self) {
    if (vireo::attr_or_none(self, field::placeHolder).is_none() &&
        vireo::attr_or_none(self, field::pressedTab).is_none() &&
        !vireo::truthy(vireo::attr_or_none(self, field::pressed)) &&
        !vireo::truthy(vireo::attr_or_none(self, field::dragging)))
        return;  // no press: nothing to undo, every press field is at rest
    end_drag(n, self);
    reset_press(self);
}

// After the tabs changed from code: a press whose tab left the row is
// abandoned; any other keeps its tab's index, and its release is a click.
void follow_press(const Names& n, py::handle self) {
    if (!vireo::truthy(vireo::attr_or_none(self, field::pressed))) return;
    py::object tab = vireo::attr_or_none(self, field::pressedTab);
    const int64_t index = alive(n, tab) ? strip_index_of(self, tab) : -1;
    if (index < 0)
        abandon_press(n, self);
    else
        self.attr(field::pressedTabIndex) = py::int_(index);
}

// `pos` of `from` in `to`'s coordinates (any two widgets).
py::object map_between(py::handle from, py::handle to, py::handle pos) {
    return to.attr("mapFromGlobal")(from.attr("mapToGlobal")(pos));
}

bool on_press(const Names& n, py::handle self, py::handle obj, py::handle event) {
    if (vireo::truthy(vireo::attr_or_none(self, field::pressed))) {
        // With no other button held, the earlier press lost its release.
        const bool alone =
            vireo::enum_int(event.attr("buttons")()) == vireo::enum_int(event.attr("button")());
        py::object tab = vireo::attr_or_none(self, field::pressedTab);
        if (!alone && alive(n, tab)) return false;
        abandon_press(n, self);
    }
    const int64_t index = strip_index_of(self, obj);
    if (index < 0) return false;
    self.attr(field::pressedPosInTab) = vireo::event_pos(event);
    self.attr(field::pressedTabIndex) = py::int_(index);
    set_current(n, self, index);
    self.attr(field::pressedTab) = item_widget(self, index);
    self.attr(field::pressed) = py::bool_(true);
    self.attr("adjustSize")();
    return true;
}

void start_drag(const Names& n, py::handle self, py::handle tab) {
    self.attr(field::dragging) = py::bool_(true);
    discard_place_holder(n, self);
    py::object holder = n.QWidget();
    holder.attr("setObjectName")("place-holder");
    holder.attr("setFixedSize")(tab.attr("size")());
    self.attr(field::placeHolder) = holder;
    py::object layout = layout_of(self);
    const int64_t at = strip_index_of(self, tab);
    self.attr(field::pressedTabIndex) = py::int_(at);
    layout.attr("insertWidget")(at, holder);
    layout.attr("removeWidget")(tab);  // held by _pressedTab until it goes back
    holder.attr("show")();             // the layout would show it only at the next event-loop turn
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
    py::object holder = vireo::attr_or_none(self, field::placeHolder);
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
    py::object cached = vireo::attr_or_none(self, field::p_dragGeometry);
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
    self.attr(field::p_dragGeometry) = g;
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
    py::object holder = vireo::attr_or_none(self, field::placeHolder);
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

void drag_step(const Names& n, py::handle self, py::handle obj, py::handle event, py::handle tab) {
    py::object grab = vireo::attr_or_none(self, field::pressedPosInTab);
    py::object pos = map_between(obj, self, vireo::event_pos(event));
    py::tuple g = drag_geometry(n, self, tab);
    const int64_t minX = vireo::to_i64(g[0]), maxX = vireo::to_i64(g[1]);
    const int64_t start = vireo::to_i64(g[3]);
    int64_t x = vireo::to_i64(pos.attr("x")()) - vireo::to_i64(grab.attr("x")());
    x = std::max(minX, std::min(x, maxX));
    py::object holder = vireo::attr_or_none(self, field::placeHolder);
    const int64_t at = strip_index_of(self, holder);
    extend_bounds(self, g, at, x - start);
    const int64_t slot = drop_slot(g[4], x - start);
    if (at != slot) layout_of(self).attr("insertWidget")(slot, holder);
    tab.attr("move")(x, g[2]);
}

bool on_move(const Names& n, py::handle self, py::handle obj, py::handle event) {
    py::object tab = vireo::attr_or_none(self, field::pressedTab);
    if (!vireo::truthy(vireo::attr_or_none(self, field::pressed)) || !alive(n, tab)) {
        if (vireo::truthy(vireo::attr_or_none(self, field::pressed))) abandon_press(n, self);
        self.attr(field::dragging) = py::bool_(false);
        return true;
    }
    const bool dragging = vireo::truthy(vireo::attr_or_none(self, field::dragging));
    if (dragging && alive(n, vireo::attr_or_none(self, field::placeHolder))) {
        drag_step(n, self, obj, event, tab);
        return true;
    }
    if (dragging) return true;
    py::object pos = map_between(obj, tab, vireo::event_pos(event));
    py::object grab = vireo::attr_or_none(self, field::pressedPosInTab);
    const int64_t distance =
        std::abs(vireo::to_i64(pos.attr("x")()) - vireo::to_i64(grab.attr("x")())) +
        std::abs(vireo::to_i64(pos.attr("y")()) - vireo::to_i64(grab.attr("y")()));
    if (distance < vireo::int_attr(self, field::dragThreshold, kDragThreshold)) return true;
    if (strip_index_of(self, tab) >= 0) start_drag(n, self, tab);
    return true;
}

// A release with no press tracked (the second release of a double click, a
// button released after another) is consumed and reports nothing.
bool on_release(const Names& n, py::handle self) {
    py::object tab = vireo::attr_or_none(self, field::pressedTab);
    if (!vireo::truthy(vireo::attr_or_none(self, field::pressed)) || !alive(n, tab)) {
        abandon_press(n, self);
        return true;
    }
    py::object holder = vireo::attr_or_none(self, field::placeHolder);
    if (vireo::truthy(vireo::attr_or_none(self, field::dragging)) && alive(n, holder)) {
        py::object layout = layout_of(self);
        const int64_t released = strip_index_of(self, holder);
        layout.attr("removeWidget")(holder);
        discard_place_holder(n, self);
        layout.attr("insertWidget")(released, tab);
        self.attr("adjustSize")();
        const int64_t pressed = vireo::int_attr(self, field::pressedTabIndex, -1);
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
    if (t == n.evUngrab && watched.is(vireo::attr_or_none(self, field::pressedTab)))
        abandon_press(n, self);
    return false;
}

bool strip_event_filter(const Names& n, py::object self, py::object watched, py::object event) {
    // Most events of a tab are none of the mouse's nor the tool tip's: the
    // type is tested first.
    const int64_t t = event_type(event);
    const bool mouse =
        t == n.evPress || t == n.evRelease || t == n.evDblClick || t == n.evMove || t == n.evUngrab;
    const bool tip = std::find(n.tipEvents.begin(), n.tipEvents.end(), t) != n.tipEvents.end();
    if ((!mouse && !tip) || !is_tab(n, watched)) return false;
    if (mouse && mouse_event_filter(n, self, t, watched, event)) return true;
    return tip && tip_through(n, watched, event);
}

}  // namespace pagedeck
