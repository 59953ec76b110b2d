// vireo.pagedeck, QTabBarEx: the strip in a scroll area with overlay scroll
// bars; tabs by index (a drag's place-holder answers with the dragged tab),
// and the wheel scrolling the tabs sideways.
#include <algorithm>
#include <string>

#include "parts.hpp"

namespace pagedeck {

// The tab at `index`; during a drag the place-holder's slot answers with the
// dragged tab.
py::object bar_tab(py::handle self, py::object index, const Names* n) {
    py::object strip = strip_of(self);
    py::object w = n && plain(n->strip_cls, strip, "widgetAt") ? strip_widget_at(strip, index)
                                                               : strip.attr("widgetAt")(index);
    if (w.is(vireo::attr_or_none(strip, field::placeHolder))) {
        py::object dragged = vireo::attr_or_none(strip, field::pressedTab);
        if (!dragged.is_none()) return dragged;
    }
    return w;
}

void bar_init(const Names& n, py::object self, py::object parent) {
    n.QScrollArea.attr("__init__")(self, parent);
    py::object strip = n.strip_cls.get()(self);
    self.attr(field::strip) = strip;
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
    self.attr(field::drawBase) = py::bool_(true);
}

// The tab is made a child of the strip at once: made the bar's, it would be
// moved into the strip by the strip's layout, with every event that sends.
py::object new_tab(const Names& n, py::object self, py::object text, py::object icon) {
    py::object tab = n.tab_cls.get()(text, strip_of(self));
    if (!icon.is_none()) tab.attr("setIcon")(icon);
    tab.attr(field::p_firstShow) = py::bool_(true);  // nothing else has seen it: see fresh_parts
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
// the pages have.  The tab, out of the row but still a child of the strip
// until its deferred deletion (which a processEvents() loop at the level of
// this call never runs), is hidden at once: shown, it would go on painting
// where it was, beside or under the tabs that take its place.
void bar_remove(const Names& n, py::object self, py::object index) {
    py::object strip = strip_of(self);
    end_drag(n, strip);
    py::object tab = bar_tab(self, index, &n);
    // Deleted next: its tool-tip filter, which goes with it, need not be put back.
    if (is_tab(n, tab)) tab.attr(field::p_tipByStrip) = py::none();
    if (plain(n.strip_cls, strip, "removeWidget"))
        strip_remove(n, strip, tab);
    else
        strip.attr("removeWidget")(tab);
    tab.attr("hide")();
    tab.attr("deleteLater")();
}

int64_t bar_tab_at(py::object self, py::object position) {
    py::object viewport = self.attr("viewport")();
    py::object strip = self.attr("widget")();
    py::object p = strip.attr("mapFrom")(viewport, viewport.attr("mapFromParent")(position));
    py::object own = strip_of(self);
    const int64_t count = vireo::to_i64(own.attr("count")());
    for (int64_t i = 0; i < count; ++i)
        if (vireo::truthy(own.attr("widgetAt")(i).attr("geometry")().attr("contains")(p))) return i;
    return -1;
}

void bar_set_tab_text(py::object self, py::object index, py::object text) {
    py::object tab = bar_tab(self, index);
    py::object label = tab.attr(field::label);
    label.attr("setText")(text);
    label.attr("adjustSize")();
    tab.attr("update")();
}

py::object point(py::handle like, int64_t x, int64_t y) { return like.get_type()(x, y); }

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

}  // namespace pagedeck
