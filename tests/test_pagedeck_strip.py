"""The painted tab and the tab strip: index table, close requests, pressing, dragging."""
import gc

import pytest

from pagedeck_support import LEFT, RIGHT, double_click, move, press, record, release
from theme_support import light_theme, same_icon, themed  # noqa: F401 (fixture)
from vireo.layout import PADDING_MEDIUM
from vireo.pagedeck import QTabBarEx, Tab, TabStrip
from vireo.qt import (QColor, QEvent, QIcon, QMouseEvent, QPalette, QPixmap, QPointF, Qt,
                      QWidget)


@pytest.fixture
def strip(qtbot):
    s = TabStrip()
    qtbot.addWidget(s)
    s.resize(600, 36)
    s.show()
    return s


def tabs(strip, *texts, width=None):
    out = []
    for text in texts:
        t = Tab(text)
        if width:
            t.setFixedWidth(width)
        strip.addWidget(t)
        out.append(t)
    return out


def selected(strip):
    return [strip.widgetAt(i).isSelected() for i in range(strip.count())]


# --- Tab ------------------------------------------------------------------------------

def test_new_tab(qtbot):
    t = Tab("hello")
    qtbot.addWidget(t)
    assert t.height() == 36 and not t.isSelected() and t.isCloseable()
    assert t.label.text() == "hello" and t.icon().isNull()
    assert t.label.styleSheet() == "background-color: transparent;"
    assert t.closeButton.objectName() == "close-button" and t.closeButton.icon().isNull()
    with pytest.raises(TypeError):
        Tab(b"hello")


def test_set_icon_ignores_other_values(qtbot):
    t = Tab("a")
    qtbot.addWidget(t)
    icon = QIcon(QPixmap(16, 16))
    t.setIcon(icon)
    for value in (None, 42, object()):
        t.setIcon(value)
        assert t.icon() is icon


def red_icon():
    pixmap = QPixmap(16, 16)
    pixmap.fill(QColor(255, 0, 0))
    return QIcon(pixmap)


def test_paint_underline_icon_and_text(qtbot):
    t = Tab("MMMM")
    qtbot.addWidget(t)
    t.resize(120, 36)
    t.setIcon(red_icon())
    image = t.grab().toImage()
    red = QColor(255, 0, 0)
    assert QColor(image.pixel(PADDING_MEDIUM + 8, 18)) == red
    assert QColor(image.pixel(PADDING_MEDIUM, 10)) == red
    assert QColor(image.pixel(PADDING_MEDIUM + 8, 8)) != red  # above the 16 x 16 square
    highlight = t.palette().color(QPalette.ColorRole.Highlight)
    assert QColor(image.pixel(60, 34)) != highlight
    # The text is drawn inside the label.
    label = t.label.geometry()
    row = label.center().y()
    background = image.pixel(label.x() + 1, 1)
    assert any(image.pixel(x, row) != background for x in range(label.left(), label.right()))
    t.setSelected(True)
    image = t.grab().toImage()
    assert all(QColor(image.pixel(x, y)) == highlight for x in (0, 60, 119) for y in (32, 35))
    assert QColor(image.pixel(60, 31)) != highlight
    t.setSelected(False)
    assert QColor(t.grab().toImage().pixel(60, 34)) != highlight


@pytest.mark.parametrize("where, when", [("parent", "before"), ("parent", "after"),
                                         ("application", "before"), ("application", "after")])
def test_label_paints_no_background_of_a_style_sheet(qtbot, qapp, where, when):
    host = QWidget()
    qtbot.addWidget(host)
    sheet = "QLabel { background-color: rgb(255, 0, 0); }"
    apply = {"parent": host.setStyleSheet, "application": qapp.setStyleSheet}[where]
    try:
        if when == "before":
            apply(sheet)
        t = Tab("a", host)
        if when == "after":
            apply(sheet)
        t.resize(120, 36)
        image = t.grab().toImage()
        label = t.label.geometry()
        assert QColor(image.pixel(label.x() + 1, label.y() + 1)) != QColor(255, 0, 0)
    finally:
        apply("")


