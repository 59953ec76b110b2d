// vireo.fieldbox: the package line edit.
//
//   QFieldBoxButton  a tool button inside the field that mirrors one action
//   ClearButton      the field's clear button (its icon shows the hover)
//   QFieldBoxEx      the line edit: clear and action buttons, text margins
//                    kept clear of them, a validity underline in three
//                    colours, and completion through its own menu
//   CompleterMenu    the frameless popup listing the completions
//
// The completion menu is a top-level window without parent: the field hides
// it when the keyboard focus leaves the field for anything but the menu and
// when the field is hidden, and deletes it when the field is destroyed.
// Each user edit schedules one completion 50 ms later on a single-shot timer
// that is a child of the field, so it dies with the field; it reaches the
// field only through a weak reference and does nothing once the completer is
// gone.  Nothing Qt calls (paint, events, keys, timers, slots) raises: state
// it reads is checked where it is read.
#include <vireo/py.hpp>
#include <vireo/themedicon.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

constexpr int kCompletionDelayMs = 50;
constexpr int64_t kWidgetSizeMax = 16777215;  // QWIDGETSIZE_MAX

// Names the module body imports, values derived from them, and the module's
// own classes once they are built.
struct Names {
    py::object Qt, QTimer, QRectF, QModelIndex, QIcon, QPainter, QPainterPath, QColor, QWidget,
        QCompleter, QLineEdit, QtAction, QRoundMenu, QIconKnob, QHBox, QIconProvider, QTheme,
        QApplication;
    py::module_ layout;
    py::object Leading, AlignLeading, AlignRight, RowAlignment, ArrowCursor, Antialiasing,
        NoPen, ShowWithoutActivating, MacShowFocusRect, MenuFlags, ScrollAlwaysOff,
        ScrollAsNeeded;
    py::object textRole, placeholderRole, colorGroups, geometryEvents;
    int64_t keyEscape = 0, keyReturn = 0, keyUp = 0, keyDown = 0, paletteChange = 0,
            popupFocusReason = 0;
    py::object isdeleted;
    vireo::themed::ThemedIconP themed;  // the clear button's theme link
    py::object QFieldBoxButton, ClearButton, CompleterMenu;  // used by the field's constructor
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
// QFieldBoxButton
constexpr const char* action = "_action";
// QFieldBoxEx
constexpr const char* clearButton = "_clearButton";
constexpr const char* clearButtonEnabled = "_clearButtonEnabled";
constexpr const char* hBox = "_hBox";
constexpr const char* leftButtons = "_leftButtons";
constexpr const char* rightButtons = "_rightButtons";
constexpr const char* focusedBorderColor = "_focusedBorderColor";
constexpr const char* invalidBorderColor = "_invalidBorderColor";
constexpr const char* invalidFocusedBorderColor = "_invalidFocusedBorderColor";
constexpr const char* completer = "_completer";
constexpr const char* completerMenu = "_completerMenu";
constexpr const char* p_followFocus = "_p_followFocus";        // see watch_windows
constexpr const char* p_watchedWindows = "_p_watchedWindows";  // see watch_windows
// CompleterMenu
constexpr const char* items = "items";
constexpr const char* indexes = "indexes";
constexpr const char* view = "_view";  // QRoundMenu's list
}  // namespace field

// ---- small helpers ------------------------------------------------------------

// A layout metric, read at each use.
int metric(const Names& n, const char* name) {
    return static_cast<int>(vireo::arg_int64(n.layout.attr(name), name, 0, INT_MAX));
}

// ---- QFieldBoxButton and ClearButton ----------------------------------------------

void button_init(const Names& n, py::object self, py::object name, py::object icon,
                 py::object parent) {
    n.QIconKnob.attr("__init__")(self, name, py::arg("parent") = parent);
    self.attr(field::action) = py::none();
    self.attr("setCursor")(n.ArrowCursor);
    self.attr("setIcon")(icon);
}

py::object button_action(py::object self) { return vireo::attr_or_none(self, field::action); }

// Copies the action's icon, tool tip, enabled, checkable and checked state.
void button_action_changed(const Names& n, py::object self) {
    py::object action = vireo::call(self, "action");
    if (action.is_none() || !vireo::is_instance(action, n.QtAction) || !vireo::alive(n.isdeleted, action))
        return;
    self.attr("setIcon")(action.attr("icon")());
    self.attr("setToolTip")(action.attr("toolTip")());
    self.attr("setEnabled")(action.attr("isEnabled")());
    self.attr("setCheckable")(action.attr("isCheckable")());
    self.attr("setChecked")(action.attr("isChecked")());
}

// Earlier actions stay connected: a click then triggers each of them.
void button_set_action(const Names& n, py::object self, py::object action) {
    self.attr(field::action) = action;
    vireo::call(self, "_actionChanged");
    py::object isdeleted = n.isdeleted;
    self.attr("clicked").attr("connect")(
        vireo::slot<py::args>("_triggerAction", [action, isdeleted](py::args) {
            if (vireo::alive(isdeleted, action)) action.attr("trigger")();
        }));
    action.attr("toggled").attr("connect")(vireo::method_slot(self, "setChecked"));
    action.attr("changed").attr("connect")(vireo::method_slot(self, "_actionChanged", false));
}

void clear_button_enter(const Names& n, py::object self, py::object) {
    vireo::themed::show_close_icon(*n.themed, self, true);
}
void clear_button_leave(const Names& n, py::object self, py::object) {
    vireo::themed::show_close_icon(*n.themed, self, false);
}

