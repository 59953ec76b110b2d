// vireo.pagedeck: the package tab widget.
//
// Tab (one painted tab), TabStrip (the row of tabs: selection, close
// requests, press/drag/drop), QTabBarEx (the strip in a scroll area with
// overlay scroll bars) and QPageDeck (the bar above a page stack, with corner
// widgets).  Fields live in the instance dict under the names Python code
// sees (`_currentIndex`, `_tabBar`, ...).
//
// This file builds the classes: each builder lists its class's methods.  What
// they run is in the module's parts, in src/vireo/pagedeck/: tab.cpp,
// strip.cpp (the row of tabs), drag.cpp (the tab drag: press, drag, drop and
// clicks), bar.cpp and deck.cpp; parts.hpp holds what they share.
#include "pagedeck/parts.hpp"

namespace pagedeck {

// Defines Tab on QFrame and stores the class in the shared Names as tab_cls, which new_tab calls
// at run time with the text and the strip as parent, so tabs made by QTabBarEx are always this
// class.
void build_tab(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "Tab", py::make_tuple(n->QFrame),
                          py::str("One painted tab, 36 px high: a 16 px icon at the left, a "
                                  "centred text label, a close button at the right and, while "
                                  "selected, a 4 px underline in the palette's highlight "
                                  "colour."));
    // vireo::with(n, f) passes the shared Names as f's first argument ahead of the Python
    // arguments, as in tab_init(const Names&, self, ...); handlers that need no Names, such as
    // strip_widget_at or bar_tab_at, are passed bare.
    b.def("__init__", "text: str, parent: QWidget | None = None", vireo::with(n, tab_init),
          "Builds the tab showing `text`; TypeError when `text` is not a str.");
    b.def("setIcon", "icon, themed=True", vireo::with(n, tab_set_icon),
          "Sets the icon painted at the left: a QIcon, or a theme icon name (looked up again "
          "at every theme change while `themed`).  Other values are ignored.");
    b.def(
        "icon", "", [](py::object self) { return vireo::attr_or_none(self, field::icon); },
        "The icon painted at the left (a null QIcon when none was set).");
    b.def("setSelected", "selected", vireo::with(n, tab_set_selected),
          "Shows the tab as the current one (underline and close icon) or not; repaints.");
    b.def("isSelected", "", [](py::object self) { return tab_selected(self); },
          "True while the tab is shown as the current one.");
    b.def("setCloseable", "closable", vireo::with(n, tab_set_closeable),
          "Shows and enables the close button, or hides and disables it, then fits the tab to "
          "its size hint (a tab in a strip whose button is already so keeps its size).");
    b.def(
        "isCloseable", "",
        [](py::object self) {
            // Reports the close button's enabled state, not its visibility, so it follows what
            // setCloseable switches rather than whether the tab is on screen.
            return vireo::truthy(self.attr(field::closeButton).attr("isEnabled")());
        },
        "True while the close button is enabled.");
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, tab_paint_event),
                  "Paints the frame, the icon and, when selected, the underline.");
    // n->tabEvents holds only Enter and Leave (filled in exec), the two event types this filter is
    // registered for.
    b.def_event_handler("eventFilter", "watched: QObject, event: QEvent", n->tabEvents,
                        vireo::with(n, tab_event_filter),
                  "Switches the close button's icon as the pointer enters and leaves the label "
                  "and the button; consumes nothing.",
                  false);
    b.def_handler("leaveEvent", "event: QEvent", vireo::with(n, tab_leave_event),
                  "Leaving the tab shows the close icon only on the selected tab.");
    n->tab_cls = b.cls();
    b.build();
}

// Gives TabStrip and QTabBarEx the same signal set, so bar_init can connect each strip signal to
// the bar's signal of the same name; tabMoved carries (from, to), every other name in kTabSignals
// one index.
void declare_tab_signals(vireo::ClassBuilder& b, const Names& n) {
    // Python's int is the signal argument type, so the signals carry Python ints rather than a C++
    // type name.
    py::object Int = py::module_::import("builtins").attr("int");
    for (const char* name : kTabSignals)
        b.attr(name, std::string(name) == "tabMoved" ? n.Signal(Int, Int) : n.Signal(Int));
}

