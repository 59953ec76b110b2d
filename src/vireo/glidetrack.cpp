// vireo.glidetrack: thin overlay scroll bars that lie over the edges of a
// scroll area, mirror its hidden native scroll bars, widen and fade in their
// groove while hovered, and let their handle fade away after inactivity.
//
//   QGlideTrackGroove  the translucent strip painted under the handle
//   QGlideTrackHandle  the pill that shows the visible part of the content
//   QGlideTrack        one overlay bar (range, value, geometry, mouse)
//   QScrollDelegate    puts a vertical and a horizontal bar on an area and
//                      takes over the area's two scroll-bar-policy setters
//
// State lives in each instance's __dict__ under the field's own name, behind a
// class-level property that checks every value written from Python, so no
// value a caller can store makes a paint, event or timer handler fail later.
#include <vireo/py.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

constexpr int64_t kIntMin = INT32_MIN;
constexpr int64_t kIntMax = INT32_MAX;
constexpr int64_t kWidgetSizeMax = 16777215;  // QWIDGETSIZE_MAX

constexpr int64_t kLeftPosition = 1;
constexpr int64_t kRightPosition = 2;
constexpr int64_t kTopPosition = 4;
constexpr int64_t kBottomPosition = 8;

constexpr int64_t kGrooveWidth = 11;
constexpr int64_t kHandleWidth = 4;
constexpr int64_t kHandleMaxExtra = 4;  // the handle widens 4 -> 8 px on hover
constexpr int64_t kEndMargin = 4;
constexpr int64_t kSideGap = 2;
constexpr int64_t kMinHandleLength = 30;
constexpr int kFadeMs = 150;
constexpr int kHoverDelayMs = 200;
constexpr int kAutoHideMs = 2000;
constexpr double kGrooveOpacity = 0.6;

// The instance fields, by the names Python code sees (see def_field).
namespace field {
// QGlideTrackGroove and QGlideTrackHandle
constexpr const char* opacity = "_opacity";
constexpr const char* width = "_width";
constexpr const char* color = "_color";
constexpr const char* opacityAni = "opacityAni";
constexpr const char* orient = "orient";  // the handle's
// QGlideTrack
constexpr const char* position = "position";
constexpr const char* groove = "groove";
constexpr const char* handle = "handle";
constexpr const char* orientation = "_orientation";
constexpr const char* minimum = "_minimum";
constexpr const char* maximum = "_maximum";
constexpr const char* value = "_value";
constexpr const char* entered = "_entered";
constexpr const char* pressed = "_pressed";
constexpr const char* expanded = "_expanded";
constexpr const char* pressedPos = "_pressedPos";
constexpr const char* forceHidden = "_forceHidden";
constexpr const char* autoHide = "autoHide";
constexpr const char* autoHideTimer = "autoHideTimer";
constexpr const char* partnerBar = "partnerBar";
constexpr const char* mirror = "_QGlideTrack__mirror";      // the partner's hidden stand-in
constexpr const char* hideSlot = "_QGlideTrack__hideSlot";  // the auto-hide timer's slot
// QScrollDelegate
constexpr const char* vGlideTrack = "vGlideTrack";
constexpr const char* hGlideTrack = "hGlideTrack";
constexpr const char* area = "_QScrollDelegate__area";
}  // namespace field

// Qt names taken from the package's qt module, values derived from them, and
// the module's own classes once they are built.
struct Names {
    py::object QWidget, QApplication, QAbstractScrollArea, QAbstractItemView, QListView,
        QPainter, QColor, QPropertyAnimation, QTimer, QPoint, QObject, QAbstractSlider, Signal;
    py::object Vertical, Horizontal, AlwaysOff, AlwaysOn, ScrollPerPixel, Resize,
        Antialiasing, NoPen;
    py::object weakref;
    py::object isdeleted;  // the binding's test for a wrapper whose C++ object is gone
    py::object SIGNAL, SLOT;  // PySide's string signatures; None on PyQt
    vireo::ClassRef groove_cls, handle_cls, track_cls;
};
using NamesP = std::shared_ptr<Names>;

// False once the C++ object behind a Qt wrapper is destroyed.
bool alive(const Names& n, py::handle obj) { return vireo::alive(n.isdeleted, obj); }

std::string class_name(const py::object& cls) {
    return py::str(py::getattr(cls, "__name__", py::str("object")));
}

// `a == b` that never raises: a value whose comparison fails counts as unequal.
bool same(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) {
        PyErr_Clear();
        return false;
    }
    return r == 1;
}

