"""The scrollable tab bar and the tab widget: wheel routing, tabAt, pages following tabs,
corner widgets, context menus, ownership."""
import gc
import inspect

import pytest

from pagedeck_support import move, press, record, release
from theme_support import same_icon, themed
from vireo.pagedeck import QPageDeck, QTabBarEx, Tab, TabStrip
from vireo.qt import (Property, QApplication, QContextMenuEvent, QEvent, QHelpEvent, QIcon,
                      QLabel, QObject, QPoint, QPointF, QPixmap, QScrollArea, Qt,
                      QWheelEvent, QWidget, Signal)
from vireo.theme import QTheme
from vireo.tooltip import QToolTip


@pytest.fixture
def bar(qtbot):
    b = QTabBarEx()
    qtbot.addWidget(b)
    b.resize(300, 36)
    b.show()
    return b


def fill(bar, n, width=100):
    for i in range(n):
        bar.addTab("t%d" % i)
        bar._strip.widgetAt(i).setFixedWidth(width)
    strip = bar._strip
    for _ in range(100):
        QApplication.processEvents()
        if strip.widgetAt(n - 1).x() == (n - 1) * width and strip.width() >= n * width:
            break


class WheelSpy(QObject):
    """Records the wheel events reaching a scroll bar: (event, pixel, angle)."""

    def __init__(self, target):
        super().__init__(target)
        self.seen = []
        target.installEventFilter(self)

    def eventFilter(self, obj, event):
        if event.type() == QEvent.Type.Wheel:
            self.seen.append((event, (event.pixelDelta().x(), event.pixelDelta().y()),
                              (event.angleDelta().x(), event.angleDelta().y())))
        return False


def wheel(pixel, angle):
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(*pixel), QPoint(*angle),
                       Qt.MouseButton.NoButton, Qt.KeyboardModifier.NoModifier,
                       Qt.ScrollPhase.NoScrollPhase, False)


# (pixel delta, angle delta, vertical maximum, bar reached, deltas it sees, received passed on)
@pytest.mark.parametrize("pixel, angle, vmax, target, seen, same", [
    ((0, 0), (0, 120), 0, "h", ((0, 0), (0, 120)), True),
    ((0, 0), (120, 120), 0, "h", ((0, 0), (0, 120)), False),
    ((0, 0), (120, 30), 0, "h", ((0, 0), (120, 0)), False),
    ((2, 0), (0, 120), 0, "h", ((2, 0), (0, 0)), False),
    ((0, 0), (0, -120), 10, "v", ((0, 0), (0, -120)), False),
    ((0, 0), (0, 0), 0, "v", ((0, 0), (0, 0)), True),  # Qt's own handling
])
def test_wheel_routing(bar, pixel, angle, vmax, target, seen, same):
    fill(bar, 6)
    bar.verticalScrollBar().setRange(0, vmax)
    spies = {"h": WheelSpy(bar.horizontalScrollBar()), "v": WheelSpy(bar.verticalScrollBar())}
    event = wheel(pixel, angle)
    bar.wheelEvent(event)
    reached = [k for k, spy in spies.items() if spy.seen]
    assert reached == ([target] if target else [])
    if target:
        got, p, a = spies[target].seen[0]
        assert (p, a) == seen
        assert (got is event) is same


def test_shift_turns_a_vertical_wheel_sideways(bar, qtbot):
    from qtpy.QtTest import QTest

    fill(bar, 6)
    bar.verticalScrollBar().setRange(0, 10)
    spy = WheelSpy(bar.horizontalScrollBar())
    QTest.keyPress(bar, Qt.Key.Key_Shift, Qt.KeyboardModifier.ShiftModifier)
    try:
        assert QApplication.keyboardModifiers() & Qt.KeyboardModifier.ShiftModifier
        event = wheel((0, 0), (0, -120))
        bar.wheelEvent(event)
    finally:
        QTest.keyRelease(bar, Qt.Key.Key_Shift)
    assert [(p, a) for _, p, a in spy.seen] == [((0, 0), (0, -120))]
    assert spy.seen[0][0] is not event


def test_wheel_accepts_what_it_scrolled(bar):
    fill(bar, 6)
    assert bar.horizontalScrollBar().maximum() > 0
    assert bar.verticalScrollBar().maximum() == 0  # the strip fits the viewport's height
    event = wheel((0, 0), (0, -120))
    event.ignore()
    bar.wheelEvent(event)
    assert event.isAccepted() and bar.horizontalScrollBar().value() > 0