// Defines TabStrip on QWidget: selection, close requests and tab dragging live here, and QTabBarEx
// and QPageDeck reach the tabs only through a strip.
void build_strip(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "TabStrip", py::make_tuple(n->QWidget),
        py::str("The row of tabs, packed to the left: keeps the current tab, turns presses "
                "into selection, clicks and drag-to-reorder.  Signals: currentChanged(int), "
                "tabBarClicked(int), tabBarDoubleClicked(int), tabCloseRequested(int), "
                "tabMoved(int from, int to)."));
    declare_tab_signals(b, *n);
    {
        // The compiled def sees only these globals: __impl is the guarded C++ callable with the
        // Names bound, and the Python body just forwards self to it.
        py::dict globals;
        globals["__impl"] = vireo::guarded_function("_closeClicked", vireo::with(n, close_clicked));
        py::object slot = vireo::ClassBuilder::compile_function(
            m.attr("__name__"), "TabStrip._closeClicked", "_closeClicked",
            "def _closeClicked(self):\n    __impl(self)\n", globals);
        slot.attr("__doc__") = py::str(
            "Qt slot of the tabs' close buttons: emits tabCloseRequested with the index of the "
            "clicked button's tab in the strip holding it.");
        // Slot() with no signature yields a decorator; the decorated function becomes the class
        // attribute the tabs' close buttons connect to.
        b.attr("_closeClicked", n->Slot()(slot));
    }
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, strip_init),
          "An empty strip, 36 px high.");
    b.def(
        "currentIndex", "",
        [](py::object self) { return vireo::int_attr(self, field::currentIndex, -1); },
        "Index of the current tab, -1 for none.");
    // Takes `index` as a raw object so that clamp_int, not the binding layer, checks and clamps
    // it.
    b.def("setCurrentIndex", "index: int",
          [n](py::object self, py::object index) {
              // Ends any drag first: while dragging, a place-holder stands in the dragged tab's
              // slot, so indices would not match the settled order; ending it makes `index` count
              // tabs as the pages have them.
              end_drag(*n, self);
              // The clamp maps, with 3 tabs, 7 to 2 and -5 to -1; set_current then emits only if
              // the result differs from the current index.
              set_current(*n, self, vireo::clamp_int(index));
          },
          "Makes tab `index` current, clamped to -1 .. count() - 1; emits currentChanged only "
          "on a change.  TypeError unless `index` is an int.");
    b.def("addWidget", "widget", vireo::with(n, strip_add),
          "Appends a Tab (AssertionError otherwise); the current tab stays current, the first "
          "tab becomes current; emits currentChanged.");
    b.def("insertWidget", "index: int, widget", vireo::with(n, strip_insert),
          "Inserts a Tab at `index`; an index below 0 or past count() appends.  Emits "
          "currentChanged like addWidget.");
    b.def("indexOf", "widget",
          [](py::object self, py::object widget) { return strip_index_of(self, widget); },
          "The index of `widget`, -1 when it is not in the strip.");
    // strip_widget_at takes no Names; bar_tab calls it directly when the strip's widgetAt is the
    // class's own.
    b.def("widgetAt", "index: int", strip_widget_at,
          "The widget at `index`; IndexError outside 0 .. count() - 1.");
    b.def("removeAt", "index: int", vireo::with(n, strip_remove_at),
          "Removes the tab at `index`: AssertionError when index >= count(), IndexError when "
          "negative.");
    b.def("removeWidget", "widget", vireo::with(n, strip_remove),
          "Takes a Tab out of the row (it stays a child, unfiltered; its close button requests "
          "nothing until it is added again) and re-selects; a tab not in the strip is ignored.");
    b.def("count", "", [](py::object self) { return strip_count(self); },
          "The number of tabs.");
    // n->stripEvents holds the five mouse and ungrab types plus the tool-tip event types added in
    // exec, so the strip's filter sees tool-tip traffic as well.
    b.def_event_handler("eventFilter", "watched: QObject, event: QEvent", n->stripEvents,
                  vireo::with(n, strip_event_filter),
                  "Turns a tab's presses, moves, releases and double clicks into selection, "
                  "dragging and click signals; True when consumed.",
                  false);
    b.def("_applySelectionByWidget", "widget", vireo::with(n, strip_apply_selection),
          "Makes `widget` (None: no tab) current, re-selects every tab, emits currentChanged.");
    // strip_cls serves two uses: bar_init instantiates it, and plain(n.strip_cls, strip, name)
    // lets bar code call the C++ implementation directly when a strip's method is the class's own,
    // and the Python method otherwise.
    n->strip_cls = b.cls();
    b.build();
}

