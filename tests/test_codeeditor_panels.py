"""QCodeEditor's panel layout: a side panel lies right beside the viewport, as tall as
it, with the viewport margins giving it its room, whenever the panel was installed
and whatever changed since (show, resize, more lines, font, scroll bars)."""
import pytest

from vireo.codeeditor.extension import QCodeEditor, QCodePanel
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.qt import QApplication, QFont, QRect, QSize, QTabWidget, QVBoxLayout, QWidget

from colorizer_support import SCHEME

LINES = "\n".join("Wide line %d" % i for i in range(99))


def editor_with_gutter(parent=None):
    e = QCodeEditor(parent, scheme=SCHEME)
    e.setPlainText(LINES)
    return e, e.installPanel(LineNumbersPanel())


def top_level(qtbot):
    e, p = editor_with_gutter()
    qtbot.addWidget(e)
    e.show()
    return e, e, p


def in_a_layout(qtbot):
    host = QWidget()
    qtbot.addWidget(host)
    e, p = editor_with_gutter()
    QVBoxLayout(host).addWidget(e)
    host.show()
    return host, e, p


def in_a_tab_shown_later(qtbot):
    tabs = QTabWidget()
    qtbot.addWidget(tabs)
    tabs.addTab(QWidget(), "first")
    e, p = editor_with_gutter()
    tabs.addTab(e, "code")
    tabs.show()
    qtbot.waitExposed(tabs)
    tabs.setCurrentIndex(1)
    return tabs, e, p


def installed_after_show(qtbot):
    e = QCodeEditor(scheme=SCHEME)
    qtbot.addWidget(e)
    e.setPlainText(LINES)
    e.show()
    qtbot.waitExposed(e)
    return e, e, e.installPanel(LineNumbersPanel())


def resized(qtbot):
    window, e, p = top_level(qtbot)
    qtbot.waitExposed(e)
    e.resize(520, 330)
    return window, e, p


def one_hundred_lines(qtbot):
    window, e, p = top_level(qtbot)
    qtbot.waitExposed(e)
    width = p.width()
    e.appendPlainText("line 100")            # a third digit: a wider gutter
    assert p.sizeHint().width() > width
    return window, e, p


def font_set_after_show(qtbot):
    window, e, p = top_level(qtbot)
    qtbot.waitExposed(e)
    e.setFont(QFont("monospace", 22))
    return window, e, p


def style_sheet_after_show(qtbot):
    window, e, p = top_level(qtbot)
    qtbot.waitExposed(e)
    e.setStyleSheet("QPlainTextEdit { font-size: 24px; border: 6px solid #808080; }")
    return window, e, p


def horizontal_scroll_bar(qtbot):
    window, e, p = top_level(qtbot)
    qtbot.waitExposed(e)
    e.setLineWrapMode(QCodeEditor.LineWrapMode.NoWrap)
    e.appendPlainText("x" * 400)             # the bar comes: only the viewport shrinks
    assert e.horizontalScrollBar().isVisible()
    return window, e, p


SITUATIONS = [top_level, in_a_layout, in_a_tab_shown_later, installed_after_show, resized,
              one_hundred_lines, font_set_after_show, style_sheet_after_show,
              horizontal_scroll_bar]


@pytest.mark.parametrize("situation", SITUATIONS, ids=[s.__name__ for s in SITUATIONS])
def test_gutter_lies_beside_the_viewport(qtbot, situation):
    window, e, p = situation(qtbot)
    qtbot.waitExposed(window)

    def beside():
        vp, w = e.viewport().geometry(), p.sizeHint().width()
        assert w > 0 and e.viewportMargins().left() == w
        assert p.geometry() == QRect(vp.left() - w, vp.top(), w, vp.height())
    # once the layouts the change posted have run (a busy machine can end a fixed wait
    # before the event loop has come to them)
    QApplication.processEvents()
    qtbot.waitUntil(beside, timeout=10000)
    vp = e.viewport().geometry()
    w = p.sizeHint().width()
    # on the pixels: the gutter's colour runs the viewport's whole height and
    # stops at its left edge, where the first letters of the text show
    img = e.grab().toImage()
    bg = SCHEME.sideAreaBackgroundColor.name()
    assert {img.pixelColor(vp.left() - w, y).name() for y in range(vp.top(), vp.bottom() + 1)} == {bg}
    if e.horizontalScrollBar().isVisible():   # and leaves the scroll bar below it alone
        assert img.pixelColor(vp.left() - w, vp.bottom() + 2).name() != bg
    fw = e.fontMetrics().averageCharWidth()
    text_start = [img.pixelColor(x, y).name() for x in range(vp.left(), vp.left() + 4 * fw)
                  for y in range(vp.top(), vp.bottom() + 1)]
    assert bg not in text_start
    assert any(img.pixelColor(x, y).lightness() < 128 for x in range(vp.left(), vp.left() + 4 * fw)
               for y in range(vp.top(), vp.top() + e.fontMetrics().height() + 4))


