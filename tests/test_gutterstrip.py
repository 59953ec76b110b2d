"""LineNumbersPanel: width from the block count, painting, editor connections."""
import pytest

from vireo.codeeditor.extension import QCodeEditor, QCodePanel
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.qt import QColor, QWidget

from colorizer_support import SCHEME


@pytest.fixture
def editor(qtbot):
    e = QCodeEditor(scheme=SCHEME)
    e.setPlainText("\n".join("line %d" % i for i in range(30)))
    e.resize(400, 300)
    qtbot.addWidget(e)
    e.show()
    qtbot.waitExposed(e)
    return e


@pytest.fixture
def panel(editor):
    p = editor.installPanel(LineNumbersPanel())
    yield p
    editor.removePanel(p)


def test_class_attributes():
    assert LineNumbersPanel.A_NAME == "line-numbers"
    assert LineNumbersPanel.A_AREA == QCodePanel.Area.Left
    assert LineNumbersPanel.A_AREA_GRAVITY == 100 and LineNumbersPanel.A_SCROLLABLE is True
    assert LineNumbersPanel.__doc__ == "Panel showing line numbers in codeeditor"
    assert issubclass(LineNumbersPanel, QCodePanel)


class Metrics:
    def __init__(self, w):
        self.w = w

    def averageCharWidth(self):
        return self.w


class FakeEditor:
    def __init__(self, blocks, w=8):
        self.blocks, self.w = blocks, w

    def blockCount(self):
        return self.blocks

    def fontMetrics(self):
        return Metrics(self.w)


@pytest.mark.parametrize("blocks, width", [
    (0, 24), (1, 24), (9, 24), (10, 32), (99, 32), (100, 40), (999, 40), (1000, 48), (123456, 64),
])
def test_width_follows_the_digits_of_the_block_count(qtbot, blocks, width):
    p = LineNumbersPanel()
    qtbot.addWidget(p)
    p.editor = FakeEditor(blocks)
    assert p._widthHint() == width


def test_width_must_be_an_integer(qtbot):
    p = LineNumbersPanel()
    qtbot.addWidget(p)
    p.editor = FakeEditor(5, w=7.5)
    with pytest.raises(TypeError):
        p._widthHint()


def test_size_hint_and_disabled_panel(editor, panel):
    fw = editor.fontMetrics().averageCharWidth()
    assert panel.sizeHint().width() == fw * 4          # 30 blocks: two digits
    assert panel.sizeHint().height() == editor.viewport().height()
    panel.setDisabled(True)
    assert panel._widthHint() == 0 and panel.sizeHint().width() == 0
    panel.setDisabled(False)


def test_set_enabled_switches_visibility_only(editor, panel):
    panel.setEnabled(False)
    assert not panel.isVisible() and panel.isEnabled()
    panel.setEnabled(True)
    assert panel.isVisible()


def colours(img, x0, x1, y0, y1):
    out = {}
    for x in range(x0, x1):
        for y in range(y0, y1):
            c = img.pixelColor(x, y).name()
            out[c] = out.get(c, 0) + 1
    return out


def ink(img, y0, y1, width):
    bg = SCHEME.sideAreaBackgroundColor.name()
    return sum(n for c, n in colours(img, 0, width - 2, y0, y1).items() if c != bg)