// Each bar method delegates to the strip or to a tab. bar_tab, called here without Names, always
// goes through the strip's Python widgetAt and, during a drag, answers the place-holder's slot
// with the dragged tab.
void bar_methods(vireo::ClassBuilder& b, const NamesP& n) {
    // Goes through the strip's Python method, so end_drag and clamping apply; the strip's
    // currentChanged reaches the bar by the connection bar_init makes.
    b.def("setCurrentIndex", "index: int",
          [](py::object self, py::object index) { strip_of(self).attr("setCurrentIndex")(index); },
          "Makes tab `index` current, clamped to -1 .. count() - 1; currentChanged on a change.");
    b.def("currentIndex", "", [](py::object self) { return strip_of(self).attr("currentIndex")(); },
          "Index of the current tab, -1 for none.");
    // bar_add builds the tab already parented to the strip and returns strip.indexOf(tab), which
    // is the last index unless an overriding addWidget put it elsewhere.
    b.def("addTab", "text: str, icon=None", vireo::with(n, bar_add),
          "Appends a tab showing `text` and `icon` (a QIcon or a theme icon name); returns its "
          "index.");
    // bar_remove ends any drag, takes the tab out of the row, hides it at once and schedules
    // deleteLater, so the tab object must not be used afterwards.
    b.def("removeTab", "index: int", vireo::with(n, bar_remove),
          "Removes the tab at `index` and deletes it later; IndexError for no tab.");
    b.def("insertTab", "index: int, text: str, icon=None", vireo::with(n, bar_insert),
          "Inserts a tab at `index` (below 0 or past count(): appended); returns its index.");
    // bar_tab_at maps `position` through the viewport into strip coordinates and tests each tab's
    // geometry in order; a point between tabs or beyond the last gives -1.
    b.def("tabAt", "position: QPoint", bar_tab_at,
          "Index of the tab under `position` (bar coordinates, scrolling included), or -1.");
    b.def("count", "", [](py::object self) { return strip_of(self).attr("count")(); },
          "The number of tabs.");
    b.def(
        "tabText", "index: int",
        [](py::object self, py::object index) {
            // The text lives on the tab's label child, so this reads that label rather than a
            // stored string.
            return bar_tab(self, index).attr(field::label).attr("text")();
        },
        "The text of tab `index`; IndexError for no tab.");
    // bar_set_tab_text also calls adjustSize on the label so it fits longer text, then repaints
    // the tab.
    b.def("setTabText", "index: int, text: str", bar_set_tab_text,
          "Sets the text of tab `index`; IndexError for no tab.");
    b.def("tabToolTip", "index: int",
          [](py::object self, py::object index) { return bar_tab(self, index).attr("toolTip")(); },
          "The tool tip of tab `index`; IndexError for no tab.");
    b.def("setTabToolTip", "index: int, text: str",
          [](py::object self, py::object index, py::object text) {
              bar_tab(self, index).attr("setToolTip")(text);
          },
          "Sets the tool tip of tab `index`; IndexError for no tab.");
    b.def("tabIcon", "index: int",
          [](py::object self, py::object index) { return bar_tab(self, index).attr("icon")(); },
          "The icon of tab `index` (null when none); IndexError for no tab.");
    // Goes through bar_tab, so during a drag an index that points at the place-holder sets the
    // dragged tab's icon.
    b.def("setTabIcon", "index: int, icon",
          [](py::object self, py::object index, py::object icon) {
              py::object tab = bar_tab(self, index);
              tab.attr("setIcon")(icon);
              // The icon is painted in paintEvent, so an explicit update is needed for the new
              // icon to appear.
              tab.attr("update")();
          },
          "Sets the icon of tab `index` (a QIcon or a theme icon name); IndexError for no tab.");
    b.def("setTabCloseable", "index: int, closeable",
          [](py::object self, py::object index, py::object closeable) {
              bar_tab(self, index).attr("setCloseable")(closeable);
          },
          "Shows or hides the close button of tab `index`; IndexError for no tab.");
    b.def("isTabCloseable", "index: int",
          [](py::object self, py::object index) {
              return bar_tab(self, index).attr("isCloseable")();
          },
          "Whether tab `index` has its close button; IndexError for no tab.");
}

