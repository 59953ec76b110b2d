"""Overlay scroll bars: groove, handle, the bar itself and the scroll delegate."""
import pytest
from qtpy.QtCore import QEvent, QPoint, QPointF, QSize, Qt, QTimer
from qtpy.QtGui import QColor, QMouseEvent, QWheelEvent
from qtpy.QtWidgets import (QAbstractItemView, QAbstractScrollArea, QApplication, QListView,
                            QPlainTextEdit, QScrollArea, QTreeView, QWidget)

from fieldbox_support import isdeleted
from vireo.glidetrack import QGlideTrack, QGlideTrackGroove, QGlideTrackHandle, QScrollDelegate

V = Qt.Orientation.Vertical
H = Qt.Orientation.Horizontal
OFF = Qt.ScrollBarPolicy.ScrollBarAlwaysOff
ON = Qt.ScrollBarPolicy.ScrollBarAlwaysOn
AS_NEEDED = Qt.ScrollBarPolicy.ScrollBarAsNeeded
PER_PIXEL = QAbstractItemView.ScrollMode.ScrollPerPixel
WAIT_MS = 10000  # what a busy machine may take to run a timer or an animation that is due


@pytest.fixture
def make_area(qtbot):
    """A scroll area of the given class and size; a plain QAbstractScrollArea
    keeps whatever range its native bars are given."""
    def make(cls=QAbstractScrollArea, w=300, h=300, vrange=None, hrange=None):
        area = cls()
        qtbot.addWidget(area)
        area.resize(w, h)
        if vrange is not None:
            area.verticalScrollBar().setRange(*vrange)
        if hrange is not None:
            area.horizontalScrollBar().setRange(*hrange)
        return area
    return make


class Recorder:
    def __init__(self, signal):
        self.calls = []
        signal.connect(lambda *a: self.calls.append(a))


# ---------------------------------------------------------------------------
# The delegate and the policy takeover
# ---------------------------------------------------------------------------

def test_delegate_defaults_on_a_plain_area(make_area):
    area = make_area(vrange=(0, 100), hrange=(0, 50))
    d = QScrollDelegate(area)
    assert d.parent() is area
    v, h = d.vGlideTrack, d.hGlideTrack
    assert isinstance(v, QGlideTrack) and isinstance(h, QGlideTrack)
    assert v.parent() is area and h.parent() is area
    assert v.orientation() == V and h.orientation() == H
    assert (v.position, h.position) == (2, 8)
    assert v.autoHide and h.autoHide
    assert area.verticalScrollBarPolicy() == OFF
    assert area.horizontalScrollBarPolicy() == OFF
    assert v.partnerBar is area.verticalScrollBar()
    assert h.partnerBar is area.horizontalScrollBar()
    assert (QScrollDelegate.LeftPosition, QScrollDelegate.RightPosition,
            QScrollDelegate.TopPosition, QScrollDelegate.BottomPosition) == (1, 2, 4, 8)


@pytest.mark.parametrize("position, vpos, hpos", [
    (10, 2, 8), (4, 2, 4), (5, 1, 4), (0, 2, 8), (15, 3, 12), (2**70, 2, 8),
])
def test_delegate_position_masks(make_area, position, vpos, hpos):
    area = make_area()
    d = QScrollDelegate(area, position)
    assert (d.vGlideTrack.position, d.hGlideTrack.position) == (vpos, hpos)


def test_delegate_refuses_bad_arguments(make_area):
    with pytest.raises(TypeError, match="parent"):
        QScrollDelegate(QWidget())
    with pytest.raises(TypeError, match="position"):
        QScrollDelegate(make_area(), position=True)
    with pytest.raises(TypeError, match="position"):
        QScrollDelegate(make_area(), position=2.0)


def test_delegate_passes_auto_hide_to_both_bars(make_area):
    area = make_area()
    d = QScrollDelegate(area, autoHide=False)
    for bar in (d.vGlideTrack, d.hGlideTrack):
        assert bar.autoHide is False
        assert not hasattr(bar, "autoHideTimer")


def fill(area):
    """Content that overflows the area in both directions."""
    text = ["row %d " % i + "x" * 200 for i in range(200)]
    if isinstance(area, QPlainTextEdit):
        area.setLineWrapMode(QPlainTextEdit.LineWrapMode.NoWrap)
        area.setPlainText("\n".join(text))
    elif isinstance(area, QAbstractItemView):
        from qtpy.QtCore import QStringListModel
        area._model = QStringListModel(text)
        area.setModel(area._model)
        if isinstance(area, QTreeView):
            area.header().setStretchLastSection(False)
            area.setColumnWidth(0, 2000)
    elif isinstance(area, QScrollArea):
        inner = QWidget()
        inner.resize(2000, 2000)
        area.setWidget(inner)
    else:
        area.verticalScrollBar().setRange(0, 80)
        area.horizontalScrollBar().setRange(0, 80)


@pytest.mark.parametrize("cls", [QAbstractScrollArea, QPlainTextEdit, QTreeView, QListView,
                                 QScrollArea])
@pytest.mark.parametrize("axis", ["Vertical", "Horizontal"])
def test_policy_takeover(make_area, qtbot, cls, axis):
    area = make_area(cls)
    fill(area)
    native = getattr(area, axis.lower() + "ScrollBar")()
    d = QScrollDelegate(area)
    bar = d.vGlideTrack if axis == "Vertical" else d.hGlideTrack
    setter = getattr(area, "set%sScrollBarPolicy" % axis)
    getter = getattr(area, "%sScrollBarPolicy" % axis.lower())
    area.show()
    qtbot.waitExposed(area)
    assert native.maximum() > 0
    assert bar.maximum() == native.maximum()
    assert bar.isVisible()

    setter(OFF)
    assert bar.isForceHidden() and not bar.isVisible()
    assert getter() == OFF and not native.isVisible()
    setter(OFF)
    assert bar.isForceHidden() and not bar.isVisible()
    # the hidden bar still follows its native bar
    native.setValue(30)
    assert bar.value() == 30

    for policy in (AS_NEEDED, ON):
        setter(policy)
        assert not bar.isForceHidden() and bar.isVisible()
        assert getter() == OFF and not native.isVisible()

    if cls is QAbstractScrollArea:
        native.setRange(0, 0)
        setter(ON)
        assert not bar.isVisible(), "always-on shows the bar only when there is a range"


@pytest.mark.parametrize("gone", ["bar", "delegate", "delegate-unparented"])
def test_policy_requests_after_a_part_was_deleted(make_area, gone):
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area)
    bar = d.vGlideTrack
    if gone == "delegate-unparented":
        d.setParent(None)
    else:
        victim = bar if gone == "bar" else d
        victim.deleteLater()
        QApplication.sendPostedEvents(victim, QEvent.Type.DeferredDelete)
    area.setVerticalScrollBarPolicy(AS_NEEDED)
    assert area.verticalScrollBarPolicy() == OFF
    area.setHorizontalScrollBarPolicy(OFF)
    assert area.horizontalScrollBarPolicy() == OFF
    assert d.hGlideTrack.isForceHidden()


def test_policy_requests_before_the_delegate_reach_qt(make_area):
    area = make_area(QPlainTextEdit)
    area.setVerticalScrollBarPolicy(ON)
    assert area.verticalScrollBarPolicy() == ON
    QScrollDelegate(area)
    assert area.verticalScrollBarPolicy() == OFF


