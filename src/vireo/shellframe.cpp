// vireo.shellframe: QShellFrame, the main window whose left, right and bottom
// edges hold collapsible dock areas.
//
// Each side dock shows one page of a stack; the bottom dock is split into two
// halves with a stack each.  Every page has a checkable view button in the
// side tool bar of its side: the side's own pages above the bar's spacer (the
// top group), the pages of the same side's bottom half below it (the bottom
// group).  Within one group at most one button is checked; its page is shown
// and unchecking it collapses the dock (or the bottom half).
//
// A button finds its page when it is toggled (its position in the area's
// button list, which follows the stack), so removals never leave a button
// pointing at another page.  A page that leaves its stack behind the frame's
// back (the application deleted it, gave it another parent or took it out of
// the stack) takes its button along at once, as the tab widget's pages take
// their tabs: the stack reports the removal, and the frame drops the button
// and closes the dock if it showed that page.
#include <vireo/py.hpp>

#include <algorithm>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

// Names imported once by the module body.
struct Names {
    py::object QMainWindow, QDockWidget, QStackedWidget, QWidget, QToolBar, QSplitter;
    py::object QIconKnob, QShellFrameEx, Signal, weakref, isdeleted, QSize;
    py::object DockTitle;        // the docks' empty title bar class, once built
    vireo::ClassRef frameClass;  // QShellFrame, once built
    std::weak_ptr<const Names> me;  // for slots that outlive a call
    py::object Area, Left, Right, BottomLeft, BottomRight;
    py::object noFeatures, vertical, horizontal, expanding;
    py::object leftDockArea, rightDockArea, bottomDockArea;
    py::object leftBarArea, rightBarArea, topBarArea;
};
using NamesP = std::shared_ptr<const Names>;

// The instance fields, by the names Python code sees.
namespace field {
// A side of the frame: its dock and the stack in it, its tool bar with the
// bar's spacer, and the view buttons of its top group and of the bottom half
// on that side, with that half's stack.
struct Side {
    const char* name;  // "left" or "right"
    const char *dock, *stacked, *toolBar, *spacer, *spacerAction, *topButtons, *bottomButtons,
        *bottomStacked;
};
constexpr Side left{"left",
                    "_leftDock",
                    "_leftStacked",
                    "_leftToolBar",
                    "_leftSpacer",
                    "_leftSpacerAction",
                    "_leftTopButtons",
                    "_bottomLeftButtons",
                    "_bottomLeftStacked"};
constexpr Side right{"right",
                     "_rightDock",
                     "_rightStacked",
                     "_rightToolBar",
                     "_rightSpacer",
                     "_rightSpacerAction",
                     "_rightTopButtons",
                     "_bottomRightButtons",
                     "_bottomRightStacked"};
constexpr const char* bottomDock = "_bottomDock";
constexpr const char* bottomSplitter = "_bottomSplitter";
constexpr const char* topToolBar = "_topToolBar";
constexpr const char* p_page = "_p_page";  // a view button's page
}  // namespace field

const field::Side& side_fields(bool left) { return left ? field::left : field::right; }

// The fields one dock area works on: its stack, its button list, the side
// (the tool bar holding its buttons, and the argument of its toggle slot) and
// whether its buttons form the bar's top group.
struct AreaFields {
    const char *stack, *buttons;
    const field::Side* side;
    bool top;
};

AreaFields fields_of(const Names& n, py::handle area) {
    if (area.is(n.Left)) return {field::left.stacked, field::left.topButtons, &field::left, true};
    if (area.is(n.Right))
        return {field::right.stacked, field::right.topButtons, &field::right, true};
    if (area.is(n.BottomLeft))
        return {field::left.bottomStacked, field::left.bottomButtons, &field::left, false};
    if (area.is(n.BottomRight))
        return {field::right.bottomStacked, field::right.bottomButtons, &field::right, false};
    vireo::raise(PyExc_ValueError, "area must be a member of QShellFrame.Area");
}

// The same fields, read from the frame.
struct AreaParts {
    py::object stack, buttons, bar, spacerAction;
    bool top;
    py::object side;  // Left or Right
};

py::object side_of(const Names& n, const AreaFields& f) {
    return f.side == &field::left ? n.Left : n.Right;
}