// Defines QTabBarEx on QScrollArea; bar_init puts one strip inside it as the scroll area's widget.
void build_bar(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "QTabBarEx", py::make_tuple(n->QScrollArea),
        py::str("The package tab bar: a TabStrip in a scroll area with an overlay scroll bar "
                "on top; the wheel scrolls the tabs sideways.  Re-emits the strip's signals "
                "currentChanged(int), tabBarClicked(int), tabBarDoubleClicked(int), "
                "tabCloseRequested(int) and tabMoved(int, int)."));
    // bar_init connects each strip signal to these, so listeners of the bar get the strip's
    // emissions unchanged.
    declare_tab_signals(b, *n);
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, bar_init),
          "An empty bar, 36 px high, with its overlay scroll bars.");
    bar_methods(b, n);
    // Example: angleDelta (0, -120) with no Shift; since bar_init's frameless 36 px viewport
    // leaves the vertical bar a maximum of 0, the received event goes to the horizontal bar and
    // the tabs scroll sideways.
    b.def_handler("wheelEvent", "event: QWheelEvent", vireo::with(n, bar_wheel_event),
                  "Scrolls the tabs along the turn's dominant axis (vertical turns sideways "
                  "when the strip cannot scroll vertically, or with Shift); accepts the event "
                  "when a scroll bar took it.");
    // Reads the stored field through truthy, so a missing field (None) reads as False, while
    // bar_init stores True.
    b.def(
        "getDrawBase", "",
        [](py::object self) { return vireo::truthy(vireo::attr_or_none(self, field::drawBase)); },
        "The drawBase value (kept for Qt's API; it changes no drawing).");
    b.def(
        "setDrawBase", "drawBase",
        [](py::object self, py::object v) {
            self.attr(field::drawBase) = py::bool_(vireo::truthy(v));
        },
        "Stores drawBase as a bool; no repaint.");
    // The property converts any value to bool, reads and writes through getDrawBase/setDrawBase so
    // overrides of those apply, and defaults to True like bar_init.
    b.def_qproperty_checked(
        "drawBase", py::module_::import("builtins").attr("bool"),
        [](py::handle v) -> py::object { return py::bool_(vireo::truthy(v)); },
        [](py::object self) { return self.attr("getDrawBase")(); },
        [](py::object self, py::object v) { self.attr("setDrawBase")(v); }, py::bool_(true),
        "Qt property mirroring QTabBar's drawBase; stored only.");
    // bar_cls is kept in Names alongside tab_cls and strip_cls.
    n->bar_cls = b.cls();
    b.build();
}

