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
#include <vireo/weakslot.hpp>

#include <algorithm>
#include <cstdint>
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

// Qt names taken from the package's qt module, and values derived from them.
struct Ctx {
    py::object QWidget, QApplication, QAbstractScrollArea, QAbstractItemView, QListView,
        QPainter, QColor, QMouseEvent, QPropertyAnimation, Property, Signal, Qt, QTimer,
        QPoint, QEvent, QObject, QPaintEvent, QWheelEvent, QAbstractSlider;
    py::object Vertical, Horizontal, AlwaysOff, AlwaysOn, ScrollPerPixel, Resize,
        Antialiasing, NoPen;
    py::object weakref;
    py::object isdeleted;  // the binding's test for a wrapper whose C++ object is gone
    bool qt6_positions = false;  // QMouseEvent.position() instead of pos()
    vireo::ClassRef groove_cls, handle_cls, track_cls;
};
using CtxP = std::shared_ptr<Ctx>;

// False once the C++ object behind a Qt wrapper is destroyed.
bool alive(const CtxP& C, py::handle obj) { return vireo::alive(C->isdeleted, obj); }

// ---------------------------------------------------------------------------
// Fields kept in the instance dict
// ---------------------------------------------------------------------------

py::object fget(py::handle self, const char* name) {
    py::object d = self.attr("__dict__");
    PyObject* v = PyDict_GetItemString(d.ptr(), name);  // borrowed
    if (!v) {
        PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%s'",
                     Py_TYPE(self.ptr())->tp_name, name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}
bool fhas(py::handle self, const char* name) {
    py::object d = self.attr("__dict__");
    return PyDict_GetItemString(d.ptr(), name) != nullptr;
}
void fset(py::handle self, const char* name, py::handle v) {
    py::object d = self.attr("__dict__");
    if (PyDict_SetItemString(d.ptr(), name, v.ptr()) < 0) throw py::error_already_set();
}
void fdel(py::handle self, const char* name) {
    py::object d = self.attr("__dict__");
    if (PyDict_GetItemString(d.ptr(), name) && PyDict_DelItemString(d.ptr(), name) < 0)
        throw py::error_already_set();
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
// A field holding a Qt object, or None when it is unset or its C++ object is
// gone (a child deleted from Python): the handlers then leave it alone.
py::object live(const CtxP& C, py::handle self, const char* name) {
    if (!fhas(self, name)) return py::none();
    py::object v = fget(self, name);
    return alive(C, v) ? v : py::none();
}
int64_t fint(py::handle self, const char* name) { return py::cast<int64_t>(fget(self, name)); }
bool fbool(py::handle self, const char* name) { return fget(self, name).cast<bool>(); }
double ffloat(py::handle self, const char* name) { return py::cast<double>(fget(self, name)); }

bool is_instance(py::handle obj, const py::object& cls) {
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}
std::string class_name(const py::object& cls) {
    return py::str(py::getattr(cls, "__name__", py::str("object")));
}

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
    return [](py::handle v) -> py::object {
        int r = PyObject_IsTrue(v.ptr());
        if (r < 0) throw py::error_already_set();
        return py::bool_(r == 1);
    };
}
Conv as_float(const char* name) {
    return [name](py::handle v) -> py::object { return py::float_(vireo::arg_float(v, name)); };
}
Conv as_any() {
    return [](py::handle v) -> py::object { return py::reinterpret_borrow<py::object>(v); };
}
// An instance of `cls` (ClassRef: a class of this module, built later).
Conv as_instance(std::function<py::object()> cls, const char* name) {
    return [cls, name](py::handle v) -> py::object {
        py::object c = cls();
        if (!is_instance(v, c))
            vireo::type_error(v, name, class_name(c).c_str());
        return py::reinterpret_borrow<py::object>(v);
    };
}
// A colour: a QColor, or anything QColor() takes (a name, a global colour).
Conv as_color(CtxP C, const char* name) {
    return [C, name](py::handle v) -> py::object {
        if (is_instance(v, C->QColor)) return py::reinterpret_borrow<py::object>(v);
        // An int is an RGB value: one outside 32 bits only warns on some
        // bindings and leaves an error pending for whatever runs next.
        if (PyLong_CheckExact(v.ptr()) && vireo::clamp_int(v, -1, 0x100000000LL) !=
                                              vireo::clamp_int(v, 0, 0xFFFFFFFFLL))
            vireo::type_error(v, name, "QColor");
        try {
            py::object c = C->QColor(v);
            if (PyErr_Occurred()) throw py::error_already_set();
            return c;
        } catch (py::error_already_set&) {
            vireo::type_error(v, name, "QColor");
        }
    };
}

// A field stored under its own name and checked by `conv` when written.
void field(vireo::ClassBuilder& b, const char* name, Conv conv) {
    b.property(
        name, [name](py::object self) { return fget(self, name); },
        [name, conv](py::object self, py::object v) { fset(self, name, conv(v)); });
}

// A Qt property whose reader and writer are the class's named methods, looked
// up on the instance so that overrides apply.  Qt calls them (animations,
// style sheets): an error is reported, never raised into Qt.
void qprop(vireo::ClassBuilder& b, const CtxP& C, const char* name, py::object type,
           const char* getter, const char* setter, py::object fallback) {
    std::function<py::object(py::object)> g = [getter](py::object self) {
        return self.attr(getter)();
    };
    std::function<void(py::object, py::object)> s = [setter](py::object self, py::object v) {
        self.attr(setter)(v);
    };
    auto gg = vireo::guard<py::object, py::object>(g, fallback);
    auto gs = vireo::guard_void<py::object, py::object>(s);
    b.qproperty(C->Property, name, type, gg, gs);
}

// A guarded slot that calls `self.<method>(*args)` while `self` is alive.
// It holds `self` weakly: a connection never keeps its widget alive.
// With `pass_args` false the signal's arguments are dropped.
py::object method_slot(const CtxP& C, py::handle self, const char* method,
                       bool pass_args = true) {
    (void)C;
    std::string m = method;
    return vireo::weak_slot(self, method, [m, pass_args](py::object obj, py::args args) {
        if (pass_args)
            obj.attr(m.c_str())(*args);
        else
            obj.attr(m.c_str())();
    });
}

// `flags AND mask` on a Python int of any size (negative ones included).
int64_t edge_bits(py::handle flags, int64_t mask) {
    PyObject* r = PyNumber_And(flags.ptr(), py::int_(mask).ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(r).cast<int64_t>();
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// ---------------------------------------------------------------------------
// Groove and handle
// ---------------------------------------------------------------------------

void paint_fill(const CtxP& C, py::object self, bool rounded) {
    py::object p = C->QPainter(self);
    vireo::closing(p, "end", [&] {
        p.attr("setRenderHint")(C->Antialiasing);
        p.attr("setPen")(C->NoPen);
        p.attr("setOpacity")(ffloat(self, "_opacity"));
        p.attr("setBrush")(fget(self, "_color"));
        py::object rect = self.attr("rect")();
        if (rounded) {
            bool vertical = same(fget(self, "orient"), C->Vertical);
            double r = (vertical ? self.attr("width")() : self.attr("height")()).cast<double>() / 2.0;
            p.attr("drawRoundedRect")(rect, r, r);
        } else {
            p.attr("drawRect")(rect);
        }
    });
}

void build_groove(py::module_ m, const CtxP& C) {
    vireo::ClassBuilder b(m, "QGlideTrackGroove", py::make_tuple(C->QWidget),
                          py::str("The groove of an overlay scroll bar: a flat strip over the "
                                  "whole bar that fades in while the pointer rests on the bar."));
    C->groove_cls = b.cls();

    qprop(b, C, "opacity", py::module_::import("builtins").attr("float"), "getOpacity",
          "setOpacity", py::float_(0.0));
    qprop(b, C, "grooveColor", C->QColor, "getGrooveColor", "setGrooveColor", C->QColor());

    field(b, "_opacity", as_float("_opacity"));
    field(b, "_width", as_int32("_width"));
    field(b, "_color", as_color(C, "_color"));
    field(b, "opacityAni", as_instance([C] { return C->QPropertyAnimation; }, "opacityAni"));

    b.method(
        "__init__",
        [C](py::object self, py::object orient, py::object parent) {
            C->QWidget.attr("__init__")(self, parent);
            fset(self, "_opacity", py::float_(1.0));
            fset(self, "_width", py::int_(kGrooveWidth));
            fset(self, "_color", C->QColor());
            if (same(orient, C->Vertical))
                self.attr("setFixedWidth")(kGrooveWidth);
            else
                self.attr("setFixedHeight")(kGrooveWidth);
            fset(self, "opacityAni", C->QPropertyAnimation(self, py::bytes("opacity"), self));
            self.attr("setOpacity")(0.0);
        },
        py::arg("self"), py::arg("orient"), py::arg("parent"));

    b.method("grooveWidth", [](py::object self) { return fint(self, "_width"); });

    auto fade = [C](py::object self, double end) {
        py::object ani = live(C, self, "opacityAni");
        if (ani.is_none()) return;
        ani.attr("stop")();
        ani.attr("setStartValue")(self.attr("getOpacity")());
        ani.attr("setEndValue")(end);
        ani.attr("setDuration")(kFadeMs);
        ani.attr("start")();
    };
    b.method("fadeIn", [fade](py::object self) { fade(self, kGrooveOpacity); });
    b.method("fadeOut", [fade](py::object self) { fade(self, 0.0); });

    b.method("setOpacity", [](py::object self, py::object opacity) {
        fset(self, "_opacity", py::float_(vireo::arg_float(opacity, "opacity")));
        self.attr("update")();
    }, py::arg("self"), py::arg("opacity"));
    b.method("getOpacity", [](py::object self) { return fget(self, "_opacity"); });
    b.method("setGrooveColor", [C](py::object self, py::object color) {
        fset(self, "_color", as_color(C, "color")(color));
    }, py::arg("self"), py::arg("color"));
    b.method("getGrooveColor", [](py::object self) { return fget(self, "_color"); });

    b.handler<py::object>("paintEvent", [C](py::object self, py::object) {
        paint_fill(C, self, false);
    });
    b.build();
}

void build_handle(py::module_ m, const CtxP& C) {
    vireo::ClassBuilder b(m, "QGlideTrackHandle", py::make_tuple(C->QWidget),
                          py::str("The handle of an overlay scroll bar: a pill whose length and "
                                  "place show the visible part of the content."));
    C->handle_cls = b.cls();

    qprop(b, C, "handleColor", C->QColor, "getHandleColor", "setHandleColor", C->QColor());
    qprop(b, C, "opacity", py::module_::import("builtins").attr("float"), "getOpacity",
          "setOpacity", py::float_(1.0));

    field(b, "_opacity", as_float("_opacity"));
    field(b, "_width", as_int32("_width"));
    field(b, "_color", as_color(C, "_color"));
    field(b, "orient", as_any());

    b.method(
        "__init__",
        [C](py::object self, py::object orient, py::object parent) {
            C->QWidget.attr("__init__")(self, parent);
            fset(self, "_opacity", py::float_(1.0));
            fset(self, "_color", C->QColor());
            fset(self, "_width", py::int_(kHandleWidth));
            fset(self, "orient", orient);
            if (same(orient, C->Vertical))
                self.attr("setFixedWidth")(kHandleWidth);
            else
                self.attr("setFixedHeight")(kHandleWidth);
        },
        py::arg("self"), py::arg("orient"), py::arg("parent") = py::none());

    b.method("setOpacity", [](py::object self, py::object opacity) {
        fset(self, "_opacity", py::float_(vireo::arg_float(opacity, "opacity")));
        self.attr("update")();
    }, py::arg("self"), py::arg("opacity"));
    b.method("getOpacity", [](py::object self) { return fget(self, "_opacity"); });
    b.method("setHandleColor", [C](py::object self, py::object color) {
        fset(self, "_color", as_color(C, "color")(color));
    }, py::arg("self"), py::arg("color"));
    b.method("getHandleColor", [](py::object self) { return fget(self, "_color"); });

    b.handler<py::object>("paintEvent", [C](py::object self, py::object) {
        paint_fill(C, self, true);
    });
    b.build();
}

// ---------------------------------------------------------------------------
// The overlay bar
// ---------------------------------------------------------------------------

bool is_vertical(const CtxP& C, py::handle self) {
    return same(fget(self, "_orientation"), C->Vertical);
}

// The scroll area the bar lies on, or None when it was moved elsewhere.
py::object area_of(const CtxP& C, py::handle self) {
    py::object parent = self.attr("parentWidget")();
    if (parent.is_none() || !is_instance(parent, C->QAbstractScrollArea)) return py::none();
    return parent;
}

int64_t length_of(bool vertical, py::handle widget) {
    return (vertical ? widget.attr("height")() : widget.attr("width")()).cast<int64_t>();
}

py::object event_pos(const CtxP& C, py::handle e) {
    if (C->qt6_positions) return e.attr("position")().attr("toPoint")();
    return e.attr("pos")();
}

// The auto-hide timer's timeout: the handle turns transparent.
py::object hide_handle_slot(const CtxP& C, py::handle self) {
    py::object ref = C->weakref(self);
    return vireo::slot<>("_hideHandle", [C, ref]() {
        py::object bar = ref();
        if (!alive(C, bar)) return;
        py::object handle = fget(bar, "handle");
        if (alive(C, handle)) handle.attr("setOpacity")(0.0);
    });
}

void make_auto_hide_timer(const CtxP& C, py::handle self) {
    py::object timer = C->QTimer(self);
    timer.attr("setSingleShot")(true);
    timer.attr("setInterval")(kAutoHideMs);
    timer.attr("timeout").attr("connect")(hide_handle_slot(C, self));
    fset(self, "autoHideTimer", timer);
}

// Runs `self.<method>()` once after `ms`, unless the bar is gone by then: the
// timer is a child of the bar and deletes itself after firing.
void call_later(const CtxP& C, py::handle self, int ms, const char* method) {
    py::object timer = C->QTimer(self);
    timer.attr("setSingleShot")(true);
    timer.attr("timeout").attr("connect")(method_slot(C, self, method, false));
    timer.attr("timeout").attr("connect")(timer.attr("deleteLater"));
    timer.attr("start")(ms);
}

// Connects the bar to its native partner (range and value in, value out).
void connect_partner(py::handle self, py::handle partner) {
    py::tuple slots = fget(self, "_QGlideTrack__partnerSlots");
    partner.attr("rangeChanged").attr("connect")(slots[0]);
    partner.attr("valueChanged").attr("connect")(slots[1]);
}
void disconnect_partner(py::handle self, py::handle partner) {
    py::tuple slots = fget(self, "_QGlideTrack__partnerSlots");
    try {
        partner.attr("rangeChanged").attr("disconnect")(slots[0]);
        partner.attr("valueChanged").attr("disconnect")(slots[1]);
    } catch (py::error_already_set&) {
        // already gone with its area, or never connected
    }
}

// Qt's base handlers dereference the event: a call from Python with anything
// but an event of the right class (None is a null pointer to the binding)
// would take the process down.
void require_event(py::handle e, const py::object& cls) {
    if (!is_instance(e, cls)) vireo::type_error(e, "e", class_name(cls).c_str());
}

void apply_visibility(py::handle self) {
    self.attr("setVisible")(fint(self, "_maximum") > 0 && !fbool(self, "_forceHidden"));
}

void build_track(py::module_ m, const CtxP& C) {
    vireo::ClassBuilder b(m, "QGlideTrack", py::make_tuple(C->QWidget),
                          py::str("A thin overlay scroll bar over one edge of a scroll area; it "
                                  "switches the area's native bar of its orientation off and "
                                  "mirrors it."));
    C->track_cls = b.cls();

    b.attr("LeftPosition", py::int_(kLeftPosition));
    b.attr("RightPosition", py::int_(kRightPosition));
    b.attr("TopPosition", py::int_(kTopPosition));
    b.attr("BottomPosition", py::int_(kBottomPosition));

    py::object builtins = py::module_::import("builtins");
    b.attr("rangeChanged", C->Signal(builtins.attr("tuple")));
    b.attr("valueChanged", C->Signal(builtins.attr("int")));
    b.attr("sliderPressed", C->Signal());
    b.attr("sliderReleased", C->Signal());
    b.attr("sliderMoved", C->Signal());

    // --- fields --------------------------------------------------------------
    field(b, "position", as_int64("position"));
    field(b, "groove", as_instance([C] { return C->groove_cls.get(); }, "groove"));
    field(b, "handle", as_instance([C] { return C->handle_cls.get(); }, "handle"));
    // Turning auto-hide on builds the timer; turning it off removes the timer
    // and leaves the handle opaque, as a bar built without auto-hide has it.
    b.property(
        "autoHide", [](py::object self) { return fget(self, "autoHide"); },
        [C](py::object self, py::object v) {
            bool on = as_bool()(v).cast<bool>();
            fset(self, "autoHide", py::bool_(on));
            if (on && !fhas(self, "autoHideTimer")) {
                make_auto_hide_timer(C, self);
            } else if (!on && fhas(self, "autoHideTimer")) {
                py::object timer = fget(self, "autoHideTimer");
                fdel(self, "autoHideTimer");
                if (alive(C, timer)) {
                    timer.attr("stop")();
                    timer.attr("deleteLater")();
                }
                py::object handle = live(C, self, "handle");
                if (!handle.is_none()) handle.attr("setOpacity")(1.0);
            }
        });
    b.property(
        "autoHideTimer", [](py::object self) { return fget(self, "autoHideTimer"); },
        [C](py::object self, py::object v) {
            as_instance([C] { return C->QTimer; }, "autoHideTimer")(v);
            if (!fbool(self, "autoHide"))
                vireo::raise(PyExc_AttributeError, "autoHideTimer exists only with autoHide on");
            if (fhas(self, "autoHideTimer")) {
                py::object old = fget(self, "autoHideTimer");
                if (!old.is(v) && alive(C, old)) old.attr("stop")();
            }
            v.attr("timeout").attr("connect")(hide_handle_slot(C, self));
            fset(self, "autoHideTimer", v);
        });
    field(b, "_orientation", as_any());
    field(b, "_minimum", as_int32("_minimum"));
    field(b, "_maximum", as_int32("_maximum"));
    field(b, "_value", as_int32("_value"));
    field(b, "_entered", as_bool());
    field(b, "_pressed", as_bool());
    field(b, "_expanded", as_bool());
    field(b, "_pressedPos", as_instance([C] { return C->QPoint; }, "_pressedPos"));
    field(b, "_forceHidden", as_bool());
    // A new partner is rewired at once and its range and value taken over.
    b.property(
        "partnerBar", [](py::object self) { return fget(self, "partnerBar"); },
        [C](py::object self, py::object v) {
            as_instance([C] { return C->QAbstractSlider; }, "partnerBar")(v);
            py::object old = fget(self, "partnerBar");
            if (old.is(v)) return;
            disconnect_partner(self, old);
            fset(self, "partnerBar", v);
            connect_partner(self, v);
            self.attr("setRange")(v.attr("minimum")(), v.attr("maximum")());
            self.attr("setValue")(v.attr("value")());
        });

    // --- construction ---------------------------------------------------------
    b.method(
        "__init__",
        [C](py::object self, py::object orient, py::object parent, py::object position,
            py::object autoHide) {
            if (!is_instance(parent, C->QAbstractScrollArea))
                vireo::type_error(parent, "parent", "QAbstractScrollArea");
            vireo::arg_int(position, "position");
            bool hide = as_bool()(autoHide).cast<bool>();
            const bool vertical = same(orient, C->Vertical);

            C->QWidget.attr("__init__")(self, parent);
            int64_t pos = edge_bits(position, vertical ? kLeftPosition | kRightPosition
                                                       : kTopPosition | kBottomPosition);
            if (!pos) pos = vertical ? kRightPosition : kBottomPosition;
            fset(self, "position", py::int_(pos));
            fset(self, "groove", C->groove_cls.get()(orient, self));
            fset(self, "handle", C->handle_cls.get()(orient, self));

            fset(self, "autoHide", py::bool_(hide));
            if (hide) {
                make_auto_hide_timer(C, self);
                fget(self, "handle").attr("setOpacity")(0.0);
            }

            fset(self, "_orientation", orient);
            fset(self, "_minimum", py::int_(0));
            fset(self, "_maximum", py::int_(0));
            fset(self, "_value", py::int_(0));
            fset(self, "_entered", py::bool_(false));
            fset(self, "_pressed", py::bool_(false));
            fset(self, "_expanded", py::bool_(false));
            fset(self, "_pressedPos", C->QPoint(0, 0));
            fset(self, "_forceHidden", py::bool_(false));

            // Qt's own setter: a delegate may have taken the area's over.
            if (vertical) {
                fset(self, "partnerBar", parent.attr("verticalScrollBar")());
                C->QAbstractScrollArea.attr("setVerticalScrollBarPolicy")(parent, C->AlwaysOff);
            } else {
                fset(self, "partnerBar", parent.attr("horizontalScrollBar")());
                C->QAbstractScrollArea.attr("setHorizontalScrollBarPolicy")(parent, C->AlwaysOff);
            }
            self.attr("_QGlideTrack__initWidget")(parent);
        },
        py::arg("self"), py::arg("orient"), py::arg("parent"), py::arg("position") = 0,
        py::arg("autoHide") = true);

    b.method("_QGlideTrack__initWidget", [C](py::object self, py::object parent) {
        py::object groove = fget(self, "groove");
        fget(groove, "opacityAni")
            .attr("valueChanged")
            .attr("connect")(method_slot(C, self, "_opacityAniValueChanged", false));
        fset(self, "_QGlideTrack__partnerSlots",
             py::make_tuple(method_slot(C, self, "setRange"), method_slot(C, self, "setValue")));
        py::object partner = fget(self, "partnerBar");
        connect_partner(self, partner);
        // The bar's value goes to whichever native bar is its partner now.
        py::object ref = C->weakref(self);
        self.attr("valueChanged").attr("connect")(
            vireo::slot<py::object>("_toPartner", [C, ref](py::object value) {
                py::object bar = ref();
                if (!alive(C, bar)) return;
                // The area may have replaced (and deleted) its native bar.
                py::object partner = fget(bar, "partnerBar");
                if (alive(C, partner)) partner.attr("setValue")(value);
            }));
        parent.attr("installEventFilter")(self);
        // Placed first, so the handle is measured on the bar's real length.
        self.attr("_adjustPos")(parent.attr("size")());
        self.attr("setRange")(partner.attr("minimum")(), partner.attr("maximum")());
        // Start from the native bar's value: an area that is already scrolled
        // must not jump back on the first drag.  Nothing is emitted: both
        // sides already agree.
        int64_t v = clamp64(partner.attr("value")().cast<int64_t>(), kIntMin, kIntMax);
        fset(self, "_value", py::int_(v));
        self.attr("_adjustHandleSize")();
        self.attr("_adjustHandlePos")();
        apply_visibility(self);
    });

    // --- queries --------------------------------------------------------------
    b.method("value", [](py::object self) { return fget(self, "_value"); });
    b.method("minimum", [](py::object self) { return fget(self, "_minimum"); });
    b.method("maximum", [](py::object self) { return fget(self, "_maximum"); });
    b.method("orientation", [](py::object self) { return fget(self, "_orientation"); });
    b.method("isForceHidden", [](py::object self) { return fget(self, "_forceHidden"); });

    // --- commands -------------------------------------------------------------
    b.method("setValue", [C](py::object self, py::object value) {
        int64_t v = vireo::arg_int64(value, "value", kIntMin, kIntMax);
        if (v == fint(self, "_value")) return;
        const int64_t lo = fint(self, "_minimum"), hi = fint(self, "_maximum");
        int64_t r = hi < v ? hi : v;
        r = r > lo ? r : lo;
        fset(self, "_value", py::int_(r));
        self.attr("valueChanged").attr("emit")(r);
        self.attr("_adjustHandlePos")();
        if (!fbool(self, "_entered") && fbool(self, "autoHide")) {
            py::object handle = live(C, self, "handle");
            if (!handle.is_none()) handle.attr("setOpacity")(1.0);
            py::object timer = live(C, self, "autoHideTimer");
            if (!timer.is_none()) {
                timer.attr("stop")();
                timer.attr("start")();
            }
        }
    }, py::arg("self"), py::arg("value"));

    b.method("setMinimum", [](py::object self, py::object min) {
        int64_t v = vireo::arg_int64(min, "min", kIntMin, kIntMax);
        if (v == fint(self, "_minimum")) return;
        fset(self, "_minimum", py::int_(v));
        self.attr("rangeChanged").attr("emit")(py::make_tuple(v, fget(self, "_maximum")));
    }, py::arg("self"), py::arg("min"));

    b.method("setMaximum", [](py::object self, py::object max) {
        int64_t v = vireo::arg_int64(max, "max", kIntMin, kIntMax);
        if (v == fint(self, "_maximum")) return;
        fset(self, "_maximum", py::int_(v));
        self.attr("rangeChanged").attr("emit")(py::make_tuple(fget(self, "_minimum"), v));
    }, py::arg("self"), py::arg("max"));

    // Only the final (min, max) is announced.
    b.method("setRange", [](py::object self, py::object min, py::object max) {
        int64_t lo = vireo::arg_int64(min, "min", kIntMin, kIntMax);
        int64_t hi = vireo::arg_int64(max, "max", kIntMin, kIntMax);
        if (lo > hi) return;
        if (lo == fint(self, "_minimum") && hi == fint(self, "_maximum")) return;
        fset(self, "_minimum", py::int_(lo));
        fset(self, "_maximum", py::int_(hi));
        self.attr("_adjustHandleSize")();
        self.attr("_adjustHandlePos")();
        self.attr("setVisible")(hi > 0 && !fbool(self, "_forceHidden"));
        self.attr("rangeChanged").attr("emit")(py::make_tuple(lo, hi));
    }, py::arg("self"), py::arg("min"), py::arg("max"));

    b.method("setForceHidden", [](py::object self, py::object isHidden) {
        fset(self, "_forceHidden", as_bool()(isHidden));
        apply_visibility(self);
    }, py::arg("self"), py::arg("isHidden"));

    b.method("expand", [C](py::object self) {
        if (fbool(self, "_expanded") || !fbool(self, "_entered")) return;
        fset(self, "_expanded", py::bool_(true));
        py::object groove = live(C, self, "groove");
        if (!groove.is_none()) groove.attr("fadeIn")();
        py::object timer = live(C, self, "autoHideTimer");
        if (fbool(self, "autoHide") && !timer.is_none()) timer.attr("stop")();
        py::object handle = live(C, self, "handle");
        if (!handle.is_none()) handle.attr("setOpacity")(1.0);
    });

    b.method("collapse", [C](py::object self) {
        if (!fbool(self, "_expanded") || fbool(self, "_entered")) return;
        fset(self, "_expanded", py::bool_(false));
        py::object groove = live(C, self, "groove");
        if (!groove.is_none()) groove.attr("fadeOut")();
        py::object timer = live(C, self, "autoHideTimer");
        if (fbool(self, "autoHide") && !timer.is_none()) {
            timer.attr("stop")();
            timer.attr("start")();
        }
    });

    // The handle widens with the groove's fade: 4 px transparent, 8 px at 0.6.
    b.method("_opacityAniValueChanged", [C](py::object self) {
        py::object groove = live(C, self, "groove");
        py::object handle = live(C, self, "handle");
        if (groove.is_none() || handle.is_none()) return;
        double o = py::cast<double>(groove.attr("getOpacity")());
        int64_t t = vireo::clamp_double(kHandleWidth + o / kGrooveOpacity * kHandleMaxExtra, 0,
                                        kWidgetSizeMax);
        if (is_vertical(C, self))
            handle.attr("setFixedWidth")(t);
        else
            handle.attr("setFixedHeight")(t);
        self.attr("_adjustHandlePos")();
    });

    // --- geometry -------------------------------------------------------------
    b.method("_adjustPos", [C](py::object self, py::object size) {
        py::object groove = live(C, self, "groove");
        const int64_t T = groove.is_none() ? kGrooveWidth
                                           : py::cast<int64_t>(groove.attr("grooveWidth")());
        const int64_t W = size.attr("width")().cast<int64_t>();
        const int64_t H = size.attr("height")().cast<int64_t>();
        const int64_t flags = fint(self, "position");
        int64_t L = 0, Tm = 0, R = 0, B = 0;
        py::object area = area_of(C, self);
        if (!area.is_none() && is_instance(area, C->QAbstractItemView)) {
            py::object mg = area.attr("viewportMargins")();
            L = mg.attr("left")().cast<int64_t>();
            Tm = mg.attr("top")().cast<int64_t>();
            R = mg.attr("right")().cast<int64_t>();
            B = mg.attr("bottom")().cast<int64_t>();
        }
        int64_t x, y, w, h;
        if (is_vertical(C, self)) {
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
    }, py::arg("self"), py::arg("size"));

    b.method("_grooveLength", [C](py::object self) -> int64_t {
        const bool vertical = is_vertical(C, self);
        py::object area = area_of(C, self);
        if (!area.is_none() && is_instance(area, C->QAbstractItemView))
            return length_of(vertical, area.attr("viewport")());
        return length_of(vertical, self);
    });

    // Never negative: on a bar too short for its handle the handle rests at
    // the start instead of sliding off before it.
    b.method("_slideLength", [C](py::object self) -> int64_t {
        const int64_t groove = py::cast<int64_t>(self.attr("_grooveLength")());
        py::object h = live(C, self, "handle");
        const int64_t handle = h.is_none() ? 0 : length_of(is_vertical(C, self), h);
        return std::max<int64_t>(groove - handle - 2 * kEndMargin, 0);
    });

    b.method("_adjustHandleSize", [C](py::object self) {
        const bool vertical = is_vertical(C, self);
        py::object area = area_of(C, self);
        const int64_t P = length_of(vertical, area.is_none() ? py::object(self) : area);
        const int64_t total = (fint(self, "_maximum") - fint(self, "_minimum")) + P;
        const int64_t groove = py::cast<int64_t>(self.attr("_grooveLength")());
        const double s = static_cast<double>(groove * P) /
                         static_cast<double>(std::max<int64_t>(total, 1));
        const int64_t len =
            std::max<int64_t>(kMinHandleLength, vireo::clamp_double(s, 0, kWidgetSizeMax));
        py::object handle = live(C, self, "handle");
        if (handle.is_none()) return;
        if (vertical)
            handle.attr("setFixedHeight")(len);
        else
            handle.attr("setFixedWidth")(len);
    });

    // Values are counted from the minimum, so the handle stays inside the
    // groove for any range.
    b.method("_adjustHandlePos", [C](py::object self) {
        const bool vertical = is_vertical(C, self);
        const int64_t lo = fint(self, "_minimum"), hi = fint(self, "_maximum");
        const int64_t range = std::max<int64_t>(hi - lo, 1);
        const int64_t slide = py::cast<int64_t>(self.attr("_slideLength")());
        const double frac =
            static_cast<double>(fint(self, "_value") - lo) / static_cast<double>(range);
        const int64_t delta = vireo::clamp_double(frac * static_cast<double>(slide), 0,
                                                  std::max<int64_t>(slide, 0));
        const int64_t along = delta + kEndMargin;
        const int64_t flags = fint(self, "position");
        py::object handle = live(C, self, "handle");
        if (handle.is_none()) return;
        if (vertical) {
            const int64_t x = (flags & kRightPosition)
                                  ? self.attr("width")().cast<int64_t>() -
                                        handle.attr("width")().cast<int64_t>() - kSideGap
                                  : kSideGap;
            handle.attr("move")(x, along);
        } else {
            const int64_t y = (flags & kBottomPosition)
                                  ? self.attr("height")().cast<int64_t>() -
                                        handle.attr("height")().cast<int64_t>() - kSideGap
                                  : kSideGap;
            handle.attr("move")(along, y);
        }
    });

    b.method("_isSlideRegion", [C](py::object self, py::object pos) {
        const bool vertical = is_vertical(C, self);
        const int64_t c = (vertical ? pos.attr("y")() : pos.attr("x")()).cast<int64_t>();
        return c >= 0 && c <= length_of(vertical, self);
    }, py::arg("self"), py::arg("pos"));

    // --- events -----------------------------------------------------------------
    b.handler<bool, py::object, py::object>(
        "eventFilter",
        [C](py::object self, py::object obj, py::object e) -> bool {
            py::object parent = self.attr("parentWidget")();
            if (!parent.is_none() && obj.is(parent) && e.attr("type")().equal(C->Resize)) {
                py::object size =
                    py::hasattr(e, "size") ? e.attr("size")() : obj.attr("size")();
                self.attr("_adjustPos")(size);
            }
            return C->QWidget.attr("eventFilter")(self, obj, e).cast<bool>();
        },
        false);

    b.handler<py::object>("enterEvent", [C](py::object self, py::object) {
        fset(self, "_entered", py::bool_(true));
        call_later(C, self, kHoverDelayMs, "expand");
    });
    b.handler<py::object>("leaveEvent", [C](py::object self, py::object) {
        fset(self, "_entered", py::bool_(false));
        call_later(C, self, kHoverDelayMs, "collapse");
    });
    // The groove covers the bar; the handle is measured again on the new length.
    b.handler<py::object>("resizeEvent", [C](py::object self, py::object) {
        py::object groove = live(C, self, "groove");
        if (!groove.is_none()) groove.attr("resize")(self.attr("size")());
        self.attr("_adjustHandleSize")();
        self.attr("_adjustHandlePos")();
    });

    b.handler<py::object>("mousePressEvent", [C](py::object self, py::object e) {
        require_event(e, C->QMouseEvent);
        C->QWidget.attr("mousePressEvent")(self, e);
        py::object pos = event_pos(C, e);
        fset(self, "_pressed", py::bool_(true));
        fset(self, "_pressedPos", pos);
        py::object handle = live(C, self, "handle");
        if (!handle.is_none() && self.attr("childAt")(pos).is(handle)) return;
        if (!self.attr("_isSlideRegion")(pos).cast<bool>()) return;

        const bool vertical = is_vertical(C, self);
        const int64_t c = (vertical ? pos.attr("y")() : pos.attr("x")()).cast<int64_t>();
        int64_t target = c;
        if (!handle.is_none()) {
            py::object geo = handle.attr("geometry")();
            const int64_t last =
                (vertical ? geo.attr("bottom")() : geo.attr("right")()).cast<int64_t>();
            if (c > last) target = c - length_of(vertical, handle);
        }
        const int64_t slide =
            std::max<int64_t>(py::cast<int64_t>(self.attr("_slideLength")()), 1);
        const int64_t lo = fint(self, "_minimum"), hi = fint(self, "_maximum");
        const double v = static_cast<double>(target) / static_cast<double>(slide) *
                         static_cast<double>(hi - lo);
        // Saturate before narrowing: a 1-px slide can give any size of value.
        const int64_t value = lo + vireo::clamp_double(v, kIntMin - kIntMax, kIntMax - kIntMin);
        self.attr("setValue")(py::int_(clamp64(value, kIntMin, kIntMax)));
        self.attr("sliderPressed").attr("emit")();
    });

    b.handler<py::object>("mouseMoveEvent", [C](py::object self, py::object e) {
        require_event(e, C->QMouseEvent);
        C->QWidget.attr("mouseMoveEvent")(self, e);
        if (!fbool(self, "_pressed")) return;
        py::object pos = event_pos(C, e);
        const bool vertical = is_vertical(C, self);
        py::object last = fget(self, "_pressedPos");
        const int64_t d = vertical ? pos.attr("y")().cast<int64_t>() - last.attr("y")().cast<int64_t>()
                                   : pos.attr("x")().cast<int64_t>() - last.attr("x")().cast<int64_t>();
        const int64_t slide =
            std::max<int64_t>(py::cast<int64_t>(self.attr("_slideLength")()), 1);
        const double dv = static_cast<double>(d) / static_cast<double>(slide) *
                          static_cast<double>(fint(self, "_maximum") - fint(self, "_minimum"));
        const int64_t step = vireo::clamp_double(dv, kIntMin - kIntMax, kIntMax - kIntMin);
        const int64_t value = clamp64(fint(self, "_value") + step, kIntMin, kIntMax);
        self.attr("setValue")(py::int_(value));
        fset(self, "_pressedPos", pos);
        self.attr("sliderMoved").attr("emit")();
    });

    b.handler<py::object>("mouseReleaseEvent", [C](py::object self, py::object e) {
        require_event(e, C->QMouseEvent);
        C->QWidget.attr("mouseReleaseEvent")(self, e);
        fset(self, "_pressed", py::bool_(false));
        self.attr("sliderReleased").attr("emit")();
    });

    // A wheel over the bar scrolls the area as it would over its viewport.
    b.handler<py::object>("wheelEvent", [C](py::object self, py::object e) {
        require_event(e, C->QWheelEvent);
        py::object area = area_of(C, self);
        if (area.is_none()) return;
        C->QApplication.attr("sendEvent")(area.attr("viewport")(), e);
    });

    b.build();
}

// ---------------------------------------------------------------------------
// The delegate
// ---------------------------------------------------------------------------

// The area a policy request acts on: the delegate's parent, or, once the
// delegate itself was deleted or taken off its area, the area it was built on
// (whose policy setters still lead here).
py::object delegate_area(const CtxP& C, py::handle self) {
    if (alive(C, self)) {
        py::object area = self.attr("parent")();
        if (!area.is_none() && is_instance(area, C->QAbstractScrollArea)) return area;
    }
    py::object area = fhas(self, "_QScrollDelegate__area")
                          ? fget(self, "_QScrollDelegate__area")()
                          : py::none();
    if (!alive(C, area))
        vireo::raise(PyExc_RuntimeError, "the scroll area of this QScrollDelegate is gone");
    return area;
}

void build_delegate(py::module_ m, const CtxP& C) {
    vireo::ClassBuilder b(m, "QScrollDelegate", py::make_tuple(C->QObject),
                          py::str("Gives a scroll area a vertical and a horizontal overlay "
                                  "scroll bar and takes over its scroll-bar-policy setters."));
    b.attr("LeftPosition", py::int_(kLeftPosition));
    b.attr("RightPosition", py::int_(kRightPosition));
    b.attr("TopPosition", py::int_(kTopPosition));
    b.attr("BottomPosition", py::int_(kBottomPosition));

    field(b, "vGlideTrack", as_instance([C] { return C->track_cls.get(); }, "vGlideTrack"));
    field(b, "hGlideTrack", as_instance([C] { return C->track_cls.get(); }, "hGlideTrack"));

    b.method(
        "__init__",
        [C](py::object self, py::object parent, py::object position, py::object autoHide) {
            if (!is_instance(parent, C->QAbstractScrollArea))
                vireo::type_error(parent, "parent", "QAbstractScrollArea");
            vireo::arg_int(position, "position");
            py::object track = C->track_cls.get();

            C->QObject.attr("__init__")(self, parent);
            fset(self, "_QScrollDelegate__area", C->weakref(parent));
            fset(self, "vGlideTrack",
                 track(C->Vertical, parent,
                       py::int_(edge_bits(position, kLeftPosition | kRightPosition)), autoHide));
            fset(self, "hGlideTrack",
                 track(C->Horizontal, parent,
                       py::int_(edge_bits(position, kTopPosition | kBottomPosition)), autoHide));

            if (is_instance(parent, C->QAbstractItemView)) {
                parent.attr("setVerticalScrollMode")(C->ScrollPerPixel);
                parent.attr("setHorizontalScrollMode")(C->ScrollPerPixel);
                if (is_instance(parent, C->QListView)) {
                    parent.attr("setWrapping")(false);
                    C->QAbstractScrollArea.attr("setHorizontalScrollBarPolicy")(parent,
                                                                               C->AlwaysOn);
                    parent.attr("horizontalScrollBar")().attr("setStyleSheet")(
                        "QScrollBar:horizontal{height: 0px}");
                }
            }

            // Qt's policy setters are not virtual: the area's Python callers
            // reach the delegate through these instance attributes.
            py::setattr(parent, "setVerticalScrollBarPolicy",
                        self.attr("setVerticalGlideTrackPolicy"));
            py::setattr(parent, "setHorizontalScrollBarPolicy",
                        self.attr("setHorizontalGlideTrackPolicy"));
        },
        py::arg("self"), py::arg("parent"),
        py::arg("position") = kRightPosition | kBottomPosition, py::arg("autoHide") = true);

    b.method("setVerticalGlideTrackPolicy", [C](py::object self, py::object policy) {
        py::object area = delegate_area(C, self);
        C->QAbstractScrollArea.attr("setVerticalScrollBarPolicy")(area, C->AlwaysOff);
        py::object bar = live(C, self, "vGlideTrack");
        if (!bar.is_none()) bar.attr("setForceHidden")(policy.equal(C->AlwaysOff));
    }, py::arg("self"), py::arg("policy"));

    b.method("setHorizontalGlideTrackPolicy", [C](py::object self, py::object policy) {
        py::object area = delegate_area(C, self);
        C->QAbstractScrollArea.attr("setHorizontalScrollBarPolicy")(area, C->AlwaysOff);
        py::object bar = live(C, self, "hGlideTrack");
        if (!bar.is_none()) bar.attr("setForceHidden")(policy.equal(C->AlwaysOff));
    }, py::arg("self"), py::arg("policy"));

    b.build();
}

void exec(py::module_ m) {
    auto C = std::make_shared<Ctx>();
    auto qt = [&m](const char* name) { return vireo::import_from(m, ".qt", name); };
    C->QWidget = qt("QWidget");
    C->QApplication = qt("QApplication");
    C->QAbstractScrollArea = qt("QAbstractScrollArea");
    C->QAbstractItemView = qt("QAbstractItemView");
    C->QListView = qt("QListView");
    C->QPainter = qt("QPainter");
    C->QColor = qt("QColor");
    C->QMouseEvent = qt("QMouseEvent");
    C->QPropertyAnimation = qt("QPropertyAnimation");
    C->Property = qt("Property");
    C->Signal = qt("Signal");
    C->Qt = qt("Qt");
    C->QTimer = qt("QTimer");
    C->QPoint = qt("QPoint");
    C->QEvent = qt("QEvent");
    C->QObject = qt("QObject");
    C->QPaintEvent = qt("QPaintEvent");
    C->QWheelEvent = qt("QWheelEvent");
    C->QAbstractSlider = qt("QAbstractSlider");

    C->Vertical = C->Qt.attr("Orientation").attr("Vertical");
    C->Horizontal = C->Qt.attr("Orientation").attr("Horizontal");
    C->AlwaysOff = C->Qt.attr("ScrollBarPolicy").attr("ScrollBarAlwaysOff");
    C->AlwaysOn = C->Qt.attr("ScrollBarPolicy").attr("ScrollBarAlwaysOn");
    C->NoPen = C->Qt.attr("PenStyle").attr("NoPen");
    C->ScrollPerPixel = C->QAbstractItemView.attr("ScrollMode").attr("ScrollPerPixel");
    C->Resize = C->QEvent.attr("Type").attr("Resize");
    C->Antialiasing = C->QPainter.attr("RenderHint").attr("Antialiasing");
    C->weakref = py::module_::import("weakref").attr("ref");
    C->qt6_positions = py::hasattr(C->QMouseEvent, "position");
    C->isdeleted = vireo::deleted_test();

    build_groove(m, C);
    build_handle(m, C);
    build_track(m, C);
    build_delegate(m, C);
}

}  // namespace

VIREO_MODULE(glidetrack, exec)