// `flags AND mask` on a Python int of any size (negative ones included).
int64_t edge_bits(py::handle flags, int64_t mask) {
    PyObject* r = PyNumber_And(flags.ptr(), py::int_(mask).ptr());
    if (!r) throw py::error_already_set();
    return vireo::clamp_int(py::reinterpret_steal<py::object>(r));
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// ---------------------------------------------------------------------------
// Fields kept in the instance dict
// ---------------------------------------------------------------------------

void fdel(py::handle self, const char* name) {
    py::object d = self.attr("__dict__");
    if (PyDict_GetItemString(d.ptr(), name) && PyDict_DelItemString(d.ptr(), name) < 0)
        throw py::error_already_set();
}
int64_t fint(py::handle self, const char* name) { return vireo::to_i64(vireo::field_get(self, name)); }
bool fbool(py::handle self, const char* name) { return vireo::truthy(vireo::field_get(self, name)); }
double ffloat(py::handle self, const char* name) {
    return vireo::arg_float(vireo::field_get(self, name), name);
}

// What a field accepts, converted to what it stores; raises TypeError.
using Conv = std::function<py::object(py::handle)>;

Conv as_int32(const char* name) {
    return [name](py::handle v) -> py::object {
        return py::int_(vireo::arg_int64(v, name, kIntMin, kIntMax));
    };
}
Conv as_int64(const char* name) {
    return [name](py::handle v) -> py::object { return py::int_(vireo::arg_int64(v, name)); };
}
Conv as_bool() {
    return [](py::handle v) -> py::object { return py::bool_(vireo::truthy(v)); };
}
Conv as_float(const char* name) {
    return [name](py::handle v) -> py::object { return py::float_(vireo::arg_float(v, name)); };
}
Conv as_any() {
    return [](py::handle v) -> py::object { return py::reinterpret_borrow<py::object>(v); };
}
// An instance of `cls`, looked up when a value comes (a class of this module
// is built after the field is declared).
Conv as_instance(std::function<py::object()> cls, const char* name) {
    return [cls, name](py::handle v) -> py::object {
        py::object c = cls();
        if (!vireo::is_instance(v, c)) vireo::type_error(v, name, class_name(c).c_str());
        return py::reinterpret_borrow<py::object>(v);
    };
}
// A colour: a QColor, or anything QColor() takes (a name, a global colour).
Conv as_color(const Names& n, const char* name) {
    py::object QColor = n.QColor;
    return [QColor, name](py::handle v) -> py::object {
        if (vireo::is_instance(v, QColor)) return py::reinterpret_borrow<py::object>(v);
        // An int is an RGB value: one outside 32 bits only warns on some
        // bindings and leaves an error pending for whatever runs next.  A
        // float or None is no colour (QColor() of either differs by binding).
        if (v.is_none() || PyFloat_Check(v.ptr()) ||
            (PyLong_CheckExact(v.ptr()) && vireo::clamp_int(v, -1, 0x100000000LL) !=
                                               vireo::clamp_int(v, 0, 0xFFFFFFFFLL)))
            vireo::type_error(v, name, "QColor");
        try {
            py::object c = QColor(v);
            if (PyErr_Occurred()) throw py::error_already_set();
            return c;
        } catch (py::error_already_set&) {
            vireo::type_error(v, name, "QColor");
        }
    };
}

// A field stored under its own name and checked by `conv` when written.
void def_field(vireo::ClassBuilder& b, const char* name, Conv conv, const char* doc = nullptr) {
    b.def_property(
        name, [name](py::object self) { return vireo::field_get(self, name); },
        [name, conv](py::object self, py::object v) { vireo::field_set(self, name, conv(v)); }, doc);
}

// A Qt property whose reader and writer are the class's named methods, looked
// up on the instance so that overrides apply; `check` refuses a wrong value.
void qproperty(vireo::ClassBuilder& b, const char* name, py::object type, const char* getter,
               const char* setter, Conv check, py::object fallback, const char* doc) {
    b.def_qproperty_checked(
        name, std::move(type), std::move(check),
        [getter](py::object self) { return self.attr(getter)(); },
        [setter](py::object self, py::object v) { self.attr(setter)(v); }, std::move(fallback),
        doc);
}

// A widget's fixed thickness across its orientation.
void set_thickness(const Names& n, py::handle widget, py::handle orient, int64_t t) {
    widget.attr(same(orient, n.Vertical) ? "setFixedWidth" : "setFixedHeight")(t);
}

// ---------------------------------------------------------------------------
// Groove and handle
// ---------------------------------------------------------------------------

// Fills the widget with its colour at its opacity; the handle's ends are round.
void paint_fill(const Names& n, py::handle self, bool rounded) {
    py::object p = n.QPainter(self);
    vireo::closing(p, "end", [&] {
        p.attr("setRenderHint")(n.Antialiasing);
        p.attr("setPen")(n.NoPen);
        p.attr("setOpacity")(ffloat(self, field::opacity));
        p.attr("setBrush")(vireo::field_get(self, field::color));
        py::object rect = self.attr("rect")();
        if (rounded) {
            bool vertical = same(vireo::field_get(self, field::orient), n.Vertical);
            double r = vireo::arg_float(self.attr(vertical ? "width" : "height")(), "size") / 2.0;
            p.attr("drawRoundedRect")(rect, r, r);
        } else {
            p.attr("drawRect")(rect);
        }
    });
}
void groove_paint_event(const Names& n, py::object self, py::object event) {
    paint_fill(n, self, false);
}
void handle_paint_event(const Names& n, py::object self, py::object event) {
    paint_fill(n, self, true);
}

void set_opacity(py::object self, py::object opacity) {
    vireo::field_set(self, field::opacity, py::float_(vireo::arg_float(opacity, "opacity")));
    self.attr("update")();
}
py::object get_opacity(py::object self) { return vireo::field_get(self, field::opacity); }
void set_color(const Names& n, py::object self, py::object color) {
    vireo::field_set(self, field::color, as_color(n, "color")(color));
}
py::object get_color(py::object self) { return vireo::field_get(self, field::color); }

void groove_init(const Names& n, py::object self, py::object orient, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    vireo::field_set(self, field::opacity, py::float_(1.0));
    vireo::field_set(self, field::width, py::int_(kGrooveWidth));
    vireo::field_set(self, field::color, n.QColor());
    set_thickness(n, self, orient, kGrooveWidth);
    vireo::field_set(self, field::opacityAni,
                     n.QPropertyAnimation(self, py::bytes("opacity"), self));
    self.attr("setOpacity")(0.0);
}

py::object groove_width(py::object self) { return vireo::field_get(self, field::width); }

// Animates the opacity from where it is to `end`.
void fade(const Names& n, py::handle self, double end) {
    py::object ani = vireo::live_attr(n.isdeleted, self, field::opacityAni);
    if (ani.is_none()) return;
    ani.attr("stop")();
    ani.attr("setStartValue")(self.attr("getOpacity")());
    ani.attr("setEndValue")(end);
    ani.attr("setDuration")(kFadeMs);
    ani.attr("start")();
}
void fade_in(const Names& n, py::object self) { fade(n, self, kGrooveOpacity); }
void fade_out(const Names& n, py::object self) { fade(n, self, 0.0); }

// What the groove and the handle share: the opacity and the colour, as Qt
// properties (the opacity first or second, as each class lists them) and as
// methods, and the fields behind them.
void fill_members(vireo::ClassBuilder& b, const NamesP& n, bool opacity_first,
                  double opacity_fallback, const char* color, const char* getter,
                  const char* setter) {
    auto opacity = [&] {
        qproperty(b, "opacity", py::module_::import("builtins").attr("float"), "getOpacity",
                  "setOpacity", as_float("opacity"), py::float_(opacity_fallback),
                  "Opacity the widget is painted with (float; 0 transparent, 1 opaque, stored "
                  "as given). A wrong type assigned from Python raises TypeError.");
    };
    if (opacity_first) opacity();
    qproperty(b, color, n->QColor, getter, setter, as_color(*n, color), n->QColor(),
              "Fill colour (a QColor or anything QColor() takes; style sheets reach it as "
              "qproperty-...). Anything else assigned from Python raises TypeError.");
    if (!opacity_first) opacity();

    def_field(b, field::opacity, as_float(field::opacity));
    def_field(b, field::width, as_int32(field::width));
    def_field(b, field::color, as_color(*n, field::color));

    b.def("setOpacity", "opacity: float", set_opacity,
          "Stores the opacity as given (any real number) and repaints; TypeError otherwise.");
    b.def("getOpacity", "", get_opacity, "The opacity (float).");
    b.def(setter, "color", vireo::with(n, set_color),
          "Sets the fill colour: a QColor or anything QColor() takes (not None nor a float); "
          "TypeError otherwise.");
    b.def(getter, "", get_color, "The fill colour (invalid QColor until set).");
}

void build_groove(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QGlideTrackGroove", py::make_tuple(n->QWidget),
                          py::str("The groove of an overlay scroll bar: a flat strip over the "
                                  "whole bar that fades in while the pointer rests on the bar."));
    n->groove_cls = b.cls();
    fill_members(b, n, true, 0.0, "grooveColor", "getGrooveColor", "setGrooveColor");
    def_field(b, field::opacityAni,
              as_instance([n] { return n->QPropertyAnimation; }, field::opacityAni),
              "The QPropertyAnimation of the opacity behind fadeIn() and fadeOut() (a child of "
              "the groove); anything else raises TypeError.");

    b.def("__init__", "orient, parent: QWidget | None", vireo::with(n, groove_init),
          "A transparent groove 11 px thick across `orient` (vertical: fixed width, anything "
          "else: fixed height), a child of `parent`.");
    b.def("grooveWidth", "", groove_width, "The groove's thickness in pixels (11).");
    b.def("fadeIn", "", vireo::with(n, fade_in),
          "Animates the opacity from its current value to 0.6 in 150 ms.");
    b.def("fadeOut", "", vireo::with(n, fade_out),
          "Animates the opacity from its current value to 0 in 150 ms.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, groove_paint_event),
                  "Fills the groove with its colour at its opacity.");
    b.build();
}