// count, currentIndex and the tool-tip methods forward to the deck's bar through its Python
// methods, so an overriding bar class is honoured.
void deck_methods(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("addTab", "page: QWidget, label: str, icon=None", vireo::with(n, deck_add),
          "Appends `page` under a tab `label` (with `icon`, a QIcon or theme icon name); "
          "returns its index.  TypeError for a page that is no QWidget (None included), "
          "ValueError for a page the deck has already or that is the deck or holds it.  A "
          "page that leaves the stack otherwise (deleted, moved away) takes its tab along.");
    b.def("insertTab", "index: int, page: QWidget, label: str, icon=None",
          vireo::with(n, deck_insert),
          "Inserts `page` and its tab at `index` (0 .. count(), else AssertionError naming "
          "the index and the number of tabs); returns "
          "the index.  TypeError for a page that is no QWidget, ValueError as for addTab.");
    b.def("removeTab", "index: int", vireo::with(n, deck_remove),
          "Removes tab `index` (0 .. count() - 1, else AssertionError naming the index and "
          "the number of tabs); the page stays a hidden child of the stack.");
    b.def("count", "", [](py::object self) { return deck_bar(self).attr("count")(); },
          "The number of tabs.");
    b.def("clear", "", vireo::with(n, deck_clear),
          "Removes every tab, then every page (pages are kept as hidden children).");
    b.def("currentIndex", "", [](py::object self) { return deck_bar(self).attr("currentIndex")(); },
          "Index of the current tab, -1 for none.");
    b.def("setCurrentIndex", "index: int", vireo::with(n, deck_set_current),
          "Makes tab `index` current (clamped) and shows its page.");
    b.def("tabToolTip", "index: int",
          [](py::object self, py::object index) {
              return deck_bar(self).attr("tabToolTip")(index);
          },
          "The tool tip of tab `index`; IndexError for no tab.");
    b.def("setTabToolTip", "index: int, text: str",
          [](py::object self, py::object index, py::object text) {
              deck_bar(self).attr("setTabToolTip")(index, text);
          },
          "Sets the tool tip of tab `index`; IndexError for no tab.");
    b.def_handler("contextMenuEvent", "event: QContextMenuEvent",
                  vireo::with(n, deck_context_menu),
                  "Over a tab: makes it current, then emits tabContextMenuRequested; elsewhere "
                  "the event goes on to the parent.");
    b.def("setCornerWidget", "widget: QWidget | None, corner=Qt.Corner.TopRightCorner",
          vireo::with(n, deck_set_corner),
          "Puts `widget` beside the bar (top-right or top-left corner; other corners: no "
          "change); the widget it replaces is hidden; None hides the corner.  A widget the "
          "application hid stays hidden.");
    b.def("tabsClosable", "", [](py::object self) { return tabs_closable(self); },
          "Whether tabs get a close button.");
    b.def("setTabsClosable", "closable", deck_set_tabs_closable,
          "Shows or hides the close buttons of all tabs, now and for tabs added later.");
    b.def("_moveWidget", "fromIndex: int, toIndex: int", deck_move_widget,
          "Moves the page at `fromIndex` to `toIndex` (follows the bar's tabMoved).");
}