def test_wheel_over_an_inner_bar_leaves_the_outer_area_alone(qtbot):
    outer = QScrollArea()
    qtbot.addWidget(outer)
    content = QWidget()
    content.setMinimumSize(300, 2000)
    inner = QTabBarEx(content)
    inner.resize(300, 36)
    outer.setWidget(content)
    outer.resize(320, 200)
    outer.show()
    fill(inner, 6)
    QApplication.sendEvent(inner.viewport(), wheel((0, 0), (0, -120)))
    assert inner.horizontalScrollBar().value() > 0
    assert outer.verticalScrollBar().value() == 0


def test_tab_at_follows_scrolling(bar):
    fill(bar, 6)
    assert bar.tabAt(QPoint(50, 10)) == 0 and bar.tabAt(QPoint(250, 10)) == 2
    bar.horizontalScrollBar().setValue(160)
    assert bar.tabAt(QPoint(50, 10)) == 2
    b2 = QTabBarEx()
    assert b2.tabAt(QPoint(5, 5)) == -1


def test_tab_at_beside_the_tabs_is_none(bar):
    fill(bar, 1, width=50)
    assert bar.tabAt(QPoint(10, 10)) == 0 and bar.tabAt(QPoint(200, 10)) == -1


def test_bar_operations(bar):
    log = record(bar)
    assert bar.addTab("a") == 0 and bar.addTab("b", QIcon(QPixmap(4, 4))) == 1
    assert log == [("currentChanged", 0), ("currentChanged", 0)]
    assert bar.insertTab(99, "z") == 2  # past the end: appended
    bar.setTabText(0, "A")
    bar.setTabToolTip(0, "tip")
    assert (bar.tabText(0), bar.tabToolTip(0)) == ("A", "tip")
    assert not bar.tabIcon(1).isNull() and bar.tabIcon(0).isNull()
    bar.setTabCloseable(0, False)
    assert not bar.isTabCloseable(0) and bar.isTabCloseable(1)
    for call in (bar.removeTab, bar.tabText, bar.tabIcon, bar.isTabCloseable):
        with pytest.raises(IndexError):
            call(3)
    with pytest.raises(TypeError):
        bar.addTab(None)
    assert bar.count() == 3
    bar.setDrawBase(False)
    assert bar.getDrawBase() is False and bar.property("drawBase") is False
    assert bar.height() == 36


@pytest.mark.parametrize("shown", [True, False])
def test_tabs_in_a_bar_keep_their_hover_and_tool_tip_filters(bar, shown):
    """A tab's first show in the bar runs without its own filters; they are all back after."""
    if not shown:
        bar.hide()
    bar.addTab("a")
    bar.addTab("b")
    bar.show()
    tab = bar._strip.widgetAt(1)
    assert tab.isVisible()
    send = QApplication.sendEvent
    send(tab.label, QEvent(QEvent.Type.Enter))
    assert same_icon(tab.closeButton.icon(), themed(QTheme.instance().name(), "closeSmall"))
    send(tab.closeButton, QEvent(QEvent.Type.Enter))
    assert same_icon(tab.closeButton.icon(), themed(QTheme.instance().name(), "closeSmallHovered"))
    for widget, text in ((tab, "tab tip"), (tab.closeButton, "button tip")):
        widget.setToolTip(text)
        at = widget.mapToGlobal(QPoint(2, 2))
        send(widget, QHelpEvent(QEvent.Type.ToolTip, QPoint(2, 2), at))
        assert QToolTip.current().text() == text
        QToolTip.hideText()


def test_a_tab_taken_out_of_the_bar_presents_its_tool_tip_again(bar):
    """In the bar, the strip's filter hands a tab's tool-tip events to the tab's
    filter; a tab taken out of the strip has its own filter back."""
    bar.addTab("a")
    bar.addTab("b")
    tab = bar._strip.widgetAt(1)
    bar._strip.removeWidget(tab)
    tab.setToolTip("out of the row")
    QApplication.sendEvent(tab, QHelpEvent(QEvent.Type.ToolTip, QPoint(2, 2),
                                           tab.mapToGlobal(QPoint(2, 2))))
    assert QToolTip.current().text() == "out of the row"
    QToolTip.hideText()