def test_delegate_lives_with_the_area_without_a_reference(make_area, qtbot):
    import gc
    area = make_area(vrange=(0, 100))
    QScrollDelegate(area)
    gc.collect()
    delegates = area.findChildren(QScrollDelegate)
    assert len(delegates) == 1
    bars = area.findChildren(QGlideTrack)
    assert len(bars) == 2
    area.setVerticalScrollBarPolicy(OFF)
    assert delegates[0].vGlideTrack.isForceHidden()


def test_item_views_scroll_per_pixel(make_area):
    tree = make_area(QTreeView)
    QScrollDelegate(tree)
    assert tree.verticalScrollMode() == PER_PIXEL
    assert tree.horizontalScrollMode() == PER_PIXEL
    assert tree.verticalScrollBarPolicy() == OFF
    assert tree.horizontalScrollBarPolicy() == OFF


def test_list_view_settings(make_area):
    view = make_area(QListView)
    view.setWrapping(True)
    QScrollDelegate(view)
    assert view.verticalScrollMode() == PER_PIXEL
    assert view.horizontalScrollMode() == PER_PIXEL
    assert not view.isWrapping()
    assert view.verticalScrollBarPolicy() == OFF
    assert view.horizontalScrollBarPolicy() == ON
    assert view.horizontalScrollBar().styleSheet() == "QScrollBar:horizontal{height: 0px}"
    view.setHorizontalScrollBarPolicy(AS_NEEDED)
    assert view.horizontalScrollBarPolicy() == OFF


def test_plain_scroll_area_is_left_alone(make_area):
    area = make_area(QScrollArea)
    QScrollDelegate(area)
    assert area.verticalScrollBarPolicy() == OFF
    assert area.horizontalScrollBarPolicy() == OFF


# ---------------------------------------------------------------------------
# Mirroring
# ---------------------------------------------------------------------------

def test_mirroring_both_ways_without_loops(make_area):
    area = make_area(vrange=(0, 1000))
    d = QScrollDelegate(area)
    bar, native = d.vGlideTrack, area.verticalScrollBar()
    ours, theirs = Recorder(bar.valueChanged), Recorder(native.valueChanged)

    native.setValue(250)
    assert bar.value() == 250
    assert ours.calls == [(250,)] and theirs.calls == [(250,)]

    bar.setValue(600)
    assert native.value() == 600
    assert ours.calls[-1] == (600,) and theirs.calls[-1] == (600,)
    assert len(ours.calls) == 2 and len(theirs.calls) == 2

    bar.setValue(600)    # equal: nothing
    native.setValue(600)
    assert len(ours.calls) == 2 and len(theirs.calls) == 2

    bar.setValue(5000)   # clamped alike on both sides
    assert bar.value() == 1000 and native.value() == 1000


def test_range_follows_native_bar_one_way(make_area):
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area)
    bar, native = d.vGlideTrack, area.verticalScrollBar()
    native.setRange(0, 400)
    assert (bar.minimum(), bar.maximum()) == (0, 400)
    native.setValue(300)
    native.setRange(0, 200)          # the native bar clamps, the bar follows
    assert bar.value() == 200 == native.value()
    bar.setRange(0, 50)              # a range set on the bar stays on the bar
    assert (native.minimum(), native.maximum()) == (0, 200)


def test_value_taken_from_an_already_scrolled_native_bar(make_area, qtbot):
    area = make_area(vrange=(0, 1000))
    area.verticalScrollBar().setValue(700)
    d = QScrollDelegate(area)
    bar = d.vGlideTrack
    assert bar.value() == 700
    # the handle shows the scrolled place, and a drag moves from there
    assert bar.handle.y() == int(700 / 1000 * bar._slideLength()) + 4
    area.show()
    qtbot.waitExposed(area)
    start = bar.handle.geometry().center()
    qtbot.mousePress(bar, Qt.MouseButton.LeftButton, pos=start)
    qtbot.mouseMove(bar, start + QPoint(0, 1))
    qtbot.mouseRelease(bar, Qt.MouseButton.LeftButton, pos=start + QPoint(0, 1))
    assert area.verticalScrollBar().value() >= 700


def test_text_edit_scrolls_through_the_overlay_bar(make_area, qtbot):
    edit = make_area(QPlainTextEdit)
    edit.setPlainText("\n".join("line %d" % i for i in range(300)))
    d = QScrollDelegate(edit)
    edit.show()
    qtbot.waitExposed(edit)
    bar = d.vGlideTrack
    assert bar.maximum() == edit.verticalScrollBar().maximum() > 0
    bar.setValue(120)
    assert edit.verticalScrollBar().value() == 120
    assert edit.firstVisibleBlock().blockNumber() == 120


# ---------------------------------------------------------------------------
# Module contents, groove and handle
# ---------------------------------------------------------------------------

def test_module_defines_the_four_classes_only():
    import vireo.glidetrack as mod
    public = [n for n in vars(mod) if not n.startswith("_")]
    assert sorted(public) == sorted(["QGlideTrackGroove", "QGlideTrackHandle", "QGlideTrack",
                                     "QScrollDelegate"])


def test_qt_class_and_property_names(qtbot):
    parent = QWidget()
    qtbot.addWidget(parent)
    groove, handle = QGlideTrackGroove(V, parent), QGlideTrackHandle(V, parent)

    def props(w):
        meta = w.metaObject()
        return [(meta.property(i).name(), meta.property(i).typeName(),
                 meta.property(i).isWritable())
                for i in range(meta.propertyOffset(), meta.propertyCount())]

    assert groove.metaObject().className() == "QGlideTrackGroove"
    assert handle.metaObject().className() == "QGlideTrackHandle"
    assert props(groove) == [("opacity", "double", True), ("grooveColor", "QColor", True)]
    assert props(handle) == [("handleColor", "QColor", True), ("opacity", "double", True)]
    bar = QScrollDelegate(QAbstractScrollArea(parent)).vGlideTrack
    assert bar.metaObject().className() == "QGlideTrack"


@pytest.mark.parametrize("orient, fixed_width", [(V, True), (H, False), (None, False)])
def test_groove_and_handle_construction(qtbot, orient, fixed_width):
    parent = QWidget()
    qtbot.addWidget(parent)
    groove = QGlideTrackGroove(orient, parent)
    handle = QGlideTrackHandle(orient, parent)
    assert groove.getOpacity() == 0.0 and handle.getOpacity() == 1.0
    assert groove.grooveWidth() == 11
    assert not groove.getGrooveColor().isValid() and not handle.getHandleColor().isValid()
    assert handle.orient is orient
    if fixed_width:
        assert (groove.minimumWidth(), groove.maximumWidth()) == (11, 11)
        assert (handle.minimumWidth(), handle.maximumWidth()) == (4, 4)
    else:
        assert (groove.minimumHeight(), groove.maximumHeight()) == (11, 11)
        assert (handle.minimumHeight(), handle.maximumHeight()) == (4, 4)
    assert groove.opacityAni.targetObject() is groove
    assert bytes(groove.opacityAni.propertyName()) == b"opacity"
    assert groove.opacityAni.parent() is groove
    with pytest.raises(TypeError):
        QGlideTrackGroove(V)  # the parent is required
    assert QGlideTrackHandle(V).parent() is None


