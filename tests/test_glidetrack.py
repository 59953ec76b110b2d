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