py::object build_button(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QFieldBoxButton", py::make_tuple(n->QIconKnob),
                          py::str(" Line edit button "));
    b.def("__init__", "name: str, icon, parent: QWidget | None = None",
          vireo::with(n, button_init),
          "A button named `name` showing `icon`, with the arrow cursor: a QIcon (a null icon "
          "shows none) or a theme icon name, which follows the theme; any other value shows "
          "none.  Raises TypeError when `name` is no str.");
    b.def("setAction", "action: QAction", vireo::with(n, button_set_action),
          "Mirrors `action` (icon, tool tip, enabled, checkable, checked) and triggers it on "
          "click; connections to an earlier action stay.  TypeError for a non-action.");
    b.def("action", "", button_action, "The action last given to setAction, or None.");
    b.def_handler("_actionChanged", "", vireo::with(n, button_action_changed),
                  "Copies the action's icon, tool tip, enabled, checkable and checked state.");
    return b.build();
}

py::object build_clear_button(py::module_ m, const NamesP& n, py::object QFieldBoxButton) {
    // no documentation text of its own
    vireo::ClassBuilder b(m, "ClearButton", py::make_tuple(QFieldBoxButton));
    b.def_handler("enterEvent", "event: QEvent", vireo::with(n, clear_button_enter),
                  "Shows the hovered clear icon of the current theme, and of every later "
                  "theme until the pointer leaves.");
    b.def_handler("leaveEvent", "event: QEvent", vireo::with(n, clear_button_leave),
                  "Shows the plain clear icon of the current theme, and of every later theme "
                  "until the pointer enters.");
    return b.build();
}

// ---- QFieldBoxEx: construction ----------------------------------------------------

// The menu goes with the field: hidden and deleted when the field is
// destroyed (it has no parent that would take it along).
void tie_menu_to_field(const Names& n, py::object self, py::object menu) {
    py::object ref = py::module_::import("weakref").attr("ref")(menu);
    py::object isdeleted = n.isdeleted;
    self.attr("destroyed").attr("connect")(
        vireo::slot<py::args>("_dropCompleterMenu", [ref, isdeleted](py::args) {
            py::object m = ref();
            if (!vireo::alive(isdeleted, m)) return;
            m.attr("hide")();
            m.attr("deleteLater")();
        }));
}


// ---- QFieldBoxEx: the windows whose focus the menu follows -------------------------------

constexpr const char* kWatchedSignals[] = {"focusObjectChanged", "activeChanged"};

bool holds(py::handle list, py::handle item) {
    for (py::handle x : list)
        if (x.is(item)) return true;
    return false;
}

// Disconnects `slot` from the window handles of `watched` that `keep` does
// not hold.
void unwatch_windows(const py::object& isdeleted, py::handle watched, py::handle slot,
                     py::handle keep) {
    for (py::handle h : watched) {
        if (holds(keep, h) || !vireo::alive(isdeleted, h)) continue;
        for (const char* signal : kWatchedSignals) {
            try {
                h.attr(signal).attr("disconnect")(slot);
            } catch (py::error_already_set&) {
            }
        }
    }
}

// The window handles the field follows while its menu shows (see
// watch_windows) and the slot it follows them with.  The field lets go of
// them when it is destroyed: a window that outlives many fields (editors made
// and dropped in one window) keeps no connection of theirs.
void follow_windows(const Names& n, py::object self) {
    py::object slot = vireo::method_slot(self, "_followFocus", false);
    py::list watched;
    self.attr(field::p_followFocus) = slot;
    self.attr(field::p_watchedWindows) = watched;
    py::object isdeleted = n.isdeleted;
    self.attr("destroyed").attr("connect")(
        vireo::slot<py::args>("_unwatchWindows", [isdeleted, watched, slot](py::args) {
            unwatch_windows(isdeleted, watched, slot, py::list());
            if (PyList_SetSlice(watched.ptr(), 0, PY_SSIZE_T_MAX, nullptr) < 0)
                throw py::error_already_set();
        }));
}

// The menu's signals reach the field's text and whatever completer the field
// holds when they arrive, so a later setCompleter has nothing to rewire and
// nothing to undo when it refuses a completer.
void connect_menu(const Names& n, py::object self, py::object menu) {
    py::object QLineEdit = n.QLineEdit;
    menu.attr("activated").attr("connect")(vireo::weak_slot(
        self, "_setActivatedText", [QLineEdit](py::object field, py::args args) {
            if (args.size() == 1 && PyUnicode_Check(args[0].ptr()))
                QLineEdit.attr("setText")(field, args[0]);
        }));
    py::object fieldRef = py::module_::import("weakref").attr("ref")(self);
    py::object isdeleted = n.isdeleted, QCompleter = n.QCompleter, QModelIndex = n.QModelIndex;
    py::object pystr = py::module_::import("builtins").attr("str");
    auto emit_on = [fieldRef, isdeleted, QCompleter](py::handle overload, py::handle value) {
        py::object field = fieldRef();
        if (!vireo::alive(isdeleted, field)) return;
        py::object c = vireo::live_attr(isdeleted, field, field::completer, QCompleter);
        if (c.is_none()) return;
        c.attr("activated")[overload].attr("emit")(value);
    };
    menu.attr("activated").attr("connect")(
        vireo::slot<py::args>("_forwardActivated", [emit_on, pystr](py::args args) {
            if (args.size() == 1 && PyUnicode_Check(args[0].ptr())) emit_on(pystr, args[0]);
        }));
    menu.attr("indexActivated")
        .attr("connect")(vireo::slot<py::args>(
            "_forwardIndexActivated", [emit_on, QModelIndex](py::args args) {
                if (args.size() == 1 && vireo::is_instance(args[0], QModelIndex))
                    emit_on(QModelIndex, args[0]);
            }));
}

