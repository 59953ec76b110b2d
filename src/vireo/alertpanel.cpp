// vireo.alertpanel: the package message box.
//
//   AlertPanel   a QDialogEx painting a theme icon in its left margin, a
//                message above a row of standard buttons, and the standard
//                button clicked last in the current run (`clicked`)
//   QAlertPanel  the blocking helpers question, information, warning and
//                critical: each builds a panel, runs it, destroys it and
//                returns the clicked standard button
//
// The panel's parts are read-only properties and its icon, icon size and
// `clicked` are checked where they are set, so painting never meets a value
// it cannot use.
#include <vireo/py.hpp>

#include <vireo/oneshotdialog.hpp>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

constexpr int kIconSide = 40;
constexpr int64_t kIconSideMax = 1024;

// Names the module body imports, and values derived from them.
struct Names {
    py::object Qt, QDialogEx, QDialog, QLabel, QDialogButtonBox, QPainter, QSize, QPoint,
        QApplication, QIcon, QWidget, QVBox, QTheme, QIconProvider;
    py::module_ layout;
    py::object StandardButton, StandardButtons, Cancel, No, Yes, TopLeft, RenderHints,
        isdeleted, dialog_exec;
    int64_t destructiveRole = 0;
    std::vector<int64_t> answeringRoles;  // the roles of the buttons that end a run
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* titleBar = "_titleBar";  // QDialogEx's
constexpr const char* p_buttonBox = "_p_buttonBox";
constexpr const char* p_messageLabel = "_p_messageLabel";
constexpr const char* p_icon = "_p_icon";
constexpr const char* p_iconSize = "_p_iconSize";
constexpr const char* p_clicked = "_p_clicked";  // the button that answered, Cancel until one does
constexpr const char* p_answer = "_p_answer";    // the button clicked in this run
}  // namespace field

// A layout metric, read at each use.
int margin(const Names& n) {
    return static_cast<int>(vireo::arg_int64(n.layout.attr("MARGIN_MEDIUM"), "MARGIN_MEDIUM", 0,
                                             INT_MAX / 4));
}

// The dialog's title-bar height, 0 when the bar is no live widget.
int64_t bar_height(const Names& n, py::handle self) {
    py::object bar = vireo::live_attr(n.isdeleted, self, field::titleBar, n.QWidget);
    return bar.is_none() ? 0 : vireo::to_i64(bar.attr("height")());
}

// ---- AlertPanel ---------------------------------------------------------------------

void panel_init(const Names& n, py::object self, py::object parent) {
    n.QDialogEx.attr("__init__")(self, parent);
    self.attr(field::titleBar).attr("setButtonBoxVisible")(false);
    py::object box = n.QDialogButtonBox(n.No | n.Yes);
    self.attr(field::p_buttonBox) = box;
    self.attr(field::p_clicked) = n.Cancel;
    self.attr(field::p_answer) = py::none();
    box.attr("accepted").attr("connect")(vireo::method_slot(self, "accept", false));
    box.attr("rejected").attr("connect")(vireo::method_slot(self, "reject", false));
    box.attr("clicked").attr("connect")(vireo::method_slot(self, "onClicked"));
    py::object label = n.QLabel(self);
    label.attr("setAlignment")(n.TopLeft);
    self.attr(field::p_messageLabel) = label;
    self.attr(field::p_icon) = n.QIcon();
    self.attr(field::p_iconSize) = n.QSize(kIconSide, kIconSide);
    const int m = margin(n);
    self.attr("setLayout")(n.QVBox(label, box, py::arg("margins") = m));
    self.attr("setContentsMargins")(2 * m + kIconSide, bar_height(n, self) + m, m, m);
}

// The base painting, then the icon's pixmap at (2M, 2M + title-bar height),
// with M, the bar's height and the icon size read anew.  A smaller pixmap is
// drawn from the same corner.
void paint_event(const Names& n, py::object self, py::object event) {
    n.QDialog.attr("paintEvent")(self, event);
    py::object icon = vireo::attr_or_none(self, field::p_icon);
    py::object size = vireo::attr_or_none(self, field::p_iconSize);
    if (!vireo::is_instance(icon, n.QIcon) || !vireo::is_instance(size, n.QSize)) return;
    py::object pixmap = icon.attr("pixmap")(size);
    if (vireo::truthy(pixmap.attr("isNull")())) return;
    const int64_t m = margin(n);
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] {
        painter.attr("setRenderHints")(n.RenderHints);
        painter.attr("drawPixmap")(n.QPoint(2 * m, 2 * m + bar_height(n, self)), pixmap);
    });
}

