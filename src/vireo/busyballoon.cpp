// vireo.busyballoon: the busy tool tip.
//
// QBusyBalloon(title, content, parent, position=Position.TopRight) is a small
// notice that sits in a corner of `parent` (and follows its resizes): a
// spinning "settingSync" icon, a title and a close button over a content line.
// finish() turns the icon into a still "checked"; 2500 ms later the balloon
// fades out over 200 ms and deletes itself.  Its timers, animation and waits
// are its children and die with it.
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

#include <algorithm>
#include <limits>
#include <memory>

namespace py = pybind11;

namespace {

constexpr int kTickMs = 50;        // spinner period
constexpr int kStepDegrees = 20;   // spinner step per tick
constexpr int kFinishWaitMs = 2500;
constexpr int kFadeMs = 200;

struct Names {
    py::object QApplication, QWidget, QLabel, QTimer, QGraphicsOpacityEffect, QPropertyAnimation, QPainter,
        QPointF, QSize, QEvent, Qt, QIconProvider, QTheme, QIconKnob, weakref;
    py::object CloseButton, TopRight, BottomRight;
    vireo::themed::ThemedIconP themed;  // the close button's theme link
    py::module_ layout;
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* title = "_title";
constexpr const char* titleLabel = "_titleLabel";
constexpr const char* content = "_content";
constexpr const char* contentLabel = "_contentLabel";
constexpr const char* closeButton = "_closeButton";
constexpr const char* iconSize = "_iconSize";
constexpr const char* position = "_position";
constexpr const char* rotateTimer = "_rotateTimer";
constexpr const char* rotateAngle = "_rotateAngle";
constexpr const char* deltaAngle = "_deltaAngle";
constexpr const char* finished = "_finished";
constexpr const char* opacityEffect = "_opacityEffect";
constexpr const char* animation = "_animation";
constexpr const char* leaving = "_leaving";  // deleteLater() was called
}  // namespace field

// A layout metric, read at each use.
int metric(const Names& n, const char* name) {
    return static_cast<int>(vireo::arg_int64(n.layout.attr(name), name, 0, 1 << 20));
}

// A Qt answer (an int) saturated to Qt's int range.
int qt_int(py::handle v) { return vireo::to_qt_int(vireo::to_i64(v)); }

// `angle` reduced to 0..359 (any size of int).
py::object wrap_degrees(py::handle angle) {
    PyObject* r = PyNumber_Remainder(angle.ptr(), py::int_(360).ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object current_icon(const Names& n, const char* name) {
    return vireo::themed::current_icon(n.QTheme, n.QIconProvider, name);
}

// ---- CloseButton ---------------------------------------------------------------

// The plain close icon from the start (a button without one takes its room
// but shows nothing until its first hover), in the current theme and in
// every later one, as the hover icons are.
void close_button_init(const Names& n, py::object self, py::object parent) {
    n.QIconKnob.attr("__init__")(self, "close-button", py::arg("parent") = parent);
    vireo::themed::show_close_icon(*n.themed, self, false);
}

void close_button_enter(const Names& n, py::object self, py::object) {
    vireo::themed::show_close_icon(*n.themed, self, true);
}

void close_button_leave(const Names& n, py::object self, py::object) {
    vireo::themed::show_close_icon(*n.themed, self, false);
}

py::object build_close_button(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "CloseButton", py::make_tuple(n->QIconKnob),
                          py::str("The busy tool tip's close button (object name "
                                  "\"close-button\"); its icon shows the pointer's hover."));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, close_button_init),
          "A close button showing the plain close icon of the current theme, which follows "
          "the theme; the pointer's hover swaps it.");
    b.def_handler("enterEvent", "event: QEvent", vireo::with(n, close_button_enter),
                  "Shows the hovered close icon of the current theme, and of every later "
                  "theme until the pointer leaves.");
    b.def_handler("leaveEvent", "event: QEvent", vireo::with(n, close_button_leave),
                  "Shows the plain close icon of the current theme, and of every later theme "
                  "until the pointer enters.");
    return b.build();
}

// ---- QBusyBalloon: construction and texts --------------------------------------