// The button row: clear button first; leading buttons go before it, trailing
// ones after it.  The clear button shows the plain close icon from the start
// (it would not be seen before its first hover otherwise), in the current
// theme and in every later one, as its hover icons do.
void make_button_row(const Names& n, py::object self) {
    py::object clear = n.ClearButton("clear-button", n.QIcon(), self);
    vireo::themed::show_close_icon(*n.themed, clear, false);
    clear.attr("hide")();
    self.attr(field::clearButton) = clear;
    const int mm = metric(n, "MARGIN_MEDIUM");
    py::object box = n.QHBox(py::arg("spacing") = metric(n, "SPACING_EXTREME_SMALL"),
                             py::arg("margins") = py::make_tuple(mm, 0, mm, 0));
    self.attr(field::hBox) = box;
    box.attr("setAlignment")(n.RowAlignment);
    box.attr("addWidget")(clear, 0, n.AlignRight);
    self.attr("setLayout")(box);
}

void field_init(const Names& n, py::object self, py::object parent, py::object text,
                py::object validator) {
    n.QLineEdit.attr("__init__")(self, parent);
    if (!validator.is_none()) self.attr("setValidator")(validator);
    self.attr("setText")(text);
    self.attr(field::clearButtonEnabled) = false;
    self.attr(field::completer) = py::none();
    py::object menu = n.CompleterMenu();
    self.attr(field::completerMenu) = menu;
    connect_menu(n, self, menu);
    tie_menu_to_field(n, self, menu);
    follow_windows(n, self);
    self.attr(field::leftButtons) = py::list();
    self.attr(field::rightButtons) = py::list();
    self.attr("setProperty")("transparent", true);
    self.attr("setAttribute")(n.MacShowFocusRect, false);
    self.attr(field::focusedBorderColor) = n.QColor(0, 0, 0);
    self.attr(field::invalidBorderColor) = n.QColor(0, 0, 0);
    self.attr(field::invalidFocusedBorderColor) = n.QColor(0, 0, 0);
    make_button_row(n, self);
    self.attr(field::clearButton)
        .attr("clicked")
        .attr("connect")(vireo::method_slot(self, "clear", false));
    self.attr("textChanged").attr("connect")(vireo::method_slot(self, "_textChanged"));
    self.attr("textEdited").attr("connect")(vireo::method_slot(self, "_textEdited"));
}

// ---- QFieldBoxEx: buttons and text margins ------------------------------------------

bool clear_enabled(py::object self) {
    return vireo::truthy(vireo::call(self, "isClearButtonEnabled"));
}
py::object is_clear_enabled(py::object self) {
    return py::bool_(vireo::truthy(py::getattr(self, field::clearButtonEnabled, py::bool_(false))));
}
void set_clear_enabled(py::object self, py::object enable) {
    self.attr(field::clearButtonEnabled) = py::bool_(vireo::truthy(enable));
    vireo::call(self, "_adjustTextMargins");
}

int64_t button_count(py::handle self, const char* name) {
    py::object v = vireo::attr_or_none(self, name);
    return PyList_Check(v.ptr()) ? static_cast<int64_t>(PyList_GET_SIZE(v.ptr())) : 0;
}

// Every button counts as wide as the clear button's size hint; the clear
// button counts on the right while it is enabled, shown or not.
void adjust_text_margins(const Names& n, py::object self) {
    py::object clear = vireo::live_attr(n.isdeleted, self, field::clearButton, n.QWidget);
    py::object box = vireo::attr_or_none(self, field::hBox);
    if (clear.is_none() || box.is_none()) return;
    const int64_t bw = vireo::to_i64(clear.attr("sizeHint")().attr("width")());
    const int64_t s = vireo::to_i64(box.attr("spacing")());
    py::object cm = box.attr("contentsMargins")();
    const int64_t L = button_count(self, field::leftButtons);
    const int64_t R = button_count(self, field::rightButtons) + (clear_enabled(self) ? 1 : 0);
    auto side = [bw, s](int64_t count, int64_t margin) {
        return vireo::to_qt_int(count * bw + std::max<int64_t>(count - 1, 0) * s + margin);
    };
    py::object tm = self.attr("textMargins")();
    self.attr("setTextMargins")(side(L, vireo::to_i64(cm.attr("left")())), tm.attr("top")(),
                                side(R, vireo::to_i64(cm.attr("right")())), tm.attr("bottom")());
}

void add_action(const Names& n, py::object self, py::object action, py::object position) {
    n.QWidget.attr("addAction")(self, action);
    py::object icon = action.attr("icon")();
    if (vireo::truthy(icon.attr("isNull")())) return;
    py::object button = n.QFieldBoxButton(action.attr("objectName")(), icon);
    button.attr("setAction")(action);
    py::object box = self.attr(field::hBox);
    if (position.equal(n.Leading)) {
        py::list left = self.attr(field::leftButtons);
        const size_t before = py::len(left);
        box.attr("insertWidget")(before, button, 0, n.AlignLeading);
        if (before == 0) box.attr("insertStretch")(1, 1);
        left.append(button);
    } else {
        py::list right = self.attr(field::rightButtons);
        right.append(button);
        box.attr("addWidget")(button, 0, n.AlignRight);
    }
    vireo::call(self, "_adjustTextMargins");
}

void add_actions(py::object self, py::object actions, py::object position) {
    for (py::handle action : vireo::list_copy(actions))
        vireo::call(self, "addAction", action, position);
}

// ---- QFieldBoxEx: clear button, focus, underline --------------------------------------

void show_clear_button(const Names& n, py::object self, bool visible) {
    py::object clear = vireo::live_attr(n.isdeleted, self, field::clearButton, n.QWidget);
    if (!clear.is_none()) clear.attr("setVisible")(visible);
}

void text_changed(const Names& n, py::object self, py::object text) {
    show_clear_button(n, self,
                      py::len(text) > 0 && vireo::truthy(self.attr("hasFocus")()) &&
                          clear_enabled(self));
}

void focus_in(const Names& n, py::object self, py::object event) {
    n.QLineEdit.attr("focusInEvent")(self, event);
    show_clear_button(n, self, py::len(self.attr("text")()) > 0 && clear_enabled(self));
}