void handle_init(const Names& n, py::object self, py::object orient, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    vireo::field_set(self, field::opacity, py::float_(1.0));
    vireo::field_set(self, field::color, n.QColor());
    vireo::field_set(self, field::width, py::int_(kHandleWidth));
    vireo::field_set(self, field::orient, orient);
    set_thickness(n, self, orient, kHandleWidth);
}

void build_handle(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QGlideTrackHandle", py::make_tuple(n->QWidget),
                          py::str("The handle of an overlay scroll bar: a pill whose length and "
                                  "place show the visible part of the content."));
    n->handle_cls = b.cls();
    fill_members(b, n, false, 1.0, "handleColor", "getHandleColor", "setHandleColor");
    def_field(b, field::orient, as_any(),
              "The orientation given at construction: Qt.Vertical rounds the ends across the "
              "width, anything else across the height.");

    b.def("__init__", "orient, parent: QWidget | None = None", vireo::with(n, handle_init),
          "An opaque handle 4 px thick across `orient`, optionally a child of `parent`.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, handle_paint_event),
                  "Paints the pill: its colour at its opacity, ends rounded.");
    b.build();
}

// ---------------------------------------------------------------------------
// The overlay bar: helpers
// ---------------------------------------------------------------------------

bool is_vertical(const Names& n, py::handle self) {
    return same(vireo::field_get(self, field::orientation), n.Vertical);
}

// The scroll area the bar lies on, or None when it was moved elsewhere.
py::object area_of(const Names& n, py::handle self) {
    py::object parent = self.attr("parentWidget")();
    if (parent.is_none() || !vireo::is_instance(parent, n.QAbstractScrollArea)) return py::none();
    return parent;
}

int64_t length_of(bool vertical, py::handle widget) {
    return vireo::to_i64(widget.attr(vertical ? "height" : "width")());
}
int64_t along(bool vertical, py::handle point) {
    return vireo::to_i64(point.attr(vertical ? "y" : "x")());
}

// The auto-hide timer's timeout: the handle turns transparent.  One slot per
// bar, kept with it, so that a timer replaced from Python lets go of it.
py::object hide_handle_slot(const Names& n, py::handle self) {
    if (vireo::field_has(self, field::hideSlot)) return vireo::field_get(self, field::hideSlot);
    py::object isdeleted = n.isdeleted;
    py::object slot = vireo::weak_slot(self, "_hideHandle", [isdeleted](py::object bar, py::args) {
        py::object handle = vireo::field_get(bar, field::handle);
        if (vireo::alive(isdeleted, handle)) handle.attr("setOpacity")(0.0);
    });
    vireo::field_set(self, field::hideSlot, slot);
    return slot;
}

void make_auto_hide_timer(const Names& n, py::handle self) {
    py::object timer = n.QTimer(self);
    timer.attr("setSingleShot")(true);
    timer.attr("setInterval")(kAutoHideMs);
    timer.attr("timeout").attr("connect")(hide_handle_slot(n, self));
    vireo::field_set(self, field::autoHideTimer, timer);
}

// Runs `self.<method>()` once after `ms`, unless the bar is gone by then: the
// timer is a child of the bar and deletes itself after firing.
void call_later(const Names& n, py::handle self, int ms, const char* method) {
    py::object timer = n.QTimer(self);
    timer.attr("setSingleShot")(true);
    timer.attr("timeout").attr("connect")(vireo::method_slot(self, method, false));
    timer.attr("timeout").attr("connect")(timer.attr("deleteLater"));
    timer.attr("start")(ms);
}

// The partner's range and value reach the bar through a hidden slider of the
// bar's own (its mirror), wired signal to C++ slot: Qt drops those
// connections when the bar and its mirror are destroyed, while the partner,
// usually the area's native bar, lives on.  A Python slot connected to the
// partner would stay behind on it.
//
// PySide2 also keeps for ever the wrapper of a C++-made object (the native
// bar) once Python code has read one of its signal attributes: the signal
// instance and the wrapper hold each other where the garbage collector does
// not look.  Its string-based QObject.connect() reads none, so PySide2 goes
// that way.
void link_partner(const Names& n, py::handle partner, py::handle mirror, bool connect) {
    // signal, slot, and their signatures for PySide2
    static const char* const links[][4] = {
        {"rangeChanged", "setRange", "rangeChanged(int,int)", "setRange(int,int)"},
        {"valueChanged", "setValue", "valueChanged(int)", "setValue(int)"},
    };
    const char* verb = connect ? "connect" : "disconnect";
    for (const auto& link : links) {
        try {
            if (n.SIGNAL.is_none())
                partner.attr(link[0]).attr(verb)(mirror.attr(link[1]));
            else
                n.QObject.attr(verb)(partner, n.SIGNAL(link[2]), mirror, n.SLOT(link[3]));
        } catch (py::error_already_set&) {
            if (connect) throw;  // PyQt refuses to disconnect what is not connected
        }
    }
}

// The mirror takes the partner's state without announcing it.
void sync_mirror(py::handle mirror, py::handle partner) {
    py::object lo = partner.attr("minimum")(), hi = partner.attr("maximum")();
    py::object value = partner.attr("value")();
    mirror.attr("blockSignals")(true);
    vireo::finally(
        [&] {
            mirror.attr("setRange")(lo, hi);
            mirror.attr("setValue")(value);
        },
        [&] { mirror.attr("blockSignals")(false); });
}

void apply_visibility(py::handle self) {
    self.attr("setVisible")(fint(self, field::maximum) > 0 && !fbool(self, field::forceHidden));
}

// The auto-hide countdown starts over.
void restart_auto_hide(const Names& n, py::handle self) {
    py::object timer = vireo::live_attr(n.isdeleted, self, field::autoHideTimer);
    if (!timer.is_none()) {
        timer.attr("stop")();
        timer.attr("start")();
    }
}

// ---------------------------------------------------------------------------
// The overlay bar: fields with side effects
// ---------------------------------------------------------------------------

// Turning auto-hide on builds the timer; turning it off removes the timer and
// leaves the handle opaque, as a bar built without auto-hide has it.
void set_auto_hide(const Names& n, py::object self, py::object value) {
    const bool on = vireo::truthy(value);
    vireo::field_set(self, field::autoHide, py::bool_(on));
    if (on && !vireo::field_has(self, field::autoHideTimer)) {
        make_auto_hide_timer(n, self);
    } else if (!on && vireo::field_has(self, field::autoHideTimer)) {
        py::object timer = vireo::field_get(self, field::autoHideTimer);
        fdel(self, field::autoHideTimer);
        if (alive(n, timer)) {
            timer.attr("stop")();
            timer.attr("deleteLater")();
        }
        py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
        if (!handle.is_none()) handle.attr("setOpacity")(1.0);
    }
}