// Shows `text` in `label`: each line of a plain text wider than the balloon's
// screen elided to its width.  A balloon wider than any screen shows nothing
// more, and its fade draws a pixmap of its whole size at every frame: a
// content of 10 000 characters at 72 points made one 568 000 pixels wide,
// whose fade took two minutes and some 900 MB a frame.  (The balloon's field
// keeps the whole text; a text the label shows as rich text is shown as it is.)
bool shows_plain(const Names& n, py::handle label, py::handle text) {
    py::object format = label.attr("textFormat")();
    py::object formats = n.Qt.attr("TextFormat");
    if (format.equal(formats.attr("PlainText"))) return true;
    return format.equal(formats.attr("AutoText")) && !vireo::truthy(n.Qt.attr("mightBeRichText")(text));
}

void show_text(const Names& n, py::handle self, py::handle label, py::handle text) {
    if (!PyUnicode_CheckExact(text.ptr())) return;  // (a field set to something else from Python)
    py::str shown = py::reinterpret_borrow<py::str>(text);
    py::object screen = self.attr("screen")();
    const int limit = screen.is_none() ? 0 : qt_int(screen.attr("availableGeometry")().attr("width")());
    if (limit > 0 && shows_plain(n, label, shown)) {
        py::object metrics = label.attr("fontMetrics")();
        py::object elide = n.Qt.attr("TextElideMode").attr("ElideRight");
        py::list lines = shown.attr("split")("\n");
        bool elided = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (qt_int(metrics.attr("horizontalAdvance")(lines[i])) <= limit) continue;
            lines[i] = metrics.attr("elidedText")(lines[i], elide, limit);
            elided = true;
        }
        if (elided) shown = py::str("\n").attr("join")(lines);
    }
    label.attr("setText")(shown);
}

void create_children(const Names& n, py::object self, py::str title, py::str content) {
    self.attr(field::titleLabel) = n.QLabel(self);
    show_text(n, self, self.attr(field::titleLabel), title);
    self.attr(field::contentLabel) = n.QLabel(self);
    show_text(n, self, self.attr(field::contentLabel), content);
    self.attr(field::rotateTimer) = n.QTimer(self);
    py::object effect = n.QGraphicsOpacityEffect(self);
    self.attr(field::opacityEffect) = effect;
    self.attr(field::animation) = n.QPropertyAnimation(effect, py::bytes("opacity"), self);
    self.attr(field::closeButton) = n.CloseButton(self);
    self.attr("setGraphicsEffect")(effect);
    effect.attr("setOpacity")(1.0);
}

// The generated function has checked the texts and that `parent` is a widget:
// the balloon places itself against it.
void init(const Names& n, py::object self, py::object title, py::object content,
          py::object parent, py::object position) {
    n.QWidget.attr("__init__")(self, parent);
    self.attr(field::position) = position;
    self.attr(field::title) = title;
    self.attr(field::content) = content;
    create_children(n, self, title, content);
    self.attr(field::finished) = false;
    self.attr(field::rotateAngle) = 0;
    self.attr(field::deltaAngle) = kStepDegrees;
    self.attr("setAttribute")(n.Qt.attr("WidgetAttribute").attr("WA_StyledBackground"));
    py::object timer = self.attr(field::rotateTimer);
    timer.attr("setInterval")(kTickMs);
    self.attr(field::closeButton)
        .attr("clicked")
        .attr("connect")(vireo::method_slot(self, "_onCloseButtonClicked", false));
    timer.attr("timeout").attr("connect")(vireo::method_slot(self, "_rotateTimerFlowSlot", false));
    const int f = qt_int(self.attr("fontMetrics")().attr("height")());
    self.attr(field::iconSize) = n.QSize(f, f);
    vireo::call(self, "adjustSize");
    timer.attr("start")();
    parent.attr("installEventFilter")(self);
}

void set_label_text(const Names& n, py::object self, const char* field, const char* label, py::object text) {
    self.attr(field) = text;
    py::object l = self.attr(label);
    show_text(n, self, l, text);
    l.attr("adjustSize")();
    vireo::call(self, "adjustSize");
}
void set_title(const Names& n, py::object self, py::object title) {
    set_label_text(n, self, field::title, field::titleLabel, title);
}
void set_content(const Names& n, py::object self, py::object content) {
    set_label_text(n, self, field::content, field::contentLabel, content);
}

