"""Code-editor panel framework (stand-in): the panel base QCodePanel and QCodeEditor.

``QCodeEditor`` is a plain-text editor that installs panels on its sides.

Only what panels rely on is offered: a panel has an ``editor``, a
``sizeHintChanged`` signal, ``initialize``/``shutdown`` called by the editor,
and class attributes giving its name, area, gravity and scrollable flag.  The
editor offers ``scheme()``, ``visibleBlocks()`` and Qt's plain-text editor API.

When the editor's document is a ``QTextDocumentEx``, every edit the user makes
(typing, input-method commits, paste, cut, delete, drag and drop, undo, redo),
and the text the application gives the editor (``setPlainText``,
``appendPlainText``, ``insertPlainText``), runs inside the document's
change-recording scope, one edit per scope, so that a highlighter attached to
the document follows it.
"""
import enum
import functools
import sys
import weakref

from .scheme import DARK
from .._errors import report, require_application, self_error, type_error
from .._lifetime import alive
from ..caretkit import QTextDocumentCursor
from ..document import QTextDocumentEx, QTextEditChange
from ..qt import (QChildEvent, QColor, QContextMenuEvent, QDropEvent, QEvent, QInputMethodEvent,
                  QKeyEvent, QKeySequence, QMargins, QMouseEvent, QPalette, QPlainTextEdit, QRect,
                  QResizeEvent, Qt, QWidget, Signal)


def _enum_int(value):
    """The integer of a Qt enumeration value, whichever binding made it."""
    return int(getattr(value, "value", value))


# Keys that move the cursor, scroll or only modify others: pressing them never
# edits, so they open no change-recording scope (which copies the document).
_MOVING_KEYS = frozenset(_enum_int(getattr(Qt.Key, "Key_" + name)) for name in (
    "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown",
    "Shift", "Control", "Meta", "Alt", "AltGr", "CapsLock", "NumLock", "ScrollLock",
    "Escape", "Menu"))
_READING_KEYS = (QKeySequence.StandardKey.Copy, QKeySequence.StandardKey.SelectAll)
_RESIZE = QEvent.Type.Resize    # looked up once: the viewport's every event is tested
_CHILD_REMOVED = QEvent.Type.ChildRemoved
# What the editor and its panels read of a scheme: the page and the text drawn on it (a
# highlighter's formats colour the rest), and the line-number gutter's colours.
_PAGE_COLOURS = (("background-color", "backgroundColor"), ("color", "normalColor"))
_SCHEME_COLOURS = tuple(field for _, field in _PAGE_COLOURS) + (
    "sideAreaBackgroundColor", "sideAreaForegroundColor", "borderColor")


def _check_scheme(scheme):
    """Refuses, where it enters, a scheme the editor and its panels cannot paint with: any
    record whose colours they read are QColor values will do (a QCodeScheme is one)."""
    for field in _SCHEME_COLOURS:
        try:
            colour = getattr(scheme, field)
        except AttributeError:
            wrong = f"{type(scheme).__name__} has no {field}"
        else:
            if isinstance(colour, QColor):
                continue
            wrong = f"its {field} is {type(colour).__name__}"
        raise TypeError(f"argument 'scheme' must be a record whose {', '.join(_SCHEME_COLOURS[:-1])} "
                        f"and {_SCHEME_COLOURS[-1]} are QColor values (a QCodeScheme is one): {wrong}")


def _page_rule(scheme):
    """The editor's own style-sheet rule giving its page and text the scheme's background
    and normal colours ("" when it gives neither as a valid QColor: the application's
    then show).  Read when the scheme is set: a field the application's own record no
    longer gives as a QColor is left out."""
    declarations = []
    for prop, field in _PAGE_COLOURS:
        colour = getattr(scheme, field, None)
        if isinstance(colour, QColor) and colour.isValid():
            declarations.append(f"{prop}: {colour.name(QColor.NameFormat.HexArgb)};")
    return f"QCodeEditor {{ {' '.join(declarations)} }}\n" if declarations else ""


def _under_a_sheet(widget):
    """True when a style sheet reaches `widget` (Qt then gives it its style-sheet style)."""
    return widget.style().metaObject().className() == "QStyleSheetStyle"