AreaParts parts_of(const Names& n, py::handle self, py::handle area) {
    const AreaFields f = fields_of(n, area);
    return AreaParts{self.attr(f.stack),
                     self.attr(f.buttons),
                     self.attr(f.side->toolBar),
                     self.attr(f.side->spacerAction),
                     f.top,
                     side_of(n, f)};
}

// The object name of a page's view button: blanks to underscores, lower case.
py::str view_button_name(py::handle name) {
    py::object s = name.attr("replace")(" ", "_").attr("lower")();
    return py::str(s) + py::str("-view-button");
}

// The bar entry whose widget is the view button named after `name`, or None.
py::object action_for_name(py::handle bar, py::handle name) {
    py::str expected = view_button_name(name);
    for (py::handle action : bar.attr("actions")()) {
        py::object w = bar.attr("widgetForAction")(action);
        if (!w.is_none() && w.attr("objectName")().equal(expected))
            return py::reinterpret_borrow<py::object>(action);
    }
    return py::none();
}

// The bar entry that holds `widget`, or None.
py::object action_for_widget(py::handle bar, py::handle widget) {
    for (py::handle action : bar.attr("actions")())
        if (bar.attr("widgetForAction")(action).is(widget))
            return py::reinterpret_borrow<py::object>(action);
    return py::none();
}

// Position of `button` in `buttons` by identity, or -1.
int64_t position_of(py::handle buttons, py::handle button) {
    int64_t i = 0;
    for (py::handle b : buttons) {
        if (b.is(button)) return i;
        ++i;
    }
    return -1;
}

bool any_checked(py::handle buttons) {
    for (py::handle b : buttons)
        if (vireo::truthy(b.attr("isChecked")())) return true;
    return false;
}

// ---- construction -----------------------------------------------------------

// A dock without title bar or features, added with Qt's own dock operation.
py::object make_dock(const Names& n, py::handle self, py::handle area) {
    py::object dock = n.QDockWidget(py::str(""), self);
    dock.attr("setFeatures")(n.noFeatures);
    dock.attr("setTitleBarWidget")(n.DockTitle(dock));
    n.QMainWindow.attr("addDockWidget")(self, area, dock);
    return dock;
}

// A hidden vertical side bar holding only its spacer.
void make_side_bar(const Names& n, py::handle self, const field::Side& side, py::handle area) {
    py::object bar = n.QToolBar(self);
    bar.attr("setMovable")(false);
    bar.attr("setOrientation")(n.vertical);
    bar.attr("setObjectName")(py::str(std::string(side.name) + "-tool-bar"));
    self.attr(side.toolBar) = bar;
    self.attr("addToolBar")(area, bar);
    bar.attr("setVisible")(false);
    py::object spacer = n.QWidget();
    spacer.attr("setSizePolicy")(n.expanding, n.expanding);
    self.attr(side.spacer) = spacer;
    self.attr(side.spacerAction) = bar.attr("addWidget")(spacer);
}

void prune_all(const Names& n, py::handle self);

// A new page stack whose removals reach the frame: a page that leaves it
// without removeDockWidget drops its button then and there.  The slot holds
// the frame weakly and is connected to the stack, so it goes with them.
py::object page_stack(const Names& n, py::handle self) {
    py::object stack = n.QStackedWidget();
    NamesP names = n.me.lock();
    stack.attr("widgetRemoved")
        .attr("connect")(vireo::weak_slot(self, "_pageLeft", [names](py::object frame, py::args) {
            if (names) prune_all(*names, frame);
        }));
    return stack;
}

void side_dock(const Names& n, py::handle self, const field::Side& side, py::handle area) {
    py::object dock = make_dock(n, self, area);
    self.attr(side.dock) = dock;
    py::object stack = page_stack(n, self);
    self.attr(side.stacked) = stack;
    dock.attr("setWidget")(stack);
    dock.attr("hide")();
    self.attr(side.topButtons) = py::list();
    self.attr(side.bottomButtons) = py::list();
}