def test_painting(editor, panel, qtbot):
    img = panel.grab().toImage()
    w, h = img.width(), img.height()
    assert img.pixelColor(1, h - 2).name() == SCHEME.sideAreaBackgroundColor.name()
    assert img.pixelColor(w - 1, h // 2).name() == SCHEME.borderColor.name()
    blocks = editor.visibleBlocks()
    (top, bottom), first = blocks[0]
    assert first.blockNumber() == 0
    fh = editor.fontMetrics().height()
    # the numbers are drawn in the foreground colour, right-aligned, fw left of the edge
    fw = editor.fontMetrics().averageCharWidth()
    row = colours(img, 0, w - 2, top, top + fh)
    fg = QColor(SCHEME.sideAreaForegroundColor)
    assert any(QColor(c).red() > 150 for c in row if c != SCHEME.sideAreaBackgroundColor.name())
    assert colours(img, w - fw, w - 2, top, top + fh) == {SCHEME.sideAreaBackgroundColor.name(): (fw - 2) * fh}
    assert fg.isValid()


def test_current_line_number_is_bold(editor, panel, qtbot):
    blocks = editor.visibleBlocks()
    (t1, _), _b = blocks[1]
    fh = editor.fontMetrics().height()
    # "2" drawn bold (cursor in block 1) against normal (cursor in block 0)
    cursor = editor.textCursor()
    cursor.setPosition(0)
    editor.setTextCursor(cursor)
    normal = ink(panel.grab().toImage(), t1, t1 + fh, panel.width())
    cursor.setPosition(editor.document().findBlockByNumber(1).position())
    editor.setTextCursor(cursor)
    bold = ink(panel.grab().toImage(), t1, t1 + fh, panel.width())
    assert bold > normal > 0


class Counting(LineNumbersPanel):
    def __init__(self):
        super().__init__()
        self.paints = 0

    def paintEvent(self, event):
        self.paints += 1
        super().paintEvent(event)


def test_connections_and_shutdown(editor, qtbot):
    p = editor.installPanel(Counting())
    qtbot.waitUntil(lambda: p.paints > 0)
    before = p.paints
    cursor = editor.textCursor()
    cursor.setPosition(20)
    editor.setTextCursor(cursor)       # repainted at once
    assert p.paints > before
    with qtbot.waitSignal(p.sizeHintChanged, timeout=10000):
        editor.appendPlainText("x\ny")
    editor.removePanel(p)               # calls shutdown
    seen = []
    p.sizeHintChanged.connect(lambda: seen.append(1))
    before = p.paints
    cursor.setPosition(3)
    editor.setTextCursor(cursor)
    editor.appendPlainText("z\nw")
    assert p.paints == before and seen == []   # nothing of the editor reaches it any more
    p.shutdown()                         # twice: nothing happens


def test_paint_errors_are_reported_not_raised(editor, panel, qtbot):
    class Broken:
        def __getattr__(self, name):
            return getattr(editor, name)

        def scheme(self):
            raise KeyError("no scheme")
    panel.editor = Broken()
    with qtbot.capture_exceptions() as errors:
        panel.repaint()
    assert errors and errors[0][0] is KeyError
    panel.editor = editor


def test_removed_panel_is_released(editor):
    import gc
    import weakref
    p = editor.installPanel(LineNumbersPanel())
    ref = weakref.ref(p)
    editor.removePanel(p)
    del p
    gc.collect()
    assert ref() is None           # no connection of the editor keeps it alive
    editor.appendPlainText("more\nlines")   # the editor's signals reach nothing dead
    cursor = editor.textCursor()
    cursor.setPosition(0)
    editor.setTextCursor(cursor)


def test_panel_installed_before_the_editor_is_shown_takes_its_room(qtbot):
    # an editor set up while hidden (as in a tab not shown yet) keeps the text clear of
    # the gutter once it is shown, and the gutter runs the editor's whole height
    host = QWidget()
    qtbot.addWidget(host)
    e = QCodeEditor(host, scheme=SCHEME)
    e.setPlainText("\n".join("line %d" % i for i in range(30)))
    p = e.installPanel(LineNumbersPanel())
    assert e.viewportMargins().left() == p.sizeHint().width() > 0
    e.resize(300, 400)
    host.show()
    qtbot.waitExposed(host)
    assert e.viewport().geometry().left() == p.geometry().right() + 1
    assert p.geometry().height() == e.contentsRect().height()


class BadPlace(QCodePanel):
    A_AREA = "left"


@pytest.mark.parametrize("thing, error", [(QWidget, TypeError), (BadPlace, ValueError)])
def test_install_refuses_what_is_no_panel_and_changes_nothing(editor, qtbot, thing, error):
    # a refused panel is not kept: the editor's later layouts (resize events) run clean
    with pytest.raises(error):
        editor.installPanel(thing())
    assert editor.panels() == []
    editor.resize(200, 100)
    qtbot.wait(1)
    p = editor.installPanel(LineNumbersPanel())
    with pytest.raises(ValueError):
        editor.installPanel(p)
    assert editor.panels() == [p]
    editor.removePanel(p)
