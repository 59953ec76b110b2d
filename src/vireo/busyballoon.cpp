// vireo.busyballoon: the busy tool tip.
//
// QBusyBalloon(title, content, parent, position=Position.TopRight) is a small
// notice that sits in a corner of `parent` (and follows its resizes): a
// spinning "settingSync" icon, a title and a close button over a content line.
// finish() turns the icon into a still "checked"; 2500 ms later the balloon
// fades out over 200 ms and deletes itself.  Its timers, animation and waits
// are its children and die with it.
#include <vireo/py.hpp>
#include <vireo/weakslot.hpp>

namespace py = pybind11;

namespace {

struct Names {
    py::object QWidget, QLabel, QTimer, QGraphicsOpacityEffect, QPropertyAnimation, QPainter,
        QPointF, QSize, QEvent, Qt, QIconProvider, QTheme, weakref;
    py::module_ layout;
};

// A layout metric, read at each use.
int metric(const Names& n, const char* name) {
    return static_cast<int>(vireo::arg_int64(n.layout.attr(name), name, 0, 1 << 20));
}

int to_int(py::handle v) { return v.cast<int>(); }

// A field kept in the instance dict behind a property that checks what is set.
py::object field(py::handle self, const char* name) {
    py::object d = self.attr("__dict__");
    PyObject* v = PyDict_GetItemString(d.ptr(), name);  // borrowed
    if (!v) vireo::raise(PyExc_AttributeError, name);
    return py::reinterpret_borrow<py::object>(v);
}
void set_field(py::handle self, const char* name, py::handle value) {
    self.attr("__dict__")[name] = value;
}

// `angle` reduced to 0..359 (any size of int), as a double for QPainter.rotate.
double degrees(py::handle angle) {
    PyObject* r = PyNumber_Remainder(angle.ptr(), py::int_(360).ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r).cast<double>();
}

py::object current_icon(const Names& n, const char* name) {
    py::object theme = n.QTheme.attr("instance")();
    return n.QIconProvider(theme.attr("name")()).attr("icon")(name);
}

void buildCloseButton(py::module_ m, const std::shared_ptr<Names>& n, py::object QIconKnob) {
    vireo::ClassBuilder b(m, "CloseButton", py::make_tuple(QIconKnob),
                          py::str("The busy tool tip's close button (object name "
                                  "\"close-button\"); its icon shows the pointer's hover."));
    b.method(
        "__init__",
        [QIconKnob](py::object self, py::object parent) {
            QIconKnob.attr("__init__")(self, "close-button", py::arg("parent") = parent);
        },
        py::arg("self"), py::arg("parent") = py::none());
    b.handler<py::object>("enterEvent", [n](py::object self, py::object) {
        self.attr("setIcon")(current_icon(*n, "closeSmallHovered"));
    });
    b.handler<py::object>("leaveEvent", [n](py::object self, py::object) {
        self.attr("setIcon")(current_icon(*n, "closeSmall"));
    });
    b.build();
}

void buildBalloon(py::module_ m, const std::shared_ptr<Names>& n, py::object Signal,
                  py::object CloseButton) {
    py::object Enum = py::module_::import("enum").attr("Enum");
    py::list members;
    members.append(py::make_tuple("TopRight", 0));
    members.append(py::make_tuple("BottomRight", 1));
    py::object Position = Enum("Position", members, py::arg("module") = m.attr("__name__"),
                               py::arg("qualname") = "QBusyBalloon.Position");
    py::object TopRight = Position.attr("TopRight");
    py::object BottomRight = Position.attr("BottomRight");

    vireo::ClassBuilder b(
        m, "QBusyBalloon", py::make_tuple(n->QWidget),
        py::str("A busy notice in the top-right or bottom-right corner of its parent: a "
                "spinning icon, a title, a close button (`closed`) and a content line.  "
                "`finish()` shows a check mark, then the balloon fades out and deletes "
                "itself.  It never shows itself."));
    b.attr("closed", Signal());
    b.attr("Position", Position);

    // The spinner's state is read by the timer and the paint handler: what is
    // set from Python is checked here, where it enters.
    for (const char* name : {"_rotateAngle", "_deltaAngle"}) {
        b.property(
            name, [name](py::object self) { return field(self, name); },
            [name](py::object self, py::object v) {
                set_field(self, name, vireo::arg_int(v, name));
            });
    }
    py::object QSize = n->QSize;
    b.property(
        "_iconSize", [](py::object self) { return field(self, "_iconSize"); },
        [QSize](py::object self, py::object v) {
            if (!py::isinstance(v, QSize)) vireo::type_error(v, "_iconSize", "QSize");
            set_field(self, "_iconSize", v);
        });

    b.method(
        "__init__",
        [n, CloseButton](py::object self, py::object title, py::object content,
                         py::object parent, py::object position) {
            py::str t = vireo::arg_str(title, "title");
            py::str c = vireo::arg_str(content, "content");
            // The balloon places itself against its parent: refuse to build one
            // without (rather than fail half-built when placing it).
            if (!py::isinstance(parent, n->QWidget))
                vireo::type_error(parent, "parent", "QWidget");
            n->QWidget.attr("__init__")(self, parent);
            self.attr("_position") = position;
            self.attr("_title") = t;
            self.attr("_content") = c;
            self.attr("_titleLabel") = n->QLabel(t, self);
            self.attr("_contentLabel") = n->QLabel(c, self);
            self.attr("_rotateTimer") = n->QTimer(self);
            py::object effect = n->QGraphicsOpacityEffect(self);
            self.attr("_opacityEffect") = effect;
            self.attr("_animation") = n->QPropertyAnimation(effect, py::bytes("opacity"), self);
            self.attr("_closeButton") = CloseButton(self);
            self.attr("_finished") = false;
            self.attr("_rotateAngle") = 0;
            self.attr("_deltaAngle") = 20;
            self.attr("setAttribute")(n->Qt.attr("WidgetAttribute").attr("WA_StyledBackground"));
            self.attr("setGraphicsEffect")(effect);
            effect.attr("setOpacity")(1.0);
            py::object timer = self.attr("_rotateTimer");
            timer.attr("setInterval")(50);
            self.attr("_closeButton").attr("clicked").attr("connect")(vireo::weak_slot(
                self, "_onCloseButtonClicked",
                [](py::object obj, py::args) { vireo::call(obj, "_onCloseButtonClicked"); }));
            timer.attr("timeout").attr("connect")(vireo::weak_slot(
                self, "_rotateTimerFlowSlot",
                [](py::object obj, py::args) { vireo::call(obj, "_rotateTimerFlowSlot"); }));
            int f = to_int(self.attr("fontMetrics")().attr("height")());
            self.attr("_iconSize") = n->QSize(f, f);
            vireo::call(self, "adjustSize");
            timer.attr("start")();
            parent.attr("installEventFilter")(self);
        },
        py::arg("self"), py::arg("title"), py::arg("content"), py::arg("parent"),
        py::arg("position") = TopRight);

    auto setText = [](const char* field, const char* label, const char* arg) {
        return [field, label, arg](py::object self, py::object text) {
            py::str s = vireo::arg_str(text, arg);
            self.attr(field) = s;
            py::object l = self.attr(label);
            l.attr("setText")(s);
            l.attr("adjustSize")();
            vireo::call(self, "adjustSize");
        };
    };
    b.method("setTitle", setText("_title", "_titleLabel", "title"), py::arg("self"),
             py::arg("title"));
    b.method("setContent", setText("_content", "_contentLabel", "content"), py::arg("self"),
             py::arg("content"));

    b.method(
        "finish",
        [n](py::object self) {
            self.attr("_finished") = true;
            self.attr("update")();
            // The wait is a child timer: it never fires once the balloon is gone.
            py::object wait = n->QTimer(self);
            wait.attr("setSingleShot")(true);
            wait.attr("setInterval")(2500);
            py::object waitRef = n->weakref(wait);
            wait.attr("timeout").attr("connect")(vireo::weak_slot(
                self, "_onFinishWaitOver", [waitRef](py::object obj, py::args) {
                    py::object w = waitRef();
                    if (!w.is_none()) w.attr("deleteLater")();
                    vireo::call(obj, "_fadeOut");
                }));
            wait.attr("start")();
        },
        py::arg("self"));

    b.method(
        "_fadeOut",
        [](py::object self) {
            self.attr("_rotateTimer").attr("stop")();
            py::object anim = self.attr("_animation");
            anim.attr("setDuration")(200);
            anim.attr("setStartValue")(1.0);
            anim.attr("setEndValue")(0.0);
            anim.attr("finished").attr("connect")(vireo::weak_slot(
                self, "deleteLater",
                [](py::object obj, py::args) { vireo::call(obj, "deleteLater"); }));
            anim.attr("start")();
        },
        py::arg("self"));

    py::object QWidget = n->QWidget;
    b.method(
        "setParent",
        [QWidget](py::object self, py::object parent) {
            if (!parent.is_none() && !py::isinstance(parent, QWidget))
                vireo::type_error(parent, "parent", "QWidget or None");
            py::object old = self.attr("parent")();
            if (!old.is_none()) old.attr("removeEventFilter")(self);
            QWidget.attr("setParent")(self, parent);
            py::object now = self.attr("parent")();
            if (!now.is_none()) now.attr("installEventFilter")(self);
        },
        py::arg("self"), py::arg("parent"));

    b.method(
        "deleteLater",
        [QWidget](py::object self) {
            py::object parent = self.attr("parent")();
            if (!parent.is_none()) parent.attr("removeEventFilter")(self);
            QWidget.attr("deleteLater")(self);
        },
        py::arg("self"));

    b.method(
        "_rotateTimerFlowSlot",
        [](py::object self) {
            py::object sum = self.attr("_rotateAngle") + self.attr("_deltaAngle");
            PyObject* r = PyNumber_Remainder(sum.ptr(), py::int_(360).ptr());
            if (!r) throw py::error_already_set();
            self.attr("_rotateAngle") = py::reinterpret_steal<py::object>(r);
            self.attr("update")();
        },
        py::arg("self"));

    b.method(
        "_onCloseButtonClicked",
        [](py::object self) { self.attr("closed").attr("emit")(); }, py::arg("self"));

    b.handler<py::object>("paintEvent", [n](py::object self, py::object e) {
        n->QWidget.attr("paintEvent")(self, e);
        py::object painter = n->QPainter(self);
        vireo::closing(painter, "end", [&] {
            py::object hint = n->QPainter.attr("RenderHint");
            painter.attr("setRenderHint")(hint.attr("Antialiasing"));
            painter.attr("setRenderHint")(hint.attr("SmoothPixmapTransform"));
            const double ml = metric(*n, "MARGIN_LARGE");
            const double h = to_int(self.attr("_titleLabel").attr("height")());
            painter.attr("translate")(n->QPointF(ml + h / 2.0, ml + h / 2.0));
            py::object theme = n->QTheme.attr("instance")();
            py::object provider = n->QIconProvider(theme.attr("name")());
            py::object size = self.attr("_iconSize");
            const double w = to_int(size.attr("width")()), hh = to_int(size.attr("height")());
            py::object corner = n->QPointF(-w / 2.0, -hh / 2.0);
            if (!py::bool_(self.attr("_finished"))) {
                painter.attr("rotate")(-degrees(self.attr("_rotateAngle")));
                painter.attr("drawPixmap")(
                    corner, provider.attr("icon")("settingSync").attr("pixmap")(size));
            } else {
                painter.attr("drawPixmap")(
                    corner, provider.attr("icon")("checked").attr("pixmap")(size));
            }
        });
    });

    b.method(
        "adjustSize",
        [n](py::object self) {
            const int ml = metric(*n, "MARGIN_LARGE");
            const int sm = metric(*n, "SPACING_MEDIUM");
            const int ss = metric(*n, "SPACING_SMALL");
            const int f = to_int(self.attr("fontMetrics")().attr("height")());
            py::object th = self.attr("_titleLabel").attr("sizeHint")();
            py::object ch = self.attr("_contentLabel").attr("sizeHint")();
            py::object bh = self.attr("_closeButton").attr("sizeHint")();
            const int tW = to_int(th.attr("width")()), tH = to_int(th.attr("height")());
            const int cW = to_int(ch.attr("width")()), cH = to_int(ch.attr("height")());
            const int bW = to_int(bh.attr("width")()), bH = to_int(bh.attr("height")());
            const int width = ml + std::max(f + sm + tW + ss + bW + ml, cW + ml);
            const int row = std::max(f, std::max(tH, bH));
            const int height = ml + row + ss + cH + ml;
            self.attr("setFixedSize")(width, height);
            self.attr("_titleLabel").attr("move")(ml + f + ss, ml);
            self.attr("_contentLabel").attr("move")(ml, ml + row + ss);
            const int fixedWidth = to_int(self.attr("width")());
            self.attr("_closeButton").attr("move")(fixedWidth - sm - bW, ml);
            vireo::call(self, "adjustPos");
        },
        py::arg("self"));

    b.method(
        "adjustPos",
        [n, TopRight, BottomRight](py::object self) {
            py::object parent = self.attr("parent")();
            if (parent.is_none()) return;  // nothing to place against
            const int pl = metric(*n, "PADDING_LARGE");
            py::object pos = self.attr("_position");
            const int pw = to_int(parent.attr("width")()), ph = to_int(parent.attr("height")());
            const int w = to_int(self.attr("width")()), h = to_int(self.attr("height")());
            if (pos.equal(TopRight))
                self.attr("move")(pw - w - pl, pl);
            else if (pos.equal(BottomRight))
                self.attr("move")(pw - w - pl, ph - h - pl);
        },
        py::arg("self"));

    b.handler<bool, py::object, py::object>(
        "eventFilter",
        [n](py::object self, py::object target, py::object event) -> bool {
            py::object parent = self.attr("parent")();
            if (!parent.is_none() && target.is(parent) &&
                event.attr("type")().equal(n->QEvent.attr("Type").attr("Resize")))
                vireo::call(self, "adjustPos");
            return py::bool_(n->QWidget.attr("eventFilter")(self, target, event));
        },
        false);
    b.build();
}

void exec(py::module_ m) {
    auto n = std::make_shared<Names>();
    py::object QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    vireo::import_from(m, ".layout", "MARGIN_LARGE");
    vireo::import_from(m, ".layout", "SPACING_MEDIUM");
    vireo::import_from(m, ".layout", "SPACING_SMALL");
    vireo::import_from(m, ".layout", "PADDING_LARGE");
    n->layout = vireo::import_module(m, ".layout");
    n->QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    n->QTheme = vireo::import_from(m, ".theme", "QTheme");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QLabel = vireo::import_from(m, ".qt", "QLabel");
    n->QTimer = vireo::import_from(m, ".qt", "QTimer");
    n->QGraphicsOpacityEffect = vireo::import_from(m, ".qt", "QGraphicsOpacityEffect");
    n->QPropertyAnimation = vireo::import_from(m, ".qt", "QPropertyAnimation");
    n->QPainter = vireo::import_from(m, ".qt", "QPainter");
    n->QPointF = vireo::import_from(m, ".qt", "QPointF");
    n->QSize = vireo::import_from(m, ".qt", "QSize");
    n->QEvent = vireo::import_from(m, ".qt", "QEvent");
    n->Qt = vireo::import_from(m, ".qt", "Qt");
    n->weakref = py::module_::import("weakref").attr("ref");

    buildCloseButton(m, n, QIconKnob);
    buildBalloon(m, n, Signal, m.attr("CloseButton"));
}

}  // namespace

VIREO_MODULE(busyballoon, exec)
