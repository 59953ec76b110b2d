// vireo.window.platforms.mac.titlebar: the title bar of the package's window
// and dialog.
//
//   TitleBarButton  a flat button of the bar that paints its own glyph
//   MinimizeButton, MaximizeButton, CloseButton
//                   the three buttons of the bar's button box; the maximize
//                   button has the boolean Qt property `hover` for style sheets
//   QTitleBar       the bar: the title in a Qt label and the button box, at
//                   a fixed height over the top edge of its window
//
// The buttons act on the bar's top-level window.  Painting and events never
// raise into Qt: what they read of the bar is checked where it is read.
#include <vireo/py.hpp>

#include <memory>
#include <string>

namespace py = pybind11;

namespace {

constexpr int kBarHeight = 32;
constexpr int kButtonWidth = 40;
constexpr double kGlyph = 10.0;  // side of a glyph's square, in pixels

// Names imported once by the module body.
struct Names {
    py::object QWidget, QToolButton, QLabel, QPainter, QPen, QRectF, QPointF, QHBox, QPalette;
    py::object AlignCenter, ButtonText, Antialiasing, StyledBackground, LeftButton, NoFocus,
        isdeleted;
    py::object MinimizeButton, MaximizeButton, CloseButton;
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
// MaximizeButton
constexpr const char* hover = "_hover";
// QTitleBar
constexpr const char* text = "_text";
constexpr const char* label = "_label";
constexpr const char* buttonBox = "_buttonBox";
}  // namespace field

// A child widget kept in the bar's instance dict, or None when it is gone.
py::object part(const Names& n, py::handle self, const char* name) {
    return vireo::live_attr(n.isdeleted, self, name, n.QWidget);
}

// ---- buttons ----------------------------------------------------------------------

// The pointer alone reaches a button of the bar: it takes no focus, by click or
// by Tab, so a window's keys go to its content from its first show.
void button_init(const Names& n, py::object self, py::object parent) {
    n.QToolButton.attr("__init__")(self, parent);
    self.attr("setFocusPolicy")(n.NoFocus);
    self.attr("setAutoRaise")(true);
    self.attr("setFixedSize")(kButtonWidth, kBarHeight);
}

// The glyph a button paints: its class's GLYPH, "restore" for a maximize
// button whose window is maximized.
std::string glyph_of(const Names& n, py::handle self) {
    py::object g = vireo::attr_or_none(self, "GLYPH");
    if (!PyUnicode_Check(g.ptr())) return std::string();
    std::string glyph = py::str(g);
    if (glyph == "maximize" && vireo::truthy(self.attr("window")().attr("isMaximized")()))
        return "restore";
    return glyph;
}

void draw_glyph(const Names& n, py::handle painter, const std::string& glyph, double x,
                double y) {
    const double s = kGlyph;
    if (glyph == "minimize") {
        painter.attr("drawLine")(n.QPointF(x, y + s / 2), n.QPointF(x + s, y + s / 2));
    } else if (glyph == "maximize") {
        painter.attr("drawRect")(n.QRectF(x, y, s, s));
    } else if (glyph == "restore") {
        painter.attr("drawRect")(n.QRectF(x, y + 2, s - 2, s - 2));
        painter.attr("drawLine")(n.QPointF(x + 2, y), n.QPointF(x + s, y));
        painter.attr("drawLine")(n.QPointF(x + s, y), n.QPointF(x + s, y + s - 2));
    } else if (glyph == "close") {
        painter.attr("drawLine")(n.QPointF(x, y), n.QPointF(x + s, y + s));
        painter.attr("drawLine")(n.QPointF(x + s, y), n.QPointF(x, y + s));
    }
}

// The style's flat button (and any style-sheet background), then the glyph in
// the palette's button-text colour, centred.
void button_paint(const Names& n, py::object self, py::object event) {
    n.QToolButton.attr("paintEvent")(self, event);
    const std::string glyph = glyph_of(n, self);
    if (glyph.empty()) return;
    py::object color = self.attr("palette")().attr("color")(n.ButtonText);
    const double x = (vireo::to_i64(self.attr("width")()) - kGlyph) / 2.0;
    const double y = (vireo::to_i64(self.attr("height")()) - kGlyph) / 2.0;
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] {
        painter.attr("setRenderHint")(n.Antialiasing);
        painter.attr("setPen")(n.QPen(color, 1.0));
        draw_glyph(n, painter, glyph, x, y);
    });
}

py::object build_button(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "TitleBarButton", py::make_tuple(n->QToolButton),
                          py::str("A flat button of the title bar, 40 x 32 pixels, painting the "
                                  "glyph its class names in GLYPH (none here); the pointer "
                                  "alone reaches it (it takes no keyboard focus)."));
    b.attr("GLYPH", py::str(""));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, button_init),
          "A flat, auto-raised button of the bar's fixed size that takes no focus.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, button_paint),
                  "The style's flat button, then the glyph centred in the button-text colour.");
    return b.build();
}