void follow_focus(const Names& n, py::object self, bool away);

// The menu goes with the focus (see follow_focus), and also when a popup (a
// context menu) takes the focus: the popup covers it.
void focus_out(const Names& n, py::object self, py::object event) {
    n.QLineEdit.attr("focusOutEvent")(self, event);
    show_clear_button(n, self, false);
    follow_focus(n, self, vireo::enum_int(event.attr("reason")()) == n.popupFocusReason);
}

// The colour of the underline, or None when none is painted.
py::object underline_color(const Names& n, py::object self) {
    const bool acceptable = vireo::truthy(self.attr("hasAcceptableInput")());
    const bool focused = vireo::truthy(self.attr("hasFocus")());
    if (acceptable && !focused) return py::none();
    const char* getter = acceptable ? "getFocusedBorderColor"
                         : focused  ? "getInvalidFocusedBorderColor"
                                    : "getInvalidBorderColor";
    py::object c = vireo::call(self, getter);
    return vireo::is_instance(c, n.QColor) ? c : py::none();
}

// A band 2 px high along the bottom edge whose ends follow corners of radius 4.
void paint_underline(const Names& n, py::object self, py::handle painter, py::handle color) {
    py::object m = self.attr("contentsMargins")();
    const double x = static_cast<double>(vireo::to_i64(m.attr("left")()));
    const double w = static_cast<double>(vireo::to_i64(self.attr("width")())) - x -
                     static_cast<double>(vireo::to_i64(m.attr("right")()));
    const double h = static_cast<double>(vireo::to_i64(self.attr("height")()));
    py::object outer = n.QPainterPath();
    outer.attr("addRoundedRect")(n.QRectF(x, h - 10, w, 10), 4.0, 4.0);
    py::object inner = n.QPainterPath();
    inner.attr("addRect")(n.QRectF(x, h - 10, w, 8));
    painter.attr("setRenderHint")(n.Antialiasing);
    painter.attr("setPen")(n.NoPen);
    painter.attr("fillPath")(outer.attr("subtracted")(inner), color);
}

// Qt 5 style sheets give the placeholder the text's own colour, so a hint in
// an empty field reads as typed text.  A placeholder that equals the opaque
// text colour gets that colour at half opacity, as Qt 6 dims it; one the
// application chose stays.
void dim_placeholder(const Names& n, py::object self) {
    py::object palette = self.attr("palette")();
    bool changed = false;
    for (py::handle group : n.colorGroups) {
        py::object text = palette.attr("color")(group, n.textRole);
        py::object hint = palette.attr("color")(group, n.placeholderRole);
        if (!hint.equal(text) || vireo::to_i64(text.attr("alpha")()) != 255) continue;
        py::object dimmed = n.QColor(text);
        dimmed.attr("setAlpha")(128);
        palette.attr("setColor")(group, n.placeholderRole, dimmed);
        changed = true;
    }
    if (changed) self.attr("setPalette")(palette);
}

void change_event(const Names& n, py::object self, py::object event) {
    n.QLineEdit.attr("changeEvent")(self, event);
    if (vireo::enum_int(event.attr("type")()) == n.paletteChange) dim_placeholder(n, self);
}

void paint_event(const Names& n, py::object self, py::object event) {
    n.QLineEdit.attr("paintEvent")(self, event);
    py::object color = underline_color(n, self);
    if (color.is_none()) return;
    py::object painter = n.QPainter(self);
    vireo::closing(painter, "end", [&] { paint_underline(n, self, painter, color); });
}


// ---- QFieldBoxEx: completion -------------------------------------------------------

py::object live_menu(const Names& n, py::handle self) {
    return vireo::live_attr(n.isdeleted, self, field::completerMenu, n.CompleterMenu);
}

py::object completer(const Names& n, py::object self) {
    return vireo::live_attr(n.isdeleted, self, field::completer, n.QCompleter);
}

// Checks before it changes anything: a refused completer leaves the old one
// working.  None switches completion off.
void set_completer(const Names& n, py::object self, py::object c) {
    if (!c.is_none() && !vireo::alive(n.isdeleted, c))
        vireo::raise(PyExc_RuntimeError, "argument 'completer' is a deleted QCompleter");
    self.attr(field::completer) = c;
    if (c.is_none()) {
        py::object menu = live_menu(n, self);
        if (!menu.is_none()) menu.attr("hide")();
    }
}

// The menu lists completions of what is typed into the field, so it stays
// only while the keyboard stays with the field: while the field holds its
// window's focus and that window is active (Qt's test, which counts a popup
// the field lies in), or the menu is the active window (a click on it
// activates it on some platforms, and some activate every window that
// shows).  `idle` also counts no active window at all, which is where a
// platform that activated the menu leaves the application once it hides.
bool keyboard_stays(py::handle app, py::handle self, py::handle menu, bool idle) {
    py::object window = self.attr("window")();
    if (!window.attr("focusWidget")().is(self)) return false;
    if (vireo::truthy(window.attr("isActiveWindow")())) return true;
    py::object active = app.attr("activeWindow")();
    if (active.is_none()) return idle;
    return !menu.is_none() && active.is(menu);
}

// Hides the menu once the keyboard has gone elsewhere (`away`: at once).
void follow_focus(const Names& n, py::object self, bool away) {
    py::object menu = live_menu(n, self);
    if (menu.is_none() || !vireo::truthy(menu.attr("isVisible")())) return;
    if (away || !keyboard_stays(n.QApplication, self, menu, false)) menu.attr("hide")();
}

