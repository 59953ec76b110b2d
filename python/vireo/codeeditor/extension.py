"""Stand-in of the code-editor panel framework: the panel base ``QCodePanel``
and ``QCodeEditor``, a plain-text editor that installs panels on its sides.

Only what panels rely on is offered: a panel has an ``editor``, a
``sizeHintChanged`` signal, ``initialize``/``shutdown`` called by the editor,
and class attributes giving its name, area, gravity and scrollable flag.  The
editor offers ``scheme()``, ``visibleBlocks()`` and Qt's plain-text editor API.
"""
import enum

from .scheme import DARK
from ..qt import QWidget, QPlainTextEdit, QRect, Signal


class QCodePanel(QWidget):
    """Base of the side panels of a ``QCodeEditor``."""

    class Area(enum.IntEnum):
        Left = 0
        Right = 1
        Top = 2
        Bottom = 3

    A_NAME = ""
    A_AREA = Area.Left
    A_AREA_GRAVITY = 0
    A_SCROLLABLE = False

    sizeHintChanged = Signal()

    def __init__(self, parent=None):
        super().__init__(parent)
        self.editor = None

    def initialize(self):
        """Called by the editor once the panel has its editor."""

    def shutdown(self):
        """Called by the editor when the panel is removed."""


class QCodeEditor(QPlainTextEdit):
    """A plain-text editor with a colour scheme and side panels."""

    def __init__(self, parent=None, scheme=DARK):
        super().__init__(parent)
        self._scheme = scheme
        self._panels = []
        self.updateRequest.connect(self._onUpdateRequest)

    def scheme(self):
        return self._scheme

    def setScheme(self, scheme):
        self._scheme = scheme
        for p in self._panels:
            p.update()

    def panels(self):
        return list(self._panels)

    def installPanel(self, panel):
        """Puts `panel` (a QCodePanel) on its side of the editor and returns it; raises
        TypeError for anything else, ValueError for a panel already installed."""
        if not isinstance(panel, QCodePanel):
            raise TypeError("installPanel(): panel must be a QCodePanel, not %s"
                            % type(panel).__name__)
        if panel in self._panels:
            raise ValueError("installPanel(): the panel is installed already")
        # ordered before anything changes, so a panel with a bad place changes nothing
        order = sorted(self._panels + [panel], key=lambda p: (int(p.A_AREA), p.A_AREA_GRAVITY))
        panel.setParent(self)
        panel.editor = self
        self._panels = order
        panel.initialize()
        panel.sizeHintChanged.connect(self._layoutPanels)
        panel.show()
        self._layoutPanels()
        return panel

    def removePanel(self, panel):
        if panel not in self._panels:
            return
        self._panels.remove(panel)
        panel.sizeHintChanged.disconnect(self._layoutPanels)
        panel.shutdown()
        panel.hide()
        panel.setParent(None)
        self._layoutPanels()

    def visibleBlocks(self):
        """[((top, bottom), block), ...] for the blocks in the viewport,
        top to bottom, in viewport (and panel) coordinates."""
        out = []
        block = self.firstVisibleBlock()
        offset = self.contentOffset()
        height = self.viewport().height()
        while block.isValid():
            geo = self.blockBoundingGeometry(block).translated(offset)
            if geo.top() > height:
                break
            if block.isVisible():
                out.append(((int(geo.top()), int(geo.bottom())), block))
            block = block.next()
        return out

    def _side(self, area):
        # hidden by the application, not merely not shown yet: an editor installs its
        # panels before it is shown, and a panel in a hidden tab still takes its room
        return [p for p in self._panels if p.A_AREA == area and not p.isHidden()]

    def _layoutPanels(self):
        left = sum(p.sizeHint().width() for p in self._side(QCodePanel.Area.Left))
        right = sum(p.sizeHint().width() for p in self._side(QCodePanel.Area.Right))
        self.setViewportMargins(left, 0, right, 0)
        cr = self.contentsRect()
        x = cr.left()
        for p in self._side(QCodePanel.Area.Left):
            w = p.sizeHint().width()
            p.setGeometry(QRect(x, cr.top(), w, cr.height()))
            x += w
        x = cr.right() + 1 - right
        for p in self._side(QCodePanel.Area.Right):
            w = p.sizeHint().width()
            p.setGeometry(QRect(x, cr.top(), w, cr.height()))
            x += w

    def resizeEvent(self, event):
        super().resizeEvent(event)
        self._layoutPanels()

    def _onUpdateRequest(self, rect, dy):
        for p in self._panels:
            if dy and p.A_SCROLLABLE:
                p.scroll(0, dy)
            else:
                p.update(0, rect.y(), p.width(), rect.height())