void frame_init(const Names& n, py::object self) {
    n.QShellFrameEx.attr("__init__")(self);
    side_dock(n, self, field::left, n.leftDockArea);
    side_dock(n, self, field::right, n.rightDockArea);

    py::object dock = make_dock(n, self, n.bottomDockArea);
    self.attr(field::bottomDock) = dock;
    py::object splitter = n.QSplitter(n.horizontal);
    self.attr(field::bottomSplitter) = splitter;
    dock.attr("setWidget")(splitter);
    py::object left = page_stack(n, self), right = page_stack(n, self);
    self.attr(field::left.bottomStacked) = left;
    self.attr(field::right.bottomStacked) = right;
    splitter.attr("addWidget")(left);
    splitter.attr("addWidget")(right);
    splitter.attr("setStretchFactor")(0, 1);
    splitter.attr("setStretchFactor")(1, 1);
    dock.attr("hide")();

    make_side_bar(n, self, field::left, n.leftBarArea);
    make_side_bar(n, self, field::right, n.rightBarArea);
    py::object top = n.QToolBar(self);
    top.attr("setMovable")(false);
    top.attr("setObjectName")(py::str("top-tool-bar"));
    self.attr(field::topToolBar) = top;
    self.attr("addToolBar")(n.topBarArea, top);
}

py::object tool_bar(py::object self) { return self.attr(field::topToolBar); }

void close_event(py::object self, py::object event) {
    self.attr("closed").attr("emit")();
    event.attr("accept")();
}

// ---- pages and view buttons -----------------------------------------------

// A side bar shows while either of its groups holds a button: adding a page
// may show a bar (never hides one), removing one may hide it (never shows one).
void update_bars(py::handle self, bool adding) {
    for (const field::Side* side : {&field::left, &field::right}) {
        const bool used =
            py::len(self.attr(side->topButtons)) || py::len(self.attr(side->bottomButtons));
        if (used == adding) self.attr(side->toolBar).attr("setVisible")(adding);
    }
}

// True when `widget` is `part` or holds it.
bool holds(py::handle widget, py::handle part) {
    return widget.is(part) || vireo::truthy(widget.attr("isAncestorOf")(part));
}

// True when `widget` is one of the frame's own parts (a dock, a stack, a bar,
// a spacer, a title bar, a view button) or holds one.
bool holds_part(py::handle frame, py::handle widget) {
    const char* parts[] = {field::left.stacked,       field::right.stacked,
                           field::left.bottomStacked, field::right.bottomStacked,
                           field::left.spacer,        field::right.spacer,
                           field::topToolBar};
    for (const char* part : parts)
        if (holds(widget, frame.attr(part))) return true;
    for (const char* dock : {field::left.dock, field::right.dock, field::bottomDock})
        if (holds(widget, frame.attr(dock).attr("titleBarWidget")())) return true;
    for (const char* list : {field::left.topButtons, field::right.topButtons,
                             field::left.bottomButtons, field::right.bottomButtons})
        for (py::handle button : frame.attr(list))
            if (holds(widget, button)) return true;
    return false;
}

// A page is not yet a page of this frame, and is no part of this frame or of a
// frame it sits in, nor holds one: the stacks would lose their order, or a
// part would be deleted with the page.  (A whole frame may be a page.)
void check_page(const Names& n, py::handle self, py::handle widget) {
    for (const char* s : {field::left.stacked, field::right.stacked, field::left.bottomStacked,
                          field::right.bottomStacked})
        if (vireo::to_i64(self.attr(s).attr("indexOf")(widget)) >= 0)
            vireo::raise(PyExc_ValueError, "widget is already a page of this frame");
    bool own = holds_part(self, widget);
    for (py::object up = widget.attr("parentWidget")(); !own && !up.is_none();
         up = up.attr("parentWidget")())
        own = n.frameClass.instance(up) && holds_part(up, widget);
    if (own) vireo::raise(PyExc_ValueError, "widget is a part of a shell frame");
}

// Takes button `i` out of the area's list and its entry out of the bar; the
// entry, deleted later, takes the button with it.
void drop_button(const AreaParts& p, int64_t i) {
    py::object button = p.buttons.attr("pop")(i);
    py::object action = action_for_widget(p.bar, button);
    if (!action.is_none()) {
        p.bar.attr("removeAction")(action);
        action.attr("deleteLater")();
    }
}

// A side dock shows while one of its buttons is checked.
void update_dock(py::handle self, bool left) {
    const field::Side& side = side_fields(left);
    self.attr(side.dock).attr("setVisible")(any_checked(self.attr(side.topButtons)));
}

// Each bottom half shows while one of its buttons is checked, the bottom dock
// while either half shows.
void update_bottom(py::handle self) {
    const bool left = any_checked(self.attr(field::left.bottomButtons));
    const bool right = any_checked(self.attr(field::right.bottomButtons));
    self.attr(field::left.bottomStacked).attr("setVisible")(left);
    self.attr(field::right.bottomStacked).attr("setVisible")(right);
    self.attr(field::bottomDock).attr("setVisible")(left || right);
}