def python_calls(name, action):
    """How many times Python functions called `name` run during `action()`."""
    import sys

    count = [0]

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == name:
            count[0] += 1
    sys.setprofile(profile)
    try:
        action()
    finally:
        sys.setprofile(None)
    return count[0]


@pytest.mark.parametrize("where", ["first", "middle"])
def test_removing_a_tab_wakes_no_filter_of_the_tabs_that_move(qtbot, where):
    """Each tab after the removed one moves; its move used to pass the tabs' Python
    filters (the strip's and the tool tip's), twice per tab."""
    deck = QPageDeck()
    qtbot.addWidget(deck)
    deck.resize(600, 200)
    deck.show()
    for i in range(120):
        deck.addTab(QWidget(), "tab %d" % i)
    QApplication.processEvents()
    strip = deck._tabBar._strip
    index = 0 if where == "first" else 60
    moved = strip.widgetAt(index + 1)
    x = moved.x()
    calls = python_calls("eventFilter", lambda: deck.removeTab(index))
    assert moved.x() < x  # laid out at once
    assert calls < 10
    calls = python_calls("eventFilter", lambda: deck.insertTab(index, QWidget(), "tab %d" % index))
    assert moved.x() == x and calls < 10


def test_tabs_added_to_a_shown_deck_reach_the_screen(qtbot):
    """What the window shows after the event loop turns is what a fresh render draws."""
    from vireo.qt import QGuiApplication

    deck = QPageDeck()
    qtbot.addWidget(deck)
    deck.resize(400, 200)
    deck.show()
    QApplication.processEvents()
    for text in ("Hello", "World", "Third"):
        deck.addTab(QWidget(), text)
    deck.setCurrentIndex(1)
    QApplication.processEvents()
    screen = QGuiApplication.primaryScreen().grabWindow(deck.winId()).toImage()
    drawn = deck.grab().toImage()
    assert screen.convertToFormat(drawn.format()) == drawn


def shown_deck(qtbot, texts, current):
    deck = QPageDeck()
    qtbot.addWidget(deck)
    deck.resize(500, 120)
    for text in texts:
        deck.addTab(QLabel(text), text)
    deck.setCurrentIndex(current)
    deck.show()
    qtbot.waitExposed(deck)
    return deck


def remove_and_drop_page(deck, index):
    """What the README says a close does: the page is taken, the tab removed, the page
    deleted."""
    page = deck._stackedWidget.widget(index)
    deck.removeTab(index)
    page.deleteLater()


REMOVALS = {
    # (tabs before, change, tabs and current index after)
    "last tab, then a narrower one": (
        ["first", "a much longer title"],
        lambda d: (remove_and_drop_page(d, 1), d.addTab(QLabel("x"), "x")),
        (["first", "x"], 0)),
    "first tab, then a narrower one in its place": (
        ["a much longer title", "b"],
        lambda d: (remove_and_drop_page(d, 0), d.insertTab(0, QLabel("x"), "x")),
        (["x", "b"], 1)),
    "all tabs, then a narrower one": (
        ["one long title", "another long title"],
        lambda d: (d.clear(), d.addTab(QLabel("x"), "x")),
        (["x"], 0)),
}


@pytest.mark.parametrize("case", sorted(REMOVALS))
def test_removed_tabs_leave_the_screen_at_once_whatever_loop_runs(qtbot, case):
    """Removed tabs wait for their deferred deletion, which processEvents() loops at the
    level they were removed from never run (a long job that keeps its window alive, a
    test harness): the bar shows only its live tabs all the same, as a deck built with
    them alone draws it."""
    before, change, (after, current) = REMOVALS[case]
    deck = shown_deck(qtbot, before, 0)
    for _ in range(5):
        QApplication.processEvents()
    change(deck)
    for _ in range(20):
        QApplication.processEvents()
    assert [deck._tabBar.tabText(i) for i in range(deck.count())] == after
    fresh = shown_deck(qtbot, after, current)
    for _ in range(20):
        QApplication.processEvents()
    assert deck.currentIndex() == current
    assert deck._tabBar.grab().toImage() == fresh._tabBar.grab().toImage()


# --- QPageDeck ------------------------------------------------------------------------

@pytest.fixture
def deck(qtbot):
    d = QPageDeck()
    qtbot.addWidget(d)
    d.resize(500, 300)
    d.show()
    return d


