import gc
import time

import pytest

import vireo.layout as layout
from vireo.busyballoon import CloseButton, QBusyBalloon
from vireo.iconknob import QIconKnob
from vireo.qt import (QAbstractAnimation, QApplication, QCoreApplication, QEnterEvent, QEvent,
                      QFont, QGraphicsOpacityEffect, QGuiApplication, QLabel, QLineEdit, QObject,
                      QPoint, QPointF, QSize, QTimer, QWidget, Qt)
from vireo.theme import QTheme
from theme_support import light_theme, receivers, reset_theme, same_icon, themed  # noqa: F401 (fixture)

ML, SM, SS, PL = (layout.MARGIN_LARGE, layout.SPACING_MEDIUM, layout.SPACING_SMALL,
                  layout.PADDING_LARGE)
Position = QBusyBalloon.Position
WAIT_MS = 10000  # what a busy machine may take to run a timer or a fade that is due


@pytest.fixture
def host(qtbot):
    w = QWidget()
    qtbot.addWidget(w)
    w.resize(400, 300)
    w.show()
    qtbot.waitExposed(w)
    return w


def _flush_deletes():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    gc.collect()


def _resize(widget, w, h):
    widget.resize(w, h)
    QApplication.processEvents()


def _expected_size(b):
    f = b.fontMetrics().height()
    t, c, k = b._titleLabel.sizeHint(), b._contentLabel.sizeHint(), b._closeButton.sizeHint()
    width = ML + max(f + SM + t.width() + SS + k.width() + ML, c.width() + ML)
    row = max(f, t.height(), k.height())
    return width, ML + row + SS + c.height() + ML, row


# ---- construction -------------------------------------------------------------

def test_construction(host):
    b = QBusyBalloon("Title", "Content", host)
    assert b.parent() is host and b.isHidden()  # never shows itself
    assert b._position == Position.TopRight
    assert (b._title, b._content) == ("Title", "Content")
    assert isinstance(b._titleLabel, QLabel) and b._titleLabel.text() == "Title"
    assert b._contentLabel.text() == "Content" and b._contentLabel.parent() is b
    assert isinstance(b._closeButton, CloseButton) and isinstance(b._closeButton, QIconKnob)
    assert b._closeButton.objectName() == "close-button"
    assert same_icon(b._closeButton.icon(), themed("light", "closeSmall"))  # seen at once
    assert b.testAttribute(Qt.WidgetAttribute.WA_StyledBackground)
    assert isinstance(b.graphicsEffect(), QGraphicsOpacityEffect)
    assert b.graphicsEffect() is b._opacityEffect and b._opacityEffect.opacity() == 1
    assert b._rotateTimer.isActive() and b._rotateTimer.interval() == 50
    assert b._rotateTimer.parent() is b and b._animation.parent() is b
    assert b._animation.targetObject() is b._opacityEffect
    assert bytes(b._animation.propertyName()) == b"opacity"
    assert (b._finished, b._rotateAngle, b._deltaAngle) == (False, 0, 20)
    f = b.fontMetrics().height()
    assert b._iconSize == QSize(f, f)


def test_position_enum_is_scoped():
    assert Position.TopRight.value == 0 and Position.BottomRight.value == 1
    assert Position.TopRight != 0 and Position.BottomRight != 1


@pytest.mark.parametrize("args, name", [((None, "c"), "title"), (("t", 3), "content"),
                                        (("t", b"c"), "content")])
def test_text_arguments_are_checked(host, args, name):
    with pytest.raises(TypeError, match=name):
        QBusyBalloon(*args, host)
    assert host.findChildren(QBusyBalloon) == []


@pytest.mark.parametrize("parent", [None, "host", QObject])
def test_a_widget_parent_is_required(qapp, parent):
    if parent is QObject:
        parent = QObject()
    before = len(QApplication.allWidgets())
    with pytest.raises(TypeError, match="parent"):
        QBusyBalloon("t", "c", parent)
    gc.collect()
    assert len(QApplication.allWidgets()) == before


