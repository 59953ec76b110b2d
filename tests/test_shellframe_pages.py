"""Dock pages and view buttons of the main window frame: placement, object names,
switching pages, removal, the side bars' visibility, errors and lifetimes."""
import gc
import sys
import weakref

import pytest

from vireo.iconknob import QIconKnob
from vireo.qt import QCoreApplication, QEvent, QIcon, QLabel, QPixmap, QWidget
from vireo.shellframe import QShellFrame

Area = QShellFrame.Area

# area -> (stack, button list, side bar, what the buttons open)
PARTS = {
    Area.Left: ("_leftStacked", "_leftTopButtons", "_leftToolBar", "_leftDock"),
    Area.Right: ("_rightStacked", "_rightTopButtons", "_rightToolBar", "_rightDock"),
    Area.BottomLeft: ("_bottomLeftStacked", "_bottomLeftButtons", "_leftToolBar",
                      "_bottomLeftStacked"),
    Area.BottomRight: ("_bottomRightStacked", "_bottomRightButtons", "_rightToolBar",
                       "_bottomRightStacked"),
}
ALL_AREAS = pytest.mark.parametrize("area", list(Area), ids=lambda a: a.name)


@pytest.fixture
def frame(qtbot):
    f = QShellFrame()
    qtbot.addWidget(f)
    f.resize(900, 700)
    f.show()
    qtbot.waitExposed(f)
    return f


def part(frame, area, k):
    return getattr(frame, PARTS[area][k])


def add(frame, area, name, before=None):
    page = QLabel(name)
    return frame.addDockWidget(area, name, QIcon(), page, before)


def bar_order(bar):
    """Object names of the bar's entries in bar order ("|" for the spacer)."""
    return [bar.widgetForAction(a).objectName() or "|" for a in bar.actions()]


def flush_deletes():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    gc.collect()


def opened(frame, area):
    """True when the area's pages show: the side dock, or the bottom half in the dock."""
    if area in (Area.Left, Area.Right):
        return part(frame, area, 3).isVisible()
    return frame._bottomDock.isVisible() and part(frame, area, 3).isVisible()


# ---- placement --------------------------------------------------------------

# (area, name, before) added in turn; then the left bar's order.
PLACEMENT = [
    ("top group, before null and given on an empty list", [
        (Area.Left, "A", "nothing"), (Area.Left, "B", None)], ["a", "b", "|"]),
    ("top group, found and not found", [
        (Area.Left, "A", None), (Area.Left, "B", None), (Area.Left, "C", "A"),
        (Area.Left, "D", "no such page")], ["d", "c", "a", "b", "|"]),
    ("bottom group, null, found, not found", [
        (Area.Left, "A", None), (Area.Left, "B", None), (Area.Left, "C", "A"),
        (Area.Left, "D", "no such page"), (Area.BottomLeft, "E", None),
        (Area.BottomLeft, "F", "E"), (Area.BottomLeft, "G", "no such page")],
     ["d", "c", "a", "b", "|", "f", "e", "g"]),
    ("bottom group, before given on an empty list", [
        (Area.Left, "A", None), (Area.BottomLeft, "E", "A")], ["e", "a", "|"]),
    ("top button before a bottom button lands in the bottom group", [
        (Area.Left, "A", None), (Area.BottomLeft, "E", None), (Area.Left, "B", "E")],
     ["a", "|", "b", "e"]),
    ("case and blanks do not matter", [
        (Area.Left, "Task List", None), (Area.Left, "Other", None),
        (Area.Left, "X", "task_LIST")], ["x", "task_list", "other", "|"]),
    ("two names of one object name: the first in bar order", [
        (Area.Left, "a b", None), (Area.Left, "A_B", None), (Area.Left, "X", "a b")],
     ["x", "a_b", "a_b", "|"]),
]


@pytest.mark.parametrize("steps,order", [c[1:] for c in PLACEMENT],
                         ids=[c[0] for c in PLACEMENT])
def test_before_places_the_button(frame, steps, order):
    for area, name, before in steps:
        add(frame, area, name, before)
    assert bar_order(frame._leftToolBar) == [
        n if n == "|" else n + "-view-button" for n in order]
    assert frame._rightToolBar.actions() == [frame._rightSpacerAction]