// Whether `w` is the balloon or one of its children (the close button).
bool within(py::handle self, py::handle w) {
    return !w.is_none() && (w.is(self) || vireo::truthy(self.attr("isAncestorOf")(w)));
}

// Every widget above the balloon remembers which of its children last had the
// focus, and Qt keeps those records only along the current parents.  A record
// that points into the balloon once the balloon has moved away outlives it: the
// window's focus object is then a deleted widget, and the next widget event that
// asks for it ends the process.  So before the balloon leaves its parents, and
// when it hides (a hidden close button keeps the focus wherever the parent
// refuses to pass it on, as a text edit does), each record into it is cleared.
// A balloon leaving its parent is seen by the filter it keeps on the parent
// (Qt tells the parent before the move), whoever moves it: setParent(), Qt's
// own, a layout.
// `from` is the first widget above the balloon (its parent, or the parent it is
// leaving).  Returns whether the application's focus was among the records.
bool drop_focus_records(const Names& n, py::handle self, py::object from) {
    const bool had = within(self, n.QApplication.attr("focusWidget")());
    py::object w = std::move(from);
    while (!w.is_none() && vireo::truthy(w.attr("isWidgetType")())) {
        py::object fw = w.attr("focusWidget")();
        if (within(self, fw)) fw.attr("clearFocus")();
        if (vireo::truthy(w.attr("isWindow")())) break;
        w = w.attr("parentWidget")();
    }
    return had;
}

// A balloon hidden with the keyboard focus hands it to its parent when the
// parent takes focus (the editor it sits in, say); otherwise the window has
// none, rather than an invisible close button that Space would press.
void release_focus(const Names& n, py::handle self) {
    py::object parent = self.attr("parentWidget")();
    if (!drop_focus_records(n, self, parent)) return;
    if (parent.is_none() || !vireo::truthy(parent.attr("isVisible")()) ||
        !vireo::truthy(parent.attr("isEnabled")()))
        return;
    py::object none = n.Qt.attr("FocusPolicy").attr("NoFocus");
    if (!parent.attr("focusPolicy")().equal(none))
        parent.attr("setFocus")(n.Qt.attr("FocusReason").attr("OtherFocusReason"));
}

// ---- finishing, fading, parent -----------------------------------------------

// The end of finish()'s wait: the wait goes, the fade begins.
void finish_wait_over(py::handle waitRef, py::object self) {
    py::object wait = waitRef();
    if (!wait.is_none()) wait.attr("deleteLater")();
    vireo::call(self, "_fadeOut");
}

// The wait is a child timer: it never fires once the balloon is gone.
void finish(const Names& n, py::object self) {
    self.attr(field::finished) = true;
    self.attr("update")();
    py::object wait = n.QTimer(self);
    wait.attr("setSingleShot")(true);
    wait.attr("setInterval")(kFinishWaitMs);
    py::object waitRef = n.weakref(wait);
    wait.attr("timeout").attr("connect")(vireo::weak_slot(
        self, "_onFinishWaitOver",
        [waitRef](py::object obj, py::args) { finish_wait_over(waitRef, obj); }));
    wait.attr("start")();
}

void fade_out(py::object self) {
    self.attr(field::rotateTimer).attr("stop")();
    py::object anim = self.attr(field::animation);
    anim.attr("setDuration")(kFadeMs);
    anim.attr("setStartValue")(1.0);
    anim.attr("setEndValue")(0.0);
    anim.attr("finished").attr("connect")(vireo::method_slot(self, "deleteLater", false));
    anim.attr("start")();
}

// The event filter moves with the balloon: the old parent's resizes no longer
// place it, the new one's do.
void set_parent(const Names& n, py::object self, py::object parent) {
    py::object old = self.attr("parent")();
    if (!old.is_none()) {
        drop_focus_records(n, self, old);
        old.attr("removeEventFilter")(self);
    }
    n.QWidget.attr("setParent")(self, parent);
    py::object now = self.attr("parent")();
    if (!now.is_none()) now.attr("installEventFilter")(self);
}