def new_row(maker, parent=None):
    """A row of tabs and a function adding one: tabs made alone and given to a TabStrip, or
    made by a QTabBarEx (the first entry of those into the row takes another path)."""
    if maker == "alone":
        strip = TabStrip(parent)

        def add(text):
            strip.addWidget(Tab(text))
            return strip.widgetAt(strip.count() - 1)
        return strip, strip, add
    bar = QTabBarEx(parent)
    return bar, bar._strip, lambda text: bar._strip.widgetAt(bar.addTab(text))


@pytest.mark.parametrize("maker", ["alone", "bar"])
@pytest.mark.parametrize("where", ["strip", "host"])
@pytest.mark.parametrize("shown", [True, False])
def test_label_of_a_tab_added_under_a_style_sheet_paints_no_background(qtbot, maker, where,
                                                                       shown):
    """A tab made alone meets the sheet only as it enters the row."""
    host = QWidget()
    qtbot.addWidget(host)
    outer, strip, add = new_row(maker, host)
    {"strip": strip, "host": host}[where].setStyleSheet(
        "QLabel { background-color: rgb(255, 0, 0); }")
    host.resize(300, 36)
    outer.resize(300, 36)
    if shown:
        host.show()
    t = add("a")
    host.show()
    image = t.grab().toImage()
    label = t.label.geometry()
    assert QColor(image.pixel(label.x() + 1, label.y() + 1)) != QColor(255, 0, 0)


@pytest.mark.parametrize("follow", [True, False])
def test_named_icon_follows_the_theme(qtbot, follow):
    from vireo.theme import QTheme

    t = Tab("a")
    qtbot.addWidget(t)
    t.setIcon("closeSmall", follow)
    assert same_icon(t.icon(), themed("light", "closeSmall"))
    QTheme.instance().setName("dark")
    assert same_icon(t.icon(), themed("dark" if follow else "light", "closeSmall"))


@pytest.mark.parametrize("selected_, path, expected", [
    (False, [("label", "Enter")], "closeSmall"),
    (False, [("label", "Enter"), ("label", "Leave"), ("button", "Enter")], "closeSmallHovered"),
    (False, [("button", "Enter"), ("button", "Leave"), ("tab", "Leave")], None),
    (True, [("button", "Enter"), ("button", "Leave"), ("tab", "Leave")], "closeSmall"),
])
def test_close_icon_follows_the_pointer(qtbot, selected_, path, expected):
    from vireo.qt import QApplication

    t = Tab("a")
    qtbot.addWidget(t)
    t.setSelected(selected_)
    for target, kind in path:
        widget = {"label": t.label, "button": t.closeButton, "tab": t}[target]
        QApplication.sendEvent(widget, QEvent(getattr(QEvent.Type, kind)))
    want = QIcon() if expected is None else themed("light", expected)
    assert same_icon(t.closeButton.icon(), want)


@pytest.mark.parametrize("maker", ["alone", "bar"])
@pytest.mark.parametrize("part, expected", [("label", "closeSmall"),
                                           ("closeButton", "closeSmallHovered")])
def test_tab_appearing_under_the_pointer_shows_the_hover_icon(qtbot, maker, part, expected):
    from vireo.qt import QApplication, QCursor, QPoint

    outer, strip, add = new_row(maker)
    qtbot.addWidget(outer)
    outer.resize(600, 36)
    outer.show()
    first = add("x")
    QApplication.processEvents()
    probe = Tab("y")  # where the second tab's part will be
    probe.resize(probe.sizeHint())
    probe.layout().activate()
    at = QPoint(first.width() + getattr(probe, part).geometry().center().x(), 18)
    probe.deleteLater()
    was = QCursor.pos()
    # No button held (Qt sends no Enter then), the pointer where the part will be.
    qtbot.mouseRelease(strip, Qt.MouseButton.LeftButton, pos=at)
    QCursor.setPos(strip.mapToGlobal(at))
    qtbot.mouseMove(strip, at)
    try:
        QApplication.processEvents()
        t = add("y")
        assert getattr(t, part).underMouse()
        assert same_icon(t.closeButton.icon(), themed("light", expected))
    finally:
        QCursor.setPos(was)


def test_set_closeable(qtbot):
    t = Tab("a")
    qtbot.addWidget(t)
    t.setCloseable(False)
    assert not t.isCloseable() and t.closeButton.isHidden()
    t.setCloseable(True)
    assert t.isCloseable() and not t.closeButton.isHidden()