def test_style_sheet_reaches_the_balloon_by_class_name(host):
    host.setStyleSheet("QBusyBalloon { background: #00ff00; } "
                       "QBusyBalloon CloseButton { background: #0000ff; border: none; }")
    b = QBusyBalloon("T", "C", host)
    b._rotateTimer.stop()
    b.show()
    assert b.metaObject().className() == "QBusyBalloon"
    assert b._closeButton.metaObject().className() == "CloseButton"
    image = b.grab().toImage()
    assert image.pixelColor(1, image.height() - 2).name() == "#00ff00"
    k = b._closeButton.geometry()  # its corner: the close icon lies in the middle
    assert image.pixelColor(k.x() + 1, k.y() + 1).name() == "#0000ff"


# ---- size and placement ------------------------------------------------------------

@pytest.mark.parametrize("title, content", [("Title", "A much longer content line than the title"),
                                            ("A rather long title for the row", "Short")])
def test_size_and_children_follow_the_formula(host, title, content):
    b = QBusyBalloon(title, content, host)
    width, height, row = _expected_size(b)
    assert (b.width(), b.height()) == (width, height)
    assert b.minimumSize() == b.maximumSize() == QSize(width, height)  # fixed
    f = b.fontMetrics().height()
    assert b._titleLabel.pos().x() == ML + f + SS and b._titleLabel.pos().y() == ML
    assert (b._contentLabel.pos().x(), b._contentLabel.pos().y()) == (ML, ML + row + SS)
    k = b._closeButton
    assert (k.pos().x(), k.pos().y()) == (width - SM - k.sizeHint().width(), ML)
    if len(content) > len(title):
        assert width == 2 * ML + b._contentLabel.sizeHint().width()
    else:
        assert width == 2 * ML + f + SM + b._titleLabel.sizeHint().width() + SS + \
            k.sizeHint().width()


def test_low_first_row_takes_the_font_height(host):
    b = QBusyBalloon("t", "c", host)
    tiny = QFont(b.font())
    tiny.setPixelSize(4)
    b._titleLabel.setFont(tiny)
    b._closeButton.setFixedSize(4, 4)
    big = QFont(b.font())
    big.setPixelSize(30)
    b.setFont(big)
    b._titleLabel.setFont(tiny)
    b.adjustSize()
    f = b.fontMetrics().height()
    assert f > max(b._titleLabel.sizeHint().height(), 4)
    assert b._contentLabel.pos().y() == ML + f + SS


def _corner(b, position):
    g = b.geometry()
    return (g.right() + 1, g.top()) if position == Position.TopRight else \
        (g.right() + 1, g.bottom() + 1)


@pytest.mark.parametrize("position", [Position.TopRight, Position.BottomRight])
def test_placed_in_the_corner_and_again_at_every_resize(host, position):
    b = QBusyBalloon("Title", "Content", host, position)
    for w, h in [(400, 300), (520, 260), (300, 410)]:
        _resize(host, w, h)
        expected = (w - PL, PL) if position == Position.TopRight else (w - PL, h - PL)
        assert _corner(b, position) == expected


@pytest.mark.parametrize("position", [0, "TopRight", None])
def test_other_positions_leave_the_balloon_alone(host, position):
    b = QBusyBalloon("Title", "Content", host, position)
    assert b.pos().x() == 0 and b.pos().y() == 0
    _resize(host, 500, 500)
    assert b.pos().x() == 0 and b.pos().y() == 0


def test_texts_relayout(host):
    b = QBusyBalloon("T", "C", host)
    b.setTitle("A far longer title than before")
    assert b._title == b._titleLabel.text() == "A far longer title than before"
    b.setContent("Content that is longer than everything else in the balloon")
    assert b._content == b._contentLabel.text()
    width, height, _ = _expected_size(b)
    assert (b.width(), b.height()) == (width, height)
    assert _corner(b, Position.TopRight) == (host.width() - PL, PL)
    with pytest.raises(TypeError, match="title"):
        b.setTitle(None)
    with pytest.raises(TypeError, match="content"):
        b.setContent(1)
    assert b._title == "A far longer title than before"