def test_lists_and_stacks_keep_the_order_of_adding(frame):
    for area, name, before in PLACEMENT[2][1]:
        add(frame, area, name, before)
    for area, names in ((Area.Left, "ABCD"), (Area.BottomLeft, "EFG")):
        stack, buttons = part(frame, area, 0), part(frame, area, 1)
        assert [b.text() for b in buttons] == list(names)
        assert [stack.widget(i).text() for i in range(stack.count())] == list(names)


@ALL_AREAS
def test_right_side_areas_use_the_right_bar(frame, area):
    add(frame, area, "P")
    bar = part(frame, area, 2)
    expected = ["p-view-button", "|"] if area in (Area.Left, Area.Right) else \
        ["|", "p-view-button"]
    assert bar_order(bar) == expected


# ---- the view buttons -------------------------------------------------------

@pytest.mark.parametrize("name,object_name", [
    ("Task List", "task_list-view-button"), ("Files", "files-view-button"),
    ("  two  Blanks", "__two__blanks-view-button"), ("", "-view-button"),
    ("Ünïcode Ä", "ünïcode_ä-view-button"), ("tab\tstays", "tab\tstays-view-button")])
def test_view_button_object_names(frame, name, object_name):
    page = QWidget()
    pair = frame.addDockWidget(Area.Left, name, QIcon(), page)
    assert type(pair) is tuple and pair[0] is page
    button = pair[1]
    assert isinstance(button, QIconKnob)
    assert button.objectName() == object_name
    assert button.text() == name and button.toolTip() == ""
    assert button.isCheckable() and not button.isChecked()
    assert frame._leftTopButtons == [button]


def test_view_button_icon_from_a_qicon_or_a_theme_name(frame):
    pixmap = QPixmap(8, 8)
    pixmap.fill()
    icon = QIcon(pixmap)
    _, with_icon = frame.addDockWidget(Area.Left, "a", icon, QWidget())
    _, named = frame.addDockWidget(Area.Left, "b", "checked", QWidget())
    _, none = frame.addDockWidget(Area.Left, "c", None, QWidget())
    assert with_icon.icon().cacheKey() == icon.cacheKey()
    assert not named.icon().isNull()
    assert none.icon().isNull()


# ---- switching --------------------------------------------------------------

@ALL_AREAS
def test_toggling_between_pages_of_one_area(frame, area):
    buttons = [add(frame, area, name)[1] for name in "ABC"]
    stack = part(frame, area, 0)
    assert not opened(frame, area)
    buttons[1].click()
    assert opened(frame, area) and stack.currentIndex() == 1
    assert [b.isChecked() for b in buttons] == [False, True, False]
    buttons[2].click()
    assert opened(frame, area) and stack.currentIndex() == 2
    assert [b.isChecked() for b in buttons] == [False, False, True]
    buttons[2].click()  # the checked button closes
    assert not opened(frame, area) and not any(b.isChecked() for b in buttons)
    buttons[2].setChecked(True)  # code acts as a click; reopens on the same page
    assert opened(frame, area) and stack.currentIndex() == 2


def test_bottom_halves_and_docks_are_independent(frame):
    left = [add(frame, Area.BottomLeft, n)[1] for n in "AB"]
    right = [add(frame, Area.BottomRight, n)[1] for n in "CD"]
    side = add(frame, Area.Left, "S")[1]
    left[0].click()
    right[1].click()
    side.click()
    assert frame._bottomDock.isVisible() and frame._leftDock.isVisible()
    assert frame._bottomLeftStacked.isVisible() and frame._bottomRightStacked.isVisible()
    assert left[0].isChecked() and right[1].isChecked()
    left[0].click()  # the right half takes the whole dock
    assert frame._bottomDock.isVisible()
    assert not frame._bottomLeftStacked.isVisible() and frame._bottomRightStacked.isVisible()
    right[1].click()
    assert not frame._bottomDock.isVisible() and frame._leftDock.isVisible()