# --- index table ------------------------------------------------------------------------

# (operations, current index afterwards, currentChanged values emitted by the last one)
@pytest.mark.parametrize("ops, current, emitted", [
    (["add"], 0, [0]),
    (["add", "add"], 0, [0]),
    (["add", "add", "cur1", "ins0"], 2, [2]),
    (["add", "add", "ins-1"], 0, [0]),
    (["add", "add", "add", "cur1", "rem1"], 1, [1]),
    (["add", "add", "add", "cur2", "rem2"], 1, [1]),
    (["add", "add", "add", "cur2", "rem0"], 1, [1]),
    (["add", "add", "add", "cur0", "rem2"], 0, [0]),
    (["add", "rem0"], -1, [-1]),
    (["add", "add", "add", "cur99"], 2, [2]),
    (["add", "add", "add", "cur-7"], -1, [-1]),
    (["add", "add", "add", "cur0"], 0, []),
    (["add", "add", "remforeign"], 0, []),
])
def test_index_table(strip, ops, current, emitted):
    log = []
    for op in ops:
        log = []
        strip.currentChanged.connect(log.append)
        if op == "add":
            strip.addWidget(Tab("t"))
        elif op.startswith("ins"):
            strip.insertWidget(int(op[3:]), Tab("t"))
        elif op.startswith("rem"):
            strip.removeWidget(Tab("f")) if op == "remforeign" else strip.removeAt(int(op[3:]))
        else:
            strip.setCurrentIndex(int(op[3:]))
        strip.currentChanged.disconnect(log.append)
    assert strip.currentIndex() == current
    assert log == emitted
    assert selected(strip) == [i == current for i in range(strip.count())]


@pytest.mark.parametrize("index", [3, 4, 99])
def test_insert_past_the_end_appends(strip, index):
    a, b, c = tabs(strip, "a", "b", "c")
    d = Tab("d")
    strip.insertWidget(index, d)
    assert strip.indexOf(d) == 3 and strip.count() == 4


@pytest.mark.parametrize("call", [
    lambda s: s.setCurrentIndex(1.0), lambda s: s.setCurrentIndex(True),
    lambda s: s.insertWidget("0", Tab("x")), lambda s: s.widgetAt(None),
])
def test_index_arguments_are_ints(strip, call):
    with pytest.raises(TypeError):
        call(strip)


def test_wrong_widgets_and_indexes(strip):
    tabs(strip, "a")
    for call in (lambda: strip.addWidget(QWidget()), lambda: strip.insertWidget(0, QWidget()),
                 lambda: strip.removeWidget(QWidget()), lambda: strip.removeAt(1)):
        with pytest.raises(AssertionError):
            call()
    with pytest.raises(IndexError):
        strip.widgetAt(1)
    with pytest.raises(IndexError):
        strip.removeAt(-1)
    assert strip.count() == 1


# --- close requests ---------------------------------------------------------------------

def test_close_requests_carry_the_index_at_click_time(strip):
    a, b, c = tabs(strip, "a", "b", "c")
    log = record(strip)
    c.closeButton.click()
    strip.removeWidget(a)
    del log[:]
    c.closeButton.click()
    assert log == [("tabCloseRequested", 1)]


def test_removed_tab_requests_nothing_and_re_added_requests_once(strip):
    a, b = tabs(strip, "a", "b")
    strip.removeWidget(a)
    log = record(strip)
    a.closeButton.click()
    assert log == []
    strip.addWidget(a)
    del log[:]
    a.closeButton.click()
    assert log == [("tabCloseRequested", 1)]


def test_removed_tab_stays_alive_as_a_child(strip):
    strip.addWidget(Tab("a"))
    strip.addWidget(Tab("b"))
    strip.removeAt(0)
    gc.collect()
    assert sorted(t.label.text() for t in strip.findChildren(Tab)) == ["a", "b"]


# --- pressing and dragging --------------------------------------------------------------

@pytest.fixture
def row(strip, qtbot):
    out = tabs(strip, "a", "b", "c", width=100)
    qtbot.waitUntil(lambda: out[2].x() == 200)
    return out


