"""The hex editor on screen: painting checked on rendered pixels, the blink,
hit testing, mouse selection and the drag auto-scroll."""
import pytest
from qtpy.QtCore import QEvent, QPoint, QPointF, Qt
from qtpy.QtGui import QColor, QImage, QMouseEvent, QPainter
from qtpy.QtWidgets import QApplication

from vireo.codeeditor.bytepane import QBytePane
from vireo.codeeditor.scheme import DARK, LIGHT

LEFT = Qt.MouseButton.LeftButton
RIGHT = Qt.MouseButton.RightButton
NOBUTTON = Qt.MouseButton.NoButton
NOMOD = Qt.KeyboardModifier.NoModifier
SHIFT = Qt.KeyboardModifier.ShiftModifier
WAIT_MS = 10000  # what a busy machine may take to run a timer that is due


@pytest.fixture
def pane(qtbot):
    def make(data=None, size=(900, 300), show=True):
        w = QBytePane()
        qtbot.addWidget(w)
        w.resize(*size)
        if data is not None:
            w.setBytes(data)
        if show:
            w.show()
            qtbot.waitExposed(w)
        return w
    return make


def focus(w, qtbot):
    w.activateWindow()
    w.setFocus()
    qtbot.waitUntil(w.hasFocus)


def image(w):
    return w.viewport().grab().toImage()


def color(img, x, y):
    return img.pixelColor(x, y).name()