// The box reports a click before it accepts or rejects.  Every click is
// recorded in `clicked`; a button whose role ends the run (accept, reject,
// yes, no, destructive) is also the run's answer.  The box neither accepts nor
// rejects for the destructive role (Discard), so the panel accepts itself;
// Apply, Reset and Help leave it open and never answer.
void on_clicked(const Names& n, py::object self, py::object button) {
    py::object box = self.attr(field::p_buttonBox);
    py::object standard = box.attr("standardButton")(button);
    self.attr(field::p_clicked) = standard;
    const int64_t role = vireo::enum_int(box.attr("buttonRole")(button));
    if (std::find(n.answeringRoles.begin(), n.answeringRoles.end(), role) ==
        n.answeringRoles.end())
        return;
    self.attr(field::p_answer) = standard;
    if (role == n.destructiveRole) self.attr("accept")();
}

// `clicked` starts each run at Cancel and ends it at the button that ended
// the run, or at Cancel when none did (Escape, closing the window): a
// cancelled run never reports a click made before it, in it or in an earlier
// run.
py::object panel_exec(const Names& n, py::object self) {
    self.attr(field::p_clicked) = n.Cancel;
    self.attr(field::p_answer) = py::none();
    py::object code = vireo::oneshot::modal_run(self, n.dialog_exec, [&] {
        self.attr("show")();
        self.attr("setResizable")(false);
        self.attr(field::titleBar).attr("setButtonBoxVisible")(false);
    });
    py::object answer = vireo::attr_or_none(self, field::p_answer);
    self.attr(field::p_clicked) = vireo::is_instance(answer, n.StandardButton) ? answer : n.Cancel;
    self.attr(field::p_answer) = py::none();
    return code;
}

py::object panel_exec_(py::object self) {
    self.attr("exec")();
    return self.attr("clicked");
}

void def_panel_fields(vireo::ClassBuilder& b, const NamesP& n) {
    b.def_property(
        "buttonBox", [](py::object self) { return self.attr(field::p_buttonBox); },
        "The QDialogButtonBox under the message (No and Yes after construction).");
    b.def_property(
        "messageLabel", [](py::object self) { return self.attr(field::p_messageLabel); },
        "The Qt QLabel showing the message, aligned to the top left.");
    b.def_property(
        "clicked", [](py::object self) { return self.attr(field::p_clicked); },
        [n](py::object self, py::object v) {
            if (!vireo::is_instance(v, n->StandardButton))
                vireo::type_error(v, "clicked", "StandardButton");
            self.attr(field::p_clicked) = v;
        },
        "The standard button clicked last (NoButton for a button that is no standard one); "
        "after a run, the button that ended it, or Cancel when none did (Escape, closing).  "
        "TypeError for a non-StandardButton.");
    b.def_property(
        "icon", [](py::object self) { return self.attr(field::p_icon); },
        [n](py::object self, py::object v) {
            if (!vireo::is_instance(v, n->QIcon)) vireo::type_error(v, "icon", "QIcon");
            self.attr(field::p_icon) = n->QIcon(v);
            self.attr("update")();
        },
        "The QIcon painted in the left margin (null after construction).  TypeError for a "
        "non-QIcon.");
    b.def_property(
        "iconSize", [](py::object self) { return self.attr(field::p_iconSize); },
        [n](py::object self, py::object v) {
            if (!vireo::is_instance(v, n->QSize)) vireo::type_error(v, "iconSize", "QSize");
            const int64_t w = vireo::to_i64(v.attr("width")());
            const int64_t h = vireo::to_i64(v.attr("height")());
            vireo::check(w >= 0 && h >= 0 && w <= kIconSideMax && h <= kIconSideMax,
                         "'iconSize' must be from 0 x 0 to 1024 x 1024 pixels");
            self.attr(field::p_iconSize) = n->QSize(std::clamp<int64_t>(w, 0, kIconSideMax),
                                                    std::clamp<int64_t>(h, 0, kIconSideMax));
            self.attr("update")();
        },
        "The size at which the icon is asked for and drawn, in pixels (40 x 40).  TypeError "
        "for a non-QSize, AssertionError outside 0..1024 per side.");
}