def test_click_selects_at_press_and_reports_at_release(strip, row):
    log = record(strip)
    press(row[1])
    assert log == [("currentChanged", 1)]
    release(row[1])
    assert log == [("currentChanged", 1), ("tabBarClicked", 1)]


@pytest.mark.parametrize("dx, dy, drags", [(4, 3, False), (5, 3, True), (0, -8, True)])
def test_drag_threshold(strip, row, dx, dy, drags):
    press(row[0], 10, 10)
    move(row[0], 10 + dx, 10 + dy)
    holder = strip.widgetAt(0)
    assert (holder.objectName() == "place-holder") is drags
    if drags:
        assert holder.size() == row[0].size() and strip.indexOf(row[0]) == -1
        assert row[0].pos().x() == 0  # the tab does not move on the first drag event


@pytest.mark.parametrize("x, slot", [(-500, 0), (0, 0), (99, 0), (100, 1), (199, 1), (200, 2),
                                     (900, 2)])
def test_drag_slot(strip, row, x, slot):
    press(row[0], 10, 10)
    move(row[0], 20, 10)
    move(row[0], x + 10, 30)
    assert strip.widgetAt(slot).objectName() == "place-holder"
    assert row[0].x() == max(0, min(x, 200)) and row[0].y() == 0


def test_drag_slots_over_tabs_of_many_widths(strip, qtbot):
    """Far right, back left, the middle: each slot is the walk over the other tabs' edges."""
    widths = [40, 110, 70, 90, 55, 120, 65, 80]
    row = [tabs(strip, "t%d" % i, width=w)[0] for i, w in enumerate(widths)]
    strip.resize(sum(widths) + 50, 36)
    qtbot.waitUntil(lambda: row[-1].x() == sum(widths[:-1]))
    dragged = row[3]
    press(dragged, 10, 10)
    move(dragged, 20, 10)
    left, _, right, _ = strip._layout.getContentsMargins()
    area = strip._layout.geometry()
    others = [w for i, w in enumerate(widths) if i != 3]
    edges = [sum(others[:i]) for i in range(len(others) + 1)]
    for pointer in (130, -50, 300, 171, 170, 460, 0, 600, 2000, 250):
        move(dragged, pointer - dragged.x() + 10, 10)
        x = max(area.x() + left, min(pointer, area.x() + area.width() - right - widths[3]))
        slot = sum(1 for e in edges if e <= x - area.x() - left) - 1
        assert strip.widgetAt(slot).objectName() == "place-holder", pointer
        assert dragged.x() == x


@pytest.mark.parametrize("x, expected, order", [
    (250, [("tabMoved", 0, 2), ("currentChanged", 2), ("tabBarClicked", 2)], "bca"),
    (150, [("tabMoved", 0, 1), ("currentChanged", 1), ("tabBarClicked", 1)], "bac"),
    (30, [("tabBarClicked", 0)], "abc"),
])
def test_drop(strip, row, qtbot, x, expected, order):
    press(row[0], 10, 10)
    move(row[0], 20, 10)
    move(row[0], x + 10, 10)
    log = record(strip)
    release(row[0], x + 10, 10)
    assert log == expected
    assert "".join(strip.widgetAt(i).label.text() for i in range(3)) == order
    assert strip.findChildren(QWidget, "place-holder") == []
    assert selected(strip) == [w is row[0] for w in map(strip.widgetAt, range(3))]


def test_right_button_drags_too(strip, row):
    press(row[0], 10, 10, button=RIGHT)
    move(row[0], 20, 10, buttons=RIGHT)
    move(row[0], 160, 10, buttons=RIGHT)
    log = record(strip)
    release(row[0], 160, 10, button=RIGHT)
    assert log[0] == ("tabMoved", 0, 1)


def test_a_second_button_changes_nothing(strip, row):
    press(row[0])
    log = record(strip)
    assert strip.eventFilter(row[1], press_event(RIGHT, LEFT | RIGHT)) is False
    release(row[0])
    release(row[1], button=RIGHT)
    assert log == [("tabBarClicked", 0)]


def test_double_click_reports_no_click_of_no_tab(strip, row):
    press(row[1])
    release(row[1])
    log = record(strip)
    double_click(row[1])
    release(row[1])
    assert log == [("tabBarDoubleClicked", 1)]


