// vireo.pagedeck, QPageDeck: the bar above a page stack that follows it,
// the checks of a new page, and the corner widgets.
#include <algorithm>
#include <string>

#include "parts.hpp"

namespace pagedeck {

// Runs `body`, a change the deck makes to its own stack: the pages it takes
// out are none that left behind its back (see page_left).
template <class F>
void own_stack_change(py::handle deck, F&& body) {
    deck.attr(field::p_stackChange) = py::bool_(true);
    vireo::finally(std::forward<F>(body),
                   [&] { deck.attr(field::p_stackChange) = py::bool_(false); });
}

// A page left the stack without the deck (deleted, given another parent, taken
// out by hand): its tab goes too, so that tab i stays on page i.
void page_left(py::handle deck, py::handle index) {
    if (vireo::truthy(vireo::attr_or_none(deck, field::p_stackChange))) return;
    py::object bar = deck_bar(deck);
    const int64_t i = vireo::clamp_int(index);
    if (i >= 0 && i < vireo::to_i64(bar.attr("count")())) bar.attr("removeTab")(i);
}

// The stack follows the bar's current index.
void show_page(py::handle deck, py::handle index) {
    py::object stack = deck_stack(deck);
    // The bar announces its current index after every change of the tabs; the
    // stack mostly shows that page already.
    if (stack.attr("currentIndex")().equal(index)) return;
    deferring_layout(deck, [&] { stack.attr("setCurrentIndex")(index); });
}

void deck_init(const Names& n, py::object self, py::object parent) {
    n.QWidget.attr("__init__")(self, parent);
    py::object stack = n.QStackedWidget();
    stack.attr("setObjectName")("stack-widget");
    self.attr(field::stackedWidget) = stack;
    self.attr(field::p_stackChange) = py::bool_(false);
    stack.attr("widgetRemoved")
        .attr("connect")(vireo::weak_slot(self, "_pageLeft", [](py::object deck, py::args args) {
            if (args.size() == 1) page_left(deck, args[0]);
        }));
    py::object bar = n.bar_cls.get()(self);
    self.attr(field::tabBar) = bar;
    bar.attr("currentChanged")
        .attr("connect")(vireo::weak_slot(self, "_showPage", [](py::object deck, py::args args) {
            if (args.size() == 1) show_page(deck, args[0]);
        }));
    bar.attr("tabMoved").attr("connect")(vireo::method_slot(self, "_moveWidget"));
    py::object margins = py::make_tuple(n.MARGIN_MEDIUM, 0, n.MARGIN_MEDIUM, 0);
    py::object left = n.QWidget();
    left.attr("setObjectName")("corner-widget");
    py::object leftLayout = n.QHBox(py::arg("margins") = margins);
    left.attr("setLayout")(leftLayout);
    self.attr(field::leftCornerWidget) = left;
    self.attr(field::leftCornerLayout) = leftLayout;
    py::object rightLayout = n.QHBox(py::arg("margins") = margins);
    py::object right = n.QWidget();
    right.attr("setObjectName")("corner-widget");
    right.attr("setLayout")(rightLayout);
    self.attr(field::rightCornerLayout) = rightLayout;
    self.attr(field::rightCornerWidget) = right;
    py::object row = n.QHBox(left, bar, right, py::arg("spacing") = 0);
    self.attr(field::tabBarLayout) = row;
    self.attr("setLayout")(n.QVBox(row, stack, py::arg("spacing") = 0));
    self.attr("setSizePolicy")(n.QSizePolicy(n.Preferred, n.Preferred, n.TabWidgetControl));
    left.attr("setHidden")(true);
    right.attr("setHidden")(true);
    self.attr(field::tabsClosable) = py::bool_(true);
    self.attr(field::p_hiddenCorners) = n.WeakSet();  // corner widgets the deck hid
}

bool tabs_closable(py::handle self) {
    return vireo::truthy(vireo::attr_or_none(self, field::tabsClosable));
}

// The bar's setTabCloseable(index, closable); the package's own bar, strip and
// tab are called directly.
void set_tab_closeable(const Names& n, py::handle bar, py::handle index, bool closable) {
    if (!plain(n.bar_cls, bar, "setTabCloseable")) {
        bar.attr("setTabCloseable")(index, closable);
        return;
    }
    py::object tab = bar_tab(bar, py::reinterpret_borrow<py::object>(index), &n);
    if (plain(n.tab_cls, tab, "setCloseable"))
        tab_set_closeable(n, tab, py::bool_(closable));
    else
        tab.attr("setCloseable")(closable);
}

// A page is new to the deck, neither the deck nor one that holds it (Qt would
// lay them out for ever), and none of the deck's own parts: its stack (which
// would hold itself, with the same end), its bar or what the bar holds, its
// corner containers.
void check_page(py::handle deck, py::handle page) {
    // A widget without parent is no page nor part of the deck; it may hold it.
    if (page.attr("parentWidget")().is_none()) {
        if (page.is(deck) || vireo::truthy(page.attr("isAncestorOf")(deck)))
            vireo::raise(PyExc_ValueError, "argument 'page' is the deck itself or holds it");
        return;
    }
    py::object stack = deck_stack(deck), bar = deck_bar(deck);
    if (vireo::to_i64(stack.attr("indexOf")(page)) >= 0)
        vireo::raise(PyExc_ValueError, "argument 'page' is already a page of this deck");
    if (page.is(deck) || vireo::truthy(page.attr("isAncestorOf")(deck)))
        vireo::raise(PyExc_ValueError, "argument 'page' is the deck itself or holds it");
    if (page.is(stack) || page.is(bar) || vireo::truthy(bar.attr("isAncestorOf")(page)) ||
        page.is(vireo::attr_or_none(deck, field::leftCornerWidget)) ||
        page.is(vireo::attr_or_none(deck, field::rightCornerWidget)))
        vireo::raise(PyExc_ValueError, "argument 'page' is a part of this deck");
}

py::object deck_add(const Names& n, py::object self, py::object page, py::object label,
                    py::object icon) {
    check_page(self, page);
    py::object index = deck_stack(self).attr("addWidget")(page);
    py::object bar = deck_bar(self);
    bar.attr("addTab")(label, icon);
    set_tab_closeable(n, bar, index, tabs_closable(self));
    return index;
}

// AssertionError naming `index` and the number of tabs, unless `index` lies
// in 0 .. count() - 1 (0 .. count() with `end`).
int64_t check_index(py::handle self, const char* op, py::handle index, bool end) {
    const int64_t i = vireo::clamp_int(index);
    const int64_t count = vireo::to_i64(deck_bar(self).attr("count")());
    if (i < 0 || i > count || (i == count && !end))
        vireo::check(false, std::string(op) + " index " + std::string(py::str(index)) +
                                " is out of range: the deck has " + std::to_string(count) +
                                (count == 1 ? " tab" : " tabs"));
    return i;
}

py::object deck_insert(const Names& n, py::object self, py::object index, py::object page,
                       py::object label, py::object icon) {
    const int64_t i = check_index(self, "insertTab", index, true);
    check_page(self, page);
    py::object at = deck_stack(self).attr("insertWidget")(i, page);
    py::object bar = deck_bar(self);
    bar.attr("insertTab")(at, label, icon);
    set_tab_closeable(n, bar, at, tabs_closable(self));
    return at;
}

// Takes `page` out of the stack; it stays a hidden child of the stack.
void take_page(const Names& n, py::handle deck, py::handle stack, py::handle page) {
    if (page.is_none()) return;
    own_stack_change(deck,
                     [&] { deferring_layout(deck, [&] { stack.attr("removeWidget")(page); }); });
    keep_child(n, page, stack);
}

void deck_remove(const Names& n, py::object self, py::object index) {
    const int64_t i = check_index(self, "removeTab", index, false);
    py::object stack = deck_stack(self);
    take_page(n, self, stack, stack.attr("widget")(i));
    py::object bar = deck_bar(self);
    if (plain(n.bar_cls, bar, "removeTab"))
        bar_remove(n, bar, py::int_(i));
    else
        bar.attr("removeTab")(i);
}

void deck_clear(const Names& n, py::object self) {
    py::object bar = deck_bar(self), stack = deck_stack(self);
    while (vireo::to_i64(bar.attr("count")()) > 0) bar.attr("removeTab")(0);
    while (vireo::to_i64(stack.attr("count")()) > 0) {
        py::object page = stack.attr("widget")(0);
        if (page.is_none()) break;
        take_page(n, self, stack, page);
    }
}

// Never fails: the strip clamps, the stack ignores an index of no page.  The
// deck's own bar is a QTabBarEx, so its strip is set directly.
void deck_set_current(const Names& n, py::object self, py::object index) {
    py::object strip = strip_of(deck_bar(self));
    end_drag(n, strip);
    set_current(n, strip, vireo::clamp_int(index));
    // The stack has mostly followed the bar already; then nothing is left to do.
    show_page(self, py::int_(vireo::clamp_int(index, -1, 2147483647)));
}

void deck_context_menu(const Names& n, py::object self, py::object event) {
    py::object bar = deck_bar(self);
    const int64_t index =
        vireo::to_i64(bar.attr("tabAt")(bar.attr("mapFromGlobal")(event.attr("globalPos")())));
    if (index == -1) {
        n.QWidget.attr("contextMenuEvent")(self, event);
        return;
    }
    self.attr("setCurrentIndex")(index);
    self.attr("tabContextMenuRequested").attr("emit")(index, event);
}

// The replaced corner widget is hidden and stays a child of its container;
// the deck notes the ones it hid, which show again when they are set again.
// A widget the application hid stays hidden.
void deck_set_corner(const Names& n, py::object self, py::object widget, py::object corner) {
    const bool right = corner.equal(n.TopRightCorner);
    if (right || corner.equal(n.TopLeftCorner)) {
        py::object container =
            self.attr(right ? field::rightCornerWidget : field::leftCornerWidget);
        py::object layout = self.attr(right ? field::rightCornerLayout : field::leftCornerLayout);
        const int64_t count = vireo::to_i64(layout.attr("count")());
        py::object old = layout_widget(layout, count, 0);
        if (alive(n, old)) {
            layout.attr("removeWidget")(old);
            keep_child(n, old, container);
            if (!old.is(widget) && !vireo::truthy(old.attr("isHidden")())) {
                old.attr("hide")();
                self.attr(field::p_hiddenCorners).attr("add")(old);
            }
        } else if (count > 0) {
            layout.attr("takeAt")(0);  // an item without widget, put there by hand
        }
        if (!widget.is_none()) {
            py::object hidden = self.attr(field::p_hiddenCorners);
            const bool hidByDeck = vireo::truthy(hidden.attr("__contains__")(widget));
            if (hidByDeck) hidden.attr("discard")(widget);
            layout.attr("addWidget")(widget);
            if (hidByDeck || will_show(n, widget)) widget.attr("show")();
            container.attr("show")();
        } else {
            container.attr("hide")();
        }
    }
    self.attr("adjustSize")();
}

void deck_set_tabs_closable(py::object self, py::object closable) {
    const bool on = vireo::truthy(closable);
    self.attr(field::tabsClosable) = py::bool_(on);
    py::object bar = deck_bar(self);
    const int64_t count = vireo::to_i64(bar.attr("count")());
    for (int64_t i = 0; i < count; ++i) bar.attr("setTabCloseable")(i, on);
}

void deck_move_widget(py::object self, py::object fromIndex, py::object toIndex) {
    py::object stack = deck_stack(self);
    py::object page = stack.attr("widget")(vireo::clamp_int(fromIndex, -1, 2147483647));
    if (page.is_none()) return;
    own_stack_change(self, [&] {
        deferring_layout(self, [&] {
            stack.attr("removeWidget")(page);
            stack.attr("insertWidget")(vireo::clamp_int(toIndex, -1, 2147483647), page);
        });
    });
}

}  // namespace pagedeck
