import pytest

import vireo.layout as layout
from vireo.layout import QHBox, QVBox
from vireo.qt import (QHBoxLayout, QLabel, QSizePolicy, QSpacerItem, QVBoxLayout, QWidget)

METRICS = ["MARGIN_MEDIUM", "MARGIN_LARGE", "SPACING_EXTREME_SMALL", "SPACING_SMALL",
           "SPACING_MEDIUM", "PADDING_EXTREME_SMALL", "PADDING_SMALL", "PADDING_MEDIUM",
           "PADDING_LARGE", "BORDER_THIN_LINE_WIDTH", "BORDER_WINDOW_RADIUS",
           "BORDER_TIP_RADIUS"]


@pytest.mark.parametrize("name", METRICS)
def test_metrics_are_non_negative_ints(name):
    value = getattr(layout, name)
    assert type(value) is int and value >= 0


def test_metric_order_makes_sense():
    assert layout.SPACING_EXTREME_SMALL <= layout.SPACING_SMALL <= layout.SPACING_MEDIUM
    assert layout.PADDING_EXTREME_SMALL <= layout.PADDING_SMALL <= layout.PADDING_MEDIUM \
        <= layout.PADDING_LARGE
    assert layout.MARGIN_MEDIUM <= layout.MARGIN_LARGE


@pytest.mark.parametrize("Box, Qt", [(QHBox, QHBoxLayout), (QVBox, QVBoxLayout)])
def test_items_in_order_and_defaults(qtbot, Box, Qt):
    a, b = QLabel("a"), QLabel("b")
    inner = QHBox()
    spacer = QSpacerItem(5, 5)
    box = Box(a, inner, b, spacer)
    assert isinstance(box, Qt)
    assert box.count() == 4
    assert box.itemAt(0).widget() is a
    assert box.itemAt(1).layout() is inner
    assert box.itemAt(2).widget() is b
    assert box.itemAt(3).spacerItem() is not None
    # Left-out margins are none, also once installed; left-out spacing is Qt's.
    host, plain_host = QWidget(), QWidget()
    qtbot.addWidget(host)
    qtbot.addWidget(plain_host)
    host.setLayout(box)
    plain = Qt()
    plain_host.setLayout(plain)
    assert box.getContentsMargins() == (0, 0, 0, 0)
    assert box.spacing() == plain.spacing()
    assert a.parent() is host and b.parent() is host


def test_fixed_height_row_holds_a_fixed_height_item_whole(qtbot):
    row, item = QWidget(), QWidget()
    qtbot.addWidget(row)
    item.setFixedSize(50, 36)
    row.setFixedHeight(36)
    row.setLayout(QHBox(item, spacing=0))
    row.resize(200, 36)
    row.show()
    qtbot.waitExposed(row)
    assert item.geometry().top() == 0 and item.height() == 36


@pytest.mark.parametrize("margins, expected", [(3, (3, 3, 3, 3)), ((1, 2, 3, 4), (1, 2, 3, 4)),
                                               ([0, 5, 0, 6], (0, 5, 0, 6))])
def test_margins_and_spacing_are_read_back(margins, expected):
    box = QHBox(margins=margins, spacing=7)
    assert box.getContentsMargins() == expected
    assert box.spacing() == 7


@pytest.mark.parametrize("Box, horizontal", [(QHBox, True), (QVBox, False)])
def test_direction_of_the_boxes(qtbot, Box, horizontal):
    host = QWidget()
    qtbot.addWidget(host)
    a, b = QWidget(), QWidget()
    for w in (a, b):
        w.setFixedSize(20, 20)
    host.setLayout(Box(a, b, margins=(2, 3, 4, 5), spacing=6))
    host.resize(200, 200)
    host.show()
    qtbot.waitExposed(host)
    ga, gb = a.geometry(), b.geometry()
    if horizontal:
        assert gb.left() >= ga.right() + 1 + 6 and ga.top() == gb.top()
    else:
        assert gb.top() >= ga.bottom() + 1 + 6 and ga.left() == gb.left()


@pytest.mark.parametrize("call, error", [
    (lambda: QHBox(3), TypeError),
    (lambda: QHBox(QLabel(), "x"), TypeError),
    (lambda: QHBox(margins=(1, 2)), ValueError),
    (lambda: QHBox(margins=(1, 2, 3, 4, 5)), ValueError),
    (lambda: QHBox(margins=True), TypeError),
    (lambda: QHBox(margins=1.5), TypeError),
    (lambda: QHBox(margins=(1, 2, 3, "4")), TypeError),
    (lambda: QHBox(margins=-1), AssertionError),
    (lambda: QHBox(margins=2 ** 40), AssertionError),
    (lambda: QVBox(spacing="2"), TypeError),
    (lambda: QVBox(spacing=-3), AssertionError),
    (lambda: QVBox(parent=QWidget()), TypeError),
])
def test_bad_arguments_are_refused(qapp, call, error):
    with pytest.raises(error):
        call()


def test_refused_items_leave_widgets_untouched(qtbot):
    host = QWidget()
    qtbot.addWidget(host)
    label = QLabel(host)
    with pytest.raises(TypeError):
        QHBox(label, object())
    assert label.parent() is host


def test_callers_layout_operations(qtbot):
    # The operations later widgets use on the boxes are Qt's own.
    host = QWidget()
    qtbot.addWidget(host)
    a, b, c = QLabel("a"), QLabel("b"), QLabel("c")
    box = QHBox(a, spacing=0)
    host.setLayout(box)
    box.insertWidget(-1, b)
    box.insertWidget(0, c)
    assert [box.itemAt(i).widget() for i in range(box.count())] == [c, a, b]
    assert box.indexOf(QLabel()) == -1
    box.addStretch(10000)
    assert box.count() == 4
    assert box.itemAt(3).spacerItem().sizePolicy().horizontalPolicy() == \
        QSizePolicy.Policy.Expanding