@pytest.mark.parametrize("cls", [QGlideTrackGroove, QGlideTrackHandle])
def test_opacity_and_colour_are_stored_as_written(qtbot, cls):
    w = cls(V, None)
    qtbot.addWidget(w)
    for value, stored in [(1.5, 1.5), (-2, -2.0), (0.25, 0.25)]:
        w.setOpacity(value)
        assert w.getOpacity() == stored and w.property("opacity") == stored
    w.setProperty("opacity", 0.75)
    assert w.getOpacity() == 0.75
    with pytest.raises(TypeError):
        w.setOpacity("opaque")
    assert w.getOpacity() == 0.75
    setter = getattr(w, "setGrooveColor" if cls is QGlideTrackGroove else "setHandleColor")
    getter = getattr(w, "getGrooveColor" if cls is QGlideTrackGroove else "getHandleColor")
    setter(QColor("#123456"))
    assert getter() == QColor("#123456")
    with pytest.raises(TypeError):
        setter(object())
    assert getter() == QColor("#123456")


def test_style_sheet_reaches_the_colour_properties(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area)
    area.setStyleSheet("QGlideTrackGroove { qproperty-grooveColor: #102030; }"
                       "QGlideTrackHandle { qproperty-handleColor: #405060; }")
    area.show()
    qtbot.waitExposed(area)
    for bar in (d.vGlideTrack, d.hGlideTrack):
        bar.groove.ensurePolished()
        bar.handle.ensurePolished()
        assert bar.groove.getGrooveColor() == QColor("#102030")
        assert bar.handle.getHandleColor() == QColor("#405060")


def test_fade_in_then_reversed_half_way(qtbot):
    groove = QGlideTrackGroove(V, None)
    qtbot.addWidget(groove)
    ani = groove.opacityAni
    groove.fadeIn()
    assert (ani.startValue(), ani.endValue(), ani.duration()) == (0.0, 0.6, 150)
    # half way by the animation's own clock: a busy machine may run past the
    # middle of 150 ms between two looks at it
    ani.setCurrentTime(75)
    assert ani.state() == ani.State.Running and 0.1 < groove.getOpacity() < 0.5
    groove.fadeOut()
    middle = groove.getOpacity()
    assert ani.startValue() == middle and ani.endValue() == 0 and ani.duration() == 150
    qtbot.waitUntil(lambda: ani.state() == ani.State.Stopped, timeout=WAIT_MS)
    assert groove.getOpacity() == 0.0
    groove.setOpacity(0.6)
    groove.fadeIn()
    assert (ani.startValue(), ani.endValue()) == (0.6, 0.6)
    qtbot.waitUntil(lambda: ani.state() == ani.State.Stopped, timeout=WAIT_MS)
    assert groove.getOpacity() == pytest.approx(0.6)


# ---------------------------------------------------------------------------
# The bar: masking, visibility, range and value
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("orient, given, kept", [
    (V, 0, 2), (V, 4, 2), (V, 8, 2), (V, 12, 2), (V, 1, 1), (V, 3, 3), (V, -1, 3),
    (H, 0, 8), (H, 1, 8), (H, 2, 8), (H, 3, 8), (H, 4, 4), (H, 12, 12),
])
def test_bar_position_masking(make_area, orient, given, kept):
    area = make_area()
    assert QGlideTrack(orient, area, given).position == kept


def test_bar_refuses_bad_arguments(make_area):
    with pytest.raises(TypeError, match="parent"):
        QGlideTrack(V, QWidget())
    with pytest.raises(TypeError, match="position"):
        QGlideTrack(V, make_area(), "right")


@pytest.mark.parametrize("native_range, visible", [
    ((0, 0), False), ((0, 120), True), ((5, 5), True), ((-10, 0), False), ((-10, 3), True),
])
def test_visibility_rule_at_construction(make_area, native_range, visible):
    area = make_area(vrange=native_range)
    bar = QGlideTrack(V, area)
    assert (bar.minimum(), bar.maximum()) == native_range
    assert bar.isVisibleTo(area) is visible


def test_visibility_follows_range_and_force_hidden(make_area):
    area = make_area(vrange=(0, 50))
    bar = QGlideTrack(V, area)
    assert bar.isVisibleTo(area)
    bar.setForceHidden(True)
    assert not bar.isVisibleTo(area) and bar.isForceHidden()
    area.verticalScrollBar().setRange(0, 60)   # a new range keeps it hidden
    assert not bar.isVisibleTo(area)
    bar.setForceHidden(False)
    assert bar.isVisibleTo(area)
    area.verticalScrollBar().setRange(0, 0)
    assert not bar.isVisibleTo(area)
    bar.setForceHidden(False)
    assert not bar.isVisibleTo(area)
    bar.setMaximum(10)          # setMaximum alone does not apply the rule
    assert not bar.isVisibleTo(area)


def test_set_value_clamps_and_announces(make_area):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area, autoHide=False)
    rec = Recorder(bar.valueChanged)
    bar.setValue(100)
    bar.setValue(100)
    bar.setValue(150)        # differs from the value before the clamp: announced again
    bar.setValue(-5)
    bar.setValue(2 ** 40)
    bar.setValue(-2 ** 80)
    assert rec.calls == [(100,), (100,), (0,), (100,), (0,)]
    for bad in (True, 1.0, "3", None):
        with pytest.raises(TypeError, match="value"):
            bar.setValue(bad)
    assert bar.value() == 0


def test_set_range_and_bounds(make_area):
    area = make_area(vrange=(0, 10))
    bar = QGlideTrack(V, area)
    rec = Recorder(bar.rangeChanged)
    handle_geo = bar.handle.geometry()
    bar.setRange(10, 5)
    bar.setRange(0, 10)
    assert rec.calls == []
    bar.setMinimum(3)
    assert rec.calls == [((3, 10),)]
    assert bar.handle.geometry() == handle_geo and bar.isVisibleTo(area)
    bar.setMinimum(3)
    bar.setMaximum(20)
    assert rec.calls[-1] == ((3, 20),) and len(rec.calls) == 2
    bar.setRange(-4, 40)
    assert rec.calls[-1] == ((-4, 40),) and len(rec.calls) == 3
    assert (bar.minimum(), bar.maximum()) == (-4, 40)
    for bad in (None, 2.5, False):
        with pytest.raises(TypeError):
            bar.setRange(0, bad)
        with pytest.raises(TypeError):
            bar.setMinimum(bad)
        with pytest.raises(TypeError):
            bar.setMaximum(bad)
    assert (bar.minimum(), bar.maximum()) == (-4, 40)


# ---------------------------------------------------------------------------
# Auto-hide and hover
# ---------------------------------------------------------------------------

def enter(bar):
    from qtpy.QtGui import QEnterEvent
    QApplication.sendEvent(bar, QEnterEvent(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2)))


def leave(bar):
    QApplication.sendEvent(bar, QEvent(QEvent.Type.Leave))


def hover_delays_run(qtbot, bar):
    """Waits until the expands and collapses that enters and leaves asked for (each a
    single-shot timer, a child of the bar) have run: on a busy machine a timer runs
    late, and no fixed wait tells that it has."""
    hide = getattr(bar, "autoHideTimer", None)
    qtbot.waitUntil(lambda: not any(isinstance(c, QTimer) and c.isActive() and c is not hide
                                    for c in bar.children()), timeout=WAIT_MS)


def test_auto_hide(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area)
    timer = bar.autoHideTimer
    assert timer.parent() is bar and timer.isSingleShot() and timer.interval() == 2000
    assert not timer.isActive()
    bar.autoHideTimer = timer                      # the same timer again: wired once
    assert receivers(timer, "timeout()") == 1
    assert bar.handle.getOpacity() == 0.0
    bar.setValue(10)
    assert bar.handle.getOpacity() == 1.0 and timer.isActive()
    timer.setInterval(30)
    bar.setValue(20)
    qtbot.waitUntil(lambda: bar.handle.getOpacity() == 0.0, timeout=WAIT_MS)
    assert bar.handle.geometry().height() >= 30   # transparent, never hidden
    assert not bar.handle.isHidden()
    bar.setValue(20)                               # no change: stays transparent
    assert bar.handle.getOpacity() == 0.0 and not timer.isActive()