void set_auto_hide_timer(const Names& n, py::object self, py::object timer) {
    as_instance([&n] { return n.QTimer; }, field::autoHideTimer)(timer);
    if (!fbool(self, field::autoHide))
        vireo::raise(PyExc_AttributeError, "autoHideTimer exists only with autoHide on");
    py::object slot = hide_handle_slot(n, self);
    if (vireo::field_has(self, field::autoHideTimer)) {
        py::object old = vireo::field_get(self, field::autoHideTimer);
        if (old.is(timer)) return;
        if (alive(n, old)) {
            old.attr("stop")();
            try {
                old.attr("timeout").attr("disconnect")(slot);
            } catch (py::error_already_set&) {  // a timer that was never connected
            }
        }
    }
    timer.attr("timeout").attr("connect")(slot);
    vireo::field_set(self, field::autoHideTimer, timer);
}

// A new partner is rewired at once and its range and value taken over.
void set_partner_bar(const Names& n, py::object self, py::object bar) {
    as_instance([&n] { return n.QAbstractSlider; }, field::partnerBar)(bar);
    py::object old = vireo::field_get(self, field::partnerBar);
    if (old.is(bar)) return;
    py::object mirror = vireo::live_attr(n.isdeleted, self, field::mirror);
    if (!mirror.is_none() && alive(n, old)) link_partner(n, old, mirror, false);
    vireo::field_set(self, field::partnerBar, bar);
    if (!mirror.is_none()) {
        sync_mirror(mirror, bar);
        link_partner(n, bar, mirror, true);
    }
    self.attr("setRange")(bar.attr("minimum")(), bar.attr("maximum")());
    self.attr("setValue")(bar.attr("value")());
}

// ---------------------------------------------------------------------------
// The overlay bar: construction
// ---------------------------------------------------------------------------

void track_init(const Names& n, py::object self, py::object orient, py::object parent,
                py::object position, py::object autoHide) {
    const bool hide = vireo::truthy(autoHide);
    const bool vertical = same(orient, n.Vertical);

    n.QWidget.attr("__init__")(self, parent);
    int64_t pos = edge_bits(position, vertical ? kLeftPosition | kRightPosition
                                               : kTopPosition | kBottomPosition);
    if (!pos) pos = vertical ? kRightPosition : kBottomPosition;
    vireo::field_set(self, field::position, py::int_(pos));
    vireo::field_set(self, field::groove, n.groove_cls.get()(orient, self));
    vireo::field_set(self, field::handle, n.handle_cls.get()(orient, self));

    vireo::field_set(self, field::autoHide, py::bool_(hide));
    if (hide) {
        make_auto_hide_timer(n, self);
        vireo::field_get(self, field::handle).attr("setOpacity")(0.0);
    }

    vireo::field_set(self, field::orientation, orient);
    vireo::field_set(self, field::minimum, py::int_(0));
    vireo::field_set(self, field::maximum, py::int_(0));
    vireo::field_set(self, field::value, py::int_(0));
    vireo::field_set(self, field::entered, py::bool_(false));
    vireo::field_set(self, field::pressed, py::bool_(false));
    vireo::field_set(self, field::expanded, py::bool_(false));
    vireo::field_set(self, field::pressedPos, n.QPoint(0, 0));
    vireo::field_set(self, field::forceHidden, py::bool_(false));

    // Qt's own setter: a delegate may have taken the area's over.
    if (vertical) {
        vireo::field_set(self, field::partnerBar, parent.attr("verticalScrollBar")());
        n.QAbstractScrollArea.attr("setVerticalScrollBarPolicy")(parent, n.AlwaysOff);
    } else {
        vireo::field_set(self, field::partnerBar, parent.attr("horizontalScrollBar")());
        n.QAbstractScrollArea.attr("setHorizontalScrollBarPolicy")(parent, n.AlwaysOff);
    }
    self.attr("_QGlideTrack__initWidget")(parent);
}

// The bar's value goes to whichever native bar is its partner now (the area
// may have replaced, and deleted, its native bar).
py::object to_partner_slot(const Names& n, py::handle self) {
    py::object isdeleted = n.isdeleted;
    return vireo::weak_slot(self, "_toPartner", [isdeleted](py::object bar, py::args args) {
        py::object partner = vireo::field_get(bar, field::partnerBar);
        if (vireo::alive(isdeleted, partner) && py::len(args) == 1)
            partner.attr("setValue")(args[0]);
    });
}

void init_widget(const Names& n, py::object self, py::object parent) {
    py::object groove = vireo::field_get(self, field::groove);
    vireo::field_get(groove, field::opacityAni)
        .attr("valueChanged")
        .attr("connect")(vireo::method_slot(self, "_opacityAniValueChanged", false));
    py::object partner = vireo::field_get(self, field::partnerBar);
    py::object mirror = n.QAbstractSlider(self);
    mirror.attr("hide")();
    sync_mirror(mirror, partner);
    mirror.attr("rangeChanged").attr("connect")(vireo::method_slot(self, "setRange"));
    mirror.attr("valueChanged").attr("connect")(vireo::method_slot(self, "setValue"));
    vireo::field_set(self, field::mirror, mirror);
    link_partner(n, partner, mirror, true);
    self.attr("valueChanged").attr("connect")(to_partner_slot(n, self));
    parent.attr("installEventFilter")(self);
    // Placed first, so the handle is measured on the bar's real length.
    self.attr("_adjustPos")(parent.attr("size")());
    self.attr("setRange")(partner.attr("minimum")(), partner.attr("maximum")());
    // Start from the native bar's value: an area that is already scrolled
    // must not jump back on the first drag.  Nothing is emitted: both sides
    // already agree.
    vireo::field_set(self, field::value,
                     py::int_(clamp64(vireo::to_i64(partner.attr("value")()), kIntMin, kIntMax)));
    self.attr("_adjustHandleSize")();
    self.attr("_adjustHandlePos")();
    apply_visibility(self);
}

// ---------------------------------------------------------------------------
// The overlay bar: range, value, visibility, hover
// ---------------------------------------------------------------------------

py::object value(py::object self) { return vireo::field_get(self, field::value); }
py::object minimum(py::object self) { return vireo::field_get(self, field::minimum); }
py::object maximum(py::object self) { return vireo::field_get(self, field::maximum); }
py::object orientation(py::object self) { return vireo::field_get(self, field::orientation); }
py::object is_force_hidden(py::object self) { return vireo::field_get(self, field::forceHidden); }

void set_value(const Names& n, py::object self, py::object value) {
    const int64_t v = vireo::clamp_int(value, kIntMin, kIntMax);
    if (v == fint(self, field::value)) return;
    const int64_t r = std::max(std::min(v, fint(self, field::maximum)), fint(self, field::minimum));
    vireo::field_set(self, field::value, py::int_(r));
    self.attr("valueChanged").attr("emit")(r);
    self.attr("_adjustHandlePos")();
    if (!fbool(self, field::entered) && fbool(self, field::autoHide)) {
        py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
        if (!handle.is_none()) handle.attr("setOpacity")(1.0);
        restart_auto_hide(n, self);
    }
}