// The focus can go without a focus-out: inside a window that is not the
// active one (the field's, while the menu is), and by a change of active
// window that gives the field no focus event (from the menu to another).
// While the menu shows, the field follows the focus and the activation of
// its own window and of the menu, through their window handles.
void watch_windows(const Names& n, py::object self, py::object menu) {
    py::object slot = vireo::attr_or_none(self, field::p_followFocus);
    py::object watched = vireo::attr_or_none(self, field::p_watchedWindows);
    if (slot.is_none() || !PyList_Check(watched.ptr())) return;
    py::list now;
    for (py::object w : {self.attr("window")(), menu}) {
        py::object handle = w.attr("windowHandle")();
        if (!handle.is_none()) now.append(handle);
    }
    unwatch_windows(n.isdeleted, watched, slot, now);
    for (py::handle h : now)
        if (!holds(watched, h))
            for (const char* signal : kWatchedSignals) h.attr(signal).attr("connect")(slot);
    if (PyList_SetSlice(watched.ptr(), 0, PY_SSIZE_T_MAX, now.ptr()) < 0)
        throw py::error_already_set();
}

// One single-shot timer per edit, a child of the field: it never fires once
// the field is gone, and deletes itself when it has fired.  A field that has
// lost the keyboard since the edit gets no menu.
void schedule_show(const Names& n, py::object self) {
    py::object timer = n.QTimer(self);
    timer.attr("setSingleShot")(true);
    timer.attr("setInterval")(kCompletionDelayMs);
    auto holder = std::make_shared<py::object>(timer);
    py::object isdeleted = n.isdeleted, app = n.QApplication, menuClass = n.CompleterMenu;
    timer.attr("timeout").attr("connect")(vireo::weak_slot(
        self, "_showCompleterMenu",
        [holder, isdeleted, app, menuClass](py::object field, py::args) {
            py::object t = *holder;
            *holder = py::object();
            if (t && vireo::alive(isdeleted, t)) t.attr("deleteLater")();
            py::object menu =
                vireo::live_attr(isdeleted, field, field::completerMenu, menuClass);
            if (!keyboard_stays(app, field, menu, true)) return;
            vireo::call(field, "_showCompleterMenu");
        }));
    timer.attr("start")();
}

void text_edited(const Names& n, py::object self, py::object) {
    if (vireo::call(self, "completer").is_none()) return;
    if (py::len(self.attr("text")()) > 0) {
        schedule_show(n, self);
    } else {
        py::object menu = live_menu(n, self);
        if (!menu.is_none()) menu.attr("hide")();
    }
}

void show_completer_menu(const Names& n, py::object self) {
    py::object c = vireo::call(self, "completer");
    py::object menu = live_menu(n, self);
    py::object text = self.attr("text")();
    // A field hidden since the edit gets no menu: nothing would hide it.
    if (c.is_none() || menu.is_none() || py::len(text) == 0 ||
        !vireo::truthy(self.attr("isVisible")()))
        return;
    c.attr("setCompletionPrefix")(text);
    const bool changed = vireo::truthy(
        menu.attr("setCompletion")(c.attr("completionModel")(), c.attr("completionColumn")()));
    menu.attr("setMaxVisibleItems")(c.attr("maxVisibleItems")());
    if (!changed) return;
    if (py::len(menu.attr(field::items)) == 0) {
        menu.attr("hide")();
        return;
    }
    const int64_t w = std::clamp<int64_t>(vireo::to_i64(self.attr("width")()), 0, kWidgetSizeMax);
    menu.attr("setMinimumWidth")(w);
    menu.attr("show")(self.attr("mapToGlobal")(self.attr("rect")().attr("bottomLeft")()));
    watch_windows(n, self, menu);
}

// Escape, Return and Up/Down act on a visible menu; everything else, and
// these keys without a menu, goes to the line edit.
void key_press(const Names& n, py::object self, py::object event) {
    const int64_t key = vireo::to_i64(event.attr("key")());
    py::object menu = live_menu(n, self);
    const bool shown = !menu.is_none() && vireo::truthy(menu.attr("isVisible")());
    if (shown && key == n.keyEscape) {
        menu.attr("hide")();
        event.attr("accept")();
        return;
    }
    if (shown && key == n.keyReturn) {
        py::object text = menu.attr("selectedItem")();
        if (PyUnicode_Check(text.ptr()) && py::len(text) > 0) {
            n.QLineEdit.attr("setText")(self, text);
            menu.attr("hide")();
            event.attr("accept")();
            return;
        }
    }
    if (shown && (key == n.keyUp || key == n.keyDown))
        menu.attr(field::view).attr("keyPressEvent")(event);
    n.QLineEdit.attr("keyPressEvent")(self, event);
}

void hide_event(const Names& n, py::object self, py::object event) {
    n.QLineEdit.attr("hideEvent")(self, event);
    py::object menu = live_menu(n, self);
    if (!menu.is_none()) menu.attr("hide")();
}

// ---- QFieldBoxEx: the class ---------------------------------------------------------

struct ColorProperty {
    const char *name, *field, *getter, *setter, *doc;
};

const ColorProperty kColors[] = {
    {"focusedBorderColor", field::focusedBorderColor, "getFocusedBorderColor",
     "setFocusedBorderColor", "Underline colour of a focused field with acceptable input."},
    {"invalidBorderColor", field::invalidBorderColor, "getInvalidBorderColor",
     "setInvalidBorderColor",
     "Underline colour of an unfocused field whose input is not "
     "acceptable."},
    {"invalidFocusedBorderColor", field::invalidFocusedBorderColor, "getInvalidFocusedBorderColor",
     "setInvalidFocusedBorderColor",
     "Underline colour of a focused field whose input is not "
     "acceptable."},
};