// After a removal: the group's dock (or bottom half) shows exactly while one
// of its buttons is checked, on that button's page.
void refresh_area(const Names& n, py::handle self, const AreaParts& p) {
    int64_t i = 0;
    for (py::handle b : p.buttons) {
        if (vireo::truthy(b.attr("isChecked")())) {
            p.stack.attr("setCurrentIndex")(i);
            break;
        }
        ++i;
    }
    if (p.top)
        update_dock(self, p.side.is(n.Left));
    else
        update_bottom(self);
}

// Drops the buttons whose page is no longer in its stack (removed by the
// frame, or behind its back: deleted, moved away), so that list positions name
// the stack's pages again.  Each removal from a stack runs it; the frame's own
// operations run it too, in case a stack's signals were blocked meanwhile.
void prune_all(const Names& n, py::handle self) {
    bool dropped = false;
    for (const py::object& area : {n.Left, n.Right, n.BottomLeft, n.BottomRight}) {
        AreaParts p = parts_of(n, self, area);
        bool here = false;
        for (int64_t i = static_cast<int64_t>(py::len(p.buttons)) - 1; i >= 0; --i) {
            py::object page = vireo::attr_or_none(p.buttons[py::int_(i)], field::p_page);
            if (vireo::alive(n.isdeleted, page) &&
                vireo::to_i64(p.stack.attr("indexOf")(page)) >= 0)
                continue;
            drop_button(p, i);
            here = true;
        }
        if (here) refresh_area(n, self, p);
        dropped = dropped || here;
    }
    if (dropped) update_bars(self, false);
}

// The slot of a view button: calls the area's toggle slot with the button's
// position in its list at this moment; a removed button does nothing.
py::object view_slot(const Names& n, py::handle self, py::handle button, py::handle area) {
    py::object bref = n.weakref(button);
    const AreaFields f = fields_of(n, area);
    const bool top = f.top;
    const std::string list = f.buttons;
    py::object side = side_of(n, f);
    NamesP names = n.me.lock();
    return vireo::weak_slot(self, "viewToggled", [bref, top, list, side, names](
                                                     py::object frame, py::args args) {
        py::object button = bref();
        if (!names || !vireo::alive(names->isdeleted, button) || py::len(args) < 1) return;
        prune_all(*names, frame);
        const int64_t index = position_of(frame.attr(list.c_str()), button);
        if (index < 0) return;
        frame.attr(top ? "_toggleDock" : "_toggleBottom")(side, index, args[0]);
    });
}

// Where the new button goes in its side bar: before the bar entry of the page
// named `before`.  Without `before` (or as the area's first), a top button goes
// last in the top group, a bottom one last in the bar; a `before` naming no
// button puts a top button first in the bar, a bottom one last.
void place_button(const AreaParts& p, py::handle button, py::handle before) {
    py::object target = before.is_none() ? py::none() : action_for_name(p.bar, before);
    if (p.top) {
        if (py::len(p.buttons) == 0 || before.is_none())
            target = p.spacerAction;
        else if (target.is_none())
            target = p.bar.attr("actions")()[py::int_(0)];
    }
    if (target.is_none())
        p.bar.attr("addWidget")(button);
    else
        p.bar.attr("insertWidget")(target, button);
}

py::tuple add_dock_widget(const Names& n, py::object self, py::object area, py::str name,
                          py::object icon, py::object widget, py::object before) {
    AreaParts p = parts_of(n, self, area);
    check_page(n, self, widget);
    prune_all(n, self);
    py::object button = n.QIconKnob(view_button_name(name));
    button.attr("setText")(name);
    button.attr("setCheckable")(true);
    button.attr("setIcon")(icon);
    p.stack.attr("addWidget")(widget);
    button.attr(field::p_page) = widget;
    button.attr("toggled").attr("connect")(view_slot(n, self, button, area));
    place_button(p, button, before);
    p.buttons.attr("append")(button);
    update_bars(self, true);
    return py::make_tuple(widget, button);
}