def pages(deck, *names):
    out = []
    for name in names:
        page = QLabel(name)
        deck.addTab(page, name)
        out.append(page)
    return out


def in_step(deck):
    """Tab i names page i, and the shown page is the current tab's."""
    bar, stack = deck._tabBar, deck._stackedWidget
    names = [bar.tabText(i) for i in range(bar.count())]
    assert names == [stack.widget(i).text() for i in range(stack.count())]
    if deck.currentIndex() >= 0:
        assert stack.currentWidget().text() == names[deck.currentIndex()]
    return names


def test_new_deck(deck):
    assert (deck.count(), deck.currentIndex(), deck.tabsClosable()) == (0, -1, True)
    assert deck._leftCornerWidget.isHidden() and deck._rightCornerWidget.isHidden()
    assert deck._stackedWidget.objectName() == "stack-widget"
    assert deck._rightCornerWidget.objectName() == "corner-widget"


@pytest.mark.parametrize("change, names, current", [
    (lambda d: d.removeTab(0), ["b", "c"], "c"),
    (lambda d: d.removeTab(2), ["a", "b"], "b"),
    (lambda d: d.insertTab(0, QLabel("x"), "x"), ["x", "a", "b", "c"], "c"),
    (lambda d: d.insertTab(3, QLabel("x"), "x"), ["a", "b", "c", "x"], "c"),
    (lambda d: d.setCurrentIndex(99), ["a", "b", "c"], "c"),
    (lambda d: d.setCurrentIndex(2 ** 70), ["a", "b", "c"], "c"),
])
def test_pages_follow_tabs(deck, change, names, current):
    pages(deck, "a", "b", "c")
    deck.setCurrentIndex(2)
    change(deck)
    assert in_step(deck) == names
    assert deck._stackedWidget.currentWidget().text() == current


@pytest.mark.parametrize("change", [
    lambda d: d.setCurrentIndex(1),
    lambda d: d._tabBar.setCurrentIndex(1),
    lambda d: d.removeTab(0),
    lambda d: d._moveWidget(0, 2),
], ids=["deck", "bar", "remove", "move"])
def test_a_page_change_fills_the_stack_at_once_and_the_deck_follows_later(deck, qtbot, change):
    pages(deck, "a", "b", "c")
    big = QLabel("big")
    big.setMinimumSize(400, 500)
    deck.addTab(big, "big")
    qtbot.waitUntil(lambda: deck.minimumSize().height() >= 500)
    deck.removeTab(3)  # the big page leaves the stack, which asks for less room
    change(deck)
    stack = deck._stackedWidget
    assert stack.currentWidget().geometry() == stack.contentsRect()
    assert deck.layout().isEnabled()
    qtbot.waitUntil(lambda: deck.minimumSize().height() < 500)


@pytest.mark.parametrize("call, error, message", [
    (lambda d: d.addTab(None, "x"), TypeError, "page"),
    (lambda d: d.insertTab(0, None, "x"), TypeError, "page"),
    (lambda d: d.addTab(QLabel(), 3), TypeError, "label"),
    (lambda d: d.insertTab(4, QLabel(), "x"), AssertionError,
     "^insertTab index 4 is out of range: the deck has 3 tabs$"),
    (lambda d: d.insertTab(-1, QLabel(), "x"), AssertionError, "index -1 is out of range"),
    (lambda d: d.removeTab(3), AssertionError,
     "^removeTab index 3 is out of range: the deck has 3 tabs$"),
    (lambda d: d.removeTab(-2 ** 70), AssertionError, "index -%d is out" % 2 ** 70),
    (lambda d: d.removeTab(True), TypeError, "index"),
])
def test_refused_arguments_change_nothing(deck, call, error, message):
    pages(deck, "a", "b", "c")
    with pytest.raises(error, match=message):
        call(deck)
    assert in_step(deck) == ["a", "b", "c"] and deck._stackedWidget.count() == 3


def leave_by_deletion(deck, page):
    page.deleteLater()
    QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)