py::object build_panel(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "AlertPanel", py::make_tuple(n->QDialogEx),
        py::str("A message box: a theme icon in the left margin, `messageLabel` above "
                "`buttonBox`, and the standard button clicked last in `clicked`."));
    def_panel_fields(b, n);
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, panel_init),
          "A hidden panel with the buttons No and Yes, no icon and no title; the title bar's "
          "buttons are hidden and the content starts below the bar.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, paint_event),
                  "The dialog's painting, then the icon at (2 M, 2 M + title-bar height), M "
                  "being MARGIN_MEDIUM.");
    b.def("onClicked", "button: QAbstractButton", vireo::with(n, on_clicked),
          "Records the standard button of `button` (a button of buttonBox) in `clicked`; a "
          "button whose role ends the run is its answer, and Discard (destructive) accepts.");
    b.def("exec", "", vireo::with(n, panel_exec),
          "Resets `clicked` to Cancel, shows the panel modal and not resizable, and blocks "
          "until it is accepted or rejected; `clicked` is then the button that ended the run, "
          "or Cancel.  Returns the dialog's result code.");
    b.def("exec_", "", panel_exec_,
          "Runs exec() and returns `clicked`: the standard button that ended the run, or "
          "Cancel when none did.");
    return b.build();
}

// ---- QAlertPanel --------------------------------------------------------------------

struct Kind {
    const char *method, *title, *icon, *doc;
};

const Kind kKinds[] = {
    {"question", "Question", "questionDialog",
     "Asks `message` in a panel titled \"Question\" (Yes and No by default); blocks and returns "
     "the standard button that answered, Cancel when closed without one."},
    {"information", "Information", "informationDialog",
     "Tells `message` in a panel titled \"Information\" (Ok by default); blocks and returns the "
     "standard button that answered, Cancel when closed without one."},
    {"warning", "Warning", "warningDialog",
     "Warns with `message` in a panel titled \"Warning\" (Ok by default); blocks and returns "
     "the standard button that answered, Cancel when closed without one."},
    {"critical", "Critical", "errorDialog",
     "Reports `message` in a panel titled \"Critical\" (Ok by default); blocks and returns the "
     "standard button that answered, Cancel when closed without one."},
};

// A class as it is reached, QMessageBox.StandardButton: the plain name of an
// enumeration would not tell it from the dialog button box's.
std::string qualified_name(py::handle cls) {
    py::object name = vireo::attr_or_none(cls, "__qualname__");
    return PyUnicode_Check(name.ptr())
               ? std::string(py::str(name))
               : std::string(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_name);
}

[[noreturn]] void refuse(py::handle value, const std::string& arg, const std::string& wanted) {
    vireo::raise(PyExc_TypeError, "argument '" + arg + "' must be " + wanted + ", not " +
                                      qualified_name(py::type::handle_of(value)));
}

// `def` is unset() when the caller gave no default button.
void check_buttons(const Names& n, py::handle buttons, py::handle def) {
    const std::string wanted = qualified_name(n.StandardButton);
    const bool combined =
        !n.StandardButtons.is_none() && vireo::is_instance(buttons, n.StandardButtons);
    if (!combined && !vireo::is_instance(buttons, n.StandardButton))
        refuse(buttons, "buttons", wanted + " or a combination of them");
    if (!def.is(vireo::unset()) && !vireo::is_instance(def, n.StandardButton))
        refuse(def, "defaultButton", wanted);
}

// Fills the panel and runs it; the caller destroys it afterwards.  A default
// button the caller gave (No included) is the default and takes the focus, as
// in Qt's message box: a focused button would answer Return in its place.
// Without one, the box and the dialog choose.
py::object fill_and_run(const Names& n, const Kind& kind, py::object panel, py::object message,
                        py::object buttons, py::object def) {
    panel.attr("setWindowTitle")(n.QApplication.attr("translate")("", kind.title));
    panel.attr("icon") =
        n.QIconProvider(n.QTheme.attr("instance")().attr("name")()).attr("icon")(kind.icon);
    panel.attr("messageLabel").attr("setText")(message.is_none() ? py::str("") : py::str(message));
    py::object box = panel.attr("buttonBox");
    box.attr("setStandardButtons")(buttons);
    if (!def.is(vireo::unset())) {
        py::object button = box.attr("button")(def);
        if (button.is_none())
            vireo::raise(PyExc_ValueError,
                         "argument 'defaultButton' names a button that 'buttons' does not hold");
        button.attr("setDefault")(true);
        button.attr("setFocus")();
    }
    return panel.attr("exec_")();
}