// One end of the range, saturated to Qt's int; announced with the other end.
void set_bound(py::handle self, py::handle bound, bool upper) {
    const int64_t v = vireo::clamp_int(bound, kIntMin, kIntMax);
    const char* name = upper ? field::maximum : field::minimum;
    if (v == fint(self, name)) return;
    vireo::field_set(self, name, py::int_(v));
    self.attr("rangeChanged")
        .attr("emit")(upper ? py::make_tuple(vireo::field_get(self, field::minimum), v)
                            : py::make_tuple(v, vireo::field_get(self, field::maximum)));
}
void set_minimum(py::object self, py::object min) { set_bound(self, min, false); }
void set_maximum(py::object self, py::object max) { set_bound(self, max, true); }

// Only the final (min, max) is announced.
void set_range(py::object self, py::object min, py::object max) {
    const int64_t lo = vireo::clamp_int(min, kIntMin, kIntMax);
    const int64_t hi = vireo::clamp_int(max, kIntMin, kIntMax);
    if (lo > hi) return;
    if (lo == fint(self, field::minimum) && hi == fint(self, field::maximum)) return;
    vireo::field_set(self, field::minimum, py::int_(lo));
    vireo::field_set(self, field::maximum, py::int_(hi));
    self.attr("_adjustHandleSize")();
    self.attr("_adjustHandlePos")();
    self.attr("setVisible")(hi > 0 && !fbool(self, field::forceHidden));
    self.attr("rangeChanged").attr("emit")(py::make_tuple(lo, hi));
}

void set_force_hidden(py::object self, py::object isHidden) {
    vireo::field_set(self, field::forceHidden, py::bool_(vireo::truthy(isHidden)));
    apply_visibility(self);
}

void expand(const Names& n, py::object self) {
    if (fbool(self, field::expanded) || !fbool(self, field::entered)) return;
    vireo::field_set(self, field::expanded, py::bool_(true));
    py::object groove = vireo::live_attr(n.isdeleted, self, field::groove);
    if (!groove.is_none()) groove.attr("fadeIn")();
    py::object timer = vireo::live_attr(n.isdeleted, self, field::autoHideTimer);
    if (fbool(self, field::autoHide) && !timer.is_none()) timer.attr("stop")();
    py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
    if (!handle.is_none()) handle.attr("setOpacity")(1.0);
}

void collapse(const Names& n, py::object self) {
    if (!fbool(self, field::expanded) || fbool(self, field::entered)) return;
    vireo::field_set(self, field::expanded, py::bool_(false));
    py::object groove = vireo::live_attr(n.isdeleted, self, field::groove);
    if (!groove.is_none()) groove.attr("fadeOut")();
    if (fbool(self, field::autoHide)) restart_auto_hide(n, self);
}

// The handle widens with the groove's fade: 4 px transparent, 8 px at 0.6.
void opacity_ani_value_changed(const Names& n, py::object self) {
    py::object groove = vireo::live_attr(n.isdeleted, self, field::groove);
    py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
    if (groove.is_none() || handle.is_none()) return;
    const double o = vireo::arg_float(groove.attr("getOpacity")(), "opacity");
    set_thickness(n, handle, vireo::field_get(self, field::orientation),
                  vireo::clamp_double(kHandleWidth + o / kGrooveOpacity * kHandleMaxExtra, 0,
                                      kWidgetSizeMax));
    self.attr("_adjustHandlePos")();
}

// ---------------------------------------------------------------------------
// The overlay bar: geometry
// ---------------------------------------------------------------------------

// Places the bar along its edge of an area of `size`, inside an item view's
// viewport margins.
void adjust_pos(const Names& n, py::object self, py::object size) {
    py::object groove = vireo::live_attr(n.isdeleted, self, field::groove);
    const int64_t T =
        groove.is_none() ? kGrooveWidth : vireo::to_i64(groove.attr("grooveWidth")());
    const int64_t W = vireo::to_i64(size.attr("width")());
    const int64_t H = vireo::to_i64(size.attr("height")());
    const int64_t flags = fint(self, field::position);
    int64_t L = 0, Tm = 0, R = 0, B = 0;
    py::object area = area_of(n, self);
    if (!area.is_none() && vireo::is_instance(area, n.QAbstractItemView)) {
        py::object mg = area.attr("viewportMargins")();
        L = vireo::to_i64(mg.attr("left")());
        Tm = vireo::to_i64(mg.attr("top")());
        R = vireo::to_i64(mg.attr("right")());
        B = vireo::to_i64(mg.attr("bottom")());
    }
    int64_t x, y, w, h;
    if (is_vertical(n, self)) {
        x = (flags & kRightPosition) ? W - T : 0;
        y = Tm;
        w = T;
        h = H - Tm - B;
    } else {
        x = L;
        y = (flags & kBottomPosition) ? H - T : 0;
        w = W - L - R;
        h = T;
    }
    self.attr("move")(clamp64(x, kIntMin, kIntMax), clamp64(y, kIntMin, kIntMax));
    self.attr("resize")(clamp64(w, 0, kWidgetSizeMax), clamp64(h, 0, kWidgetSizeMax));
}

// An item view's handle runs along its viewport, any other along the bar.
int64_t groove_length(const Names& n, py::object self) {
    const bool vertical = is_vertical(n, self);
    py::object area = area_of(n, self);
    if (!area.is_none() && vireo::is_instance(area, n.QAbstractItemView))
        return length_of(vertical, area.attr("viewport")());
    return length_of(vertical, self);
}

// Never negative: on a bar too short for its handle the handle rests at the
// start instead of sliding off before it.
int64_t slide_length(const Names& n, py::object self) {
    const int64_t groove = vireo::to_i64(self.attr("_grooveLength")());
    py::object h = vireo::live_attr(n.isdeleted, self, field::handle);
    const int64_t handle = h.is_none() ? 0 : length_of(is_vertical(n, self), h);
    return std::max<int64_t>(groove - handle - 2 * kEndMargin, 0);
}

// The handle's length: the groove's share that the page is of the content,
// at least 30 px.
void adjust_handle_size(const Names& n, py::object self) {
    const bool vertical = is_vertical(n, self);
    py::object area = area_of(n, self);
    const int64_t P = length_of(vertical, area.is_none() ? py::object(self) : area);
    const int64_t total = (fint(self, field::maximum) - fint(self, field::minimum)) + P;
    const int64_t groove = vireo::to_i64(self.attr("_grooveLength")());
    const double s =
        static_cast<double>(groove * P) / static_cast<double>(std::max<int64_t>(total, 1));
    const int64_t len =
        std::max<int64_t>(kMinHandleLength, vireo::clamp_double(s, 0, kWidgetSizeMax));
    py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
    if (handle.is_none()) return;
    handle.attr(vertical ? "setFixedHeight" : "setFixedWidth")(len);
}