def test_toggle_slots_refuse_bad_arguments(frame):
    add(frame, Area.Left, "A")
    with pytest.raises(IndexError):
        frame._toggleDock(Area.Left, 1, True)
    with pytest.raises(IndexError):
        frame._toggleBottom(Area.Left, 0, True)  # no bottom-left page
    with pytest.raises(ValueError):
        frame._toggleDock(Area.BottomLeft, 0, True)
    with pytest.raises(TypeError, match="index"):
        frame._toggleDock(Area.Left, True, True)
    with pytest.raises(TypeError, match="area"):
        frame._toggleBottom("left", 0, True)
    add(frame, Area.Left, "B")
    frame._toggleDock(Area.Left, 1, True)  # a slot: it follows the buttons, checks none
    assert frame._leftStacked.currentIndex() == 1 and not frame._leftDock.isVisible()


# ---- faults mended ----------------------------------------------------------

@ALL_AREAS
def test_a_button_shows_its_own_page_after_a_removal(frame, area):
    """A button used to keep the index it was added with: after page 0 went,
    the button of page C (index 2, now 1) showed nothing or another page."""
    buttons = [add(frame, area, name)[1] for name in "ABC"]
    frame.removeDockWidget(area, 0)
    stack = part(frame, area, 0)
    buttons[2].click()
    assert stack.currentWidget().text() == "C"
    assert buttons[2].isChecked() and opened(frame, area)
    buttons[1].click()
    assert stack.currentWidget().text() == "B"
    assert [b.isChecked() for b in buttons[1:]] == [True, False]


@ALL_AREAS
def test_a_page_removed_as_its_button_unchecks_leaves_the_clicked_one_checked(frame, area):
    """The walk that unchecks the other buttons went over the live list: when
    the application removed A's page as A unchecked, the walk shifted and
    unchecked C, the button just clicked."""
    buttons = [add(frame, area, name)[1] for name in "ABC"]

    def close_a(checked):
        if not checked:
            frame.removeDockWidget(area, 0)
    buttons[0].toggled.connect(close_a)
    buttons[0].click()
    buttons[2].click()
    assert buttons[2].isChecked() and not buttons[1].isChecked()
    assert part(frame, area, 1) == buttons[1:]
    assert opened(frame, area) and part(frame, area, 0).currentWidget().text() == "C"
    flush_deletes()


def test_a_removed_button_no_longer_acts(frame):
    _, a = add(frame, Area.Left, "A")
    _, b = add(frame, Area.Left, "B")
    frame.removeDockWidget(Area.Left, 0)
    a.setChecked(True)  # not yet deleted: its click must not reach B's page
    assert not frame._leftDock.isVisible() and not b.isChecked()
    flush_deletes()


@pytest.mark.parametrize("side,bottom", [(Area.Left, Area.BottomLeft),
                                         (Area.Right, Area.BottomRight)], ids=["left", "right"])
def test_a_bar_shows_while_either_group_holds_buttons(frame, side, bottom):
    """Pages only in a bottom group used to leave the bar hidden, and removing the
    last top page hid a bar that still held bottom buttons."""
    bar = part(frame, side, 2)
    _, e = add(frame, bottom, "E")
    assert bar.isVisible() and e.isVisible()
    add(frame, side, "A")
    add(frame, side, "B")
    frame.removeDockWidget(side, 0)
    frame.removeDockWidget(side, 0)
    assert bar.isVisible() and e.isVisible()
    frame.removeDockWidget(bottom, 0)
    assert not bar.isVisible()


def test_removal_changes_no_bar_of_the_other_side(frame):
    add(frame, Area.Left, "A")
    add(frame, Area.Right, "B")
    frame._rightToolBar.hide()  # the application's choice stays
    frame.removeDockWidget(Area.Left, 0)
    assert not frame._leftToolBar.isVisible() and not frame._rightToolBar.isVisible()
    add(frame, Area.BottomRight, "C")
    assert frame._rightToolBar.isVisible()


@ALL_AREAS
def test_removing_the_checked_page_collapses_its_dock(frame, area):
    """The dock used to stay open on some other page with no button checked."""
    buttons = [add(frame, area, name)[1] for name in "AB"]
    buttons[0].click()
    frame.removeDockWidget(area, 0)
    assert not opened(frame, area) and not buttons[1].isChecked()
    buttons[1].click()
    assert opened(frame, area) and part(frame, area, 0).currentWidget().text() == "B"