@pytest.mark.parametrize("leave", [
    leave_by_deletion,
    lambda deck, page: page.setParent(None),
    lambda deck, page: deck._stackedWidget.removeWidget(page),
], ids=["deleted", "reparented", "taken-out"])
@pytest.mark.parametrize("current", [0, 1, 3])
def test_a_page_that_leaves_the_stack_takes_its_tab(deck, leave, current):
    a, b, c, d = pages(deck, "a", "b", "c", "d")
    deck.setCurrentIndex(current)
    leave(deck, b)
    assert in_step(deck) == ["a", "c", "d"]
    deck.setCurrentIndex(2)
    assert deck._stackedWidget.currentWidget() is d and deck._tabBar.tabText(2) == "d"


def test_a_page_leaving_during_a_drag_takes_its_tab(deck, qtbot):
    a, b, c = pages(deck, "a", "b", "c")
    strip = deck._tabBar._strip
    for i in range(3):
        strip.widgetAt(i).setFixedWidth(100)
    qtbot.waitUntil(lambda: strip.widgetAt(2).x() == 200)
    tab = strip.widgetAt(0)
    press(tab, 10, 10)
    move(tab, 20, 10)
    move(tab, 160, 10)
    leave_by_deletion(deck, c)
    assert in_step(deck) == ["a", "b"]


@pytest.mark.parametrize("page", [
    lambda deck, host: deck._stackedWidget.widget(1),
    lambda deck, host: deck,
    lambda deck, host: host,
    lambda deck, host: deck._stackedWidget,
    lambda deck, host: deck._tabBar,
    lambda deck, host: deck._tabBar._strip.widgetAt(0),
    lambda deck, host: deck._rightCornerWidget,
], ids=["twice", "deck", "ancestor", "stack", "bar", "tab", "corner-container"])
@pytest.mark.parametrize("add", [lambda d, p: d.addTab(p, "x"),
                                 lambda d, p: d.insertTab(1, p, "x")], ids=["add", "insert"])
def test_pages_the_deck_refuses(qtbot, page, add):
    host = QWidget()
    qtbot.addWidget(host)
    deck = QPageDeck(host)
    pages(deck, "a", "b", "c")
    with pytest.raises(ValueError, match="page"):
        add(deck, page(deck, host))
    assert in_step(deck) == ["a", "b", "c"] and deck.parent() is host


def test_drag_moves_the_page(deck, qtbot):
    pages(deck, "a", "b", "c")
    strip = deck._tabBar._strip
    for i in range(3):
        strip.widgetAt(i).setFixedWidth(100)
    tab = strip.widgetAt(0)
    qtbot.waitUntil(lambda: strip.widgetAt(2).x() == 200)
    log = record(deck._tabBar)
    press(tab, 10, 10)
    move(tab, 20, 10)
    move(tab, 260, 10)
    release(tab, 260, 10)
    assert log[-3:] == [("tabMoved", 0, 2), ("currentChanged", 2), ("tabBarClicked", 2)]
    assert in_step(deck) == ["b", "c", "a"] and deck.currentIndex() == 2


def test_clear_keeps_pages_as_hidden_children(deck):
    pages(deck, "a", "b", "c")
    deck.clear()
    gc.collect()
    assert (deck.count(), deck.currentIndex(), deck._stackedWidget.count()) == (0, -1, 0)
    kept = deck._stackedWidget.findChildren(QLabel)
    assert sorted(p.text() for p in kept) == ["a", "b", "c"]
    assert all(p.isHidden() for p in kept)


def test_removed_pages_tabs_and_corners_outlive_python_references(deck):
    deck.addTab(QLabel("a"), "a")
    deck.addTab(QLabel("b"), "b")
    deck.setCornerWidget(QLabel("corner-1"))
    deck.setCornerWidget(QLabel("corner-2"))
    deck.removeTab(0)
    deck._tabBar._strip.removeAt(0)
    gc.collect()
    assert sorted(p.text() for p in deck._stackedWidget.findChildren(QLabel)) == ["a", "b"]
    assert len(deck._tabBar._strip.findChildren(Tab)) >= 1
    corners = deck._rightCornerWidget.findChildren(QLabel)
    assert sorted(c.text() for c in corners) == ["corner-1", "corner-2"]


def heap_in_use():
    """Bytes the C heap holds now (glibc's malloc counters)."""
    import ctypes

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
            "uordblks", "fordblks", "keepcost")]
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2
    gc.collect()
    return libc.mallinfo2().uordblks