// Values are counted from the minimum, so the handle stays inside the groove
// for any range.  Across, the handle keeps 2 px from the outer edge.
void adjust_handle_pos(const Names& n, py::object self) {
    const bool vertical = is_vertical(n, self);
    const int64_t lo = fint(self, field::minimum), hi = fint(self, field::maximum);
    const int64_t range = std::max<int64_t>(hi - lo, 1);
    const int64_t slide = vireo::to_i64(self.attr("_slideLength")());
    const double frac =
        static_cast<double>(fint(self, field::value) - lo) / static_cast<double>(range);
    const int64_t at = kEndMargin + vireo::clamp_double(frac * static_cast<double>(slide), 0,
                                                        std::max<int64_t>(slide, 0));
    const int64_t flags = fint(self, field::position);
    py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
    if (handle.is_none()) return;
    const bool far = flags & (vertical ? kRightPosition : kBottomPosition);
    const int64_t across =
        far ? length_of(!vertical, self) - length_of(!vertical, handle) - kSideGap : kSideGap;
    if (vertical)
        handle.attr("move")(across, at);
    else
        handle.attr("move")(at, across);
}

// Both ends included.
bool is_slide_region(const Names& n, py::object self, py::object pos) {
    const bool vertical = is_vertical(n, self);
    const int64_t c = along(vertical, pos);
    return c >= 0 && c <= length_of(vertical, self);
}

// ---------------------------------------------------------------------------
// The overlay bar: events
// ---------------------------------------------------------------------------

// The area's resizes place the bar; every event goes on unchanged.
bool event_filter(const Names& n, py::object self, py::object watched, py::object event) {
    py::object parent = self.attr("parentWidget")();
    if (!parent.is_none() && watched.is(parent) && event.attr("type")().equal(n.Resize)) {
        py::object size =
            py::hasattr(event, "size") ? event.attr("size")() : watched.attr("size")();
        self.attr("_adjustPos")(size);
    }
    return vireo::truthy(n.QWidget.attr("eventFilter")(self, watched, event));
}

void enter_event(const Names& n, py::object self, py::object event) {
    vireo::field_set(self, field::entered, py::bool_(true));
    call_later(n, self, kHoverDelayMs, "expand");
}

void leave_event(const Names& n, py::object self, py::object event) {
    vireo::field_set(self, field::entered, py::bool_(false));
    call_later(n, self, kHoverDelayMs, "collapse");
}

// The groove covers the bar; the handle is measured again on the new length.
void resize_event(const Names& n, py::object self, py::object event) {
    py::object groove = vireo::live_attr(n.isdeleted, self, field::groove);
    if (!groove.is_none()) groove.attr("resize")(self.attr("size")());
    self.attr("_adjustHandleSize")();
    self.attr("_adjustHandlePos")();
}

// `delta` pixels along the slide as a value step: saturated before narrowing,
// since a 1-px slide can give any size of value.
int64_t pixels_to_value(py::handle self, int64_t delta) {
    const int64_t slide = std::max<int64_t>(vireo::to_i64(self.attr("_slideLength")()), 1);
    const double v = static_cast<double>(delta) / static_cast<double>(slide) *
                     static_cast<double>(fint(self, field::maximum) - fint(self, field::minimum));
    return vireo::clamp_double(v, kIntMin - kIntMax, kIntMax - kIntMin);
}

// A press off the handle moves the handle's start (or, past the handle, its
// end) to the pointer.
void mouse_press_event(const Names& n, py::object self, py::object event) {
    n.QWidget.attr("mousePressEvent")(self, event);
    py::object pos = vireo::event_pos(event);
    vireo::field_set(self, field::pressed, py::bool_(true));
    vireo::field_set(self, field::pressedPos, pos);
    py::object handle = vireo::live_attr(n.isdeleted, self, field::handle);
    if (!handle.is_none() && self.attr("childAt")(pos).is(handle)) return;
    if (!vireo::truthy(self.attr("_isSlideRegion")(pos))) return;

    const bool vertical = is_vertical(n, self);
    const int64_t c = along(vertical, pos);
    int64_t target = c;
    if (!handle.is_none()) {
        py::object geo = handle.attr("geometry")();
        const int64_t last = vireo::to_i64(geo.attr(vertical ? "bottom" : "right")());
        if (c > last) target = c - length_of(vertical, handle);
    }
    const int64_t value = fint(self, field::minimum) + pixels_to_value(self, target);
    self.attr("setValue")(py::int_(clamp64(value, kIntMin, kIntMax)));
    self.attr("sliderPressed").attr("emit")();
}

// A drag moves the value by the pointer's step since the last event.
void mouse_move_event(const Names& n, py::object self, py::object event) {
    n.QWidget.attr("mouseMoveEvent")(self, event);
    if (!fbool(self, field::pressed)) return;
    py::object pos = vireo::event_pos(event);
    const bool vertical = is_vertical(n, self);
    const int64_t d =
        along(vertical, pos) - along(vertical, vireo::field_get(self, field::pressedPos));
    const int64_t value =
        clamp64(fint(self, field::value) + pixels_to_value(self, d), kIntMin, kIntMax);
    self.attr("setValue")(py::int_(value));
    vireo::field_set(self, field::pressedPos, pos);
    self.attr("sliderMoved").attr("emit")();
}

void mouse_release_event(const Names& n, py::object self, py::object event) {
    n.QWidget.attr("mouseReleaseEvent")(self, event);
    vireo::field_set(self, field::pressed, py::bool_(false));
    self.attr("sliderReleased").attr("emit")();
}

// A wheel over the bar scrolls the area as it would over its viewport.
void wheel_event(const Names& n, py::object self, py::object event) {
    py::object area = area_of(n, self);
    if (area.is_none()) return;
    n.QApplication.attr("sendEvent")(area.attr("viewport")(), event);
}

// ---------------------------------------------------------------------------
// The overlay bar: the class
// ---------------------------------------------------------------------------

void track_fields(vireo::ClassBuilder& b, const NamesP& n) {
    def_field(b, field::position, as_int64(field::position),
              "Edge flags (int): RightPosition or LeftPosition for a vertical bar, BottomPosition "
              "or TopPosition for a horizontal one; used at the next placement.");
    def_field(b, field::groove, as_instance([n] { return n->groove_cls.get(); }, field::groove),
              "The bar's QGlideTrackGroove; anything else raises TypeError.");
    def_field(b, field::handle, as_instance([n] { return n->handle_cls.get(); }, field::handle),
              "The bar's QGlideTrackHandle; anything else raises TypeError.");
    b.def_property(
        field::autoHide, [](py::object self) { return vireo::field_get(self, field::autoHide); },
        vireo::with(n, set_auto_hide),
        "True when the handle fades out 2 s after the last value change (any value, taken "
        "as true or false); switching it builds or removes autoHideTimer.");
    b.def_property(
        field::autoHideTimer,
        [](py::object self) { return vireo::field_get(self, field::autoHideTimer); },
        vireo::with(n, set_auto_hide_timer),
        "The single-shot QTimer that hides the handle (only while autoHide is on: "
        "AttributeError otherwise; TypeError for anything but a QTimer).");
    b.def_property(
        field::partnerBar,
        [](py::object self) { return vireo::field_get(self, field::partnerBar); },
        vireo::with(n, set_partner_bar),
        "The native QScrollBar (any QAbstractSlider) mirrored: its range and value come in, "
        "the bar's value goes out.  A new one is rewired at once; TypeError otherwise.");
    def_field(b, field::orientation, as_any());
    def_field(b, field::minimum, as_int32(field::minimum));
    def_field(b, field::maximum, as_int32(field::maximum));
    def_field(b, field::value, as_int32(field::value));
    def_field(b, field::entered, as_bool());
    def_field(b, field::pressed, as_bool());
    def_field(b, field::expanded, as_bool());
    def_field(b, field::pressedPos, as_instance([n] { return n->QPoint; }, field::pressedPos));
    def_field(b, field::forceHidden, as_bool());
}