def test_no_auto_hide(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area, autoHide=False)
    assert not hasattr(bar, "autoHideTimer")
    assert bar.handle.getOpacity() == 1.0
    bar.setValue(50)
    assert bar.handle.getOpacity() == 1.0
    bar.autoHide = True          # a value set from Python is honoured
    assert bar.autoHideTimer.interval() == 2000
    bar.autoHideTimer.setInterval(20)
    bar.setValue(60)
    qtbot.waitUntil(lambda: bar.handle.getOpacity() == 0.0, timeout=WAIT_MS)
    bar.autoHide = False
    assert not hasattr(bar, "autoHideTimer") and bar.handle.getOpacity() == 1.0
    bar.setValue(70)
    assert bar.handle.getOpacity() == 1.0


def test_value_change_while_hovered_keeps_the_timer(make_area):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area)
    bar._entered = True
    bar.setValue(30)
    assert bar.value() == 30 and bar.handle.getOpacity() == 0.0
    assert not bar.autoHideTimer.isActive()


def test_hover_expands_and_collapses(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area)
    enter(bar)
    assert bar._entered and not bar._expanded
    qtbot.waitUntil(lambda: bar._expanded, timeout=WAIT_MS)
    qtbot.waitUntil(lambda: bar.groove.getOpacity() == pytest.approx(0.6), timeout=WAIT_MS)
    assert bar.handle.width() == 8 and bar.handle.getOpacity() == 1.0
    assert not bar.autoHideTimer.isActive()
    # the handle keeps 2 px from the outer edge and grows toward the content
    assert bar.handle.x() == bar.width() - 8 - 2

    leave(bar)
    assert not bar._entered and bar._expanded
    qtbot.waitUntil(lambda: not bar._expanded, timeout=WAIT_MS)
    qtbot.waitUntil(lambda: bar.groove.getOpacity() == 0.0, timeout=WAIT_MS)
    assert bar.handle.width() == 4 and bar.handle.x() == bar.width() - 4 - 2
    assert bar.autoHideTimer.isActive() and bar.handle.getOpacity() == 1.0


def test_hover_delays_check_the_state_when_they_run(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area)
    enter(bar)
    leave(bar)                      # in and out within 200 ms: nothing happens
    qtbot.wait(300)
    hover_delays_run(qtbot, bar)
    assert not bar._expanded and bar.groove.getOpacity() == 0.0
    enter(bar)
    qtbot.waitUntil(lambda: bar._expanded, timeout=WAIT_MS)
    leave(bar)
    enter(bar)                      # out and back in while expanded: stays
    qtbot.wait(300)
    hover_delays_run(qtbot, bar)
    assert bar._expanded


def test_auto_hide_off_collapse_leaves_handle_opaque(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area, autoHide=False)
    bar._entered = True
    bar.expand()
    bar._entered = False
    bar.collapse()
    assert not bar._expanded and bar.handle.getOpacity() == 1.0


@pytest.mark.parametrize("orient", [V, H])
@pytest.mark.parametrize("opacity, thickness", [
    (0, 4), (0.15, 5), (0.3, 6), (0.45, 7), (0.55, 7), (0.6, 8),
])
def test_handle_thickness_follows_the_groove_fade(make_area, orient, opacity, thickness):
    area = make_area(vrange=(0, 100), hrange=(0, 100))
    bar = QGlideTrack(orient, area)
    bar.groove.setOpacity(opacity)
    def across():
        return bar.handle.width() if orient == V else bar.handle.height()
    assert across() == 4        # writing the opacity directly does not widen it
    bar._opacityAniValueChanged()
    assert across() == thickness


def test_pending_delays_and_timers_die_with_the_bar(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area)
    bar = d.vGlideTrack
    bar.autoHideTimer.setInterval(50)
    bar.setValue(10)                # auto-hide pending
    enter(bar)                      # expand pending
    leave(bar)                      # collapse pending
    bar.groove.fadeIn()             # animation running
    timers = [c for c in bar.children() if isinstance(c, QTimer) and c.isActive()]
    assert len(timers) == 3         # auto-hide, expand, collapse
    animation = bar.groove.opacityAni
    with qtbot.waitSignal(area.destroyed, timeout=WAIT_MS):
        area.deleteLater()
    assert all(isdeleted(o) for o in timers + [animation])  # none of them can run
    qtbot.wait(400)                 # an error in any handler would fail the test


def test_a_deleted_bar_is_no_longer_fed(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area)
    bar = d.vGlideTrack
    enter(bar)
    with qtbot.waitSignal(bar.destroyed, timeout=WAIT_MS):
        bar.deleteLater()
    qtbot.wait(300)                 # past the expand the enter asked for
    area.verticalScrollBar().setValue(40)
    area.verticalScrollBar().setRange(0, 10)
    assert area.verticalScrollBar().value() == 10


def test_event_filter_passes_everything_on(make_area, qtbot):
    area = make_area(QPlainTextEdit, vrange=None)
    d = QScrollDelegate(area)
    other = QWidget(area)
    other.installEventFilter(d.vGlideTrack)
    geo = d.vGlideTrack.geometry()
    from qtpy.QtGui import QResizeEvent
    QApplication.sendEvent(other, QResizeEvent(QSize(50, 60), QSize(10, 10)))
    assert d.vGlideTrack.geometry() == geo   # resize of another object: nothing moves
    area.show()
    qtbot.waitExposed(area)
    area.resize(200, 150)
    qtbot.waitUntil(lambda: area.viewport().width() < 200, timeout=WAIT_MS)
    assert d.vGlideTrack.geometry().x() == 200 - 11
    assert d.hGlideTrack.geometry().y() == 150 - 11


# ---------------------------------------------------------------------------
# Geometry and mouse
# ---------------------------------------------------------------------------

BUTTON = {"left": Qt.MouseButton.LeftButton, "right": Qt.MouseButton.RightButton,
          "middle": Qt.MouseButton.MiddleButton}
MOUSE = {"press": QEvent.Type.MouseButtonPress, "move": QEvent.Type.MouseMove,
         "release": QEvent.Type.MouseButtonRelease}


def mouse(bar, kind, along, across=5, button="left", vertical=None):
    """Sends a mouse event straight to the bar, at `along` on its axis."""
    if vertical is None:
        vertical = bar.orientation() == V
    x, y = (across, along) if vertical else (along, across)
    b = BUTTON[button]
    held = Qt.MouseButton.NoButton if kind == "release" else b
    ev = QMouseEvent(MOUSE[kind], QPointF(x, y), QPointF(x, y),
                     Qt.MouseButton.NoButton if kind == "move" else b, held,
                     Qt.KeyboardModifier.NoModifier)
    QApplication.sendEvent(bar, ev)


def handle_span(bar):
    """(start, length) of the handle along the bar."""
    g = bar.handle.geometry()
    return (g.y(), g.height()) if bar.orientation() == V else (g.x(), g.width())


@pytest.fixture
def example(make_area):
    """A bar on a plain area 300 px long, range 0 to 1000, value 0."""
    def make(orient=V, lo=0, hi=1000, autoHide=False):
        area = make_area(vrange=(lo, hi), hrange=(lo, hi))
        bar = QScrollDelegate(area, autoHide=autoHide).vGlideTrack if orient == V else \
            QScrollDelegate(area, autoHide=autoHide).hGlideTrack
        bar._area = area
        return bar
    return make