def test_removing_another_page_keeps_the_checked_one_shown(frame):
    buttons = [add(frame, Area.Right, name)[1] for name in "ABC"]
    buttons[2].click()
    frame.removeDockWidget(Area.Right, 0)
    assert frame._rightDock.isVisible() and buttons[2].isChecked()
    assert frame._rightStacked.currentWidget().text() == "C"


def test_errors_in_the_view_slot_are_reported_not_raised(qtbot, monkeypatch):
    class Broken(QShellFrame):
        def _toggleDock(self, area, index, checked):
            raise ZeroDivisionError("broken slot")

    frame = Broken()
    qtbot.addWidget(frame)
    seen = []
    monkeypatch.setattr(sys, "excepthook", lambda *exc: seen.append(exc[0]))
    _, button = frame.addDockWidget(Area.Left, "A", QIcon(), QWidget())
    button.click()  # would abort under PyQt if the error escaped
    assert seen == [ZeroDivisionError]


# ---- removal ----------------------------------------------------------------

@ALL_AREAS
def test_removal_takes_the_page_and_button_out_and_deletes_them_later(frame, area):
    pages = [add(frame, area, n) for n in "ABC"]
    page, button = pages[1]
    page_ref, button_ref = weakref.ref(page), weakref.ref(button)
    frame.removeDockWidget(area, 1)
    stack, buttons, bar = (part(frame, area, k) for k in range(3))
    assert [stack.widget(i).text() for i in range(stack.count())] == ["A", "C"]
    assert [b.text() for b in buttons] == ["A", "C"]
    assert bar_order(bar).count("b-view-button") == 0
    del page, button, pages
    flush_deletes()
    assert page_ref() is None and button_ref() is None
    assert stack.count() == 2 and len(buttons) == 2


@pytest.mark.parametrize("index", [-1, 2, 2 ** 40, 2 ** 70, -2 ** 70])
def test_removal_refuses_an_index_naming_no_page(frame, index):
    add(frame, Area.Left, "A")
    add(frame, Area.Left, "B")
    with pytest.raises(IndexError):
        frame.removeDockWidget(Area.Left, index)
    assert frame._leftStacked.count() == 2 and len(frame._leftTopButtons) == 2


@pytest.mark.parametrize("args,word", [
    (("left", "A", None, "W"), "area"), ((Area.Left, b"A", None, "W"), "name"),
    ((Area.Left, "A", None, None), "widget"), ((Area.Left, "A", None, "W", 1), "before"),
])
def test_add_refuses_wrong_types_before_building(frame, args, word):
    args = [QWidget() if a == "W" else a for a in args]
    with pytest.raises(TypeError, match=word):
        frame.addDockWidget(*args)
    assert frame._leftStacked.count() == 0 and frame.findChildren(QIconKnob) == []


@pytest.mark.parametrize("args,word", [(("left", 0), "area"), ((Area.Left, 0.0), "index"),
                                       ((Area.Left, True), "index")])
def test_remove_refuses_wrong_types(frame, args, word):
    add(frame, Area.Left, "A")
    with pytest.raises(TypeError, match=word):
        frame.removeDockWidget(*args)
    assert frame._leftStacked.count() == 1


def test_a_page_is_in_one_place_and_no_part_of_the_frame(frame):
    page, _ = add(frame, Area.Left, "A")
    for area in Area:
        with pytest.raises(ValueError):
            frame.addDockWidget(area, "again", QIcon(), page)
    parts = [frame, frame._leftDock, frame._bottomDock, frame._bottomSplitter,
             frame._rightStacked, frame._bottomLeftStacked, frame._leftToolBar,
             frame._rightSpacer, frame.toolBar(), frame._rightDock.titleBarWidget(),
             frame._leftTopButtons[0]]
    for holder in parts:  # a part moved into a page would be deleted with it
        with pytest.raises(ValueError):
            frame.addDockWidget(Area.BottomLeft, "self", QIcon(), holder)
    assert frame._leftStacked.count() == 1 and len(frame._leftTopButtons) == 1
    assert frame._bottomLeftButtons == []