@pytest.mark.parametrize("gesture", ["drop", "change", "corner"])
def test_layout_items_taken_out_are_freed(deck, qtbot, gesture):
    """Each layout item the package took out was left to the binding, and PySide2
    kept every one (96 bytes a drag)."""
    pages(deck, "a", "b", "c")
    strip = deck._tabBar._strip
    for i in range(3):
        strip.widgetAt(i).setFixedWidth(100)
    qtbot.waitUntil(lambda: strip.widgetAt(2).x() == 200)
    corners = [QLabel("1"), QLabel("2")]

    def once(k):
        if gesture == "corner":
            deck.setCornerWidget(corners[k % 2])
        else:
            tab = strip.widgetAt(0)
            press(tab, 10, 10)
            move(tab, 20, 10)
            move(tab, 160, 10)
            if gesture == "change":
                deck.setCurrentIndex(2)
            release(tab, 160, 10)
        QApplication.processEvents()
        QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)

    for k in range(50):
        once(k)
    before = heap_in_use()
    for k in range(500):
        once(k)
    assert heap_in_use() - before < 20000  # an item kept each time: 48 000 bytes


def test_corner_widgets(deck):
    first, second = QLabel("1"), QLabel("2")
    deck.setCornerWidget(first)
    assert not deck._rightCornerWidget.isHidden() and deck._leftCornerWidget.isHidden()
    deck.setCornerWidget(second)
    assert first.parent() is deck._rightCornerWidget and first.isHidden()
    assert second.isVisible()
    assert deck._rightCornerLayout.count() == 1
    deck.setCornerWidget(None)
    assert deck._rightCornerWidget.isHidden()
    left = QLabel("l")
    deck.setCornerWidget(left, Qt.Corner.TopLeftCorner)
    assert left.parent() is deck._leftCornerWidget and not deck._leftCornerWidget.isHidden()
    deck.setCornerWidget(QLabel("x"), Qt.Corner.BottomLeftCorner)
    assert deck._leftCornerLayout.count() == 1 and deck._rightCornerLayout.count() == 0
    with pytest.raises(TypeError):
        deck.setCornerWidget("x")


@pytest.mark.parametrize("corner", [Qt.Corner.TopRightCorner, Qt.Corner.TopLeftCorner])
def test_a_corner_widget_the_application_hid_stays_hidden(deck, corner):
    hidden, replaced = QLabel("hidden"), QLabel("replaced")
    hidden.hide()
    deck.setCornerWidget(hidden, corner)
    container = (deck._rightCornerWidget if corner == Qt.Corner.TopRightCorner
                 else deck._leftCornerWidget)
    QApplication.processEvents()
    assert container.isVisible() and hidden.isHidden() and hidden.parent() is container
    deck.setCornerWidget(replaced, corner)
    deck.setCornerWidget(hidden, corner)  # hidden by the application, still
    QApplication.processEvents()
    assert hidden.isHidden() and replaced.isHidden()
    deck.setCornerWidget(replaced, corner)  # hidden by the deck only: shown again
    QApplication.processEvents()
    assert replaced.isVisible() and hidden.isHidden()


def test_tabs_closable(deck):
    pages(deck, "a", "b")
    deck.setTabsClosable(False)
    assert not any(deck._tabBar.isTabCloseable(i) for i in range(2))
    pages(deck, "c")
    assert not deck._tabBar.isTabCloseable(2)
    deck.setTabsClosable(True)
    assert all(deck._tabBar.isTabCloseable(i) for i in range(3))


def test_context_menu_makes_the_tab_current_before_the_signal(deck):
    pages(deck, "a", "b", "c")
    bar = deck._tabBar
    tab = bar._strip.widgetAt(2)
    for _ in range(100):
        QApplication.processEvents()
        if tab.x() > 0:
            break
    seen = []
    deck.tabContextMenuRequested.connect(
        lambda i, e: seen.append((i, deck.currentIndex(), deck._stackedWidget.currentIndex(),
                                  isinstance(e, QContextMenuEvent))))
    at = tab.mapToGlobal(tab.rect().center())
    event = QContextMenuEvent(QContextMenuEvent.Reason.Mouse, deck.mapFromGlobal(at), at)
    deck.contextMenuEvent(event)
    assert seen == [(2, 2, 2, True)]
    page = deck._stackedWidget.currentWidget()
    at = page.mapToGlobal(page.rect().center())
    deck.contextMenuEvent(QContextMenuEvent(QContextMenuEvent.Reason.Mouse,
                                            deck.mapFromGlobal(at), at))
    assert len(seen) == 1