// The balloon stops following the parent and hides first: the focus, if it is
// on the close button, moves on as it does whenever the balloon hides (see
// release_focus; deleted while shown, the button would take it along and leave
// the window with none).  Hidden, the balloon also leaves the screen at once,
// whatever loop runs until the deletion.  The filter stays on the parent until
// then: it still sees the balloon leave it.
void delete_later(const Names& n, py::object self) {
    self.attr(field::leaving) = true;
    n.QWidget.attr("hide")(self);
    n.QWidget.attr("deleteLater")(self);
}

void rotate_tick(py::object self) {
    self.attr(field::rotateAngle) =
        wrap_degrees(self.attr(field::rotateAngle) + self.attr(field::deltaAngle));
    self.attr("update")();
}

void close_clicked(py::object self) { self.attr("closed").attr("emit")(); }

// ---- painting and layout ------------------------------------------------------

void paint_icon(const Names& n, py::handle self, py::handle painter) {
    py::object hint = n.QPainter.attr("RenderHint");
    painter.attr("setRenderHint")(hint.attr("Antialiasing"));
    painter.attr("setRenderHint")(hint.attr("SmoothPixmapTransform"));
    const double ml = metric(n, "MARGIN_LARGE");
    const double h = qt_int(self.attr(field::titleLabel).attr("height")());
    painter.attr("translate")(n.QPointF(ml + h / 2.0, ml + h / 2.0));
    py::object size = self.attr(field::iconSize);
    const double w = qt_int(size.attr("width")()), hh = qt_int(size.attr("height")());
    py::object corner = n.QPointF(-w / 2.0, -hh / 2.0);
    const bool finished = vireo::truthy(self.attr(field::finished));
    if (!finished)
        painter.attr("rotate")(
            -static_cast<double>(vireo::to_i64(wrap_degrees(self.attr(field::rotateAngle)))));
    py::object icon = current_icon(n, finished ? "checked" : "settingSync");
    painter.attr("drawPixmap")(corner, icon.attr("pixmap")(size));
}

void paint_event(const Names& n, py::object self, py::object event) {
    n.QWidget.attr("paintEvent")(self, event);
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] { paint_icon(n, self, painter); });
}

// Fixed size from the children's size hints: icon, title and close button on
// the first row, the content below, all within MARGIN_LARGE.
void adjust_size(const Names& n, py::object self) {
    const int ml = metric(n, "MARGIN_LARGE");
    const int sm = metric(n, "SPACING_MEDIUM");
    const int ss = metric(n, "SPACING_SMALL");
    const int f = qt_int(self.attr("fontMetrics")().attr("height")());
    py::object th = self.attr(field::titleLabel).attr("sizeHint")();
    py::object ch = self.attr(field::contentLabel).attr("sizeHint")();
    py::object bh = self.attr(field::closeButton).attr("sizeHint")();
    const int tW = qt_int(th.attr("width")()), tH = qt_int(th.attr("height")());
    const int cW = qt_int(ch.attr("width")()), cH = qt_int(ch.attr("height")());
    const int bW = qt_int(bh.attr("width")()), bH = qt_int(bh.attr("height")());
    const int width = ml + std::max(f + sm + tW + ss + bW + ml, cW + ml);
    const int row = std::max(f, std::max(tH, bH));
    const int height = ml + row + ss + cH + ml;
    self.attr("setFixedSize")(width, height);
    self.attr(field::titleLabel).attr("move")(ml + f + ss, ml);
    self.attr(field::contentLabel).attr("move")(ml, ml + row + ss);
    const int fixedWidth = qt_int(self.attr("width")());
    self.attr(field::closeButton).attr("move")(fixedWidth - sm - bW, ml);
    vireo::call(self, "adjustPos");
}

void adjust_pos(const Names& n, py::object self) {
    py::object parent = self.attr("parent")();
    if (parent.is_none()) return;  // nothing to place against
    const int pl = metric(n, "PADDING_LARGE");
    py::object pos = self.attr(field::position);
    const int pw = qt_int(parent.attr("width")()), ph = qt_int(parent.attr("height")());
    const int w = qt_int(self.attr("width")()), h = qt_int(self.attr("height")());
    if (pos.equal(n.TopRight))
        self.attr("move")(pw - w - pl, pl);
    else if (pos.equal(n.BottomRight))
        self.attr("move")(pw - w - pl, ph - h - pl);
}