def test_a_whole_frame_may_be_a_page_but_not_its_parts(frame, qtbot):
    inner = QShellFrame()
    _, inner_button = inner.addDockWidget(Area.Left, "I", QIcon(), QWidget())
    frame.addDockWidget(Area.Right, "inner", QIcon(), inner)
    for part in (inner._leftDock, inner._bottomSplitter, inner.toolBar(), inner_button):
        with pytest.raises(ValueError):  # removing it would delete the inner frame's part
            frame.addDockWidget(Area.Left, "part", QIcon(), part)
    inner_button.click()
    assert inner._leftDock.isVisibleTo(inner)


def test_pages_and_buttons_outlive_a_garbage_collection(frame):
    """Nothing but the frame holds them: they stay and keep working."""
    for area in Area:
        frame.addDockWidget(area, "page", QIcon(), QLabel("kept"))
    gc.collect()
    for area in Area:
        stack, buttons = part(frame, area, 0), part(frame, area, 1)
        assert stack.widget(0).text() == "kept"
        buttons[0].click()
        assert opened(frame, area)


def test_a_dropped_frame_is_collected(qtbot):
    """The buttons' slots hold the frame weakly: nothing keeps a dropped frame."""
    frame = QShellFrame()
    for area in Area:
        frame.addDockWidget(area, "page", "checked", QLabel("page"))[1].click()
    ref = weakref.ref(frame)
    del frame
    gc.collect()
    assert ref() is None


# ---- random sequences -------------------------------------------------------

def check_state(frame, model):
    """The frame agrees with the model of pages per area, in every part."""
    for area, names in model.items():
        stack, buttons, bar, _ = (part(frame, area, k) for k in range(4))
        assert [stack.widget(i).text() for i in range(stack.count())] == names
        assert [b.text() for b in buttons] == names
        checked = [i for i, b in enumerate(buttons) if b.isChecked()]
        assert len(checked) <= 1
        if checked:
            assert stack.currentIndex() == checked[0]
        assert opened(frame, area) == bool(checked)
    for bar, spacer, areas in (
            (frame._leftToolBar, frame._leftSpacer, (Area.Left, Area.BottomLeft)),
            (frame._rightToolBar, frame._rightSpacer, (Area.Right, Area.BottomRight))):
        held = [b for a in areas for b in part(frame, a, 1)] + [spacer]
        widgets = [bar.widgetForAction(a) for a in bar.actions()]
        assert sorted(map(id, widgets)) == sorted(map(id, held))
        assert bar.isVisible() == (len(held) > 1)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_adds_removals_and_clicks_keep_every_part_in_step(frame, seed):
    import random
    rng = random.Random(seed)
    model = {area: [] for area in Area}
    for step in range(150):
        area = rng.choice(list(Area))
        names = model[area]
        op = rng.random()
        if op < 0.4 or not names:
            name = f"p{step}"
            every = [n for v in model.values() for n in v]
            before = rng.choice(every + ["none", None]) if every else None
            add(frame, area, name, before)
            names.append(name)
        elif op < 0.6:
            index = rng.randrange(len(names))
            frame.removeDockWidget(area, index)
            del names[index]
        else:
            rng.choice(part(frame, area, 1)).click()
        check_state(frame, model)
        if step % 25 == 0:
            flush_deletes()


@pytest.mark.parametrize("how", ["deleted", "moved"])
def test_a_page_taken_away_by_the_application_drops_its_button(frame, how):
    """Buttons after it would otherwise show the page after their own."""
    pages = [add(frame, Area.BottomRight, n) for n in "ABC"]
    pages[2][1].click()
    page_a = pages[0][0]
    if how == "deleted":
        page_a.deleteLater()
        flush_deletes()
    else:
        page_a.setParent(None)
    buttons = [b for _, b in pages]
    buttons[1].click()
    assert frame._bottomRightStacked.currentWidget().text() == "B"
    assert frame._bottomRightButtons == buttons[1:]
    assert bar_order(frame._rightToolBar) == ["|", "b-view-button", "c-view-button"]
    frame.removeDockWidget(Area.BottomRight, 1)
    assert [b.text() for b in frame._bottomRightButtons] == ["B"]
    assert frame._bottomDock.isVisible()
    if how == "moved":
        page_a.deleteLater()