@pytest.mark.parametrize("orient", [V, H])
def test_worked_geometry_example(example, orient):
    bar = example(orient)
    pressed, moved = Recorder(bar.sliderPressed), Recorder(bar.sliderMoved)
    assert handle_span(bar) == (4, 69)                  # rows 4 to 72
    assert bar._grooveLength() == 300 and bar._slideLength() == 223
    native = bar.partnerBar

    mouse(bar, "press", 150)                            # past the handle: target 150 - 69
    assert bar.value() == 363 == native.value()
    assert handle_span(bar) == (84, 69)
    assert len(pressed.calls) == 1

    mouse(bar, "move", 160)
    assert bar.value() == 363 + 44
    mouse(bar, "move", 161)
    assert bar.value() == 363 + 44 + 4 == native.value()
    assert len(moved.calls) == 2
    mouse(bar, "release", 161)
    assert not bar._pressed


def test_one_pixel_drag_steps_are_truncated(example):
    bar = example(lo=0, hi=100)
    bar.handle.setFixedHeight(69)      # the example's slide length of 223
    assert bar._slideLength() == 223
    moved = Recorder(bar.sliderMoved)
    mouse(bar, "press", 0)
    start = bar.value()
    for y in range(1, 11):
        mouse(bar, "move", y)
    assert bar.value() == start
    assert len(moved.calls) == 10 and bar._pressedPos == QPoint(5, 10)


def test_press_on_the_handle_changes_nothing(example):
    bar = example(autoHide=True)       # also when the handle is faded out
    assert bar.handle.getOpacity() == 0.0
    pressed, released = Recorder(bar.sliderPressed), Recorder(bar.sliderReleased)
    values = Recorder(bar.valueChanged)
    mouse(bar, "press", 30, across=6)
    assert bar._pressed and values.calls == [] and pressed.calls == []
    mouse(bar, "move", 40, across=6)
    assert bar.value() == 44
    mouse(bar, "release", 40, across=6)
    assert len(released.calls) == 1 and pressed.calls == []


def test_press_beside_the_handle_targets_the_pointer(example):
    bar = example()
    mouse(bar, "press", 30, across=1)
    assert bar.value() == int(30 / 223 * 1000)
    assert handle_span(bar)[0] == int(bar.value() / 1000 * 223) + 4


@pytest.mark.parametrize("button", ["left", "right", "middle"])
def test_every_button_presses_and_drags(example, button):
    bar = example()
    mouse(bar, "press", 150, button=button)
    assert bar.value() == 363
    mouse(bar, "move", 160, button=button)
    assert bar.value() == 407
    mouse(bar, "release", 160, button=button)
    assert not bar._pressed


def test_double_click_reaches_the_press_handler(example):
    bar = example()
    pressed = Recorder(bar.sliderPressed)
    ev = QMouseEvent(QEvent.Type.MouseButtonDblClick, QPointF(5, 150), QPointF(5, 150),
                     Qt.MouseButton.LeftButton, Qt.MouseButton.LeftButton,
                     Qt.KeyboardModifier.NoModifier)
    QApplication.sendEvent(bar, ev)
    assert bar._pressed and bar.value() == 363 and len(pressed.calls) == 1


@pytest.mark.parametrize("along", [0, 300])
def test_slide_region_includes_both_ends(example, along):
    bar = example()
    pressed = Recorder(bar.sliderPressed)
    mouse(bar, "press", along)
    assert len(pressed.calls) == 1


def test_press_outside_the_bar(example):
    bar = example()
    pressed = Recorder(bar.sliderPressed)
    mouse(bar, "press", -10)
    assert bar._pressed and bar._pressedPos == QPoint(5, -10)
    assert pressed.calls == [] and bar.value() == 0
    mouse(bar, "move", 0)
    assert bar.value() == 44


@pytest.mark.parametrize("lo, hi", [(0, 2_000_000_000), (-2_000_000_000, 2_000_000_000),
                                    (-2 ** 31, 2 ** 31 - 1)])
def test_press_and_drag_saturate_on_a_tiny_bar(make_area, lo, hi):
    area = make_area(w=300, h=38, vrange=(lo, hi))
    bar = QScrollDelegate(area, autoHide=False).vGlideTrack
    assert bar._slideLength() == 0
    mouse(bar, "press", 37)            # 7 px past the handle, divided by 1
    assert bar.value() == hi == area.verticalScrollBar().value()
    mouse(bar, "move", 0)
    assert bar.value() == lo == area.verticalScrollBar().value()
    mouse(bar, "move", 37)
    assert bar.value() == hi


def test_ranges_not_starting_at_zero_keep_the_handle_in_the_groove(example):
    bar = example(lo=100, hi=1100)
    assert bar.value() == 100 and handle_span(bar) == (4, 69)
    bar.setValue(1100)
    assert handle_span(bar)[0] == 223 + 4
    bar.setValue(100)
    mouse(bar, "press", 150)
    assert bar.value() == 100 + 363
    mouse(bar, "move", 160)
    assert bar.value() == 100 + 363 + 44


def test_empty_range_gives_the_longest_handle(make_area):
    area = make_area(vrange=(7, 7))
    bar = QGlideTrack(V, area)
    assert handle_span(bar)[1] == 300
    small = make_area(h=20, vrange=(0, 0))
    assert handle_span(QGlideTrack(V, small))[1] == 30


class MarginList(QListView):
    def setMargins(self, *m):
        self.setViewportMargins(*m)


def test_item_view_placement_follows_viewport_margins(make_area, qtbot):
    view = make_area(MarginList, w=200, h=300)
    view.setMargins(5, 20, 7, 10)
    d = QScrollDelegate(view)
    view.show()
    qtbot.waitExposed(view)
    v, h = d.vGlideTrack, d.hGlideTrack
    assert (v.x(), v.y(), v.width(), v.height()) == (189, 20, 11, 270)
    assert (h.x(), h.y(), h.width(), h.height()) == (5, 289, 188, 11)
    assert v._grooveLength() == view.viewport().height()
    assert h._grooveLength() == view.viewport().width()
    view.setMargins(0, 0, 0, 0)       # margins alone do not move the bars
    assert (v.x(), v.y(), v.height()) == (189, 20, 270)
    view.resize(220, 300)
    assert (v.x(), v.y(), v.height()) == (209, 0, 300)
    assert (h.x(), h.y(), h.width()) == (0, 289, 220)


def test_item_view_handle_length_is_measured_on_the_viewport(make_area, qtbot):
    view = make_area(MarginList, w=200, h=300)
    view.setMargins(0, 20, 0, 10)
    bar = QScrollDelegate(view, autoHide=False).vGlideTrack
    view.show()
    qtbot.waitExposed(view)
    bar.setRange(0, 200)
    groove = view.viewport().height()
    assert groove < 300
    expected = groove * 300 // (200 + 300)
    assert expected > 30 and handle_span(bar)[1] == expected
    bar.setValue(200)
    assert sum(handle_span(bar)) == groove - 4


def test_handle_fits_a_bar_resized_without_a_range_change(make_area, qtbot):
    area = make_area(vrange=(0, 1000))
    bar = QScrollDelegate(area, autoHide=False).vGlideTrack
    area.show()
    qtbot.waitExposed(area)
    bar.setValue(1000)
    assert handle_span(bar) == (227, 69)
    area.resize(300, 150)
    qtbot.waitUntil(lambda: bar.height() == 150, timeout=WAIT_MS)
    # length trunc(150 * 150 / 1150) = 19, at least 30; slide 150 - 30 - 8
    assert handle_span(bar) == (112 + 4, 30)


