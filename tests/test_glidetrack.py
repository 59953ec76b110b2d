"""Overlay scroll bars: groove, handle, the bar itself and the scroll delegate."""
import pytest
from qtpy.QtCore import QEvent, QPoint, QPointF, QSize, Qt
from qtpy.QtGui import QColor, QMouseEvent, QWheelEvent
from qtpy.QtWidgets import (QAbstractItemView, QAbstractScrollArea, QApplication, QListView,
                            QPlainTextEdit, QScrollArea, QTreeView, QWidget)

from vireo.glidetrack import QGlideTrack, QGlideTrackGroove, QGlideTrackHandle, QScrollDelegate

V = Qt.Orientation.Vertical
H = Qt.Orientation.Horizontal
OFF = Qt.ScrollBarPolicy.ScrollBarAlwaysOff
ON = Qt.ScrollBarPolicy.ScrollBarAlwaysOn
AS_NEEDED = Qt.ScrollBarPolicy.ScrollBarAsNeeded
PER_PIXEL = QAbstractItemView.ScrollMode.ScrollPerPixel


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
    qtbot.waitUntil(lambda: 0.1 < groove.getOpacity() < 0.5, timeout=1000)
    groove.fadeOut()
    middle = groove.getOpacity()
    assert ani.startValue() == middle and ani.endValue() == 0 and ani.duration() == 150
    qtbot.waitUntil(lambda: ani.state() == ani.State.Stopped, timeout=1000)
    assert groove.getOpacity() == 0.0
    groove.setOpacity(0.6)
    groove.fadeIn()
    assert (ani.startValue(), ani.endValue()) == (0.6, 0.6)
    qtbot.waitUntil(lambda: ani.state() == ani.State.Stopped, timeout=1000)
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


def test_auto_hide(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area)
    timer = bar.autoHideTimer
    assert timer.parent() is bar and timer.isSingleShot() and timer.interval() == 2000
    assert not timer.isActive()
    assert bar.handle.getOpacity() == 0.0
    bar.setValue(10)
    assert bar.handle.getOpacity() == 1.0 and timer.isActive()
    timer.setInterval(30)
    bar.setValue(20)
    qtbot.waitUntil(lambda: bar.handle.getOpacity() == 0.0, timeout=1000)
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
    qtbot.waitUntil(lambda: bar.handle.getOpacity() == 0.0, timeout=1000)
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
    qtbot.waitUntil(lambda: bar._expanded, timeout=1000)
    qtbot.waitUntil(lambda: bar.groove.getOpacity() == pytest.approx(0.6), timeout=1000)
    assert bar.handle.width() == 8 and bar.handle.getOpacity() == 1.0
    assert not bar.autoHideTimer.isActive()
    # the handle keeps 2 px from the outer edge and grows toward the content
    assert bar.handle.x() == bar.width() - 8 - 2

    leave(bar)
    assert not bar._entered and bar._expanded
    qtbot.waitUntil(lambda: not bar._expanded, timeout=1000)
    qtbot.waitUntil(lambda: bar.groove.getOpacity() == 0.0, timeout=1000)
    assert bar.handle.width() == 4 and bar.handle.x() == bar.width() - 4 - 2
    assert bar.autoHideTimer.isActive() and bar.handle.getOpacity() == 1.0


def test_hover_delays_check_the_state_when_they_run(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    bar = QGlideTrack(V, area)
    enter(bar)
    leave(bar)                      # in and out within 200 ms: nothing happens
    qtbot.wait(300)
    assert not bar._expanded and bar.groove.getOpacity() == 0.0
    enter(bar)
    qtbot.waitUntil(lambda: bar._expanded, timeout=1000)
    leave(bar)
    enter(bar)                      # out and back in while expanded: stays
    qtbot.wait(300)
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
    area.deleteLater()
    qtbot.wait(400)                 # an error in any handler would fail the test


def test_a_deleted_bar_is_no_longer_fed(make_area, qtbot):
    area = make_area(vrange=(0, 100))
    d = QScrollDelegate(area)
    bar = d.vGlideTrack
    enter(bar)
    bar.deleteLater()
    qtbot.wait(300)
    area.verticalScrollBar().setValue(40)
    area.verticalScrollBar().setRange(0, 10)
    assert area.verticalScrollBar().value() == 10


def test_event_filter_passes_everything_on(make_area, qtbot):
    area = make_area(QPlainTextEdit, vrange=None)
    d = QScrollDelegate(area)
    other = QWidget(area)
    geo = d.vGlideTrack.geometry()
    other.resize(50, 60)            # resize of another object: nothing moves
    assert d.vGlideTrack.geometry() == geo
    area.show()
    qtbot.waitExposed(area)
    area.resize(200, 150)
    qtbot.waitUntil(lambda: area.viewport().width() < 200, timeout=1000)
    assert d.vGlideTrack.geometry().x() == 200 - 11
    assert d.hGlideTrack.geometry().y() == 150 - 11