# ---- spinner and painting -------------------------------------------------------------

def test_spinner_turns_a_full_circle_in_18_ticks(host):
    b = QBusyBalloon("T", "C", host)
    angles = []
    for _ in range(18):
        b._rotateTimerFlowSlot()
        angles.append(b._rotateAngle)
    assert angles == list(range(20, 360, 20)) + [0]
    b._deltaAngle = -50
    b._rotateTimerFlowSlot()
    assert b._rotateAngle == 310  # always within 0..359


def test_spinner_timer_ticks(host, qtbot):
    b = QBusyBalloon("T", "C", host)
    qtbot.waitUntil(lambda: b._rotateAngle >= 40, timeout=WAIT_MS)


def _green_box(image):
    xs, ys = [], []
    for y in range(image.height()):
        for x in range(image.width()):
            c = image.pixelColor(x, y)
            if c.green() > 120 and c.red() < 110 and c.blue() < 130:
                xs.append(x)
                ys.append(y)
    return (min(xs), max(xs), min(ys), max(ys)) if xs else None


@pytest.mark.parametrize("pixel_size", [13, 14])  # even and odd label heights
def test_painted_icon_busy_then_checked(host, qtbot, pixel_size):
    b = QBusyBalloon("Title", "Content", host)
    font = QFont(b.font())
    font.setPixelSize(pixel_size)
    b._titleLabel.setFont(font)
    b.setTitle("Title")
    b._rotateTimer.stop()
    b.show()
    busy = b.grab().toImage()
    assert _green_box(busy) is None  # the sync icon carries no green
    b._rotateAngle = 45
    turned = b.grab().toImage()
    assert turned != busy
    b.finish()
    done = b.grab().toImage()
    box = _green_box(done)
    assert box is not None
    h = b._titleLabel.height()
    centre = ML + h / 2
    assert abs((box[0] + box[1] + 1) / 2 - centre) <= 1.5
    assert abs((box[2] + box[3] + 1) / 2 - centre) <= 1.5
    b._rotateAngle = 200  # the check mark does not turn
    assert b.grab().toImage() == done


def test_paint_follows_the_theme(host):
    b = QBusyBalloon("Title", "Content", host)
    b._rotateTimer.stop()
    b.show()
    light = b.grab().toImage()
    QTheme.instance().setName("dark")
    assert b.grab().toImage() != light


# ---- close button --------------------------------------------------------------------

def test_close_button_emits_closed_and_changes_nothing(host, qtbot):
    b = QBusyBalloon("T", "C", host)
    b.show()
    seen = []
    b.closed.connect(lambda: seen.append(1))
    qtbot.mouseClick(b._closeButton, Qt.MouseButton.LeftButton)
    b._closeButton.click()
    assert seen == [1, 1]
    assert b.isVisible() and not b._finished and b._rotateTimer.isActive()


def test_close_button_hover_icons(host):
    theme = QTheme.instance()
    before = receivers(theme)
    button = CloseButton(host)
    assert same_icon(button.icon(), themed("light", "closeSmall")) and button.parent() is host
    assert receivers(theme) == before + 1  # one theme link, made with the button
    enter = QEnterEvent(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2))
    QApplication.sendEvent(button, enter)
    assert same_icon(button.icon(), themed("light", "closeSmallHovered"))
    QApplication.sendEvent(button, QEvent(QEvent.Type.Leave))
    assert same_icon(button.icon(), themed("light", "closeSmall"))
    theme.setName("dark")  # the plain icon follows the theme
    assert same_icon(button.icon(), themed("dark", "closeSmall"))
    QApplication.sendEvent(button, enter)
    assert same_icon(button.icon(), themed("dark", "closeSmallHovered"))
    assert receivers(theme) == before + 1  # hovers add none


# ---- finishing, fading and deletion ------------------------------------------------------