void remove_dock_widget(const Names& n, py::object self, py::object area, py::object index) {
    AreaParts p = parts_of(n, self, area);
    prune_all(n, self);
    const int64_t i = vireo::to_i64(index);
    const int64_t count = std::min<int64_t>(vireo::to_i64(p.stack.attr("count")()),
                                            static_cast<int64_t>(py::len(p.buttons)));
    if (i < 0 || i >= count) vireo::raise(PyExc_IndexError, "page index out of range");
    py::object page = p.stack.attr("widget")(i);
    p.stack.attr("removeWidget")(page);  // the stack's report drops the button
    page.attr("deleteLater")();
    prune_all(n, self);
    refresh_area(n, self, p);
    update_bars(self, false);
}

// The button list of a toggle slot's side, after checking `index` against it.
py::object toggled_list(const Names& n, py::handle self, py::handle area, const char* left,
                        const char* right, int64_t index) {
    if (!area.is(n.Left) && !area.is(n.Right))
        vireo::raise(PyExc_ValueError, "area must be QShellFrame.Area.Left or .Right");
    py::object buttons = self.attr(area.is(n.Left) ? left : right);
    if (index < 0 || index >= static_cast<int64_t>(py::len(buttons)))
        vireo::raise(PyExc_IndexError, "button index out of range");
    return buttons;
}

// Unchecks every button but the one at `index` and shows its page.  A copy of
// the list is walked: each unchecking runs the slot again, nested, and the
// application's slots may remove pages, and their buttons, meanwhile.  The
// page shown is the kept button's, wherever its page is after the walk.
void check_only(const Names& n, py::handle buttons, py::handle stack, int64_t index) {
    py::list walk = vireo::list_copy(buttons);
    py::object kept = walk[py::int_(index)];
    for (py::handle b : walk)
        if (!b.is(kept) && vireo::alive(n.isdeleted, b)) b.attr("setChecked")(false);
    const int64_t at = position_of(buttons, kept);
    if (at >= 0) stack.attr("setCurrentIndex")(at);
}

void toggle_dock(const Names& n, py::object self, py::object area, py::object index,
                 py::object checked) {
    const int64_t i = vireo::to_i64(index);
    py::object buttons =
        toggled_list(n, self, area, field::left.topButtons, field::right.topButtons, i);
    const bool left = area.is(n.Left);
    if (vireo::truthy(checked)) check_only(n, buttons, self.attr(side_fields(left).stacked), i);
    update_dock(self, left);
}

void toggle_bottom(const Names& n, py::object self, py::object area, py::object index,
                   py::object checked) {
    const int64_t i = vireo::to_i64(index);
    py::object buttons =
        toggled_list(n, self, area, field::left.bottomButtons, field::right.bottomButtons, i);
    if (vireo::truthy(checked))
        check_only(n, buttons, self.attr(side_fields(area.is(n.Left)).bottomStacked), i);
    update_bottom(self);
}

// The docks' title bar: an empty widget that asks for no room.  A plain
// QWidget hints an invalid size, which Qt's dock layout adds to the content's
// minimum: an empty or unshown dock then gets a minimum height of -1 (and Qt
// warns "Negative sizes").
py::object empty_size(const Names& n, py::object) { return n.QSize(0, 0); }

void dock_title_init(const Names& n, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
}

py::object build_dock_title(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "DockTitle", py::make_tuple(n->QWidget),
                          py::str("The empty title bar of the frame's docks: no children, "
                                  "a size hint of 0 x 0."));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, dock_title_init),
          "An empty title bar for a dock.");
    b.def_handler("sizeHint", "", vireo::with(n, empty_size), "Always QSize(0, 0).", n->QSize());
    b.def_handler("minimumSizeHint", "", vireo::with(n, empty_size), "Always QSize(0, 0).",
                  n->QSize());
    return b.build();
}

