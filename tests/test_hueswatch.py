import gc
import weakref

import pytest

from vireo.hueswatch import QHueSwatch
from vireo.iconknob import QIconKnob
from vireo.qt import QColor, QColorDialog, QSize, Qt


@pytest.fixture
def swatch(qtbot):
    s = QHueSwatch("swatch")
    qtbot.addWidget(s)
    return s


@pytest.fixture
def dialog(monkeypatch):
    """Stands in for QColorDialog.getColor: records its arguments and returns
    the colour queued in `answers` (an invalid colour means cancelled)."""
    calls, answers = [], []

    def getColor(*args):
        calls.append(args)
        return answers.pop(0)

    monkeypatch.setattr(QColorDialog, "getColor", getColor)
    return calls, answers


def _swatch_colour(s):
    size = s.iconSize()
    return s.icon().pixmap(size).toImage().pixelColor(size.width() // 2, size.height() // 2)


def test_new_swatch(swatch, dialog):
    calls, answers = dialog
    assert isinstance(swatch, QIconKnob)
    assert swatch.objectName() == "swatch"
    assert not swatch.color().isValid()
    assert swatch.icon().isNull() and swatch.toolTip() == "" and not swatch.isCheckable()
    answers.append(QColor())
    swatch.click()
    initial, parent, title, option = calls[0]
    assert not initial.isValid() and parent is swatch and title == ""
    assert option == QColorDialog.ColorDialogOption.ShowAlphaChannel


def test_name_must_be_text(qapp):
    with pytest.raises(TypeError, match="name"):
        QHueSwatch(None)


def test_set_color_emits_before_the_swatch_changes(swatch):
    seen = []
    swatch.colorChanged.connect(
        lambda c: seen.append((QColor(c), QColor(swatch.color()), swatch.icon().isNull())))
    red = QColor("#ff0000")
    swatch.setColor(red)
    # The slot already reads the new colour while no swatch is drawn yet.
    assert seen == [(red, red, True)]
    assert _swatch_colour(swatch) == red
    swatch.setColor(QColor("#ff0000"))  # equal colour: nothing at all
    assert len(seen) == 1
    blue = QColor("#0000ff")
    swatch.setColor(blue)
    assert [s[0] for s in seen] == [red, blue]
    assert seen[1][2] is False and _swatch_colour(swatch) == blue


def test_swatch_fills_the_icon_size(swatch):
    swatch.setIconSize(QSize(20, 12))
    swatch.setColor(QColor("#00ff00"))
    image = swatch.icon().pixmap(QSize(20, 12)).toImage()
    assert (image.width(), image.height()) == (20, 12)
    assert all(image.pixelColor(x, y) == QColor("#00ff00") for x in (0, 19) for y in (0, 11))


def test_translucent_colour_and_the_next_dialog(swatch, dialog):
    calls, answers = dialog
    colour = QColor(10, 120, 200, 100)
    swatch.setColor(colour)
    pixel = _swatch_colour(swatch)
    assert pixel.alpha() == 100
    answers.append(QColor())
    swatch.openDialog()
    assert calls[-1][0] == colour and calls[-1][0].alpha() == 100


def test_accepted_colour_is_taken_over_and_cancel_changes_nothing(swatch, dialog, qtbot):
    calls, answers = dialog
    seen = []
    swatch.colorChanged.connect(lambda c: seen.append(QColor(c)))
    answers.extend([QColor("#123456"), QColor(), QColor("#123456")])
    qtbot.mouseClick(swatch, Qt.MouseButton.LeftButton)
    assert swatch.color() == QColor("#123456") and seen == [QColor("#123456")]
    qtbot.mouseClick(swatch, Qt.MouseButton.LeftButton)  # cancelled
    qtbot.mouseClick(swatch, Qt.MouseButton.LeftButton)  # same colour again
    assert len(calls) == 3 and seen == [QColor("#123456")]
    assert calls[2][0] == QColor("#123456")


def test_invalid_colour_replaces_a_valid_one(swatch):
    swatch.setColor(QColor("#ff0000"))
    seen = []
    swatch.colorChanged.connect(lambda c: seen.append(QColor(c)))
    swatch.setColor(QColor())
    assert not swatch.color().isValid()
    assert len(seen) == 1 and not seen[0].isValid()
    assert _swatch_colour(swatch) != QColor("#ff0000")


def test_named_qt_colour_is_taken_as_its_qcolor(swatch):
    seen = []
    swatch.colorChanged.connect(lambda c: seen.append(QColor(c)))
    swatch.setColor(Qt.GlobalColor.blue)
    assert isinstance(swatch.color(), QColor) and swatch.color() == QColor("#0000ff")
    assert seen == [QColor("#0000ff")] and _swatch_colour(swatch) == QColor("#0000ff")
    swatch.setColor(QColor("#0000ff"))  # the same colour: nothing happens
    assert len(seen) == 1


@pytest.mark.parametrize("bad", [None, "#ff0000", 0xff0000, Qt.GlobalColor])
def test_set_color_refuses_non_colours_and_keeps_its_state(swatch, dialog, bad):
    calls, answers = dialog
    swatch.setColor(QColor("#ff0000"))
    with pytest.raises(TypeError, match="color"):
        swatch.setColor(bad)
    assert swatch.color() == QColor("#ff0000")
    answers.append(QColor())
    swatch.openDialog()  # the dialog still starts from a colour
    assert calls[0][0] == QColor("#ff0000")


def test_painted_swatch(qtbot):
    s = QHueSwatch("swatch")
    qtbot.addWidget(s)
    s.setIconSize(QSize(16, 16))
    s.resize(40, 40)
    s.setColor(QColor("#e01070"))
    s.show()
    qtbot.waitExposed(s)
    image = s.grab().toImage()
    centre = image.pixelColor(image.width() // 2, image.height() // 2)
    assert centre == QColor("#e01070")
    assert image.pixelColor(1, 1) != QColor("#e01070")


def test_dialog_error_on_click_is_reported_not_raised(swatch, monkeypatch, qtbot):
    def broken(*args):
        raise RuntimeError("no dialog")

    monkeypatch.setattr(QColorDialog, "getColor", broken)
    with qtbot.captureExceptions() as errors:
        swatch.click()
    assert [str(e[1]) for e in errors] == ["no dialog"]


def test_click_connection_does_not_keep_the_swatch_alive(qapp):
    s = QHueSwatch("swatch")
    ref = weakref.ref(s)
    del s
    gc.collect()
    assert ref() is None
