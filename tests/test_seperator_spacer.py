import pytest

import vireo.layout as layout
from vireo.layout import MARGIN_MEDIUM, QHBox, QVBox
from vireo.qt import QFrame, QPalette, QPushButton, QSizePolicy, QWidget
from vireo.seperator import QHLine, QVLine
from vireo.spacer import QHSpacer, QVSpacer

Policy = QSizePolicy.Policy


@pytest.mark.parametrize("cls, shape, margins, policies", [
    (QVLine, QFrame.Shape.VLine, (0, MARGIN_MEDIUM, 0, MARGIN_MEDIUM),
     (Policy.Fixed, Policy.Preferred)),
    (QHLine, QFrame.Shape.HLine, (MARGIN_MEDIUM, 0, MARGIN_MEDIUM, 0),
     (Policy.Preferred, Policy.Fixed)),
])
def test_line_set_up(qtbot, cls, shape, margins, policies):
    parent = QWidget()
    qtbot.addWidget(parent)
    line = cls(parent)
    assert isinstance(line, QFrame) and line.parent() is parent
    assert line.frameShape() == shape
    assert line.frameShadow() == QFrame.Shadow.Plain
    # Qt adds the frame's own width to the margins it reports.
    m, frame = line.contentsMargins(), line.frameWidth()
    assert (m.left(), m.top(), m.right(), m.bottom()) == tuple(v + frame for v in margins)
    policy = line.sizePolicy()
    assert (policy.horizontalPolicy(), policy.verticalPolicy()) == policies
    assert line.styleSheet() == "color: palette(mid);"


def _line_pixels(qtbot, vertical, sheet="QWidget { background: #ffffff; }"):
    host = QWidget()
    qtbot.addWidget(host)
    host.setStyleSheet(sheet)
    # The application style sheet does not change the line's own.
    line = QVLine() if vertical else QHLine()
    box = QHBox(QWidget(), line, QWidget(), margins=0, spacing=0) if vertical else \
        QVBox(QWidget(), line, QWidget(), margins=0, spacing=0)
    host.setLayout(box)
    host.resize(60, 60)
    host.show()
    qtbot.waitExposed(host)
    return host, line, line.grab().toImage()


# the second sheet gives every widget a border, as the package's skin rules do: Qt's
# own frame line then vanishes
@pytest.mark.parametrize("sheet", ["QWidget { background: #ffffff; }",
                                   "QWidget { background: #ffffff; border: 0px solid #123456; }"],
                         ids=["plain", "bordered"])
@pytest.mark.parametrize("vertical", [True, False])
def test_line_is_one_pixel_in_mid_colour_short_of_both_ends(qtbot, vertical, sheet):
    host, line, image = _line_pixels(qtbot, vertical, sheet)
    mid = line.palette().color(QPalette.ColorRole.Mid)
    if vertical:
        assert line.width() == 1 and image.width() == 1
        assert line.height() == 60
        column = [image.pixelColor(0, y) for y in range(image.height())]
    else:
        assert line.height() == 1 and image.height() == 1
        assert line.width() == 60
        column = [image.pixelColor(x, 0) for x in range(image.width())]
    drawn = [c.rgb() == mid.rgb() for c in column]
    # One unbroken run that starts MARGIN_MEDIUM in; Qt's plain line stops one
    # pixel after the last one of the contents rectangle.
    first, last = drawn.index(True), len(drawn) - 1 - drawn[::-1].index(True)
    assert all(drawn[first:last + 1])
    assert first == MARGIN_MEDIUM
    assert len(drawn) - 1 - last in (MARGIN_MEDIUM, MARGIN_MEDIUM - 1)
    white = [c.name() for c in column[:first] + column[last + 1:]]
    assert white == ["#ffffff"] * len(white)


def test_margin_is_read_when_a_line_is_built(qtbot, monkeypatch):
    monkeypatch.setattr(layout, "MARGIN_MEDIUM", 3)
    line = QHLine()
    qtbot.addWidget(line)
    m, frame = line.contentsMargins(), line.frameWidth()
    assert (m.left() - frame, m.right() - frame) == (3, 3)


@pytest.mark.parametrize("cls, policies", [(QVSpacer, (Policy.Preferred, Policy.Expanding)),
                                           (QHSpacer, (Policy.Expanding, Policy.Preferred))])
def test_spacer_policies(qtbot, cls, policies):
    spacer = cls()
    qtbot.addWidget(spacer)
    policy = spacer.sizePolicy()
    assert (policy.horizontalPolicy(), policy.verticalPolicy()) == policies


@pytest.mark.parametrize("vertical", [False, True])
def test_spacer_pushes_buttons_to_both_ends(qtbot, vertical):
    host = QWidget()
    qtbot.addWidget(host)
    a, b = QPushButton("a"), QPushButton("b")
    spacer = QVSpacer() if vertical else QHSpacer()
    host.setLayout((QVBox if vertical else QHBox)(a, spacer, b, margins=0, spacing=0))
    host.resize(300, 300)
    host.show()
    qtbot.waitExposed(host)
    if vertical:
        assert a.geometry().top() == 0 and b.geometry().bottom() == 299
    else:
        assert a.geometry().left() == 0 and b.geometry().right() == 299