// A colour Qt property with its getter and setter: the setter stores a copy
// (any QColor, invalid ones too) and requests no repaint.
void def_color(vireo::ClassBuilder& b, const NamesP& n, const ColorProperty& p) {
    py::object QColor = n->QColor;
    const char* field = p.field;
    b.def_qproperty_checked(
        p.name, QColor,
        [QColor, p](py::handle v) {
            if (!vireo::is_instance(v, QColor)) vireo::type_error(v, p.name, "QColor");
            return py::reinterpret_borrow<py::object>(v);
        },
        [p](py::object self) { return vireo::call(self, p.getter); },
        [p](py::object self, py::object v) { vireo::call(self, p.setter, v); }, QColor(),
        p.doc);
    b.def(p.getter, "", [field](py::object self) { return self.attr(field); },
          "The stored underline colour (a QColor).");
    b.def(p.setter, "color: QColor",
          [QColor, field](py::object self, py::object color) { self.attr(field) = QColor(color); },
          "Stores a copy of `color` (invalid colours too); it shows at the next repaint.  "
          "TypeError for a value that is no QColor.");
}

void def_field_buttons(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("isClearButtonEnabled", "", is_clear_enabled,
          "True when the clear button may appear (and counts in the right text margin).");
    b.def("setClearButtonEnabled", "enable", set_clear_enabled,
          "Enables or disables the clear button (any truth value) and recomputes the text "
          "margins; shows or hides nothing until the next text change or focus change.");
    b.def("addAction", "action: QAction, position=QLineEdit.ActionPosition.TrailingPosition",
          vireo::with(n, add_action),
          "Add action to the line edit with button if icon is not null.");
    b.def("addActions", "actions: list, position=QLineEdit.ActionPosition.TrailingPosition",
          add_actions,
          "Calls addAction(action, position) for each action of the list, in order; "
          "TypeError when `actions` is no list (earlier buttons stay when one fails).");
    b.def("_adjustTextMargins", "", vireo::with(n, adjust_text_margins),
          "Sets the left and right text margins to the buttons' widths, spacing and the row's "
          "side margins.");
    b.def_handler("_textChanged", "text: str", vireo::with(n, text_changed),
                  "Shows the clear button while the text is non-empty, the field focused and "
                  "the button enabled; hides it otherwise.");
    b.def_handler("focusInEvent", "event: QFocusEvent", vireo::with(n, focus_in),
                  "Qt's focus-in, then shows the clear button if enabled and there is text.");
    b.def_handler("focusOutEvent", "event: QFocusEvent", vireo::with(n, focus_out),
                  "Qt's focus-out, then hides the clear button, and the completion menu unless "
                  "the focus went to the menu.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, paint_event),
                  "Qt's painting, then the 2 px validity underline (none for an unfocused field "
                  "with acceptable input).");
    b.def_handler("changeEvent", "event: QEvent", vireo::with(n, change_event),
                  "Qt's handling; on a palette change a placeholder colour equal to the opaque "
                  "text colour is dimmed to half opacity.");
}

void def_field_completion(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("setCompleter", "completer: QCompleter | None", vireo::with(n, set_completer),
          "Completes from `completer` (None: no completion).  A non-completer raises TypeError "
          "and a deleted one RuntimeError, and the earlier completer stays.");
    b.def("completer", "", vireo::with(n, completer),
          "The completer given to setCompleter, or None (also once it is deleted).");
    b.def_handler("_textEdited", "text: str", vireo::with(n, text_edited),
                  "After a user edit: completes 50 ms later, or hides the menu when the text "
                  "is empty.");
    b.def_handler("_showCompleterMenu", "", vireo::with(n, show_completer_menu),
                  "Fills the menu with the completions of the current text and shows it below "
                  "the field, at least as wide as the field.");
    b.def_handler("keyPressEvent", "event: QKeyEvent", vireo::with(n, key_press),
                  "With the menu shown: Escape hides it, Return takes the selected entry, "
                  "Up/Down move the selection; other keys go to the line edit.");
    b.def_handler("hideEvent", "event: QHideEvent", vireo::with(n, hide_event),
                  "Qt's hide handling, then hides the completion menu.");
    b.def_handler("_followFocus", "",
                  [n](py::object self) { follow_focus(*n, self, false); },
                  "Hides the completion menu once the keyboard focus has left the field for "
                  "anything but the menu: another widget, window or application.");
}

void build_field(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QFieldBoxEx", py::make_tuple(n->QLineEdit), py::str(" "));
    for (const ColorProperty& p : kColors) def_color(b, n, p);
    b.def("__init__",
          "parent: QWidget | None = None, text: str = '', validator: QValidator | None = None",
          vireo::with(n, field_init),
          "A field holding `text`, checked by `validator` when one is given; raises TypeError "
          "when `text` is no str.");
    def_field_buttons(b, n);
    def_field_completion(b, n);
    b.build();
}

// ---- CompleterMenu ------------------------------------------------------------------

void menu_init(const Names& n, py::object self) {
    n.QRoundMenu.attr("__init__")(self, "completer-menu");
    self.attr("setAttribute")(n.ShowWithoutActivating, true);
    self.attr("setWindowFlags")(n.MenuFlags);
    vireo::field_set(self, field::items, py::list());
    vireo::field_set(self, field::indexes, py::list());
    py::object view = self.attr(field::view);
    view.attr("setHorizontalScrollBarPolicy")(n.ScrollAlwaysOff);
    view.attr("setVerticalScrollBarPolicy")(n.ScrollAsNeeded);
}

// Display data as the text shown: None (no data) is empty, other values by
// their string form.
py::object as_text(py::handle v) {
    if (PyUnicode_CheckExact(v.ptr())) return py::reinterpret_borrow<py::object>(v);
    if (v.is_none()) return py::str("");
    return py::str(v);
}