py::object run_kind(const Names& n, const Kind& kind, py::object AlertPanel, py::object parent,
                    py::object message, py::object buttons, py::object def) {
    vireo::require_application(std::string("QAlertPanel.") + kind.method + "()",
                               vireo::AppNeeds::Widgets);
    check_buttons(n, buttons, def);
    py::object panel = AlertPanel(parent);
    return vireo::oneshot::run_once(
        panel, {}, [&] { return fill_and_run(n, kind, panel, message, buttons, def); });
}

void build_helpers(py::module_ m, const NamesP& n, py::object AlertPanel) {
    vireo::ClassBuilder b(m, "QAlertPanel", py::tuple(),
                          py::str("Blocking message boxes: question, information, warning and "
                                  "critical build an AlertPanel, run it and destroy it."));
    for (const Kind& kind : kKinds) {
        const std::string buttons = std::string(kind.method) == "question"
                                        ? "QDialogButtonBox.StandardButton.Yes | "
                                          "QDialogButtonBox.StandardButton.No"
                                        : "QDialogButtonBox.StandardButton.Ok";
        // The signature shows No as the default button; a call without one lets
        // the box choose, and a call with No makes No the default.
        const std::string params = "parent: QWidget | None, message: str | None, buttons=" +
                                   buttons + ", defaultButton=?QDialogButtonBox.StandardButton.No";
        const Kind* k = &kind;
        b.def_static(kind.method, params.c_str(),
                     [n, k, AlertPanel](py::object parent, py::object message, py::object buttons,
                                        py::object def) {
                         return run_kind(*n, *k, AlertPanel, parent, message, buttons, def);
                     },
                     kind.doc);
    }
    b.build();
}

// ---- module body --------------------------------------------------------------------

void derive_values(Names& n) {
    n.StandardButton = n.QDialogButtonBox.attr("StandardButton");
    n.StandardButtons = vireo::attr_or_none(n.QDialogButtonBox, "StandardButtons");
    n.Cancel = n.StandardButton.attr("Cancel");
    n.No = n.StandardButton.attr("No");
    n.Yes = n.StandardButton.attr("Yes");
    py::object align = n.Qt.attr("AlignmentFlag");
    n.TopLeft = align.attr("AlignLeft") | align.attr("AlignTop");
    py::object hint = n.QPainter.attr("RenderHint");
    n.RenderHints = hint.attr("Antialiasing") | hint.attr("SmoothPixmapTransform");
    py::object role = n.QDialogButtonBox.attr("ButtonRole");
    n.destructiveRole = vireo::enum_int(role.attr("DestructiveRole"));
    for (const char* name : {"AcceptRole", "RejectRole", "DestructiveRole", "YesRole", "NoRole"})
        n.answeringRoles.push_back(vireo::enum_int(role.attr(name)));
    n.isdeleted = vireo::deleted_test();
    n.dialog_exec = vireo::oneshot::dialog_exec(n.QDialog);
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->QDialogEx = vireo::import_from(m, ".window", "QDialogEx");
    n->QLabel = vireo::import_from(m, ".qt", "QLabel");
    n->QDialogButtonBox = vireo::import_from(m, ".qt", "QDialogButtonBox");
    n->QPainter = vireo::import_from(m, ".qt", "QPainter");
    n->Qt = vireo::import_from(m, ".qt", "Qt");
    n->QSize = vireo::import_from(m, ".qt", "QSize");
    n->QPoint = vireo::import_from(m, ".qt", "QPoint");
    n->QApplication = vireo::import_from(m, ".qt", "QApplication");
    n->QIcon = vireo::import_from(m, ".qt", "QIcon");
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QDialog = vireo::import_from(m, ".qt", "QDialog");
    n->QVBox = vireo::import_from(m, ".layout", "QVBox");
    vireo::import_from(m, ".layout", "MARGIN_MEDIUM");
    n->layout = vireo::import_module(m, ".layout");
    n->QTheme = vireo::import_from(m, ".theme", "QTheme");
    n->QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    derive_values(*n);
    build_helpers(m, n, build_panel(m, n));
}

}  // namespace

VIREO_MODULE(alertpanel,
             "The message box AlertPanel and QAlertPanel's modal question, information, "
             "warning and critical helpers.",
             exec)