void track_methods(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("__init__",
          "orient, parent: QAbstractScrollArea, position: int = 0, autoHide=True",
          vireo::with(n, track_init),
          "An overlay bar of orientation `orient` on `parent`, whose native bar of that "
          "orientation it switches off and mirrors; `position` keeps the edge flags of its "
          "orientation (none: right or bottom).  TypeError for a wrong parent or position.");
    b.def("_QGlideTrack__initWidget", "parent: QAbstractScrollArea", vireo::with(n, init_widget),
          "Wires the bar to its partner, groove and area and takes over the partner's state.");
    b.def("value", "", value, "The value (int, within [minimum(), maximum()]).");
    b.def("minimum", "", minimum, "The lowest value (int).");
    b.def("maximum", "", maximum, "The highest value (int).");
    b.def("orientation", "", orientation, "The orientation given at construction.");
    b.def("isForceHidden", "", is_force_hidden, "True while a policy keeps the bar hidden.");
    b.def("setValue", "value: int", vireo::with(n, set_value),
          "Sets the value clamped to the range (ends inclusive) and emits valueChanged when "
          "it changed; shows the handle when auto-hiding.  TypeError for a non-int.");
    b.def("setMinimum", "min: int", set_minimum,
          "Sets the lowest value (saturated to Qt's int) and emits rangeChanged; TypeError "
          "for a non-int.");
    b.def("setMaximum", "max: int", set_maximum,
          "Sets the highest value (saturated to Qt's int) and emits rangeChanged; the "
          "visibility is not re-applied.  TypeError for a non-int.");
    b.def("setRange", "min: int, max: int", set_range,
          "Sets both ends (ignored when min > max), refits the handle and the visibility and "
          "emits rangeChanged once.  TypeError for a non-int.");
    b.def("setForceHidden", "isHidden", set_force_hidden,
          "Keeps the bar hidden while true (any value, taken as true or false); otherwise it "
          "shows when maximum() > 0.");
    b.def("expand", "", vireo::with(n, expand),
          "While hovered and not yet expanded: fades the groove in and shows the handle.");
    b.def("collapse", "", vireo::with(n, collapse),
          "Once no longer hovered: fades the groove out and restarts the auto-hide timer.");
    b.def("_opacityAniValueChanged", "", vireo::with(n, opacity_ani_value_changed),
          "Widens the handle with the groove's opacity (4 px at 0 to 8 px at 0.6).");
    b.def("_adjustPos", "size: QSize", vireo::with(n, adjust_pos),
          "Places the bar on its edge of an area of `size`.");
    b.def("_grooveLength", "", vireo::with(n, groove_length),
          "Pixels the handle runs along (an item view's viewport, else the bar).");
    b.def("_slideLength", "", vireo::with(n, slide_length),
          "Pixels the handle's start can travel (never negative).");
    b.def("_adjustHandleSize", "", vireo::with(n, adjust_handle_size),
          "Sets the handle's length from the range and the page.");
    b.def("_adjustHandlePos", "", vireo::with(n, adjust_handle_pos),
          "Moves the handle to the value's place.");
    b.def("_isSlideRegion", "pos: QPoint", vireo::with(n, is_slide_region),
          "True when `pos` lies along the bar (both ends included).");
}

void track_handlers(vireo::ClassBuilder& b, const NamesP& n) {
    b.def_event_handler("eventFilter", "watched: QObject, event: QEvent",
                        py::make_tuple(n->Resize), vireo::with(n, event_filter),
                        "Places the bar when its area is resized; passes every event on.", false);
    b.def_handler("enterEvent", "event: QEvent", vireo::with(n, enter_event),
                  "Marks the bar hovered and expands it 200 ms later if still hovered.");
    b.def_handler("leaveEvent", "event: QEvent", vireo::with(n, leave_event),
                  "Marks the bar left and collapses it 200 ms later if still left.");
    b.def_handler("resizeEvent", "event: QResizeEvent", vireo::with(n, resize_event),
                  "Fits the groove to the bar and refits the handle.");
    b.def_handler("mousePressEvent", "event: QMouseEvent", vireo::with(n, mouse_press_event),
                  "Starts a drag; off the handle, jumps the handle to the pointer and emits "
                  "sliderPressed.");
    b.def_handler("mouseMoveEvent", "event: QMouseEvent", vireo::with(n, mouse_move_event),
                  "While pressed, moves the value with the pointer and emits sliderMoved.");
    b.def_handler("mouseReleaseEvent", "event: QMouseEvent",
                  vireo::with(n, mouse_release_event), "Ends the drag; emits sliderReleased.");
    b.def_handler("wheelEvent", "event: QWheelEvent", vireo::with(n, wheel_event),
                  "Sends the wheel event, unchanged, to the area's viewport.");
}

void build_track(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "QGlideTrack", py::make_tuple(n->QWidget),
        py::str("A thin overlay scroll bar over one edge of a scroll area; it switches the "
                "area's native bar of its orientation off and mirrors it.  Signals: "
                "rangeChanged((min, max) tuple), valueChanged(int), sliderPressed(), "
                "sliderReleased(), sliderMoved()."));
    n->track_cls = b.cls();
    b.attr("LeftPosition", py::int_(kLeftPosition));
    b.attr("RightPosition", py::int_(kRightPosition));
    b.attr("TopPosition", py::int_(kTopPosition));
    b.attr("BottomPosition", py::int_(kBottomPosition));

    const py::object& Signal = n->Signal;
    py::object builtins = py::module_::import("builtins");
    b.attr("rangeChanged", Signal(builtins.attr("tuple")));
    b.attr("valueChanged", Signal(builtins.attr("int")));
    b.attr("sliderPressed", Signal());
    b.attr("sliderReleased", Signal());
    b.attr("sliderMoved", Signal());

    track_fields(b, n);
    track_methods(b, n);
    track_handlers(b, n);
    b.build();
}

// ---------------------------------------------------------------------------
// The delegate
// ---------------------------------------------------------------------------

// The area a policy request acts on: the delegate's parent, or, once the
// delegate itself was deleted or taken off its area, the area it was built on
// (whose policy setters still lead here).
py::object delegate_area(const Names& n, py::handle self) {
    if (alive(n, self)) {
        py::object area = self.attr("parent")();
        if (!area.is_none() && vireo::is_instance(area, n.QAbstractScrollArea)) return area;
    }
    py::object area =
        vireo::field_has(self, field::area) ? vireo::field_get(self, field::area)() : py::none();
    if (!alive(n, area))
        vireo::raise(PyExc_RuntimeError, "the scroll area of this QScrollDelegate is gone");
    return area;
}