def geometry(w):
    cw, lh = w._charWidth, w._lineHeight
    x_hex = w._addrViewWidth - w.horizontalScrollBar().value()
    x_ascii = x_hex + (16 * 3 - 1 + 1) * cw + w._hexAsciiSpacing

    def cell(c):
        return x_hex + c * 3 * cw + (c // 8) * cw
    return cw, lh, cell, x_ascii


def ink_columns(img, x0, x1, y0, y1, background):
    """x positions in [x0, x1) holding any pixel other than `background`."""
    return [x for x in range(max(x0, 0), min(x1, img.width()))
            if any(color(img, x, y) != background for y in range(y0, y1))]


# ---------------------------------------------------------------------------
# Painting
# ---------------------------------------------------------------------------

def test_selection_fill_per_nibble_and_byte(pane):
    w = pane(bytearray(64))
    w.setCursorPos(5, 1)
    w.setCursorPos(7, 1, True)
    img = image(w)
    cw, lh, cell, x_ascii = geometry(w)
    top = 1  # above the glyphs of row 0
    band, matched = LIGHT.caretLineColor.name(), LIGHT.matchedColor.name()

    def at(x):
        # a fill covers the whole row band, from its top to its bottom pixel
        colors = {color(img, x + cw // 2, y) for y in (top, lh - 1)}
        assert len(colors) == 1, (x, colors)
        return colors.pop()
    assert at(cell(5)) == band              # high digit of byte 5: not selected
    assert at(cell(5) + cw) == matched      # low digit of byte 5
    assert at(cell(5) + 2 * cw) == band     # separator: never filled
    assert at(cell(6)) == matched and at(cell(6) + cw) == matched
    assert at(cell(7)) == matched           # high digit of byte 7
    assert at(cell(7) + cw) == band         # low digit of byte 7
    for c, expected in ((4, band), (5, matched), (6, matched), (7, matched), (8, band)):
        assert at(x_ascii + c * cw) == expected, c


def test_text_glyphs_cells_and_baseline(pane):
    """Hex digits and addresses in upper case, each digit in its own cell,
    text on the row's baseline in the scheme's colours."""
    data = bytearray(b"A" * 16 * 12)
    data[16:32] = b"\xaa" * 16                  # row 1: the digit A in every cell
    w = pane(data, size=(900, 500))
    w.setCursorPos(16 * 11, 0)                  # the band on row 11, away from these rows
    img = image(w)
    cw, lh, cell, x_ascii = geometry(w)
    assert w.visibleRowsRange()[1] >= 10

    def glyph(src, x, row):
        return [[color(src, x + i, row * lh + j) for i in range(cw)] for j in range(lh)]
    fm = w.fontMetrics()
    baseline = lh - fm.descent() - (lh - fm.height()) // 2

    def letter(pen):                           # "A" drawn on the row's baseline
        ref = QImage(3 * cw, lh, img.format())
        ref.fill(LIGHT.backgroundColor)
        p = QPainter(ref)
        p.setFont(w.font())
        p.setPen(pen)
        p.drawText(cw, baseline, "A")
        p.end()
        return glyph(ref, cw, 0)
    normal = letter(LIGHT.normalColor)
    assert glyph(img, x_ascii, 0) == normal                     # ASCII "A" of byte 0x41
    assert glyph(img, cell(0), 1) == normal                     # hex 0xAA: upper case
    assert glyph(img, cell(9) + cw, 1) == normal                # after the group gap
    assert glyph(img, cw + 6 * cw, 10) == letter(LIGHT.commentColor)   # address 000000A0
    bg = LIGHT.backgroundColor.name()
    for c in range(16):                                         # separators stay blank
        assert ink_columns(img, cell(c), cell(c) + 2 * cw, 0, lh, bg), c
        assert not ink_columns(img, cell(c) + 2 * cw + 1, cell(c) + 3 * cw - 1, 0, lh, bg), c
    assert not ink_columns(img, cell(7) + 3 * cw, cell(8) - 1, 0, lh, bg)   # the group gap


def test_caret_line_band_and_background(pane):
    w = pane(bytearray(64))
    w.setScheme(DARK)
    w.setCursorPos(20, 0)                   # row 1
    img = image(w)
    lh = w._lineHeight
    x = img.width() - 3                     # right of every column
    assert color(img, x, lh // 2) == DARK.backgroundColor.name()
    assert color(img, x, lh + lh // 2) == DARK.caretLineColor.name()
    assert color(img, 0, lh + 1) == DARK.caretLineColor.name()
    assert color(img, x, 2 * lh + lh // 2) == DARK.backgroundColor.name()
    w._QBytePane__cursorByte = -1                # set directly: no row holds a negative byte
    assert color(image(w), x, lh // 2) == DARK.backgroundColor.name()


def test_cursor_bar_at_each_stop_and_focus(pane, qtbot):
    w = pane(bytearray(64))
    focus(w, qtbot)
    cw, lh, cell, _ = geometry(w)
    fh = w.fontMetrics().height()
    normal = LIGHT.normalColor.name()
    bar_top = lh + (lh - fh) // 2           # row 1; lh - fh is 4
    for stop in (0, 1, 2):
        w.setCursorPos(19, stop)
        w._cursorVisible = True
        img = image(w)
        x = cell(3) + stop * cw
        assert color(img, x, bar_top) == normal and color(img, x + 1, bar_top) == normal
        assert color(img, x, bar_top - 1) != normal          # spans the font height only
        assert color(img, x, bar_top + fh) != normal
        assert color(img, x + 2, bar_top) != normal          # 2 px wide
    w.setCursorWidth(5)
    w._cursorVisible = True
    assert color(image(w), cell(3) + 2 * cw + 4, bar_top) == normal
    w._cursorVisible = False                 # blink phase hidden
    assert color(image(w), cell(3) + 2 * cw, bar_top) != normal


def test_cursor_bar_after_the_array_shrank(pane, qtbot):
    a = bytearray(64)
    w = pane(a)
    focus(w, qtbot)
    w.setCursorPos(60, 1)
    del a[20:]                               # the stored cursor now lies past the end
    w._cursorVisible = True
    img = image(w)
    cw, lh, cell, _ = geometry(w)
    normal, bg = LIGHT.normalColor.name(), LIGHT.backgroundColor.name()
    assert color(img, cell(3) + cw, lh + lh // 2) == normal     # on the last byte, stop 1
    assert color(img, img.width() - 3, lh + lh // 2) == bg      # no band: row 3 is not painted


def test_blink_and_focus_handling(pane, qtbot):
    w = pane(bytearray(16))
    focus(w, qtbot)
    assert w._cursorVisible is True
    w._toggleCursorVisible()
    assert w._cursorVisible is False
    w._toggleCursorVisible()
    assert w._cursorVisible is True
    other = QBytePane()
    qtbot.addWidget(other)
    other.show()
    other.activateWindow()
    other.setFocus()
    qtbot.waitUntil(lambda: not w.hasFocus())
    assert w._cursorVisible is False
    cw, lh, cell, _ = geometry(w)
    assert color(image(w), cell(0), lh // 2 - 2) != LIGHT.normalColor.name()
    focus(w, qtbot)
    assert w._cursorVisible is True
    qtbot.waitUntil(lambda: w._cursorVisible is False, timeout=WAIT_MS)  # the timer still runs


def test_address_text_follows_horizontal_scroll(pane):
    w = pane(bytearray(64), size=(300, 200))
    cw, lh = w._charWidth, w._lineHeight
    bg = LIGHT.backgroundColor.name()
    band = LIGHT.caretLineColor.name()
    img = image(w)
    cols = ink_columns(img, 0, 9 * cw, lh, 2 * lh, bg)    # row 1 (no band)
    assert cols and cw <= cols[0] < cw + cw // 2 + 1        # drawn from x = cw
    assert cols[-1] < 9 * cw                               # 8 digits wide
    bar = w.horizontalScrollBar()
    assert bar.maximum() > 10
    bar.setValue(4)
    img2 = image(w)
    cols2 = ink_columns(img2, 0, 9 * cw, lh, 2 * lh, bg)
    assert cols2[0] == cols[0] - 4
    assert color(img2, 0, 1) == band                       # the band does not move


def test_address_digits_follow_addr_chars(pane):
    w = pane(bytearray(64))
    cw, lh = w._charWidth, w._lineHeight
    bg = LIGHT.backgroundColor.name()
    assert ink_columns(image(w), 0, 10 * cw, lh, 2 * lh, bg)[-1] >= 8 * cw
    w._addrChars = 4
    cols = ink_columns(image(w), 0, 10 * cw, lh, 2 * lh, bg)
    assert cw <= cols[0] and cols[-1] < 5 * cw


def test_empty_document_and_short_last_row(pane):
    w = pane(bytearray())
    cw, lh, cell, x_ascii = geometry(w)
    band = LIGHT.caretLineColor.name()
    img = image(w)
    assert ink_columns(img, w._charWidth, 9 * cw, 0, lh, band)          # address
    assert not ink_columns(img, cell(0), img.width(), 0, lh, band)      # nothing else
    w.setBytes(bytearray(b"\xff" * 20))
    w.setCursorPos(0, 0)
    img = image(w)
    bg = LIGHT.backgroundColor.name()
    assert ink_columns(img, cell(3), cell(3) + 2 * cw, lh, 2 * lh, bg)      # byte 19
    assert not ink_columns(img, cell(4), x_ascii - 1, lh, 2 * lh, bg)       # past the data
    assert ink_columns(img, x_ascii + 3 * cw, x_ascii + 4 * cw, lh, 2 * lh, bg)
    assert not ink_columns(img, x_ascii + 4 * cw, img.width(), lh, 2 * lh, bg)


def test_ascii_column_characters(pane):
    data = bytearray(b"\x1f\x7f \x7e.A")
    w = pane(data)
    w.setCursorPos(5, 0)
    cw, lh, cell, x_ascii = geometry(w)
    img = image(w)
    band = LIGHT.caretLineColor.name()

    def glyph(c):
        return [tuple(color(img, x, y) != band for x in range(x_ascii + c * cw, x_ascii + (c + 1) * cw))
                for y in range(lh)]
    dot = glyph(4)
    assert glyph(0) == dot and glyph(1) == dot          # 0x1F and 0x7F as "."
    assert not any(any(r) for r in glyph(2))            # a blank
    assert glyph(3) != dot and any(any(r) for r in glyph(3))


def test_bad_fields_set_from_python_never_break_a_paint(pane, qtbot):
    w = pane(bytearray(range(256)) * 4)
    focus(w, qtbot)
    for name, value in [("_lineHeight", 0), ("_lineHeight", -5), ("_charWidth", 0),
                        ("_bytesPerRow", "x"), ("_bytesPerRow", 0), ("_bytesPerRow", 10 ** 30),
                        ("_groupBytes", 0), ("_charactersPerByte", 1), ("_addrChars", 500),
                        ("_QBytePane__cursorByte", 10 ** 40), ("_QBytePane__cursorNibble", -7),
                        ("_QBytePane__anchorByte", "?"), ("_cursorWidth", -3),
                        ("_scheme", None), ("_cursorVisible", None), ("_doc", None),
                        ("_doc", object())]:
        saved = getattr(w, name)
        setattr(w, name, value)
        w._cursorVisible = True if name != "_cursorVisible" else value
        image(w)                       # an error in paintEvent fails the test (pytest-qt)
        w.keyPressEvent(_key(Qt.Key.Key_Right))
        w.keyPressEvent(_key(Qt.Key.Key_A, "a"))
        setattr(w, name, saved)


def _key(key, text=""):
    from qtpy.QtGui import QKeyEvent
    k = key.value if hasattr(key, "value") and not isinstance(key, int) else int(key)
    return QKeyEvent(QEvent.Type.KeyPress, k, NOMOD, text)


def test_paint_after_the_array_shrank(pane, qtbot):
    a = bytearray(range(256)) * 4
    w = pane(a)
    focus(w, qtbot)
    w.setCursorPos(1000, 1)
    w.setCursorPos(1020, 1, True)
    del a[10:]                          # the caller shortened the array
    w._cursorVisible = True
    img = image(w)                      # paints what exists, no error
    assert img.width() > 0
    w.verticalScrollBar().setValue(w.verticalScrollBar().maximum())
    image(w)


# ---------------------------------------------------------------------------
# Hit testing
# ---------------------------------------------------------------------------

@pytest.fixture
def grid(pane):
    """16 bytes per row with 8-pixel cells and an 80-pixel address column."""
    def make(data):
        w = pane(data)
        w._charWidth = 8
        w._addrViewWidth = 80
        w._hexAsciiSpacing = 16
        return w
    return make


@pytest.mark.parametrize("x,expected", [
    (0, (16, 0)), (79, (16, 0)), (80, (16, 0)), (87, (16, 0)), (88, (16, 1)), (95, (16, 1)),
    (96, (16, 2)), (103, (16, 2)), (104, (17, 0)), (272, (23, 2)), (275, (23, 2)),
    (276, (24, 0)), (279, (24, 0)), (280, (24, 0)), (464, (31, 2)), (465, (31, 2)),
    (600, (31, 2)),
])
def test_hit_test_pixels(grid, x, expected):
    w = grid(bytearray(64))
    y = w._lineHeight + 1                      # row 1, starting at byte 16
    assert w.cursorForPosition(QPoint(x, y)) == expected
    bar = w.horizontalScrollBar()
    bar.setRange(0, 100)
    bar.setValue(30)
    assert w.cursorForPosition(QPoint(x - 30, y)) == expected


def test_hit_test_rows_and_edges(grid):
    w = grid(bytearray(20))
    lh = w._lineHeight
    assert w.cursorForPosition(QPoint(80 + 6 * 24, lh + 1)) == (19, 0)
    assert w.cursorForPosition(QPoint(80 + 6 * 24 + 8, lh + 1)) == (19, 1)
    assert w.cursorForPosition(QPoint(500, lh + 1)) == (19, 2)          # ASCII column
    assert w.cursorForPosition(QPoint(90, 10 * lh)) == (16, 1)          # below: the last row
    assert w.cursorForPosition(QPoint(90, -40)) == (0, 1)               # above: the first row
    e = grid(bytearray())
    assert e.cursorForPosition(QPoint(10, 5)) == (0, 0)
    assert e.cursorForPosition(QPoint(600, 5)) == (0, 2)
    assert e.cursorForPosition(QPoint(90, 5)) == (0, 1)


# ---------------------------------------------------------------------------
# Mouse and auto-scroll
# ---------------------------------------------------------------------------

def mouse(w, kind, x, y, button=LEFT, buttons=None, mods=NOMOD):
    types = {"press": QEvent.Type.MouseButtonPress, "move": QEvent.Type.MouseMove,
             "release": QEvent.Type.MouseButtonRelease}
    if buttons is None:
        buttons = button if kind != "release" else NOBUTTON
    ev = QMouseEvent(types[kind], QPointF(x, y), button, buttons, mods)
    getattr(w, {"press": "mousePressEvent", "move": "mouseMoveEvent",
                "release": "mouseReleaseEvent"}[kind])(ev)


def test_click_shift_click_and_other_buttons(grid):
    w = grid(bytearray(64))
    y = w._lineHeight + 1
    mouse(w, "press", 90, y)
    assert w.cursorPos() == (16, 1) == w.anchorPos()
    mouse(w, "press", 80 + 3 * 24, y, mods=SHIFT)
    assert w.anchorPos() == (16, 1) and w.cursorPos() == (19, 0)
    mouse(w, "press", 200, y, button=RIGHT)
    assert w.anchorPos() == (16, 1) and w.cursorPos() == (19, 0)
    mouse(w, "press", 90, 1)                     # a plain click collapses
    assert w.cursorPos() == (0, 1) == w.anchorPos()
    mouse(w, "move", 300, y, button=NOBUTTON)   # no button held: nothing
    assert w.cursorPos() == (0, 1) == w.anchorPos()
    w.setReadOnly(True)
    mouse(w, "move", 80 + 24, y, button=NOBUTTON, buttons=LEFT)   # a drag selects
    assert w.anchorPos() == (0, 1) and w.cursorPos() == (17, 0)


def test_auto_scroll_start_retune_and_stop(grid):
    w = grid(bytearray(16 * 200))
    w._lineHeight = 20
    w._updateGlideTracks()
    t = w._autoScrollTimer
    h = w.viewport().height()
    mouse(w, "press", 90, 5)
    drag = dict(button=NOBUTTON, buttons=LEFT)
    mouse(w, "move", 90, h, **drag)                        # 1 px below
    assert t.isActive() and t.interval() == 500 and w._autoScrollDirection == 1
    assert w._autoScrollCursorPos == QPoint(90, h)
    mouse(w, "move", 90, h - 1 + 45, **drag)               # 3 rows: retuned
    assert t.isActive() and t.interval() == 166
    mouse(w, "move", 90, h - 1 + 2000, **drag)
    assert t.interval() == 5
    mouse(w, "release", 90, h, button=RIGHT, buttons=LEFT)  # another button: still running
    assert t.isActive()
    mouse(w, "move", 90, 50, **drag)                       # back inside: stops
    assert not t.isActive()
    assert w.cursorForPosition(QPoint(90, 50)) == w.cursorPos()
    mouse(w, "move", 90, -1, **drag)
    assert t.isActive() and t.interval() == 500 and w._autoScrollDirection == -1
    assert w._autoScrollCursorPos == QPoint(90, -1)
    mouse(w, "release", 90, -1)
    assert not t.isActive()


def test_auto_scroll_ticks(grid, qtbot):
    w = grid(bytearray(16 * 200))
    w._lineHeight = 20
    w._updateGlideTracks()
    bar = w.verticalScrollBar()
    h = w.viewport().height()
    mouse(w, "press", 90, 5)
    mouse(w, "move", 90, h + 3000, button=NOBUTTON, buttons=LEFT)
    qtbot.waitUntil(lambda: bar.value() >= 3, timeout=WAIT_MS)   # the timer scrolls
    mouse(w, "release", 90, h + 3000)
    v = bar.value()
    assert w.anchorPos() == (0, 1)
    row = w.cursorPos()[0] // 16
    assert row == min(v + (h + 3000) // 20, 199)
    w._doAutoScroll()
    assert bar.value() == v + 1
    w._autoScrollStep = 3                       # a step set from Python is used
    w._doAutoScroll()
    assert bar.value() == v + 4
    w._autoScrollDirection = -1
    bar.setValue(0)
    w._autoScrollCursorPos = QPoint(90, -5)
    w._doAutoScroll()                                        # at the top: stays
    assert bar.value() == 0 and w.cursorPos() == (0, 1)


def test_auto_scroll_interval_table(pane):
    w = pane(bytearray(16))
    w._lineHeight = 20
    for delta, interval, direction in ((1, 500, 1), (45, 166, 1), (79, 125, 1), (2000, 5, 1),
                                       (-1, 500, -1), (-10 ** 30, 5, -1)):
        w._stopAutoScroll()
        w._startAutoScroll(delta)
        assert w._autoScrollTimer.interval() == interval
        assert w._autoScrollDirection == direction
    w._stopAutoScroll()


def test_overlay_bars_mirror_the_native_bars(pane):
    from vireo.glidetrack import QScrollDelegate
    w = pane(bytearray(16 * 500))
    delegates = w.findChildren(QScrollDelegate)
    assert len(delegates) == 1
    v = delegates[0].vGlideTrack
    native = w.verticalScrollBar()
    assert native.maximum() > 0 and v.maximum() == native.maximum()
    for _ in range(3):
        w.keyPressEvent(_key(Qt.Key.Key_PageDown))
    assert native.value() > 0 and v.value() == native.value()
    w.setBytes(bytearray(16))
    assert native.maximum() == 0 == v.maximum()


@pytest.mark.parametrize("call,repaints", [
    (lambda w: w.setScheme(DARK), True),
    (lambda w: w.setColumnCount(32), True),
    (lambda w: w.setBytes(bytearray(8)), True),
    (lambda w: w.setCursorPos(3, 1), False),
    (lambda w: w.setCursorWidth(4), False),
    (lambda w: w.setReadOnly(True), False),
])
def test_which_setters_request_a_repaint(qtbot, call, repaints):
    paints = []

    class Counting(QBytePane):
        def paintEvent(self, e):
            paints.append(1)
            super().paintEvent(e)

    w = Counting()
    qtbot.addWidget(w)
    w.setBytes(bytearray(64))
    w._blinkTimer.stop()                     # no blink repaints meanwhile
    w.show()
    qtbot.waitExposed(w)
    qtbot.waitUntil(lambda: bool(paints))   # the first paint, then what showing posted:
    for _ in range(5):                       # counted in turns of the loop, not in time
        QApplication.processEvents()
    paints.clear()
    call(w)
    if repaints:
        qtbot.waitUntil(lambda: bool(paints))
    else:
        qtbot.wait(30)
        assert not paints