void build_shell_frame(py::module_ m, const std::shared_ptr<Names>& n) {
    vireo::ClassBuilder b(
        m, "QShellFrame", py::make_tuple(n->QShellFrameEx),
        py::str("Main window with collapsible left, right and split bottom dock areas whose "
                "pages are switched by view buttons in two side tool bars, and a top tool bar "
                "for the application.  Signal closed(): emitted on every close."));
    n->frameClass = b.cls();
    b.attr("closed", n->Signal());
    b.attr("Area", n->Area);
    b.names(py::dict(py::arg("Area") = n->Area));
    b.def("__init__", "", vireo::with(n, frame_init),
          "A top-level frame with hidden docks and side bars and an empty top tool bar.");
    b.def("toolBar", "", tool_bar, "The application's top tool bar, the same on every call.");
    b.def_handler("closeEvent", "event: QCloseEvent", close_event,
                  "Emits closed(), then accepts the close.");
    b.def("addDockWidget",
          "area: Area, name: str, icon, widget: QWidget, before: str | None = None",
          vireo::with(n, add_dock_widget),
          "Adds page `widget` to `area` with a view button named after `name` (icon: a QIcon "
          "or a theme icon name), placed before the button of page `before`; returns "
          "(widget, button).  Raises ValueError for a page of this frame or a part of a frame.");
    b.def("removeDockWidget", "area: Area, index: int", vireo::with(n, remove_dock_widget),
          "Removes page `index` of `area` and its button (both deleted later); the dock "
          "stays open only on a checked button.  Raises IndexError for no such page.");
    b.def("_toggleDock", "area: Area, index: int, checked", vireo::with(n, toggle_dock),
          "Slot of the side docks' buttons: `checked` shows page `index` of area Left or "
          "Right alone; the dock shows while a button is checked.");
    b.def("_toggleBottom", "area: Area, index: int, checked", vireo::with(n, toggle_bottom),
          "Slot of the bottom halves' buttons (area Left or Right half): as _toggleDock, "
          "each half shows while one of its buttons is checked.");
    b.build();
}

py::object make_area(py::module_ m, py::object Enum) {
    py::list items;
    const char* members[][2] = {
        {"Left", "left"}, {"Right", "right"}, {"BottomLeft", "bottom-left"},
        {"BottomRight", "bottom-right"}};
    for (auto& mv : members) items.append(py::make_tuple(mv[0], mv[1]));
    py::object area = Enum("Area", items, py::arg("module") = m.attr("__name__"),
                           py::arg("qualname") = "QShellFrame.Area");
    area.attr("__doc__") = py::str(
        "A dock area of the frame: Left, Right, and the two halves of the bottom dock, "
        "BottomLeft and BottomRight.");
    return area;
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->me = n;
    py::object Enum = vireo::import_from(m, "enum", "Enum");
    py::module_ QtWidgets = vireo::import_module(m, "qtpy.QtWidgets");
    n->QDockWidget = QtWidgets.attr("QDockWidget");
    n->QMainWindow = QtWidgets.attr("QMainWindow");
    vireo::import_from(m, ".qt", "QIcon");
    n->QStackedWidget = vireo::import_from(m, ".qt", "QStackedWidget");
    py::object Qt = vireo::import_from(m, ".qt", "Qt");
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QSize = vireo::import_from(m, ".qt", "QSize");
    n->Signal = vireo::import_from(m, ".qt", "Signal");
    n->QToolBar = vireo::import_from(m, ".qt", "QToolBar");
    n->QSplitter = vireo::import_from(m, ".qt", "QSplitter");
    n->QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    n->QShellFrameEx = vireo::import_from(m, ".window", "QShellFrameEx");
    vireo::import_from(m, ".action", "QAction");

    n->weakref = py::module_::import("weakref").attr("ref");
    n->isdeleted = vireo::deleted_test();
    n->Area = make_area(m, Enum);
    n->Left = n->Area.attr("Left");
    n->Right = n->Area.attr("Right");
    n->BottomLeft = n->Area.attr("BottomLeft");
    n->BottomRight = n->Area.attr("BottomRight");
    n->noFeatures = n->QDockWidget.attr("DockWidgetFeature").attr("NoDockWidgetFeatures");
    n->vertical = Qt.attr("Orientation").attr("Vertical");
    n->horizontal = Qt.attr("Orientation").attr("Horizontal");
    n->expanding = QtWidgets.attr("QSizePolicy").attr("Policy").attr("Expanding");
    py::object dockArea = Qt.attr("DockWidgetArea"), barArea = Qt.attr("ToolBarArea");
    n->leftDockArea = dockArea.attr("LeftDockWidgetArea");
    n->rightDockArea = dockArea.attr("RightDockWidgetArea");
    n->bottomDockArea = dockArea.attr("BottomDockWidgetArea");
    n->leftBarArea = barArea.attr("LeftToolBarArea");
    n->rightBarArea = barArea.attr("RightToolBarArea");
    n->topBarArea = barArea.attr("TopToolBarArea");
    n->DockTitle = build_dock_title(m, n);
    build_shell_frame(m, n);
}

}  // namespace

VIREO_MODULE(shellframe,
             "QShellFrame: the main window with collapsible side and bottom docks and a top "
             "tool bar.",
             exec)