// Reads the model's rows and refills the menu unless it shows them already.
bool set_completion(py::object self, py::object model, py::object column) {
    const int col = vireo::to_qt_int(vireo::clamp_int(column, INT_MIN, INT_MAX));
    const int64_t rows = std::max<int64_t>(vireo::to_i64(model.attr("rowCount")()), 0);
    py::object index = model.attr("index");
    py::list texts, indexes;
    py::int_ pycol(col);
    for (int64_t r = 0; r < rows; ++r) {
        py::object i = index(py::int_(r), pycol);
        texts.append(as_text(i.attr("data")()));
        indexes.append(i);
    }
    vireo::field_set(self, field::indexes, indexes);
    if (texts.equal(vireo::field_get(self, field::items)) &&
        vireo::truthy(self.attr("isVisible")()))
        return false;
    vireo::call(self, "setItems", texts);
    return true;
}

void check_texts(py::handle items, const char* arg) {
    for (py::handle t : items)
        if (!PyUnicode_Check(t.ptr()))
            vireo::raise(PyExc_TypeError, std::string("argument '") + arg +
                                              "' must be a list of str, not a list holding " +
                                              vireo::type_name(t));
}

// Every element is checked before anything changes.
void set_items(py::object self, py::object items) {
    check_texts(items, "items");
    py::object view = self.attr(field::view);
    view.attr("clear")();
    vireo::field_set(self, field::items, items);
    view.attr("addItems")(items);
    py::object item = view.attr("item"), adjust = self.attr("_adjustItemText");
    const int64_t count = vireo::to_i64(view.attr("count")());
    py::list texts = py::reinterpret_borrow<py::list>(items);
    for (int64_t r = 0; r < count && r < static_cast<int64_t>(texts.size()); ++r)
        adjust(item(py::int_(r)), texts[static_cast<size_t>(r)]);
}

// The text handed in for the item's row: the view may show it shortened.
py::object entry_text(py::object self, py::object view, py::object item) {
    const int64_t row = vireo::to_i64(view.attr("row")(item));
    py::object items = vireo::field_get(self, field::items);
    if (row >= 0 && row < static_cast<int64_t>(py::len(items))) {
        py::object t = items[py::int_(row)];
        if (PyUnicode_Check(t.ptr())) return t;
    }
    return item.attr("text")();
}

py::object selected_item(py::object self) {
    py::object view = self.attr(field::view);
    py::list selected = view.attr("selectedItems")();
    if (selected.empty()) return py::none();
    return entry_text(self, view, selected[0]);
}

// `indexes` is a list the caller may hold and change: a row it no longer
// holds, or holds something else than an index for, has no index.
void item_clicked(const Names& n, py::object self, py::object item) {
    self.attr("_hide")(false);
    py::object view = self.attr(field::view);
    py::object text = entry_text(self, view, item);
    const int64_t row = vireo::to_i64(view.attr("row")(item));
    self.attr("activated").attr("emit")(text);
    py::object indexes = vireo::field_get(self, field::indexes);
    if (row < 0 || row >= static_cast<int64_t>(py::len(indexes))) return;
    py::object index = indexes[py::int_(row)];
    if (vireo::has_type(index, n.QModelIndex)) self.attr("indexActivated").attr("emit")(index);
}

// While the menu is hidden its geometry is what the field and the application
// give it (a resize, a move), and it reaches the window system only at the
// next show.  Qt brings a widget back to its native window's geometry at each
// resize or move event of that window, and the window system reports a shown
// window's geometry later, from the event loop: on a busy machine the report
// of the last show lands once the menu has hidden again and undid a size given
// to it since (it showed at the field's width, not at the wider one it had
// been given).  So the menu watches its own window and drops those events
// while it is hidden; the next show hands its geometry to the window system,
// which reports that one.  The window is made at the first show and may be
// made again later (new window flags), hence the watch set up at each show.
void menu_show_event(const Names& n, py::object self, py::object event) {
    n.QRoundMenu.attr("showEvent")(self, event);
    py::object handle = self.attr("windowHandle")();
    if (!handle.is_none()) handle.attr("installEventFilter")(self);
}

bool menu_event_filter(const Names& n, py::object self, py::object watched, py::object event) {
    if (!vireo::truthy(self.attr("isVisible")()) && watched.is(self.attr("windowHandle")()))
        return true;
    return vireo::truthy(n.QRoundMenu.attr("eventFilter")(self, watched, event));
}

void build_menu(py::module_ m, const NamesP& n, const py::object& Signal) {
    vireo::ClassBuilder b(m, "CompleterMenu", py::make_tuple(n->QRoundMenu),
                          py::str(" Completer menu "));
    b.attr("activated", Signal(py::module_::import("builtins").attr("str")));
    b.attr("indexActivated", Signal(n->QModelIndex));
    py::object QModelIndex = n->QModelIndex;
    b.def_property(
        field::items, [](py::object self) { return vireo::field_get(self, field::items); },
        [](py::object self, py::object v) {
            check_texts(vireo::arg_list(v, "items"), "items");
            vireo::field_set(self, field::items, v);
        },
        "The entry texts last given to setItems, in row order (a list of str).");
    b.def_property(
        field::indexes, [](py::object self) { return vireo::field_get(self, field::indexes); },
        [QModelIndex](py::object self, py::object v) {
            for (py::handle i : vireo::arg_list(v, "indexes"))
                if (!vireo::is_instance(i, QModelIndex))
                    vireo::type_error(i, "indexes", "QModelIndex");
            vireo::field_set(self, field::indexes, v);
        },
        "The completion-model index of each row read by setCompletion (a list of "
        "QModelIndex).");
    b.def("__init__", "", vireo::with(n, menu_init),
          "An empty, hidden, frameless tool window that shows without taking the focus.");
    b.def("setCompletion", "model: QAbstractItemModel, column: int = 0", set_completion,
          "Lists the display texts of `model`'s rows in `column`; False when the menu is "
          "visible and shows those texts already, True when it was refilled.");
    b.def("setItems", "items: list", set_items,
          "Shows `items` (a list of str); TypeError for anything else, and nothing changes.");
    b.def("selectedItem", "", selected_item, "The text of the selected entry, or None.");
    b.def("_itemClicked", "item: QListWidgetItem", vireo::with(n, item_clicked),
          "Hides the menu and emits activated(text), then indexActivated(index) when the "
          "row has one.");
    b.def_handler("showEvent", "event: QShowEvent", vireo::with(n, menu_show_event),
                  "Qt's handling, then watches the menu's window (see eventFilter).");
    b.def_event_handler("eventFilter", "watched: QObject, event: QEvent", n->geometryEvents,
                        vireo::with(n, menu_event_filter),
                        "Drops the resize and move events of the menu's window while the menu "
                        "is hidden, so that the window system's late report of an earlier show "
                        "undoes no size or position given to the hidden menu since; passes "
                        "every other event on.",
                        false);
    n->CompleterMenu = b.build();
}