# (pages added, the one whose button is checked or None, the one the application
# deletes): its button goes at once, without another call on the frame.
TAKEN = [("ABC", "A", "A"), ("ABC", "A", "C"), ("ABC", "C", "C"), ("ABC", None, "B"),
         ("A", "A", "A"), ("A", None, "A")]


@ALL_AREAS
@pytest.mark.parametrize("names,checked,gone", TAKEN,
                         ids=["shown first", "other than the shown", "shown last",
                              "none shown", "only, shown", "only, none shown"])
def test_a_page_the_application_deletes_takes_its_button_at_once(frame, area, names, checked,
                                                                  gone):
    """The button stayed, checked, with its dock open and empty, until the frame's
    next operation or toggle."""
    pages = {n: add(frame, area, n) for n in names}
    if checked:
        pages[checked][1].click()
    pages[gone][0].deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    left = [n for n in names if n != gone]
    buttons = part(frame, area, 1)
    assert [b.text() for b in buttons] == left
    assert [n for n in bar_order(part(frame, area, 2)) if n != "|"] == \
        [n.lower() + "-view-button" for n in left]
    shown = checked if checked != gone else None
    assert opened(frame, area) == bool(shown)
    assert [b.isChecked() for b in buttons] == [n == shown for n in left]
    if shown:
        assert part(frame, area, 0).currentWidget().text() == shown
    assert part(frame, area, 2).isVisible() == bool(left)
    if left:  # later indices count without it, and every button shows its own page
        frame.removeDockWidget(area, 0)
        assert [b.text() for b in part(frame, area, 1)] == left[1:]
        for b in part(frame, area, 1):
            b.click()
            assert part(frame, area, 0).currentWidget().text() == b.text()
    flush_deletes()


@pytest.mark.parametrize("how", ["deleted", "moved", "taken out of the stack"])
def test_a_page_taken_away_keeps_the_other_areas_as_they_were(frame, how):
    """One page of each area, each shown; the right dock's page goes."""
    pages = {area: add(frame, area, area.name) for area in Area}
    for _, button in pages.values():
        button.click()
    page = pages[Area.Right][0]
    if how == "deleted":
        page.deleteLater()
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    elif how == "moved":
        page.setParent(None)
    else:
        frame._rightStacked.removeWidget(page)
    assert frame._rightTopButtons == [] and not frame._rightDock.isVisible()
    for area in (Area.Left, Area.BottomLeft, Area.BottomRight):
        assert part(frame, area, 1) == [pages[area][1]] and opened(frame, area)
    assert frame._rightToolBar.isVisible()  # the bottom-right button keeps it
    if how != "deleted":
        page.deleteLater()
    flush_deletes()


FRAME_SCRIPT = """
from qtpy.QtCore import QCoreApplication, QEvent
from qtpy.QtWidgets import QApplication, QLabel
app = QApplication([])
from vireo.shellframe import QShellFrame
def flush():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
def filled():
    frame = QShellFrame()
    for area in QShellFrame.Area:
        for name in "ABC":
            frame.addDockWidget(area, area.name + name, "checked", QLabel(name))
    frame._leftTopButtons[1].click()
    frame._rightTopButtons[0].click()
    frame._bottomRightButtons[2].click()
    frame.show()
    app.processEvents()
    return frame
gone = filled()
gone._rightStacked.widget(0).deleteLater()
flush()
{end}
kept = filled()     # left at module level, with its pages, at exit
kept._bottomLeftStacked.widget(2).deleteLater()
flush()
"""


@pytest.mark.parametrize("end", ["gone.deleteLater(); flush()", "del gone",
                                 "gone.close(); app.processEvents()"])
def test_a_frame_deleted_with_its_pages(end):
    """Each page the frame's deletion takes along leaves its stack; the frame's
    slot must not act on the frame going away."""
    import os
    import subprocess
    result = subprocess.run(
        [sys.executable, "-c", FRAME_SCRIPT.replace("{end}", end)],
        capture_output=True, text=True, timeout=300,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), PYTHONMALLOC="debug"))
    errors = [line for line in result.stderr.splitlines()
              if "XDG_RUNTIME_DIR" not in line and "propagateSizeHints" not in line]
    assert (result.returncode, errors) == (0, [])