def _check_text(text, arg="text"):
    # the scope an edit runs in drops the edit's errors: a wrong text is refused before it
    if type(text) is not str:
        raise type_error(text, arg, "str")


def _event_point(event):
    """The integer position of a mouse or context-menu event, whichever binding made it."""
    if hasattr(event, "position"):
        return event.position().toPoint()
    return event.pos()


def _handler(event_class, fallback=None):
    """Makes a Qt event handler of `body(self, event)`.  A Python caller passing
    anything but a QCodeEditor and an `event_class` gets TypeError; an error of
    the body goes to sys.excepthook, never back into Qt, and the handler then
    returns `fallback`."""
    def wrap(body):
        @functools.wraps(body)
        def handler(self, event):
            if not isinstance(self, QCodeEditor):
                raise self_error(self, "QCodeEditor", body.__name__)
            if not isinstance(event, event_class):
                raise type_error(event, "event", event_class.__name__)
            try:
                return body(self, event)
            except Exception:
                report()
                return fallback
        return handler
    return wrap


def _menu_edit(editor, name):
    """Runs the edit method `name` of the weakly held `editor` for a context-menu entry."""
    try:
        target = editor()
        if target is not None:
            getattr(target, name)()
    except Exception:
        report()


class QCodePanel(QWidget):
    """Base of the side panels of a ``QCodeEditor``.  Signal ``sizeHintChanged()``:
    the panel's size hint changed, its editor lays its panels out again."""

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
        require_application(self)
        super().__init__(parent)
        self.editor = None

    def initialize(self):
        """Called by the editor once the panel has its editor."""

    def shutdown(self):
        """Called by the editor when the panel is removed."""

    def setVisible(self, visible):
        """Shows or hides the panel; its editor gives the room to the text or takes it back
        (a panel whose editor is gone only shows or hides)."""
        super().setVisible(visible)
        editor = getattr(self, "editor", None)     # (None while a subclass is being built)
        try:
            if isinstance(editor, QCodeEditor) and self in editor._panels and alive(editor):
                editor._layoutPanels()
        except Exception:
            report()


class _DragOutWatch:
    """Watches a mouse move that may drag the selection out of the editor.  Qt
    removes a selection moved to another widget after the drag, outside any
    handler of the editor; the watch reports that removal as the document
    itself would have inside a change-recording scope."""

    def __init__(self, doc, cursor):
        self.doc = doc
        self.start, self.end = cursor.selectionStart(), cursor.selectionEnd()
        measure = QTextDocumentCursor(doc)
        measure.setPosition(self.start)
        self.startPoint = self._point(measure)
        measure.setPosition(self.end, QTextDocumentCursor.MoveMode.KeepAnchor)
        self.endPoint = self._point(measure)
        self.text = measure.selectedText()
        self.changes = []
        doc.contentsChange.connect(self._changed)

    def _point(self, cursor):
        block = cursor.block()
        return (block.blockNumber(), cursor.position() - block.position())

    def _changed(self, position, removed, added):
        self.changes.append((position, removed, added, bool(self.doc._inComparison)))

    def finish(self):
        """Stops watching; emits the record of a removal made outside any scope."""
        self.doc.contentsChange.disconnect(self._changed)
        if self.changes == [(self.start, self.end - self.start, 0, False)]:
            self.doc.textEditChanged.emit(QTextEditChange(
                self.start, self.end, self.start, self.startPoint, self.endPoint,
                self.startPoint, self.text, ""))