py::object build_glyph_button(py::module_ m, py::object base, const char* name,
                              const char* glyph, const char* doc) {
    vireo::ClassBuilder b(m, name, py::make_tuple(base), py::str(doc));
    b.attr("GLYPH", py::str(glyph));
    return b.build();
}

py::object hover(py::object self) {
    return py::bool_(vireo::truthy(py::getattr(self, field::hover, py::bool_(false))));
}

// Style sheets select the button by `hover`: it is polished again at each
// change (a wrapper without its Qt object only stores the value).
void set_hover(const Names& n, py::object self, py::object value) {
    const bool h = vireo::truthy(value);
    if (vireo::truthy(hover(self)) == h) return;
    self.attr(field::hover) = py::bool_(h);
    if (!vireo::alive(n.isdeleted, self)) return;
    py::object style = self.attr("style")();
    style.attr("unpolish")(self);
    style.attr("polish")(self);
    self.attr("update")();
}

py::object build_maximize_button(py::module_ m, const NamesP& n, py::object base) {
    vireo::ClassBuilder b(m, "MaximizeButton", py::make_tuple(base),
                          py::str("The bar's maximize button: maximizes its window, or restores "
                                  "a maximized one; Qt property `hover` (bool) is true while the "
                                  "pointer is over it."));
    b.attr("GLYPH", py::str("maximize"));
    py::object boolean = py::module_::import("builtins").attr("bool");
    b.def_qproperty_checked(
        "hover", boolean, [](py::handle v) { return py::object(py::bool_(vireo::truthy(v))); },
        [](py::object self) { return vireo::call(self, "isHover"); },
        [](py::object self, py::object v) { vireo::call(self, "setHover", v); },
        py::bool_(false), "True while the pointer is over the button (style sheets select it).");
    b.def("isHover", "", hover, "True while the pointer is over the button.");
    b.def("setHover", "hover", vireo::with(n, set_hover),
          "Sets `hover` to the truth value given and restyles the button.");
    b.def_handler(
        "enterEvent", "event: QEvent",
        [base](py::object self, py::object event) {
            base.attr("enterEvent")(self, event);
            vireo::call(self, "setHover", true);
        },
        "Qt's enter handling, then `hover` becomes true.");
    b.def_handler(
        "leaveEvent", "event: QEvent",
        [base](py::object self, py::object event) {
            base.attr("leaveEvent")(self, event);
            vireo::call(self, "setHover", false);
        },
        "Qt's leave handling, then `hover` becomes false.");
    return b.build();
}

// ---- QTitleBar --------------------------------------------------------------------

py::object make_button_box(const Names& n, py::object self) {
    py::object box = n.QWidget(self);
    box.attr("setObjectName")("title-bar-buttons");
    py::object minimize = n.MinimizeButton(box), maximize = n.MaximizeButton(box),
               close = n.CloseButton(box);
    minimize.attr("setObjectName")("minimize-button");
    maximize.attr("setObjectName")("maximize-button");
    close.attr("setObjectName")("close-button");
    minimize.attr("clicked").attr("connect")(vireo::method_slot(self, "_minimizeWindow", false));
    maximize.attr("clicked").attr("connect")(vireo::method_slot(self, "_toggleMaximized", false));
    close.attr("clicked").attr("connect")(vireo::method_slot(self, "_closeWindow", false));
    box.attr("setLayout")(n.QHBox(minimize, maximize, close, py::arg("spacing") = 0));
    return box;
}

void bar_init(const Names& n, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    self.attr("setAttribute")(n.StyledBackground);
    self.attr("setFixedHeight")(kBarHeight);
    self.attr(field::text) = py::str("");
    py::object label = n.QLabel(self);
    label.attr("setAlignment")(n.AlignCenter);
    self.attr(field::label) = label;
    py::object box = make_button_box(n, self);
    self.attr(field::buttonBox) = box;
    // The left margin balances the button box, so the title is centred in the bar.
    py::object row = n.QHBox(label, box,
                             py::arg("margins") = py::make_tuple(kButtonWidth * 3, 0, 0, 0),
                             py::arg("spacing") = 0);
    row.attr("setStretch")(0, 1);
    self.attr("setLayout")(row);
}

void set_text(const Names& n, py::object self, py::object text) {
    self.attr(field::text) = text;
    py::object label = part(n, self, field::label);
    if (!label.is_none()) label.attr("setText")(text.is_none() ? py::str("") : py::str(text));
}

py::object text(py::object self) { return vireo::attr_or_none(self, field::text); }

void set_box_visible(const Names& n, py::object self, py::object visible) {
    const bool shown = vireo::truthy(visible);
    py::object box = part(n, self, field::buttonBox);
    if (box.is_none()) return;  // the box (and so the bar) is gone
    box.attr("setVisible")(py::bool_(shown));
    // The balancing left margin goes with the box: without it the title is centred
    // in the whole bar, not pushed right (and clipped in a narrow dialog).
    py::object row = self.attr("layout")();
    if (!row.is_none()) row.attr("setContentsMargins")(shown ? kButtonWidth * 3 : 0, 0, 0, 0);
}