// An item view scrolls per pixel under the bars; a list view also stops
// wrapping and keeps a zero-height native horizontal bar.
void fit_item_view(const Names& n, py::handle view) {
    view.attr("setVerticalScrollMode")(n.ScrollPerPixel);
    view.attr("setHorizontalScrollMode")(n.ScrollPerPixel);
    if (!vireo::is_instance(view, n.QListView)) return;
    view.attr("setWrapping")(false);
    n.QAbstractScrollArea.attr("setHorizontalScrollBarPolicy")(view, n.AlwaysOn);
    view.attr("horizontalScrollBar")().attr("setStyleSheet")(
        "QScrollBar:horizontal{height: 0px}");
}

void delegate_init(const Names& n, py::object self, py::object parent, py::object position,
                   py::object autoHide) {
    py::object track = n.track_cls.get();
    n.QObject.attr("__init__")(self, parent);
    vireo::field_set(self, field::area, n.weakref(parent));
    vireo::field_set(
        self, field::vGlideTrack,
        track(n.Vertical, parent, py::int_(edge_bits(position, kLeftPosition | kRightPosition)),
              autoHide));
    vireo::field_set(
        self, field::hGlideTrack,
        track(n.Horizontal, parent, py::int_(edge_bits(position, kTopPosition | kBottomPosition)),
              autoHide));
    if (vireo::is_instance(parent, n.QAbstractItemView)) fit_item_view(n, parent);

    // Qt's policy setters are not virtual: the area's Python callers reach
    // the delegate through these instance attributes.
    py::setattr(parent, "setVerticalScrollBarPolicy", self.attr("setVerticalGlideTrackPolicy"));
    py::setattr(parent, "setHorizontalScrollBarPolicy",
                self.attr("setHorizontalGlideTrackPolicy"));
}

// The native bar stays off; AlwaysOff hides the overlay bar, any other
// policy lets it show when there is a range.
void set_policy(const Names& n, py::handle self, py::handle policy, bool vertical) {
    py::object area = delegate_area(n, self);
    n.QAbstractScrollArea.attr(vertical ? "setVerticalScrollBarPolicy"
                                        : "setHorizontalScrollBarPolicy")(area, n.AlwaysOff);
    py::object bar =
        vireo::live_attr(n.isdeleted, self, vertical ? field::vGlideTrack : field::hGlideTrack);
    if (!bar.is_none()) bar.attr("setForceHidden")(policy.equal(n.AlwaysOff));
}
void set_vertical_policy(const Names& n, py::object self, py::object policy) {
    set_policy(n, self, policy, true);
}
void set_horizontal_policy(const Names& n, py::object self, py::object policy) {
    set_policy(n, self, policy, false);
}

void build_delegate(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QScrollDelegate", py::make_tuple(n->QObject),
                          py::str("Gives a scroll area a vertical and a horizontal overlay "
                                  "scroll bar and takes over its scroll-bar-policy setters."));
    b.attr("LeftPosition", py::int_(kLeftPosition));
    b.attr("RightPosition", py::int_(kRightPosition));
    b.attr("TopPosition", py::int_(kTopPosition));
    b.attr("BottomPosition", py::int_(kBottomPosition));

    def_field(b, field::vGlideTrack,
              as_instance([n] { return n->track_cls.get(); }, field::vGlideTrack),
              "The vertical QGlideTrack; anything else raises TypeError.");
    def_field(b, field::hGlideTrack,
              as_instance([n] { return n->track_cls.get(); }, field::hGlideTrack),
              "The horizontal QGlideTrack; anything else raises TypeError.");

    b.def("__init__", "parent: QAbstractScrollArea, position: int = 10, autoHide=True",
          vireo::with(n, delegate_init),
          "Puts both bars on `parent` (edge flags from `position`, RightPosition | "
          "BottomPosition by default) and routes its policy setters here.  TypeError for a "
          "wrong parent or position.");
    b.def("setVerticalGlideTrackPolicy", "policy", vireo::with(n, set_vertical_policy),
          "The area's setVerticalScrollBarPolicy: ScrollBarAlwaysOff hides the vertical bar, "
          "any other policy lets it show.  RuntimeError once the area is gone.");
    b.def("setHorizontalGlideTrackPolicy", "policy", vireo::with(n, set_horizontal_policy),
          "The area's setHorizontalScrollBarPolicy: ScrollBarAlwaysOff hides the horizontal "
          "bar, any other policy lets it show.  RuntimeError once the area is gone.");
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    auto qt = [&m](const char* name) { return vireo::import_from(m, ".qt", name); };
    n->QWidget = qt("QWidget");
    n->QApplication = qt("QApplication");
    n->QAbstractScrollArea = qt("QAbstractScrollArea");
    n->QAbstractItemView = qt("QAbstractItemView");
    n->QListView = qt("QListView");
    n->QPainter = qt("QPainter");
    n->QColor = qt("QColor");
    qt("QMouseEvent");
    n->QPropertyAnimation = qt("QPropertyAnimation");
    qt("Property");
    n->Signal = qt("Signal");
    py::object Qt = qt("Qt");
    n->QTimer = qt("QTimer");
    n->QPoint = qt("QPoint");
    py::object QEvent = qt("QEvent");
    n->QObject = qt("QObject");
    qt("QPaintEvent");
    qt("QWheelEvent");
    n->QAbstractSlider = qt("QAbstractSlider");

    n->Vertical = Qt.attr("Orientation").attr("Vertical");
    n->Horizontal = Qt.attr("Orientation").attr("Horizontal");
    n->AlwaysOff = Qt.attr("ScrollBarPolicy").attr("ScrollBarAlwaysOff");
    n->AlwaysOn = Qt.attr("ScrollBarPolicy").attr("ScrollBarAlwaysOn");
    n->NoPen = Qt.attr("PenStyle").attr("NoPen");
    n->ScrollPerPixel = n->QAbstractItemView.attr("ScrollMode").attr("ScrollPerPixel");
    n->Resize = QEvent.attr("Type").attr("Resize");
    n->Antialiasing = n->QPainter.attr("RenderHint").attr("Antialiasing");
    n->weakref = py::module_::import("weakref").attr("ref");
    n->isdeleted = vireo::deleted_test();
    const std::string api = py::str(py::module_::import("qtpy").attr("API_NAME"));
    n->SIGNAL = n->SLOT = py::none();
    if (api.rfind("PySide", 0) == 0) {
        py::module_ core = py::module_::import((api + ".QtCore").c_str());
        n->SIGNAL = core.attr("SIGNAL");
        n->SLOT = core.attr("SLOT");
    }

    build_groove(m, n);
    build_handle(m, n);
    build_track(m, n);
    build_delegate(m, n);
}

}  // namespace

VIREO_MODULE(glidetrack,
             "Overlay scroll bars: QGlideTrack, and QScrollDelegate, which puts them on any "
             "scroll area.",
             exec)