def test_press_after_a_lost_release_is_handled(strip, row):
    press(row[0], 10, 10)
    move(row[0], 20, 10)
    move(row[0], 160, 10)  # dragging, then the release never comes
    log = record(strip)
    press(row[2])
    assert log == [("currentChanged", 2)]
    assert [strip.widgetAt(i).label.text() for i in range(3)] == ["a", "b", "c"]
    release(row[2])
    assert log[-1] == ("tabBarClicked", 2)


@pytest.mark.parametrize("change", [
    lambda s, t: s.addWidget(Tab("d")), lambda s, t: s.removeWidget(t[0]),
    lambda s, t: s.removeWidget(t[1]), lambda s, t: s.setCurrentIndex(2),
    lambda s, t: s.insertWidget(0, Tab("d")), lambda s, t: s.removeAt(0),
])
def test_changes_during_a_drag_end_it(strip, row, change):
    press(row[0], 10, 10)
    move(row[0], 20, 10)
    move(row[0], 160, 10)
    change(strip, row)
    names = [strip.widgetAt(i) for i in range(strip.count())]
    assert all(isinstance(w, Tab) for w in names)
    assert sum(w.isSelected() for w in names) == 1
    release(row[0], 160, 10)  # ends nothing, raises nothing


@pytest.mark.parametrize("change, clicked", [
    (lambda s, t: s.setCurrentIndex(1), 1),
    (lambda s, t: s.setCurrentIndex(0), 1),
    (lambda s, t: s.addWidget(Tab("d")), 1),
    (lambda s, t: s.insertWidget(0, Tab("d")), 2),
    (lambda s, t: s.removeWidget(t[0]), 0),
    (lambda s, t: s.removeWidget(t[2]), 1),
], ids=["same-current", "other-current", "add", "insert-before", "remove-before",
        "remove-after"])
def test_a_press_outlives_changes_that_keep_its_tab(strip, row, change, clicked):
    press(row[1])
    change(strip, row)
    log = record(strip)
    release(row[1])
    assert log[-1] == ("tabBarClicked", clicked)


def test_a_drag_ended_by_a_change_goes_on_from_the_tabs_new_place(strip, row):
    press(row[0], 10, 10)
    move(row[0], 20, 10)
    move(row[0], 160, 10)
    strip.insertWidget(0, Tab("x"))  # the drag ends, "a" back at its slot (now 1)
    assert [strip.widgetAt(i).label.text() for i in range(4)] == ["x", "a", "b", "c"]
    log = record(strip)
    move(row[0], 900, 10)  # drags again
    move(row[0], 900, 10)
    release(row[0], 900, 10)
    assert log == [("tabMoved", 1, 3), ("currentChanged", 3), ("tabBarClicked", 3)]
    assert [strip.widgetAt(i).label.text() for i in range(4)] == ["x", "b", "c", "a"]


def test_moves_without_press_and_foreign_objects_are_left_alone(strip, row):
    assert strip.eventFilter(row[0], press_event(LEFT, LEFT, QEvent.Type.MouseMove)) is True
    assert strip.eventFilter(QWidget(), press_event(LEFT, LEFT)) is False
    assert strip.eventFilter(row[0], QEvent(QEvent.Type.Paint)) is False
    assert strip.currentIndex() == 0


@pytest.mark.parametrize("call", [
    # Events a filter has no use for are answered before the arguments reach C++,
    # but only once the arguments have been checked.
    lambda s, t: TabStrip.eventFilter(t, t, QEvent(QEvent.Type.Paint)),
    lambda s, t: s.eventFilter(t, "not an event"),
    lambda s, t: Tab.eventFilter(s, t.label, QEvent(QEvent.Type.Paint)),
    lambda s, t: t.eventFilter(t.label, None),
])
def test_filters_check_their_arguments_before_skipping_an_event(strip, row, call):
    with pytest.raises(TypeError):
        call(strip, row[0])


def press_event(button, buttons, kind=QEvent.Type.MouseButtonPress):
    return QMouseEvent(kind, QPointF(10, 10), button, buttons, Qt.KeyboardModifier.NoModifier)