@pytest.mark.parametrize("position, vx, hy", [(10, 289, 289), (5, 0, 0)])
def test_plain_area_placement_and_corner(make_area, position, vx, hy):
    area = make_area(vrange=(0, 10), hrange=(0, 10))
    d = QScrollDelegate(area, position)
    v, h = d.vGlideTrack.geometry(), d.hGlideTrack.geometry()
    assert (v.x(), v.y(), v.width(), v.height()) == (vx, 0, 11, 300)
    assert (h.x(), h.y(), h.width(), h.height()) == (0, hy, 300, 11)
    corner = v.intersected(h)
    assert (corner.width(), corner.height()) == (11, 11)
    # the handle keeps 2 px from the outer edge
    expected = 11 - 4 - 2 if position & 2 else 2
    assert d.vGlideTrack.handle.x() == expected


def test_wheel_goes_to_the_viewport_unchanged(make_area, qtbot):
    from qtpy.QtCore import QObject

    class Spy(QObject):
        def __init__(self):
            super().__init__()
            self.seen = []

        def eventFilter(self, obj, ev):
            if ev.type() == QEvent.Type.Wheel:
                self.seen.append(ev.position())
            return False

    edit = make_area(QPlainTextEdit)
    edit.setPlainText("\n".join(str(i) for i in range(500)))
    d = QScrollDelegate(edit)
    edit.show()
    qtbot.waitExposed(edit)
    spy = Spy()
    edit.viewport().installEventFilter(spy)
    bar = d.vGlideTrack
    ev = QWheelEvent(QPointF(5, 7), QPointF(5, 7), QPoint(0, 0), QPoint(0, -120),
                     Qt.MouseButton.NoButton, Qt.KeyboardModifier.NoModifier,
                     Qt.ScrollPhase.NoScrollPhase, False)
    QApplication.sendEvent(bar, ev)
    assert spy.seen == [QPointF(5, 7)]
    assert edit.verticalScrollBar().value() > 0
    assert bar.value() == edit.verticalScrollBar().value()


# ---------------------------------------------------------------------------
# Painting
# ---------------------------------------------------------------------------

def blend(fg, bg, a):
    return tuple(round(f * a + b * (1 - a)) for f, b in zip(fg, bg))


def rgb(image, x, y):
    c = image.pixelColor(x, y)
    return (c.red(), c.green(), c.blue())


@pytest.mark.parametrize("groove_color, opacity, alpha", [
    ("#ff0000", 1.0, 1.0), ("#ff0000", 0.5, 0.5), ("#80ff0000", 1.0, 128 / 255),
    ("#ff0000", 0.0, 0.0),
])
def test_painted_groove_and_handle(make_area, qtbot, groove_color, opacity, alpha):
    area = make_area(vrange=(0, 1000))
    area.setStyleSheet("QGlideTrackGroove { qproperty-grooveColor: %s; }"
                       "QGlideTrackHandle { qproperty-handleColor: #0000ff; }" % groove_color)
    d = QScrollDelegate(area, autoHide=False)
    bar = d.vGlideTrack
    area.show()
    qtbot.waitExposed(area)
    bar.groove.setProperty("opacity", opacity)
    image = area.grab().toImage()
    background = rgb(image, 250, 200)
    x0 = bar.x()
    # groove, away from the handle (which covers rows 4 to 72)
    got = rgb(image, x0 + 3, 200)
    want = blend((255, 0, 0), background, alpha)
    assert all(abs(g - w) <= 3 for g, w in zip(got, want)), (got, want)
    # the handle: solid in its middle, on top of the groove
    hx = x0 + bar.handle.x()
    assert rgb(image, hx + 2, 38) == (0, 0, 255)
    assert rgb(image, hx + 2, 100) != (0, 0, 255)


def test_handle_is_a_pill(make_area, qtbot):
    area = make_area(vrange=(0, 1000))
    area.setStyleSheet("QGlideTrackHandle { qproperty-handleColor: #0000ff; }")
    bar = QScrollDelegate(area, autoHide=False).vGlideTrack
    bar.handle.setFixedWidth(8)
    bar._adjustHandlePos()
    area.show()
    qtbot.waitExposed(area)
    image = bar.grab().toImage()
    g = bar.handle.geometry()
    assert rgb(image, g.x() + 4, g.y() + 30) == (0, 0, 255)
    corner = image.pixelColor(g.x(), g.y())
    assert corner.red() > 100          # the rounded end leaves the corner to the background
    bar.handle.setOpacity(0.0)
    image = bar.grab().toImage()
    assert image.pixelColor(g.x() + 4, g.y() + 30).red() > 200


# ---------------------------------------------------------------------------
# Fields written from Python
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("target, name, bad", [
    ("groove", "_opacity", "x"), ("groove", "_color", object()),
    ("groove", "opacityAni", None), ("groove", "_width", 1.5),
    ("handle", "_opacity", None), ("handle", "_color", []),
    ("groove", "_color", 2 ** 80), ("handle", "_color", -1),   # no RGB value
    ("bar", "_value", 1.5), ("bar", "_minimum", "0"), ("bar", "_maximum", None),
    ("bar", "_pressedPos", (1, 2)), ("bar", "groove", None), ("bar", "handle", QColor()),
    ("bar", "partnerBar", None), ("bar", "autoHideTimer", object()), ("bar", "position", 2.0),
])
def test_bad_field_values_are_refused_where_they_enter(example, target, name, bad):
    bar = example(autoHide=True)
    obj = {"bar": bar, "groove": bar.groove, "handle": bar.handle}[target]
    before = getattr(obj, name)
    with pytest.raises(TypeError):
        setattr(obj, name, bad)
    assert getattr(obj, name) is before


def test_a_failing_override_is_reported_not_raised_into_qt(example, qtbot):
    bar = example()
    bar._area.show()
    qtbot.waitExposed(bar._area)
    bar._slideLength = lambda: "not a length"      # a broken subclass hook
    with qtbot.captureExceptions() as exceptions:
        mouse(bar, "press", 150)
        mouse(bar, "move", 160)
        mouse(bar, "release", 160)
    assert len(exceptions) == 2
    assert all(issubclass(e[0], Exception) for e in exceptions)
    assert not bar._pressed                         # the release still ran


def test_area_delegate_and_bars_are_released(qtbot):
    import gc
    import weakref
    area = QPlainTextEdit()
    QScrollDelegate(area)
    refs = [weakref.ref(area)] + [weakref.ref(b) for b in area.findChildren(QGlideTrack)]
    del area
    gc.collect()
    assert [r() for r in refs] == [None, None, None]


def test_field_values_set_from_python_are_honoured(example, qtbot):
    bar = example()
    bar._area.show()
    qtbot.waitExposed(bar._area)
    bar._pressed = True
    bar._pressedPos = QPoint(5, 100)
    mouse(bar, "move", 110)
    assert bar.value() == 44
    bar._value = 500
    assert bar.value() == 500
    bar.setValue(500)                 # equal to the stored value: ignored
    assert bar.partnerBar.value() == 44
    bar._minimum, bar._maximum = 0, 2 ** 40      # saturated to Qt's int
    assert bar.maximum() == 2 ** 31 - 1
    bar._maximum = 1000
    bar.position = 1                  # left edge from the next placement on
    bar._area.resize(300, 301)
    assert bar.x() == 0 and bar.handle.x() == 2
    bar._forceHidden = True
    bar.setRange(0, 50)
    assert not bar.isVisibleTo(bar._area)
    other = QAbstractScrollArea()
    qtbot.addWidget(other)
    other.verticalScrollBar().setRange(0, 70)
    other.verticalScrollBar().setValue(20)
    old = bar.partnerBar
    bar.partnerBar = other.verticalScrollBar()
    assert (bar.maximum(), bar.value()) == (70, 20)
    old.setValue(10)                  # the old partner is no longer mirrored
    assert bar.value() == 20
    bar.setValue(30)
    assert other.verticalScrollBar().value() == 30