// A label whose size hint changes (a new style sheet, font or text) posts a layout
// request to the balloon, which has no layout: the labels and the balloon are sized
// again, so no text is clipped.  A hidden balloon gets no such request: it is
// sized again when shown.
bool balloon_event(const Names& n, py::object self, py::object event) {
    py::object type = event.attr("type")(), types = n.QEvent.attr("Type");
    if (type.equal(types.attr("HideToParent")))
        release_focus(n, self);
    else if (type.equal(types.attr("LayoutRequest")) || type.equal(types.attr("Show"))) {
        // (a new font may elide a text another way; the same text again changes nothing)
        show_text(n, self, self.attr(field::titleLabel), vireo::attr_or_none(self, field::title));
        show_text(n, self, self.attr(field::contentLabel), vireo::attr_or_none(self, field::content));
        self.attr(field::titleLabel).attr("adjustSize")();
        self.attr(field::contentLabel).attr("adjustSize")();
        vireo::call(self, "adjustSize");
    }
    return vireo::truthy(n.QWidget.attr("event")(self, event));
}

bool event_filter(const Names& n, py::object self, py::object watched, py::object event) {
    py::object parent = self.attr("parent")();
    py::object type = event.attr("type")(), types = n.QEvent.attr("Type");
    if (!parent.is_none() && watched.is(parent)) {
        if (type.equal(types.attr("Resize")) && !vireo::truthy(vireo::attr_or_none(self, field::leaving)))
            vireo::call(self, "adjustPos");
        else if (type.equal(types.attr("ChildRemoved")) && event.attr("child")().is(self))
            drop_focus_records(n, self, parent);
    }
    return vireo::truthy(n.QWidget.attr("eventFilter")(self, watched, event));
}

// ---- the class -------------------------------------------------------------------

// The spinner's state is read by the timer and the paint handler: what is set
// from Python is checked here, where it enters.
py::object rotate_angle(py::object self) { return vireo::field_get(self, field::rotateAngle); }
void set_rotate_angle(py::object self, py::object v) {
    vireo::field_set(self, field::rotateAngle, vireo::arg_int(v, field::rotateAngle));
}
py::object delta_angle(py::object self) { return vireo::field_get(self, field::deltaAngle); }
void set_delta_angle(py::object self, py::object v) {
    vireo::field_set(self, field::deltaAngle, vireo::arg_int(v, field::deltaAngle));
}
py::object icon_size(py::object self) { return vireo::field_get(self, field::iconSize); }
void set_icon_size(const Names& n, py::object self, py::object v) {
    if (!vireo::is_instance(v, n.QSize)) vireo::type_error(v, field::iconSize, "QSize");
    vireo::field_set(self, field::iconSize, v);
}

void def_spinner_state(vireo::ClassBuilder& b, const NamesP& n) {
    b.def_property(field::rotateAngle, rotate_angle, set_rotate_angle,
                   "Spinner angle in degrees (an int of any size, painted modulo 360); raises "
                   "TypeError for another type.");
    b.def_property(field::deltaAngle, delta_angle, set_delta_angle,
                   "Degrees turned per tick (an int of any size); raises TypeError for another "
                   "type.");
    b.def_property(field::iconSize, icon_size, vireo::with(n, set_icon_size),
                   "Size of the painted icon in pixels (a QSize; TypeError otherwise).");
}

py::object make_position_enum(py::module_ m) {
    py::object Enum = py::module_::import("enum").attr("Enum");
    py::list members;
    members.append(py::make_tuple("TopRight", 0));
    members.append(py::make_tuple("BottomRight", 1));
    return Enum("Position", members, py::arg("module") = m.attr("__name__"),
                py::arg("qualname") = "QBusyBalloon.Position");
}