class Spy(QBusyBalloon):
    fades = []

    def _fadeOut(self):
        Spy.fades.append(self._title)
        super()._fadeOut()


def test_finish_fades_out_and_deletes_once(host, qtbot):
    Spy.fades = []
    main = Spy("main", "C", host)
    twice = Spy("twice", "C", host)
    gone = Spy("gone", "C", host)
    closed = []
    for b in (main, twice, gone):
        b.closed.connect(lambda: closed.append(1))
    destroyed = []
    twice.destroyed.connect(lambda *a: destroyed.append("twice"))
    children = [main._rotateTimer, main._animation, main._opacityEffect]
    child_gone = []
    for child in children:
        child.destroyed.connect(lambda *a: child_gone.append(1))

    # Qt runs due timers in the order they fall due, however late a busy machine gets
    # to them: a look due at 3.4 s sees each fade that began 2.5 s after its finish(),
    # and none that a deleted balloon's wait would have begun.
    seen = []
    look = QTimer()
    look.setSingleShot(True)
    look.setTimerType(Qt.TimerType.PreciseTimer)
    look.timeout.connect(lambda: seen.append(sorted(Spy.fades)))
    # The times of the fade's start and of the deletion, taken as they happen: a test
    # that looks later, from its own waits, can come to them late on a busy machine.
    when = {}
    a = main._animation
    main._animation.stateChanged.connect(
        lambda state, *old: when.setdefault("fade", (
            time.monotonic(), main._rotateTimer.isActive(), a.duration(), a.startValue(),
            a.endValue())) if state == QAbstractAnimation.State.Running else None)
    main.destroyed.connect(lambda *a: when.setdefault("deleted", time.monotonic()))
    start = time.monotonic()
    look.start(3400)
    main.finish()
    twice.finish()
    twice.finish()
    gone.finish()
    gone.deleteLater()  # destroyed before its wait ends
    _flush_deletes()
    assert main._finished and main._rotateTimer.isActive()  # still ticking while it waits

    qtbot.waitUntil(lambda: "fade" in when, timeout=WAIT_MS)
    fade_start, ticking, duration, opacity_from, opacity_to = when["fade"]
    assert fade_start - start >= 2.5 * 0.95 - 0.05  # Qt coarse timers may fire 5% early
    assert not ticking and duration == 200 and (opacity_from, opacity_to) == (1, 0)

    qtbot.waitUntil(lambda: "deleted" in when, timeout=WAIT_MS)
    assert when["deleted"] - fade_start >= 0.15
    qtbot.waitUntil(lambda: destroyed == ["twice"], timeout=WAIT_MS)
    qtbot.waitUntil(lambda: bool(seen), timeout=WAIT_MS)
    assert seen == [["main", "twice", "twice"]]  # not much later; "gone" never faded
    assert sorted(Spy.fades) == ["main", "twice", "twice"]
    assert closed == []
    assert len(child_gone) == 3  # timer, animation and effect died with it
    _resize(host, 300, 200)  # no filter left behind


class Form(QWidget):
    """A window with two line edits, then a shown balloon whose close button comes next
    in the focus chain."""

    def __init__(self):
        super().__init__()
        self.first, self.second = QLineEdit(self), QLineEdit(self)
        self.second.move(0, 40)
        self.resize(400, 300)
        self.balloon = QBusyBalloon("T", "C", self)
        self.balloon.show()


def finish_in_own_loop(b):
    """finish(), then events pumped in processEvents() loops, as an application busy
    with a job does, until the balloon has hidden or gone; then until it is deleted."""
    gone = []
    b.destroyed.connect(lambda *args: gone.append(1))
    b.finish()
    end = time.monotonic() + WAIT_MS / 1000
    while not gone and b.isVisible() and time.monotonic() < end:
        QApplication.processEvents()
    assert gone or not b.isVisible()
    focus = QApplication.focusWidget()
    while not gone and time.monotonic() < end:
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
        QApplication.processEvents()
    assert gone
    return focus