py::object is_box_visible(const Names& n, py::object self) {
    py::object box = part(n, self, field::buttonBox);
    return py::bool_(!box.is_none() && !vireo::truthy(box.attr("isHidden")()));
}

void minimize_window(py::object self) { self.attr("window")().attr("showMinimized")(); }

void toggle_maximized(py::object self) {
    py::object w = self.attr("window")();
    if (vireo::truthy(w.attr("isMaximized")()))
        w.attr("showNormal")();
    else
        w.attr("showMaximized")();
}

void close_window(py::object self) { self.attr("window")().attr("close")(); }

bool left_button(const Names& n, py::handle event) {
    return vireo::enum_int(event.attr("button")()) == vireo::enum_int(n.LeftButton);
}

// A press with the left button lets the window system move the window where it can.
void mouse_press(const Names& n, py::object self, py::object event) {
    n.QWidget.attr("mousePressEvent")(self, event);
    if (!left_button(n, event)) return;
    py::object handle = self.attr("window")().attr("windowHandle")();
    if (!handle.is_none() && py::hasattr(handle, "startSystemMove"))
        handle.attr("startSystemMove")();
}

void mouse_double_click(const Names& n, py::object self, py::object event) {
    n.QWidget.attr("mouseDoubleClickEvent")(self, event);
    if (left_button(n, event)) vireo::call(self, "_toggleMaximized");
}

void build_bar(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "QTitleBar", py::make_tuple(n->QWidget),
        py::str("The title bar over the top edge of the package's window: the title in a Qt "
                "label and a button box (minimize, maximize/restore, close), 32 pixels high."));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, bar_init),
          "A bar of fixed height 32 for window `parent`, with an empty title and its buttons "
          "shown.");
    b.def("setText", "text: str | None", vireo::with(n, set_text),
          "Shows `text` as the title (None shows none); TypeError for anything else.");
    b.def("text", "", text, "The title last given to setText (str, or None).");
    b.def("setButtonBoxVisible", "visible", vireo::with(n, set_box_visible),
          "Shows (true) or hides (false) the button box, and with it the left margin that "
          "keeps the title centred.");
    b.def("isButtonBoxVisible", "", vireo::with(n, is_box_visible),
          "True unless the button box was hidden with setButtonBoxVisible(False).");
    b.def_handler("_minimizeWindow", "", minimize_window, "Minimizes the bar's window.");
    b.def_handler("_toggleMaximized", "", toggle_maximized,
                  "Maximizes the bar's window, or restores it when it is maximized.");
    b.def_handler("_closeWindow", "", close_window, "Closes the bar's window.");
    b.def_handler("mousePressEvent", "event: QMouseEvent", vireo::with(n, mouse_press),
                  "A left press starts a system move of the window where the platform offers "
                  "one.");
    b.def_handler("mouseDoubleClickEvent", "event: QMouseEvent",
                  vireo::with(n, mouse_double_click),
                  "A left double click maximizes or restores the window.");
    b.build();
}

void exec(py::module_ m) {
    auto n = std::make_shared<Names>();
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    n->QWidget = QtWidgets.attr("QWidget");
    n->QToolButton = QtWidgets.attr("QToolButton");
    n->QLabel = QtWidgets.attr("QLabel");
    py::object Qt = vireo::import_from(m, "....qt", "Qt");
    n->QPainter = vireo::import_from(m, "....qt", "QPainter");
    n->QPen = vireo::import_from(m, "....qt", "QPen");
    n->QRectF = vireo::import_from(m, "....qt", "QRectF");
    n->QPointF = vireo::import_from(m, "....qt", "QPointF");
    n->QPalette = vireo::import_from(m, "....qt", "QPalette");
    n->QHBox = vireo::import_from(m, "....layout", "QHBox");
    n->AlignCenter = Qt.attr("AlignmentFlag").attr("AlignCenter");
    n->ButtonText = n->QPalette.attr("ColorRole").attr("ButtonText");
    n->Antialiasing = n->QPainter.attr("RenderHint").attr("Antialiasing");
    n->StyledBackground = Qt.attr("WidgetAttribute").attr("WA_StyledBackground");
    n->LeftButton = Qt.attr("MouseButton").attr("LeftButton");
    n->NoFocus = Qt.attr("FocusPolicy").attr("NoFocus");
    n->isdeleted = vireo::deleted_test();

    py::object base = build_button(m, n);
    n->MinimizeButton = build_glyph_button(
        m, base, "MinimizeButton", "minimize", "The bar's minimize button: minimizes its window.");
    n->MaximizeButton = build_maximize_button(m, n, base);
    n->CloseButton = build_glyph_button(m, base, "CloseButton", "close",
                                        "The bar's close button: closes its window.");
    build_bar(m, n);
}

}  // namespace

VIREO_MODULE(titlebar,
             "QTitleBar: the package's title bar with its minimize, maximize and close buttons.",
             exec)