def test_subclass_hooks_are_used(make_area, qtbot):
    calls = []

    class Track(QGlideTrack):
        def __init__(self, orient, parent):
            super().__init__(orient, parent, QGlideTrack.LeftPosition, autoHide=False)

        def expand(self):
            calls.append("expand")
            super().expand()

        def _adjustHandlePos(self):
            calls.append("pos")
            super()._adjustHandlePos()

    area = make_area(vrange=(0, 100))
    bar = Track(V, area)
    assert bar.position == 1 and "pos" in calls
    calls.clear()
    area.verticalScrollBar().setValue(10)
    assert calls == ["pos"] and bar.value() == 10
    enter(bar)
    qtbot.waitUntil(lambda: "expand" in calls, timeout=WAIT_MS)
    assert bar._expanded


def test_module_body_runs_again_on_reimport(reimport, make_area):
    mod = reimport("vireo.glidetrack")
    assert mod.QScrollDelegate is not QScrollDelegate
    area = make_area(vrange=(0, 100))
    d = mod.QScrollDelegate(area)
    assert isinstance(d.vGlideTrack, mod.QGlideTrack)
    area.setVerticalScrollBarPolicy(OFF)
    assert d.vGlideTrack.isForceHidden()


def delete_now(obj):
    """Destroys a Qt object through the event loop, as an application would."""
    obj.deleteLater()
    QApplication.sendPostedEvents(obj, QEvent.Type.DeferredDelete)


class Unequal:
    """An orientation that cannot be compared."""
    def __eq__(self, other):
        raise ValueError("no comparison")

    __hash__ = object.__hash__


@pytest.mark.parametrize("breakage", [
    "handle", "groove", "autoHideTimer", "opacityAni", "orientation",
])
def test_handlers_survive_parts_broken_from_python(example, qtbot, breakage):
    bar = example(autoHide=True)
    area, native = bar._area, bar.partnerBar
    area.show()
    qtbot.waitExposed(area)
    if breakage == "orientation":
        bar._orientation = Unequal()
        bar.handle.orient = Unequal()
    elif breakage == "opacityAni":
        delete_now(bar.groove.opacityAni)
    else:
        delete_now(getattr(bar, breakage))
    with qtbot.captureExceptions() as exceptions:
        native.setValue(100)
        native.setRange(0, 500)
        # an orientation that cannot be compared counts as horizontal
        vertical = breakage != "orientation"
        mouse(bar, "press", 150, vertical=vertical)
        mouse(bar, "move", 170, vertical=vertical)
        mouse(bar, "release", 170, vertical=vertical)
        enter(bar)
        hover_delays_run(qtbot, bar)
        leave(bar)
        hover_delays_run(qtbot, bar)
        area.resize(250, 250)
        bar.setValue(0)
        area.grab()
    assert exceptions == []
    assert bar.value() == native.value()


def test_signals_of_other_objects_reach_the_bar_methods(make_area, qtbot):
    from qtpy.QtWidgets import QPushButton, QSlider
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area, autoHide=False)
    bar = d.vGlideTrack
    slider, button = QSlider(), QPushButton()
    button.setCheckable(True)
    slider.valueChanged.connect(bar.setValue)
    button.toggled.connect(bar.setForceHidden)
    button.clicked.connect(bar.collapse)          # clicked(bool) into a method without one
    bar.valueChanged.connect(bar.groove.setOpacity)
    bar.sliderPressed.connect(bar.groove.fadeIn)
    slider.setValue(42)
    assert bar.value() == 42 == area.verticalScrollBar().value()
    assert bar.groove.getOpacity() == 42.0
    bar._expanded = True
    button.click()
    assert bar.isForceHidden() and not bar._expanded
    mouse(bar, "press", 295)                      # below the handle
    assert bar.groove.opacityAni.endValue() == pytest.approx(0.6)


@pytest.mark.parametrize("handler", ["mousePressEvent", "mouseMoveEvent", "mouseReleaseEvent",
                                     "wheelEvent"])
@pytest.mark.parametrize("bad", [None, "event", QEvent(QEvent.Type.Leave)])
def test_handlers_called_with_no_event_raise_a_type_error(example, qtbot, handler, bad):
    bar = example()
    with qtbot.captureExceptions() as exceptions:
        with pytest.raises(TypeError, match="'event'"):
            getattr(bar, handler)(bad)
    assert exceptions == []
    assert bar.value() == 0 and not bar._pressed


def paint_event():
    from qtpy.QtCore import QRect
    from qtpy.QtGui import QPaintEvent
    return QPaintEvent(QRect(0, 0, 5, 5))


@pytest.mark.parametrize("call", [
    lambda bar: QGlideTrackGroove.paintEvent(None, 2 ** 70),
    lambda bar: QGlideTrackHandle.paintEvent(bar.groove, paint_event()),
    lambda bar: QGlideTrack.resizeEvent(bar.groove, QEvent(QEvent.Type.Resize)),
    lambda bar: bar.groove.paintEvent(2 ** 70),
    lambda bar: bar.handle.paintEvent(),
    lambda bar: bar.eventFilter(bar._area, None),
    lambda bar: bar.eventFilter("area", QEvent(QEvent.Type.Resize)),
    lambda bar: bar.enterEvent(None),
    lambda bar: bar.leaveEvent(1),
    lambda bar: bar.resizeEvent(QEvent(QEvent.Type.Resize)),
    lambda bar: bar.setValue(1, 2),
    lambda bar: bar._adjustPos((300, 300)),
    lambda bar: bar._isSlideRegion(QPointF(1, 1)),
    lambda bar: QScrollDelegate.setVerticalGlideTrackPolicy(bar, OFF),
    lambda bar: QGlideTrackGroove(V, "parent"),
    lambda bar: QGlideTrackHandle(V, bar, None),
])
def test_wrong_arguments_from_python_raise_type_error(example, qtbot, call):
    bar = example()
    with qtbot.captureExceptions() as exceptions:
        with pytest.raises(TypeError):
            call(bar)
    assert exceptions == []
    assert bar.value() == 0 and bar.groove.getOpacity() == 0.0


def test_every_public_name_is_documented():
    import inspect
    for cls in (QGlideTrackGroove, QGlideTrackHandle, QGlideTrack, QScrollDelegate):
        assert cls.__doc__
        for name, value in vars(cls).items():
            if name.startswith("_") and name != "__init__":
                continue
            if inspect.isfunction(value) or isinstance(value, property):
                assert value.__doc__, (cls.__name__, name)
    assert "valueChanged(int)" in QGlideTrack.__doc__


# ---------------------------------------------------------------------------
# Qt properties: Python assignment, setProperty() and style sheets
# ---------------------------------------------------------------------------