// QContextMenuEvent is passed in rather than kept in Names because only the signal declaration
// below needs it.
void build_deck(py::module_ m, const NamesP& n, py::object QContextMenuEvent) {
    vireo::ClassBuilder b(
        m, "QPageDeck", py::make_tuple(n->QWidget),
        py::str("The package tab widget: a QTabBarEx above a page stack, with corner widgets. "
                " Signal tabContextMenuRequested(int index, QContextMenuEvent event): a context "
                "menu asked over tab `index`, emitted after it became current; the event is "
                "valid only while the signal is delivered."));
    // The signal's second argument is the event object itself; per the class doc it is valid only
    // during delivery, so receivers must not keep it.
    b.attr("tabContextMenuRequested",
           n->Signal(py::module_::import("builtins").attr("int"), QContextMenuEvent));
    b.def("__init__", "parent: QWidget | None = None", vireo::with(n, deck_init),
          "An empty deck; both corner containers hidden, tabs closable.");
    deck_methods(b, n);
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    // Each name comes from the sibling .qt module relative to this module's package; a missing one
    // raises at that point.
    auto qt = [&m](const char* name) { return vireo::import_from(m, ".qt", name); };
    py::object Qt = qt("Qt");
    py::object QEvent = qt("QEvent");
    py::object QObject = qt("QObject");
    n->QPoint = qt("QPoint");
    n->QRect = qt("QRect");
    n->QIcon = qt("QIcon");
    n->QPainter = qt("QPainter");
    py::object QPalette = qt("QPalette");
    n->QWheelEvent = qt("QWheelEvent");
    py::object QContextMenuEvent = qt("QContextMenuEvent");
    n->QApplication = qt("QApplication");
    n->QWidget = qt("QWidget");
    n->QFrame = qt("QFrame");
    n->QLabel = qt("QLabel");
    n->QScrollArea = qt("QScrollArea");
    n->QStackedWidget = qt("QStackedWidget");
    n->QSizePolicy = qt("QSizePolicy");
    n->Signal = qt("Signal");
    qt("Property");
    n->Slot = qt("Slot");
    // Importing these from .layout runs that module first, which defines the box classes and the
    // pixel constants read below.
    n->QHBox = vireo::import_from(m, ".layout", "QHBox");
    n->QVBox = vireo::import_from(m, ".layout", "QVBox");
    auto metric = [&m](const char* name) {
        // The metrics are copied out as int64 once: MARGIN_MEDIUM 8, SPACING_EXTREME_SMALL 2,
        // PADDING_MEDIUM 8 and PADDING_SMALL 4, as defined in layout.
        return vireo::to_i64(vireo::import_from(m, ".layout", name));
    };
    n->MARGIN_MEDIUM = metric("MARGIN_MEDIUM");
    n->SPACING_EXTREME_SMALL = metric("SPACING_EXTREME_SMALL");
    n->PADDING_MEDIUM = metric("PADDING_MEDIUM");
    n->PADDING_SMALL = metric("PADDING_SMALL");
    n->QScrollDelegate = vireo::import_from(m, ".glidetrack", "QScrollDelegate");
    n->QIconKnob = vireo::import_from(m, ".iconknob", "QIconKnob");
    n->QToolTipFilter = vireo::import_from(m, ".tooltip", "QToolTipFilter");
    n->QTheme = vireo::import_from(m, ".theme", "QTheme");
    n->QIconProvider = vireo::import_from(m, ".theme", "QIconProvider");

    // Enum members are looked up once here and kept in Names so handlers do not resolve attribute
    // chains on each event.
    n->AlignCenter = Qt.attr("AlignmentFlag").attr("AlignCenter");
    n->Panel = n->QFrame.attr("Shape").attr("Panel");
    n->Raised = n->QFrame.attr("Shadow").attr("Raised");
    n->NoFrame = n->QFrame.attr("Shape").attr("NoFrame");
    n->SetMinimumSize = qt("QLayout").attr("SizeConstraint").attr("SetMinimumSize");
    n->Highlight = QPalette.attr("ColorRole").attr("Highlight");
    n->AlwaysOff = Qt.attr("ScrollBarPolicy").attr("ScrollBarAlwaysOff");
    n->ShiftModifier = Qt.attr("KeyboardModifier").attr("ShiftModifier");
    n->ExplicitShowHide = Qt.attr("WidgetAttribute").attr("WA_WState_ExplicitShowHide");
    n->TopRightCorner = Qt.attr("Corner").attr("TopRightCorner");
    n->TopLeftCorner = Qt.attr("Corner").attr("TopLeftCorner");
    n->Preferred = n->QSizePolicy.attr("Policy").attr("Preferred");
    n->TabWidgetControl = n->QSizePolicy.attr("ControlType").attr("TabWidget");
    n->NotSynthesized = Qt.attr("MouseEventSource").attr("MouseEventNotSynthesized");
    py::object Type = QEvent.attr("Type");
    // Event types are stored as integers so the filters can compare an event's type by number.
    n->evEnter = vireo::enum_int(Type.attr("Enter"));
    n->evLeave = vireo::enum_int(Type.attr("Leave"));
    n->evPress = vireo::enum_int(Type.attr("MouseButtonPress"));
    n->evRelease = vireo::enum_int(Type.attr("MouseButtonRelease"));
    n->evDblClick = vireo::enum_int(Type.attr("MouseButtonDblClick"));
    n->evMove = vireo::enum_int(Type.attr("MouseMove"));
    n->evUngrab = vireo::enum_int(Type.attr("UngrabMouse"));
    // These lists keep the enum objects themselves, which def_event_handler receives as the types
    // to filter.
    for (const char* t : {"Enter", "Leave"}) n->tabEvents.append(Type.attr(t));
    for (const char* t : {"MouseButtonPress", "MouseButtonRelease", "MouseButtonDblClick",
                          "MouseMove", "UngrabMouse"})
        n->stripEvents.append(Type.attr(t));
    // The tool-tip filter acts on these (see tooltip's _HIDE_ON, read as well).
    py::list tip;
    // The five types listed here come first; the tooltip module's _HIDE_ON entries follow and are
    // merged in the loop below.
    for (const char* t : {"ToolTip", "Leave", "Hide", "MouseButtonPress", "Wheel"})
        tip.append(Type.attr(t));
    // The tooltip module is found by name from QToolTipFilter's __module__; without _HIDE_ON the
    // empty tuple leaves only the five types above.
    py::object tooltip = py::module_::import(
        std::string(py::str(n->QToolTipFilter.attr("__module__"))).c_str());
    py::object hideOn = py::getattr(tooltip, "_HIDE_ON", py::tuple());
    for (py::handle t : hideOn) tip.append(t);
    // Deduplicates by integer value in first-seen order; for example, a Leave in _HIDE_ON is
    // skipped because Leave was already added above.
    for (py::handle t : tip) {
        const int64_t v = vireo::enum_int(t);
        if (std::find(n->tipEvents.begin(), n->tipEvents.end(), v) != n->tipEvents.end()) continue;
        n->tipEvents.push_back(v);
        if (v != n->evPress) n->stripEvents.append(t);
    }
    // weakref.ref, WeakSet, the deleted-object test and operator.is_ are cached once for the
    // handlers.
    n->weakref = py::module_::import("weakref").attr("ref");
    n->WeakSet = py::module_::import("weakref").attr("WeakSet");
    n->isdeleted = vireo::deleted_test();
    n->isSame = py::module_::import("operator").attr("is_");
    // The themed-icon helper is built from the Qt, theme, icon-provider and icon-knob classes and
    // shared through Names; it is dereferenced into a new shared_ptr so the hook below can be set
    // on this copy.
    auto themed = std::make_shared<vireo::themed::ThemedIcon>(
        *vireo::themed::make(m, QObject, n->QIcon, n->QTheme, n->QIconProvider, n->QIconKnob));
    // store_icon becomes a Python callable named _storeIcon, used by the helper as its base
    // setIcon.
    themed->baseSetIcon = py::cpp_function(store_icon, py::name("_storeIcon"));
    n->themed = themed;

    // Tab, TabStrip and QTabBarEx each store their class in Names, which the other classes'
    // methods read when they run, not when they are built.
    build_tab(m, n);
    build_strip(m, n);
    build_bar(m, n);
    build_deck(m, n, QContextMenuEvent);
}

}  // namespace pagedeck

VIREO_MODULE(pagedeck,
             "The tab widget QPageDeck, its scrolling tab bar QTabBarEx, the TabStrip and the "
             "painted Tab.",
             pagedeck::exec)