def test_a_finished_balloon_takes_the_focus_along_as_it_goes(qtbot):
    """The focus leaves a balloon that goes for the next widget, as it leaves any widget
    that hides; a balloon that never had it takes none."""
    form = Form()
    qtbot.addWidget(form)
    form.show()
    qtbot.waitExposed(form)
    form.activateWindow()
    form.second.setFocus()
    qtbot.waitUntil(form.second.hasFocus)
    qtbot.keyClick(form.second, Qt.Key.Key_Tab)
    assert QApplication.focusWidget() is form.balloon._closeButton
    assert finish_in_own_loop(form.balloon) is form.first
    assert QApplication.focusWidget() is form.first

    unfocused = QBusyBalloon("T", "C", form, Position.BottomRight)
    unfocused.show()
    assert finish_in_own_loop(unfocused) is form.first
    assert QApplication.focusWidget() is form.first


@pytest.fixture
def editor(qtbot):
    """A shown, active text edit (it keeps Tab for itself, so it passes no focus on) with
    a balloon whose close button has the keyboard focus."""
    from vireo.qt import QPlainTextEdit
    e = QPlainTextEdit("a\nb")
    qtbot.addWidget(e)
    e.show()
    qtbot.waitExposed(e)
    e.activateWindow()
    qtbot.waitUntil(e.isActiveWindow)
    e.balloon = QBusyBalloon("T", "C", e)
    e.balloon._closeButton.setFocus()
    assert QApplication.focusWidget() is e.balloon._closeButton
    return e


@pytest.mark.parametrize("hide", [QWidget.hide, lambda b: b.setVisible(False), QBusyBalloon.deleteLater],
                         ids=["hide", "setVisible", "deleteLater"])
def test_a_hidden_balloon_hands_the_focus_to_its_parent(editor, qtbot, hide):
    """Hidden, the balloon keeps no focus for its invisible close button (Space would press
    it): the text edit it sits in takes the focus back."""
    closed = []
    editor.balloon.closed.connect(lambda: closed.append(1))
    hide(editor.balloon)
    assert QApplication.focusWidget() is editor
    assert editor.focusWidget() is editor
    qtbot.keyClick(QApplication.focusWidget(), Qt.Key.Key_Space)
    assert closed == [] and editor.toPlainText().startswith(" ")
    _flush_deletes()


def test_a_hidden_balloon_in_a_parent_without_focus_leaves_the_window_none(qtbot):
    w = QWidget()
    qtbot.addWidget(w)
    w.show()
    qtbot.waitExposed(w)
    w.activateWindow()
    qtbot.waitUntil(w.isActiveWindow)
    b = QBusyBalloon("T", "C", w)
    b._closeButton.setFocus()
    b.hide()
    assert QApplication.focusWidget() is None and w.focusWidget() is None


def _move_with_layout(b, parent):
    from vireo.qt import QVBoxLayout
    QVBoxLayout(parent).addWidget(b)


@pytest.mark.parametrize("move", [QBusyBalloon.setParent, QWidget.setParent, _move_with_layout],
                         ids=["setParent", "QWidget.setParent", "layout"])
@pytest.mark.parametrize("hide", [QWidget.hide, QBusyBalloon.deleteLater], ids=["hide", "deleteLater"])
@pytest.mark.parametrize("how", ["after hiding", "focus given while hidden"])
def test_a_balloon_moved_away_leaves_no_record_of_its_focus_behind(editor, move, hide, how):
    """Each widget above the balloon remembers which child last had the focus, and a hidden
    balloon given the focus itself records it only on itself: moved away, then deleted, the
    old window's focus object was a deleted widget, and the next widget event that asked
    for it (any move or resize) ended the process."""
    b = editor.balloon
    hide(b)
    if how == "focus given while hidden":
        b._closeButton.setFocus()
    b.setFocus()
    target = QWidget()
    move(b, target)
    assert b.parentWidget() is target
    button = b._closeButton
    for w in (editor, editor.window()):
        fw = w.focusWidget()
        assert fw is not b and fw is not button
    b.deleteLater()
    _flush_deletes()
    QGuiApplication.focusObject()
    editor.move(editor.pos() + QPoint(1, 1))
    QApplication.processEvents()
    target.deleteLater()
    _flush_deletes()