def test_hidden_gutter_gives_its_room_back(qtbot):
    window, e, p = top_level(qtbot)
    qtbot.waitExposed(e)
    w = p.width()
    p.setEnabled(False)                     # the gutter's visibility switch
    assert e.viewportMargins().left() == 0
    p.setEnabled(True)
    assert e.viewportMargins().left() == w == p.width()
    assert p.geometry().right() + 1 == e.viewport().geometry().left()


class Strip(QCodePanel):
    def __init__(self, area, size, gravity=0):
        super().__init__()
        self.A_AREA, self.A_AREA_GRAVITY, self.size = area, gravity, size

    def sizeHint(self):
        return QSize(self.size, self.size)


def test_panels_of_every_side_frame_the_viewport(qtbot):
    e = QCodeEditor(scheme=SCHEME)
    qtbot.addWidget(e)
    A = QCodePanel.Area
    inner, outer = Strip(A.Left, 7, gravity=5), Strip(A.Left, 5, gravity=1)
    right, top, bottom = Strip(A.Right, 9), Strip(A.Top, 11), Strip(A.Bottom, 13)
    for panel in (inner, right, top, outer, bottom):
        e.installPanel(panel)
    e.resize(300, 200)
    e.show()
    qtbot.waitExposed(e)
    vp = e.viewport().geometry()
    margins = e.viewportMargins()
    assert (margins.left(), margins.top(), margins.right(), margins.bottom()) == (12, 11, 9, 13)
    assert outer.geometry() == QRect(vp.left() - 12, vp.top(), 5, vp.height())
    assert inner.geometry() == QRect(vp.left() - 7, vp.top(), 7, vp.height())
    assert right.geometry() == QRect(vp.right() + 1, vp.top(), 9, vp.height())
    assert top.geometry() == QRect(vp.left(), vp.top() - 11, vp.width(), 11)
    assert bottom.geometry() == QRect(vp.left(), vp.bottom() + 1, vp.width(), 13)
    e.removePanel(top)
    assert e.viewportMargins().top() == 0 and inner.geometry().top() == e.viewport().geometry().top()


# An application may delete a panel, or the editor it stands on, without
# removePanel, or install it on another editor: the panel then leaves the
# editor.  A slot of the editor that met a deleted panel raised, and PyQt
# aborts on an error raised in a slot: each case runs in its own interpreter,
# with Python's own excepthook.
PANEL_SCRIPT = """
import sys
from qtpy.QtCore import QCoreApplication, QEvent
from qtpy.QtWidgets import QApplication
from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel

calls = []

class Recorded(LineNumbersPanel):
    def initialize(self):
        calls.append(("initialize", self.editor.objectName()))
        super().initialize()

    def shutdown(self):
        calls.append(("shutdown", self.editor.objectName()))
        super().shutdown()

def flush():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    app.processEvents()

app = QApplication([])
a = QCodeEditor()
a.setObjectName("a")
a.setPlainText("x = 1\\n" * 300)
a.resize(300, 200)
a.show()
p = Recorded()
a.installPanel(p)
b = QCodeEditor()
b.setObjectName("b")
{action}
flush()
for step in (lambda: a.verticalScrollBar().setValue(100), lambda: a.insertPlainText("y"),
             a.undo, a.redo, a.paste, a.repaint):
    step()
    app.processEvents()
print(len(a.panels()), a.viewportMargins().left(), calls)
"""


@pytest.mark.parametrize("action", [
    "p.deleteLater()",
    "b.installPanel(p); b.deleteLater()",
    "b.installPanel(p); assert b.panels() == [p] and p.parent() is b",
    # its editor gone, the panel only shows or hides
    "p.setParent(None); a.deleteLater(); flush(); p.hide(); p.show(); p.setEnabled(False)"
    "; p.grab(); a = QCodeEditor()",
], ids=["deleted", "its new editor deleted", "moved", "its editor deleted"])
def test_a_panel_that_leaves_its_editor(action):
    import os
    import subprocess
    import sys
    result = subprocess.run(
        [sys.executable, "-c", PANEL_SCRIPT.replace("{action}", action)],
        capture_output=True, text=True, timeout=300,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    errors = [line for line in result.stderr.splitlines() if "XDG_RUNTIME_DIR" not in line]
    assert (result.returncode, errors) == (0, [])
    count, margin, calls = result.stdout.split(" ", 2)
    assert (count, margin) == ("0", "0")        # no panel left, its room given back
    moved = "b.installPanel" in action
    assert eval(calls) == [("initialize", "a")] + (
        [("shutdown", "a"), ("initialize", "b")] if moved else [])