// ---- module body --------------------------------------------------------------------

void derive_values(Names& n) {
    py::object Qt = n.Qt;
    py::object align = Qt.attr("AlignmentFlag");
    n.Leading = n.QLineEdit.attr("ActionPosition").attr("LeadingPosition");
    n.AlignLeading = align.attr("AlignLeading");
    n.AlignRight = align.attr("AlignRight");
    n.RowAlignment = align.attr("AlignRight") | align.attr("AlignVCenter");
    n.ArrowCursor = Qt.attr("CursorShape").attr("ArrowCursor");
    n.Antialiasing = n.QPainter.attr("RenderHint").attr("Antialiasing");
    n.NoPen = Qt.attr("PenStyle").attr("NoPen");
    py::object attr = Qt.attr("WidgetAttribute");
    n.ShowWithoutActivating = attr.attr("WA_ShowWithoutActivating");
    n.MacShowFocusRect = attr.attr("WA_MacShowFocusRect");
    py::object wt = Qt.attr("WindowType");
    n.MenuFlags = wt.attr("Tool") | wt.attr("FramelessWindowHint") |
                  wt.attr("NoDropShadowWindowHint");
    py::object policy = Qt.attr("ScrollBarPolicy");
    n.ScrollAlwaysOff = policy.attr("ScrollBarAlwaysOff");
    n.ScrollAsNeeded = policy.attr("ScrollBarAsNeeded");
    py::object key = Qt.attr("Key");
    n.keyEscape = vireo::enum_int(key.attr("Key_Escape"));
    n.keyReturn = vireo::enum_int(key.attr("Key_Return"));
    n.keyUp = vireo::enum_int(key.attr("Key_Up"));
    n.keyDown = vireo::enum_int(key.attr("Key_Down"));
    n.popupFocusReason = vireo::enum_int(Qt.attr("FocusReason").attr("PopupFocusReason"));
    n.isdeleted = vireo::deleted_test();
}

// The palette roles and the event type the placeholder dimming reads, and the
// event types the menu's window filter drops, from the Qt namespace the module
// body has imported already.
void palette_names(Names& n, const py::module_& m) {
    py::module_ qt = vireo::import_module(m, ".qt");
    py::object QPalette = qt.attr("QPalette");
    n.textRole = QPalette.attr("ColorRole").attr("Text");
    n.placeholderRole = QPalette.attr("ColorRole").attr("PlaceholderText");
    py::object group = QPalette.attr("ColorGroup");
    n.colorGroups = py::make_tuple(group.attr("Active"), group.attr("Inactive"),
                                   group.attr("Disabled"));
    py::object types = qt.attr("QEvent").attr("Type");
    n.paletteChange = vireo::enum_int(types.attr("PaletteChange"));
    n.geometryEvents = py::make_tuple(types.attr("Resize"), types.attr("Move"));
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->Qt = vireo::import_from(m, ".qt", "Qt");
    n->QTimer = vireo::import_from(m, ".qt", "QTimer");
    n->QRectF = vireo::import_from(m, ".qt", "QRectF");
    vireo::import_from(m, ".qt", "Property");
    n->QModelIndex = vireo::import_from(m, ".qt", "QModelIndex");
    vireo::import_from(m, ".qt", "QAbstractItemModel");
    vireo::import_from(m, ".qt", "QKeyEvent");
    n->QIcon = vireo::import_from(m, ".qt", "QIcon");
    n->QPainter = vireo::import_from(m, ".qt", "QPainter");
    n->QPainterPath = vireo::import_from(m, ".qt", "QPainterPath");
    n->QColor = vireo::import_from(m, ".qt", "QColor");
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QCompleter = vireo::import_from(m, ".qt", "QCompleter");
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    n->QLineEdit = QtWidgets.attr("QLineEdit");
    n->QApplication = QtWidgets.attr("QApplication");
    n->QtAction = QtWidgets.attr("QAction");
    n->QRoundMenu = vireo::import_from(m, ".menu", "QRoundMenu");
    vireo::import_from(m, ".action", "QAction");
    n->QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    vireo::import_from(m, ".layout", "SPACING_EXTREME_SMALL");
    n->QHBox = vireo::import_from(m, ".layout", "QHBox");
    vireo::import_from(m, ".layout", "MARGIN_MEDIUM");
    n->layout = vireo::import_module(m, ".layout");
    n->QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");
    n->QTheme = vireo::import_from(m, ".theme", "QTheme");
    n->themed = vireo::themed::make(m, vireo::import_from(m, ".qt", "QObject"), n->QIcon,
                                    n->QTheme, n->QIconProvider, n->QIconKnob);
    derive_values(*n);
    palette_names(*n, m);

    n->QFieldBoxButton = build_button(m, n);
    n->ClearButton = build_clear_button(m, n, n->QFieldBoxButton);
    build_field(m, n);
    build_menu(m, n, Signal);
}

}  // namespace

VIREO_MODULE(fieldbox,
             "QFieldBoxEx: the line edit with a clear button, action buttons, a validity "
             "underline and completion.",
             exec)