@pytest.mark.parametrize("long", ["x" * 10000, "a < b " * 2000], ids=["letters", "plain-with-<"])
@pytest.mark.parametrize("setter", ["setTitle", "setContent"])
def test_a_line_wider_than_the_screen_shows_elided_and_fades_at_once(host, qtbot, setter, long):
    """A balloon wider than the screen shows nothing more, and its fade drew a pixmap of its
    whole width at every frame: 10 000 characters at 72 points made the balloon 568 000
    pixels wide and its fade took two minutes."""
    b = QBusyBalloon("T", "C", host)
    b.setStyleSheet("* { font-size: 72pt; }")
    getattr(b, setter)("short\n" + long)
    b.show()
    label = b._titleLabel if setter == "setTitle" else b._contentLabel
    screen = b.screen().availableGeometry().width()
    first, second = label.text().split("\n")
    assert first == "short" and second.endswith("\u2026") and len(second) < 1000
    assert label.fontMetrics().horizontalAdvance(second) <= screen
    assert (b._title if setter == "setTitle" else b._content) == "short\n" + long   # kept whole
    assert (b.width(), b.height()) == _expected_size(b)[:2]
    b.setStyleSheet("")                            # a smaller font elides later
    qtbot.waitUntil(lambda: len(label.text()) > len(first) + 1 + len(second))
    b._fadeOut()
    with qtbot.waitSignal(b.destroyed, timeout=WAIT_MS):
        pass


def test_fade_out_deletes_and_removes_the_filter(host, qtbot):
    b = QBusyBalloon("T", "C", host)
    b._fadeOut()
    assert not b._rotateTimer.isActive()
    with qtbot.waitSignal(b.destroyed, timeout=WAIT_MS):
        pass
    _resize(host, 300, 200)


def test_delete_later_stops_following_first(host):
    b = QBusyBalloon("T", "C", host)
    before = b.pos()
    b.deleteLater()
    _resize(host, 600, 300)  # no longer follows, even before deletion
    assert b.pos() == before
    _flush_deletes()


def test_qt_delete_later_skips_the_filter_but_is_harmless(host):
    b = QBusyBalloon("T", "C", host)
    QObject.deleteLater(b)
    _flush_deletes()
    _resize(host, 333, 222)


# ---- re-parenting ------------------------------------------------------------------

@pytest.fixture
def other(qtbot):
    """A second shown parent for the balloon to move to."""
    w = QWidget()
    qtbot.addWidget(w)
    w.resize(600, 500)
    w.show()
    qtbot.waitExposed(w)
    return w

def test_set_parent_moves_the_filter(host, other):
    b = QBusyBalloon("T", "C", host)
    b.setParent(other)
    assert b.parent() is other
    placed = b.pos()
    _resize(host, 380, 280)
    assert b.pos() == placed  # the old parent no longer moves it
    _resize(other, 700, 500)
    assert _corner(b, Position.TopRight) == (700 - PL, PL)


def test_qt_set_parent_leaves_the_filter_behind_where_it_does_nothing(host, other):
    b = QBusyBalloon("T", "C", host)
    QWidget.setParent(b, other)
    placed = b.pos()
    _resize(host, 380, 280)
    _resize(other, 700, 520)
    assert b.parent() is other and b.pos() == placed
    b.adjustPos()  # the package's own calls still place it
    assert _corner(b, Position.TopRight) == (700 - PL, PL)