def test_a_right_click_over_a_tab_is_a_click(deck):
    """Linux and macOS deliver a right click as press, context menu, release."""
    from pagedeck_support import RIGHT

    pages(deck, "a", "b", "c")
    tab = deck._tabBar._strip.widgetAt(1)
    log = record(deck._tabBar)
    asked = []
    deck.tabContextMenuRequested.connect(lambda i, e: asked.append(i))
    press(tab, 10, 10, button=RIGHT)
    at = tab.mapToGlobal(QPoint(10, 10))
    QApplication.sendEvent(deck, QContextMenuEvent(QContextMenuEvent.Reason.Mouse,
                                                   deck.mapFromGlobal(at), at))
    release(tab, 10, 10, button=RIGHT)
    assert asked == [1]
    assert log == [("currentChanged", 1), ("tabBarClicked", 1)]
    assert in_step(deck) == ["a", "b", "c"] and deck.currentIndex() == 1


def test_bar_lookups_during_a_drag_see_the_dragged_tab(bar):
    fill(bar, 3)
    tab = bar._strip.widgetAt(0)
    press(tab, 10, 10)
    move(tab, 20, 10)
    move(tab, 160, 10)
    assert [bar.tabText(i) for i in range(3)] == ["t1", "t0", "t2"]
    bar.removeTab(1)  # ends the drag first: tab 1 is "t1" again
    assert [bar.tabText(i) for i in range(2)] == ["t0", "t2"]


@pytest.mark.parametrize("renamed", [1, 0], ids=["another-tab", "dragged-tab"])
def test_a_drag_reaches_the_last_slot_after_a_width_changed(bar, qtbot, renamed):
    bar.resize(900, 36)
    for text in ("a", "b", "c"):
        bar.addTab(text)
    strip = bar._strip
    qtbot.waitUntil(lambda: strip.widgetAt(2).x() > strip.widgetAt(1).x() > 0)
    tab = strip.widgetAt(0)
    press(tab, 10, 10)
    move(tab, 20, 10)
    move(tab, 30, 10)
    bar.setTabText(renamed, "a much longer title than before")
    if renamed == 0:
        tab.adjustSize()  # the dragged tab, out of the row, takes its new size by hand
    QApplication.processEvents()
    for _ in range(2):
        move(tab, 2000 - tab.x(), 10)
    left, _, right, _ = strip._layout.getContentsMargins()
    area = strip._layout.geometry()
    assert strip.widgetAt(2).objectName() == "place-holder"
    assert tab.x() + tab.width() == area.x() + area.width() - right
    release(tab, 2000 - tab.x(), 10)
    assert [bar.tabText(i) for i in range(3)][2] == tab.label.text()


def test_a_tab_removed_while_pressed_ends_the_press(deck, qtbot):
    pages(deck, "a", "b", "c")
    strip = deck._tabBar._strip
    tab, other = strip.widgetAt(0), strip.widgetAt(1)
    press(tab, 10, 10)
    move(tab, 30, 10)
    with qtbot.waitSignal(tab.destroyed, timeout=10000):  # the removed tab is deleted
        deck.removeTab(0)
    log = record(deck._tabBar)
    move(other, 50, 10)
    release(other)
    press(other)
    release(other)
    assert log == [("tabBarClicked", 0)]
    assert in_step(deck) == ["b", "c"]


def test_close_request_through_the_bar(deck):
    pages(deck, "a", "b", "c")
    log = record(deck._tabBar)
    deck._tabBar._strip.widgetAt(1).closeButton.click()
    assert log == [("tabCloseRequested", 1)]


# --- declarations -----------------------------------------------------------------------

@pytest.mark.parametrize("cls", [Tab, TabStrip, QTabBarEx, QPageDeck], ids=lambda c: c.__name__)
def test_every_public_member_is_documented(cls):
    assert cls.__doc__ and cls.__doc__.strip()
    for name, value in vars(cls).items():
        if name.startswith("__") and name != "__init__" or name == "staticMetaObject":
            continue
        if isinstance(value, (Signal, type)):
            continue
        assert getattr(value, "__doc__", None), name
        if callable(value) and not isinstance(value, Property):
            assert "self" in inspect.signature(value).parameters, name