class QCodeEditor(QPlainTextEdit):
    """A plain-text editor with a colour scheme (its page and normal text take the scheme's
    background and normal colours, under any application style sheet) and side panels; the
    user's edits of a ``QTextDocumentEx`` are made inside its change-recording scope."""

    def __init__(self, parent=None, scheme=DARK):
        require_application(self)
        _check_scheme(scheme)
        super().__init__(parent)
        self._scheme = scheme
        self._ownSheet = ""
        self._panels = []
        self._dragFromSelection = False
        self.updateRequest.connect(self._onUpdateRequest)
        self._applySheet()

    def scheme(self):
        """The colour scheme the editor and its panels paint with (the record itself)."""
        return self._scheme

    def setScheme(self, scheme):
        """Sets the colour scheme, kept by reference: any record whose backgroundColor,
        normalColor, sideAreaBackgroundColor, sideAreaForegroundColor and borderColor are
        QColor values (a QCodeScheme is one), else TypeError and nothing changes.  The page
        and the text take its background and normal colours, and the panels are repainted
        (they read their colours at each paint)."""
        _check_scheme(scheme)
        self._scheme = scheme
        self._applySheet()
        for p in self._livePanels():
            p.update()

    def styleSheet(self):
        """The editor's own style sheet, as the application set it."""
        return self._ownSheet

    def setStyleSheet(self, styleSheet):
        """Sets the editor's own style sheet (a str, else TypeError).  It follows the
        editor's rule for its scheme's page and text colours, so its own rules for the
        editor (a type selector such as QPlainTextEdit, or more specific) win over the
        scheme; a sheet of bare declarations applies to the editor's children too, as Qt
        reads it, and loses to the scheme for the editor itself."""
        _check_text(styleSheet, "styleSheet")
        self._ownSheet = styleSheet
        self._applySheet()

    def _applySheet(self):
        """Gives the editor its scheme's page and text colours through its own style sheet,
        which Qt prefers to the application's and any parent's sheets, then the
        application's own sheet for the editor.  A rule scoped to the class leaves the
        panels, the scroll bars and the menus the editor parents as they were."""
        own = self._ownSheet
        if own and "{" not in own:
            own = "* { " + own + " }"     # bare declarations: read as Qt reads them alone
        QPlainTextEdit.setStyleSheet(self, _page_rule(self._scheme) + own)

    def panels(self):
        """The installed panels, ordered by area and gravity."""
        return list(self._livePanels())

    def _livePanels(self):
        """The panels, once those destroyed without removePanel are forgotten (a panel the
        application deletes, or that goes with another editor it was moved to)."""
        if not all(alive(p) for p in self._panels):
            self._panels = [p for p in self._panels if alive(p)]
        return self._panels

    def installPanel(self, panel):
        """Puts `panel` (a QCodePanel) on its side of the editor and returns it; a panel
        installed on another editor is first removed from it (with its shutdown).  Raises
        TypeError for anything else, ValueError for a panel already installed here,
        RuntimeError for a deleted one.  A panel destroyed without removePanel leaves the
        editor."""
        if not isinstance(panel, QCodePanel):
            raise type_error(panel, "panel", "QCodePanel")
        if panel in self._livePanels():
            raise ValueError("argument 'panel' is installed on this editor already")
        if not alive(panel):
            raise RuntimeError("argument 'panel' is a deleted panel")
        # ordered before anything changes, so a panel with a bad place changes nothing
        order = sorted(self._panels + [panel], key=lambda p: (int(p.A_AREA), p.A_AREA_GRAVITY))
        other = getattr(panel, "editor", None)
        if isinstance(other, QCodeEditor) and panel in other._panels:
            other.removePanel(panel)
        panel.setParent(self)
        panel.editor = self
        self._panels = order
        panel.initialize()
        panel.sizeHintChanged.connect(self._layoutPanels)
        panel.show()
        self._layoutPanels()
        return panel

    def removePanel(self, panel):
        """Takes `panel` off the editor (calls its shutdown); a panel not installed is ignored."""
        if panel not in self._livePanels():
            return
        self._panels.remove(panel)
        here = alive(self)      # (an editor destroyed while a panel it lent out lives on)
        if here:
            panel.sizeHintChanged.disconnect(self._layoutPanels)
        panel.shutdown()
        panel.hide()
        panel.setParent(None)
        if here:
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

    # ---- panel layout ---------------------------------------------------------

    def _side(self, area):
        """(panel, width or height) of the shown panels of `area`, by gravity."""
        # hidden by the application, not merely not shown yet: an editor installs its
        # panels before it is shown, and a panel in a hidden tab still takes its room
        vertical = area in (QCodePanel.Area.Top, QCodePanel.Area.Bottom)
        out = []
        for p in self._livePanels():
            if p.A_AREA == area and not p.isHidden():
                hint = p.sizeHint()
                out.append((p, max(0, hint.height() if vertical else hint.width())))
        return out

    def _layoutPanels(self):
        """Gives the panels their room as viewport margins, then lays each panel
        along the viewport: side panels as tall as the viewport (clear of a
        horizontal scroll bar), top and bottom panels as wide."""
        Area = QCodePanel.Area
        left, right = self._side(Area.Left), self._side(Area.Right)
        top, bottom = self._side(Area.Top), self._side(Area.Bottom)
        margins = QMargins(sum(s for _, s in left), sum(s for _, s in top),
                           sum(s for _, s in right), sum(s for _, s in bottom))
        if self.viewportMargins() != margins:
            self.setViewportMargins(margins)
        vp = self.viewport().geometry()
        x = vp.left() - margins.left()
        for p, w in left:
            p.setGeometry(QRect(x, vp.top(), w, vp.height()))
            x += w
        x = vp.right() + 1
        for p, w in right:
            p.setGeometry(QRect(x, vp.top(), w, vp.height()))
            x += w
        y = vp.top() - margins.top()
        for p, h in top:
            p.setGeometry(QRect(vp.left(), y, vp.width(), h))
            y += h
        y = vp.bottom() + 1
        for p, h in bottom:
            p.setGeometry(QRect(vp.left(), y, vp.width(), h))
            y += h

    @_handler(QResizeEvent)
    def resizeEvent(self, event):
        super().resizeEvent(event)
        self._layoutPanels()

    @_handler(QEvent, fallback=False)
    def viewportEvent(self, event):
        # a scroll bar that comes or goes resizes the viewport alone
        handled = super().viewportEvent(event)
        if event.type() == _RESIZE:
            self._layoutPanels()
        return handled

    @_handler(QEvent)
    def changeEvent(self, event):
        # the panels measure themselves by the editor's font
        super().changeEvent(event)
        if event.type() in (QEvent.Type.FontChange, QEvent.Type.StyleChange):
            self._layoutPanels()
            for p in self._livePanels():
                p.update()
        if event.type() == QEvent.Type.StyleChange and not _under_a_sheet(self):
            # a style sheet that goes puts back the palette the viewport had when it came,
            # and leaves it fixed: the viewport takes the editor's again
            self.viewport().setPalette(QPalette())

    @_handler(QChildEvent)
    def childEvent(self, event):
        # a panel deleted without removePanel gives its room back as it goes (the editor
        # hears of no child removed while it deletes its children itself)
        super().childEvent(event)
        panels = getattr(self, "_panels", None)     # (none yet while the editor is built)
        if event.type() == _CHILD_REMOVED and panels and len(self._livePanels()) < len(panels):
            self._layoutPanels()

    def _onUpdateRequest(self, rect, dy):
        for p in self._livePanels():
            if dy and p.A_SCROLLABLE:
                p.scroll(0, dy)
            else:
                p.update(0, rect.y(), p.width(), rect.height())

    # ---- user edits -----------------------------------------------------------

    def _recordingDocument(self):
        """The document when it is a QTextDocumentEx with no scope open, else None."""
        doc = self.document()
        if isinstance(doc, QTextDocumentEx) and not doc._inComparison:
            return doc
        return None

    def _edit(self, edit, *args):
        """Runs `edit(*args)`, one user edit, inside the document's change-recording
        scope; without one when the document records nothing or a scope is open
        already (the application's own, around this edit)."""
        doc = self._recordingDocument()
        if doc is None:
            return edit(*args)
        scope = doc.recordDocumentForContentsChangeComparison()
        try:
            scope.__enter__()
        except Exception:
            # no scope to be had: the edit is made all the same, unreported
            report()
            return edit(*args)
        result = None
        try:
            result = edit(*args)
        except BaseException:
            if not scope.__exit__(*sys.exc_info()):
                raise
        else:
            scope.__exit__(None, None, None)
        return result

    def _keyMayEdit(self, event):
        if self.isReadOnly() or _enum_int(event.key()) in _MOVING_KEYS:
            return False
        return not any(event.matches(k) for k in _READING_KEYS)

    @_handler(QKeyEvent)
    def keyPressEvent(self, event):
        if self._keyMayEdit(event):
            self._edit(super().keyPressEvent, event)
        else:
            super().keyPressEvent(event)

    @_handler(QInputMethodEvent)
    def inputMethodEvent(self, event):
        if not self.isReadOnly() and (event.commitString() or event.replacementLength()):
            self._edit(super().inputMethodEvent, event)
        else:
            super().inputMethodEvent(event)

    @_handler(QDropEvent)
    def dropEvent(self, event):
        # a move inside the editor removes the dragged text and inserts it in one edit block
        if self.isReadOnly():
            super().dropEvent(event)
        else:
            self._edit(super().dropEvent, event)

    @_handler(QMouseEvent)
    def mousePressEvent(self, event):
        # the press is hit-tested only when it may start a drag of the selection
        cursor = self.textCursor()
        self._dragFromSelection = False
        if event.button() == Qt.MouseButton.LeftButton and cursor.hasSelection():
            pos = self.cursorForPosition(_event_point(event)).position()
            self._dragFromSelection = cursor.selectionStart() <= pos <= cursor.selectionEnd()
        super().mousePressEvent(event)

    @_handler(QMouseEvent)
    def mouseMoveEvent(self, event):
        # a drag of the selection runs Qt's drag loop inside this handler: no scope
        # is held across it, a removal after a move elsewhere is reported afterwards
        doc = self._recordingDocument()
        watch = None
        if (doc is not None and self._dragFromSelection and not self.isReadOnly()
                and event.buttons() & Qt.MouseButton.LeftButton):
            watch = _DragOutWatch(doc, self.textCursor())
        try:
            super().mouseMoveEvent(event)
        finally:
            if watch is not None:
                watch.finish()

    @_handler(QMouseEvent)
    def mouseReleaseEvent(self, event):
        self._dragFromSelection = False
        if event.button() == Qt.MouseButton.MiddleButton and not self.isReadOnly():
            # pastes the selection clipboard where the platform has one
            self._edit(super().mouseReleaseEvent, event)
        else:
            super().mouseReleaseEvent(event)

    def setPlainText(self, text):
        """Replaces the whole text with `text` (a str, else TypeError); the cursor goes to the
        start and the undo history is cleared.  On a QTextDocumentEx the replacement is
        reported as the document's own setPlainText reports it."""
        _check_text(text)
        self._edit(super().setPlainText, text)

    def appendPlainText(self, text):
        """Adds `text` (a str, else TypeError) as a new paragraph at the end (reported)."""
        _check_text(text)
        self._edit(super().appendPlainText, text)

    def insertPlainText(self, text):
        """Inserts `text` (a str, else TypeError) at the cursor, replacing the selection
        (reported)."""
        _check_text(text)
        self._edit(super().insertPlainText, text)

    def undo(self):
        """Undoes the last edit (reported to the document's receivers)."""
        self._edit(super().undo)

    def redo(self):
        """Redoes the last undone edit (reported to the document's receivers)."""
        self._edit(super().redo)

    def cut(self):
        """Moves the selected text to the clipboard (the removal is reported)."""
        self._edit(super().cut)

    def paste(self):
        """Inserts the clipboard's text at the cursor, replacing the selection (reported)."""
        self._edit(super().paste)

    def _deleteSelection(self):
        cursor = self.textCursor()
        self._edit(cursor.removeSelectedText)

    def createStandardContextMenu(self, *position):
        """Qt's standard context menu (at `position` in document coordinates, if given),
        whose edit entries make their edits inside the document's change-recording scope."""
        menu = super().createStandardContextMenu(*position)
        edits = {"edit-undo": "undo", "edit-redo": "redo", "edit-cut": "cut",
                 "edit-paste": "paste", "edit-delete": "_deleteSelection"}
        editor = weakref.ref(self)      # the menu is the caller's: it keeps no editor alive
        for action in menu.actions():
            name = edits.get(action.objectName())
            if name is not None:
                action.triggered.disconnect()
                action.triggered.connect(
                    lambda checked=False, name=name: _menu_edit(editor, name))
        return menu

    @_handler(QContextMenuEvent)
    def contextMenuEvent(self, event):
        # shown, not run: the menu's edits open their scopes when they are chosen
        menu = self.createStandardContextMenu(
            _event_point(event) - self.contentOffset().toPoint())
        # owned by the editor, not by this frame's reference: it lives until it closes
        menu.setParent(self, menu.windowFlags())
        menu.setAttribute(Qt.WidgetAttribute.WA_DeleteOnClose)
        menu.popup(event.globalPos())