void build_balloon(py::module_ m, const NamesP& n, const py::object& Signal) {
    py::object Position = make_position_enum(m);
    n->TopRight = Position.attr("TopRight");
    n->BottomRight = Position.attr("BottomRight");

    vireo::ClassBuilder b(
        m, "QBusyBalloon", py::make_tuple(n->QWidget),
        py::str("A busy notice in the top-right or bottom-right corner of its parent: a "
                "spinning icon, a title, a close button (`closed()`, no arguments) and a "
                "content line.  `finish()` shows a check mark, then the balloon fades out "
                "and deletes itself.  It never shows itself."));
    py::dict names;
    names["Position"] = Position;
    b.names(names);
    b.attr("closed", Signal());
    b.attr("Position", Position);
    def_spinner_state(b, n);
    b.def("__init__", "title: str, content: str, parent: QWidget, position=Position.TopRight",
          vireo::with(n, init),
          "A balloon in the `position` corner of `parent` (another position leaves it where "
          "it is); raises TypeError for a non-str text or a parent that is no QWidget.");
    b.def("setTitle", "title: str", vireo::with(n, set_title),
          "Shows `title` and lays the balloon out again (a plain line wider than the screen "
          "shows elided).");
    b.def("setContent", "content: str", vireo::with(n, set_content),
          "Shows `content` and lays the balloon out again (a plain line wider than the "
          "screen shows elided).");
    b.def("finish", "", vireo::with(n, finish),
          "Shows the check mark; 2500 ms later the balloon fades out and deletes itself.");
    b.def("_fadeOut", "", fade_out,
          "Stops the spinner and fades out over 200 ms, then deletes the balloon.");
    b.def("setParent", "parent: QWidget | None", vireo::with(n, set_parent),
          "Moves to `parent` and follows its resizes instead of the old parent's.");
    b.def("deleteLater", "", vireo::with(n, delete_later),
          "Stops following the parent and hides at once (the focus moves on from its close "
          "button), and deletes the balloon later.");
    b.def("_rotateTimerFlowSlot", "", rotate_tick,
          "One spinner tick: turns by _deltaAngle degrees and repaints.");
    b.def("_onCloseButtonClicked", "", close_clicked, "Emits closed.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, paint_event),
                  "Paints the background and the spinning icon, or the check mark once "
                  "finished.");
    b.def("adjustSize", "", vireo::with(n, adjust_size),
          "Fixes the size to the title, content and close button, then places the balloon.");
    b.def("adjustPos", "", vireo::with(n, adjust_pos),
          "Moves the balloon into its corner of the parent (PADDING_LARGE pixels in).");
    b.def_handler("event", "event: QEvent", vireo::with(n, balloon_event),
                  "Sizes the labels and the balloon again when shown and when a label asks for a "
                  "new layout (its style, font or text changed); hidden, hands the keyboard focus "
                  "it holds to its parent (or clears it where the parent takes none), and before "
                  "it moves to another parent clears the old parents' record of it; then Qt's "
                  "handling.", false);
    b.def_handler("eventFilter", "watched: QObject, event: QEvent",
                  vireo::with(n, event_filter),
                  "Follows the parent's resizes (until deleteLater()); as the balloon leaves "
                  "the parent, clears the parents' record of a focus inside it; passes every "
                  "event on (returns False).", false);
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    vireo::import_from(m, ".layout", "MARGIN_LARGE");
    vireo::import_from(m, ".layout", "SPACING_MEDIUM");
    vireo::import_from(m, ".layout", "SPACING_SMALL");
    vireo::import_from(m, ".layout", "PADDING_LARGE");
    n->layout = vireo::import_module(m, ".layout");
    n->QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    n->QTheme = vireo::import_from(m, ".theme", "QTheme");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QApplication = vireo::import_from(m, ".qt", "QApplication");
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
    n->themed = vireo::themed::make(m, vireo::import_from(m, ".qt", "QObject"),
                                    vireo::import_from(m, ".qt", "QIcon"), n->QTheme,
                                    n->QIconProvider, n->QIconKnob);

    n->CloseButton = build_close_button(m, n);
    build_balloon(m, n, Signal);
}

}  // namespace

VIREO_MODULE(busyballoon,
             "QBusyBalloon: the busy tool tip in a corner of its parent, faded out by finish().",
             exec)