def test_detached_balloon_keeps_working(host):
    b = QBusyBalloon("T", "C", host)
    b.setParent(None)
    assert b.parent() is None
    b.setTitle("New title")  # lays out; there is no corner to go to
    b.setContent("New content")
    b.adjustPos()
    assert b._titleLabel.text() == "New title"
    assert (b.width(), b.height()) == _expected_size(b)[:2]
    b.setParent(host)
    _resize(host, 450, 300)
    assert _corner(b, Position.TopRight) == (450 - PL, PL)
    b.deleteLater()
    _flush_deletes()


def test_set_parent_refuses_a_non_widget_and_keeps_its_parent(host):
    b = QBusyBalloon("T", "C", host)
    with pytest.raises(TypeError, match="parent"):
        b.setParent(QObject())
    assert b.parent() is host
    _resize(host, 480, 300)
    assert _corner(b, Position.TopRight) == (480 - PL, PL)


def test_event_filter_passes_events_on(host):
    b = QBusyBalloon("T", "C", host)
    assert b.eventFilter(host, QEvent(QEvent.Type.Resize)) is False
    assert b.eventFilter(QWidget(), QEvent(QEvent.Type.Resize)) is False


# ---- nothing escapes a handler ------------------------------------------------------------

@pytest.mark.parametrize("field, value", [
    ("_iconSize", "big"), ("_iconSize", (16, 16)),
    ("_rotateAngle", None), ("_rotateAngle", 1.5), ("_rotateAngle", True),
    ("_deltaAngle", "x"),
])
def test_spinner_state_set_from_python_is_checked_where_it_enters(host, field, value):
    b = QBusyBalloon("T", "C", host)
    good = getattr(b, field)
    with pytest.raises(TypeError, match=field):
        setattr(b, field, value)
    assert getattr(b, field) == good


@pytest.mark.parametrize("angle, delta, after", [(360 * 10**300 + 7, 20, 27), (-40, -30, 290), (359, 1, 0)],
                         ids=["huge", "negative", "wrap"])
def test_spinner_honours_any_int_set_from_python(host, qtbot, angle, delta, after):
    b = QBusyBalloon("T", "C", host)
    b._rotateTimer.stop()
    b.show()
    b._rotateAngle, b._deltaAngle = angle, delta
    with qtbot.captureExceptions() as errors:
        b.grab()
        b._rotateTimer.timeout.emit()
    assert errors == [] and b._rotateAngle == after


def test_broken_child_set_from_python_is_reported_not_raised(host, qtbot):
    b = QBusyBalloon("T", "C", host)
    b._rotateTimer.stop()
    b.show()
    good = b._titleLabel
    b._titleLabel = 3
    with qtbot.captureExceptions() as errors:
        b.grab()
    b._titleLabel = good
    assert len(errors) == 1


def test_bad_metric_in_the_parent_filter_is_reported_not_raised(host, qtbot, monkeypatch):
    b = QBusyBalloon("T", "C", host)
    monkeypatch.setattr(layout, "PADDING_LARGE", "wide")
    with qtbot.captureExceptions() as errors:
        _resize(host, 350, 250)
    monkeypatch.undo()
    assert len(errors) == 1 and "PADDING_LARGE" in str(errors[0][1])
    _resize(host, 360, 250)
    assert _corner(b, Position.TopRight) == (360 - PL, PL)


@pytest.mark.parametrize("shown", [True, False], ids=["shown", "shown-later"])
def test_labels_and_balloon_follow_a_new_style_sheet(host, shown):
    # a style sheet set after construction (an application switching themes) enlarges the
    # labels' hints: the labels and the balloon grow with them, so no text is clipped
    b = QBusyBalloon("Working", "The content line of the balloon", host)
    if shown:
        b.show()
    host.setStyleSheet("QLabel { padding: 6px; font-size: 24px; }")
    QApplication.processEvents()
    b.show()
    QApplication.processEvents()
    for label in (b._titleLabel, b._contentLabel):
        assert label.size() == label.sizeHint()
        assert label.sizeHint().height() > 30
    width, height, _ = _expected_size(b)
    assert (b.width(), b.height()) == (width, height)
    assert b.x() + b.width() + layout.PADDING_LARGE == host.width()