QT_PROPERTIES = [
    # class, property, good value, stored as, wrong values
    (QGlideTrackGroove, "opacity", 1, 1.0, ["x", "0.5", None, {}, QColor("red")]),
    (QGlideTrackHandle, "opacity", 0.25, 0.25, ["x", None, [], 2 ** 2000]),
    (QGlideTrackGroove, "grooveColor", "#102030", QColor("#102030"), [{}, None, 2 ** 40, 0.5]),
    (QGlideTrackHandle, "handleColor", QColor("red"), QColor("red"), [{}, 1.5, object()]),
]


@pytest.mark.parametrize("cls, name, good, stored, wrong", QT_PROPERTIES)
def test_qt_property_assignment_from_python(qtbot, cls, name, good, stored, wrong):
    w = cls(V, None)
    qtbot.addWidget(w)
    setattr(w, name, good)
    assert getattr(w, name) == stored and w.property(name) == stored
    with qtbot.captureExceptions() as exceptions:
        for bad in wrong:
            with pytest.raises(TypeError, match=name):
                setattr(w, name, bad)
            assert getattr(w, name) == stored
    assert exceptions == []


@pytest.mark.parametrize("cls, name, good, stored, wrong", QT_PROPERTIES)
def test_qt_property_set_property_never_raises(qtbot, cls, name, good, stored, wrong):
    w = cls(V, None)
    qtbot.addWidget(w)
    with qtbot.captureExceptions() as exceptions:
        assert w.setProperty(name, good)
        assert getattr(w, name) == stored
        for bad in wrong:
            if isinstance(bad, int) and bad >= 2 ** 63:
                continue                # PySide2's own setProperty() refuses it
            before = getattr(w, name)
            written = w.setProperty(name, bad)
            # Qt converts what it can (None is a default value) and skips the rest
            assert written or getattr(w, name) == before
    assert exceptions == []


@pytest.mark.parametrize("rule, opacity", [
    ("qproperty-opacity: 0.5", 0.5), ("qproperty-opacity: x", 0.75),
    ("qproperty-opacity: 3px", 0.75), ("qproperty-opacity: red", 0.75),
    ("qproperty-handleColor: #405060", 0.75), ("qproperty-handleColor: nosuch", 0.75),
    ("qproperty-handleColor: 12", 0.75), ("qproperty-handleColor: 'abc'", 0.75),
])
def test_qt_property_style_sheet_never_raises(qtbot, rule, opacity):
    parent = QWidget()
    qtbot.addWidget(parent)
    handle = QGlideTrackHandle(V, parent)
    handle.setOpacity(0.75)
    with qtbot.captureExceptions() as exceptions:
        parent.setStyleSheet("QGlideTrackHandle { %s }" % rule)
        handle.ensurePolished()
    assert exceptions == []
    assert handle.opacity == opacity
    assert isinstance(handle.handleColor, QColor)
    if rule.endswith("#405060"):
        assert handle.handleColor == QColor("#405060")


@pytest.mark.parametrize("path", ["setProperty", "style sheet", "animation"])
def test_a_failing_property_override_is_reported_not_raised_into_qt(qtbot, path):
    class Broken(QGlideTrackGroove):
        def setOpacity(self, opacity):
            if opacity:
                raise RuntimeError("broken override")
            super().setOpacity(opacity)

        def getGrooveColor(self):
            return {}

    parent = QWidget()
    qtbot.addWidget(parent)
    w = Broken(V, parent)
    with qtbot.captureExceptions() as exceptions:
        if path == "setProperty":
            w.setProperty("opacity", 0.5)
            assert w.property("grooveColor") == QColor()
        elif path == "style sheet":
            parent.setStyleSheet("Broken { qproperty-opacity: 0.5; }")
            w.ensurePolished()
        else:
            w.fadeIn()
            qtbot.waitUntil(lambda: w.opacityAni.state() == w.opacityAni.State.Stopped,
                            timeout=WAIT_MS)
    assert exceptions and all(e[0] in (RuntimeError, TypeError) for e in exceptions)


# ---------------------------------------------------------------------------
# What a bar or a delegate keeps goes with it
# ---------------------------------------------------------------------------

SLOT_NAMES = {"_hideHandle", "_toPartner", "setRange", "setValue", "expand", "collapse",
              "_opacityAniValueChanged"}
KEPT_TYPES = {"QScrollBar", "QAbstractSlider", "QTimer", "QPropertyAnimation",
              "QAbstractScrollArea"}


def settle():
    """Runs the event loop until deferred deletions (the bindings' slot
    proxies among them) are done, then collects."""
    import gc
    from qtpy.QtCore import QEventLoop, QTimer
    for _ in range(4):
        loop = QEventLoop()
        QTimer.singleShot(0, loop.quit)
        (loop.exec_ if hasattr(loop, "exec_") else loop.exec)()
        gc.collect()


def live_package_objects():
    """Live instances of the package's classes, of the Qt objects it makes or
    wires (dead wrappers included), and of its slots, by name."""
    import collections
    import gc
    settle()
    counts = collections.Counter()
    for o in gc.get_objects():
        t = type(o)
        if getattr(t, "__module__", None) == "vireo.glidetrack" or t.__name__ in KEPT_TYPES:
            counts[t.__name__] += 1
        elif t.__name__ == "builtin_function_or_method" and o.__name__ in SLOT_NAMES:
            counts["slot " + o.__name__] += 1
    return counts


def receivers(obj, signature):
    import qtpy
    if qtpy.API_NAME.startswith("PySide"):
        from qtpy.QtCore import SIGNAL
        return obj.receivers(SIGNAL(signature))
    return obj.receivers(getattr(obj, signature.split("(")[0]))


def test_delegates_leave_nothing_behind_with_their_area(qtbot):
    def cycle():
        area = QAbstractScrollArea()
        area.verticalScrollBar().setRange(0, 100)
        d = QScrollDelegate(area)
        d.vGlideTrack.setValue(10)
        area.verticalScrollBar().setValue(20)
        area.setHorizontalScrollBarPolicy(OFF)
        enter(d.vGlideTrack)            # hover delays pending
        d.vGlideTrack.groove.fadeIn()   # animation running
        area.deleteLater()

    for _ in range(20):
        cycle()
    before = live_package_objects()
    for _ in range(200):
        cycle()
    after = live_package_objects()
    grown = {k: after[k] - before[k] for k in after if after[k] - before[k] > 10}
    assert grown == {}


def test_bars_leave_nothing_behind_on_a_lasting_area(make_area, qtbot):
    from qtpy.QtCore import QTimer
    from qtpy.QtWidgets import QScrollBar
    area = make_area(vrange=(0, 100))
    area.setVerticalScrollBar(QScrollBar(V))   # made from Python: receivers() reaches it
    native = area.verticalScrollBar()
    native.setRange(0, 100)
    other = QScrollBar(V)
    timer = QTimer()
    signals = ["valueChanged(int)", "rangeChanged(int,int)"]

    def cycle():
        bar = QGlideTrack(V, area)
        native.setValue(native.value() ^ 1)
        bar.setValue(5)
        enter(bar)
        leave(bar)
        bar.partnerBar = other
        bar.partnerBar = native
        bar.autoHideTimer = timer         # one that outlives the bar
        bar.autoHideTimer = QTimer(bar)
        delete_now(bar)

    for _ in range(20):
        cycle()
    before = live_package_objects()
    wired = [receivers(native, s) for s in signals]
    for _ in range(200):
        cycle()
    after = live_package_objects()
    grown = {k: after[k] - before[k] for k in after if after[k] - before[k] > 10}
    assert grown == {}
    assert [receivers(native, s) for s in signals] == wired
    assert [receivers(other, s) for s in signals] == [0, 0]
    assert receivers(timer, "timeout()") == 0
