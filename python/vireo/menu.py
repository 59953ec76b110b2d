"""The package's menu base.

``QRoundMenu(name="", parent=None)`` is a frameless popup window that lists
entry texts in its list widget ``_view``.  It shows at most
``setMaxVisibleItems(n)`` rows at a time (a scroll bar reaches the others),
opens with ``show(globalPos)`` with its top-left corner at that position, and
hands every entry the user clicks to ``_itemClicked(item)``, the hook that
subclasses override.  It hides itself on Escape and when an entry is clicked.
"""
from qtpy.QtCore import QPoint, Qt
from qtpy.QtGui import QKeyEvent, QResizeEvent
from qtpy.QtWidgets import QAbstractItemView, QListWidget, QWidget

from ._errors import report, require_application, self_error, type_error

__all__ = ["QRoundMenu"]

# Texts longer than this many characters are shown with their middle elided.
_MAX_SHOWN_CHARS = 120
_DEFAULT_WIDTH = 160


def _check(self, event, kind, method):
    """A handler called from Python with a wrong self or event raises TypeError there."""
    if not isinstance(self, QRoundMenu):
        raise self_error(self, "QRoundMenu", method)
    if not isinstance(event, kind):
        raise type_error(event, "event", kind.__name__)


class QRoundMenu(QWidget):
    """A frameless popup listing entry texts in its list widget ``_view``."""

    def __init__(self, name="", parent=None):
        require_application(self)
        if type(name) is not str:
            raise type_error(name, "name", "str")
        super().__init__(parent)
        self._name = name
        self._maxVisibleItems = 10
        self.setWindowFlags(Qt.WindowType.Popup | Qt.WindowType.FramelessWindowHint
                            | Qt.WindowType.NoDropShadowWindowHint)
        self._view = QListWidget(self)
        self._view.setUniformItemSizes(True)
        self._view.setSelectionMode(QAbstractItemView.SelectionMode.SingleSelection)
        self._view.setFocusPolicy(Qt.FocusPolicy.NoFocus)
        self._view.itemClicked.connect(self._onItemClicked)
        self.resize(_DEFAULT_WIDTH, 0)

    def name(self):
        """The name given to the constructor."""
        return self._name

    def setMaxVisibleItems(self, n):
        """Shows at most `n` rows at once (an int; 0 or less shows every row)."""
        if type(n) is not int:
            raise type_error(n, "n", "int")
        self._maxVisibleItems = max(min(n, 1 << 20), 0)

    def maxVisibleItems(self):
        """The most rows shown at once (0: all)."""
        return self._maxVisibleItems

    def _adjustItemText(self, item, text):
        """Shows `text` on `item`, its middle elided when it is longer than 120 characters."""
        if len(text) > _MAX_SHOWN_CHARS:
            half = (_MAX_SHOWN_CHARS - 1) // 2
            item.setText(text[:half] + "\u2026" + text[len(text) - (_MAX_SHOWN_CHARS - 1 - half):])

    def _itemClicked(self, item):
        """Hook called with the list item the user clicked; the base hides the menu."""
        self._hide(False)

    def _hide(self, closeParentMenus=False):
        """Hides this menu (there are no parent menus to close)."""
        self.hide()

    def show(self, pos=None):
        """Sizes the menu to its rows and shows it with its top-left corner at global `pos`
        (a QPoint; where it is when None)."""
        if pos is not None and not isinstance(pos, QPoint):
            raise type_error(pos, "pos", "QPoint")
        self._adjustSize()
        if pos is not None:
            self.move(pos)
        super().show()

    def _adjustSize(self):
        # Rows all have one height (uniform item sizes): no row is measured
        # but the first, however long the list.
        view = getattr(self, "_view", None)
        if not isinstance(view, QListWidget):
            return
        count = view.count()
        rows = count if self._maxVisibleItems <= 0 else min(count, self._maxVisibleItems)
        rowHeight = view.sizeHintForRow(0) if count else 0
        height = rows * max(rowHeight, 0) + 2 * view.frameWidth()
        self.resize(max(self.width(), self.minimumWidth()), max(height, 1))

    def resizeEvent(self, event):
        """Lays the list over the whole menu."""
        _check(self, event, QResizeEvent, "resizeEvent")
        try:
            view = getattr(self, "_view", None)
            if isinstance(view, QListWidget):
                view.setGeometry(self.rect())
        except Exception:  # never raised into Qt
            report()

    def keyPressEvent(self, event):
        """Escape hides the menu; other keys go to Qt's handler."""
        _check(self, event, QKeyEvent, "keyPressEvent")
        try:
            if event.key() == Qt.Key.Key_Escape:
                self._hide(False)
                event.accept()
                return
            super().keyPressEvent(event)
        except Exception:  # never raised into Qt
            report()

    def _onItemClicked(self, item):
        try:
            self._itemClicked(item)
        except Exception:  # never raised into Qt
            report()
