"""Completion in the package line edit, and its completion menu."""

import gc
import time

import pytest

from vireo.fieldbox import CompleterMenu, QFieldBoxEx
from vireo.menu import QRoundMenu
from vireo.qt import (QApplication, QCompleter, QCoreApplication, QEvent, QKeyEvent, QLineEdit,
                      QListWidgetItem, QMenu, QModelIndex, QMoveEvent, QObject, QPoint, QRect,
                      QResizeEvent, QSize, QStandardItem, QStandardItemModel, QStringListModel,
                      Qt, QTimer, QWidget, QWidgetAction)
from fieldbox_support import delete, focus, host, isdeleted  # noqa: F401 (fixture)

WORDS = ["apple", "apricot", "avocado", "banana", "blueberry", "cherry"]
DELAY_PASSED_MS = 150
WAIT_MS = 10000  # what a busy machine may take to run a timer that is due


class ShowCounter(QObject):
    """Counts the Show events of the widget it watches."""

    def __init__(self, widget):
        super().__init__()
        self.shows = 0
        widget.installEventFilter(self)

    def eventFilter(self, watched, event):
        if event.type() == QEvent.Type.Show:
            self.shows += 1
        return False


class Recorder:
    """The texts and rows a completer's two `activated` signals carried."""

    def __init__(self, completer):
        self.texts, self.rows = [], []
        completer.activated[str].connect(self.texts.append)
        completer.activated[QModelIndex].connect(lambda i: self.rows.append(i.row()))


@pytest.fixture
def typed(qtbot, host):
    """The host's field with a completer over WORDS, focused."""
    f = host.field
    f.completer_ = QCompleter(WORDS)
    f.setCompleter(f.completer_)
    focus(qtbot, f)
    return f


def menu_of(f):
    return f._completerMenu


def pending_completions(f):
    """The completions that edits scheduled and that have yet to run: each a single-shot
    timer, a child of the field."""
    return [c for c in f.children() if isinstance(c, QTimer) and c.isActive()]


def settle(qtbot, f):
    """Waits until every completion the field's edits scheduled has run: on a busy machine
    a timer runs late, and no fixed wait tells that it has."""
    qtbot.waitUntil(lambda: not pending_completions(f), timeout=WAIT_MS)


def type_and_wait(qtbot, f, text):
    """Types `text` and waits until the completions it scheduled have run."""
    qtbot.keyClicks(f, text)
    settle(qtbot, f)


def wait_out_delay(qtbot, f):
    """Waits past the completion delay, then for any completion still pending: what has
    not shown by then never shows."""
    qtbot.wait(DELAY_PASSED_MS)
    settle(qtbot, f)


def press(qtbot, f, key):
    qtbot.keyClick(f, key)


# ---- the deferred show ---------------------------------------------------------------

def test_two_quick_edits_show_the_menu_once(qtbot, typed):
    menu = menu_of(typed)
    counter = ShowCounter(menu)
    qtbot.keyClicks(typed, "ap")  # two edits well within 50 ms
    assert not menu.isVisible()
    settle(qtbot, typed)  # both edits' completions have run
    assert counter.shows == 1 and menu.isVisible()
    assert menu.items == ["apple", "apricot"]
    assert [i.row() for i in menu.indexes] == [0, 1]
    pos = typed.mapToGlobal(typed.rect().bottomLeft())
    assert menu.pos() == pos


def test_edits_that_empty_or_match_nothing_hide_the_menu(qtbot, typed):
    menu = menu_of(typed)
    type_and_wait(qtbot, typed, "b")
    assert menu.isVisible() and menu.items == ["banana", "blueberry"]
    qtbot.keyClick(typed, Qt.Key.Key_Backspace)
    assert not menu.isVisible()  # at once
    qtbot.keyClicks(typed, "b")
    qtbot.keyClick(typed, Qt.Key.Key_Backspace)  # the pending show finds an empty field
    settle(qtbot, typed)
    assert not menu.isVisible()
    type_and_wait(qtbot, typed, "bz")
    assert not menu.isVisible()


def test_text_set_by_the_application_never_opens_the_menu(qtbot, typed):
    typed.setText("ap")
    wait_out_delay(qtbot, typed)
    assert not menu_of(typed).isVisible()


def test_without_completer_nothing_happens(qtbot, host):
    f = host.field
    focus(qtbot, f)
    qtbot.keyClicks(f, "ap")
    wait_out_delay(qtbot, f)
    assert not menu_of(f).isVisible() and menu_of(f).items == []
    f._showCompleterMenu()
    assert menu_of(f).items == []


def test_menu_widens_to_the_field_but_never_narrows(qtbot, typed):
    menu = menu_of(typed)
    menu.resize(20, menu.height())
    type_and_wait(qtbot, typed, "a")
    assert menu.isVisible()
    assert menu.width() == typed.width() and menu.minimumWidth() == typed.width()
    menu.hide()
    menu.setMinimumWidth(0)
    menu.resize(typed.width() + 150, menu.height())
    type_and_wait(qtbot, typed, "p")
    assert menu.isVisible() and menu.width() == typed.width() + 150


def report_geometry(menu, now, before):
    """Delivers to the menu's native window what the window system sends once it has
    placed the window at `now` (a QRect), from `before`: a resize and a move event."""
    window = menu.windowHandle()
    QApplication.sendEvent(window, QResizeEvent(now.size(), before.size()))
    QApplication.sendEvent(window, QMoveEvent(now.topLeft(), before.topLeft()))


def test_a_late_report_of_the_last_show_undoes_nothing_given_since(qtbot, typed):
    """The window system reports a shown window's geometry later, from the event loop: on
    a busy machine the report of the menu's last show lands once the menu has hidden
    again.  The size and position given to the hidden menu since stay, and it shows
    with them.  (The offscreen and minimal platforms send no such report: the test
    delivers it to the menu's window itself.)"""
    menu = menu_of(typed)
    typed.setText("a")
    typed._showCompleterMenu()
    assert menu.isVisible() and menu.width() == typed.width()
    shown = menu.geometry()
    menu.hide()  # before the event loop has run: the report of the show is still to come
    menu.setMinimumWidth(0)
    wide, place = typed.width() + 150, menu.pos() + QPoint(30, 40)
    menu.resize(wide, menu.height())
    menu.move(place)
    report_geometry(menu, shown, QRect(place, QSize(wide, menu.height())))  # the report lands
    assert menu.width() == wide and menu.pos() == place
    menu.show()  # where it is
    report_geometry(menu, menu.geometry(), shown)  # the report of this show
    assert menu.isVisible() and menu.width() == wide and menu.pos() == place
    assert menu.windowHandle().geometry() == menu.geometry()
    assert menu._view.width() == wide
    menu.hide()
    typed.setText("ap")
    typed._showCompleterMenu()  # below the field, as wide as it was given
    assert menu.isVisible() and menu.width() == wide
    assert menu.pos() == typed.mapToGlobal(typed.rect().bottomLeft())


def test_the_completer_limits_the_visible_rows(qtbot, typed):
    typed.completer().setMaxVisibleItems(1)
    type_and_wait(qtbot, typed, "a")
    assert menu_of(typed).maxVisibleItems() == 1


# ---- keys ------------------------------------------------------------------------

def test_escape_closes_and_the_same_entries_show_again(qtbot, typed):
    menu = menu_of(typed)
    type_and_wait(qtbot, typed, "ap")
    first = menu._view.item(0)
    press(qtbot, typed, Qt.Key.Key_Escape)
    assert not menu.isVisible()
    qtbot.keyClicks(typed, "x")
    qtbot.keyClick(typed, Qt.Key.Key_Backspace)  # both pending shows read "ap"
    settle(qtbot, typed)
    assert menu.isVisible() and menu.items == ["apple", "apricot"]
    assert menu._view.item(0) is not first  # refilled


def test_up_down_move_the_selection_and_return_takes_it(qtbot, typed):
    menu = menu_of(typed)
    returns = []
    typed.returnPressed.connect(lambda: returns.append(1))
    type_and_wait(qtbot, typed, "a")
    assert menu.selectedItem() is None
    press(qtbot, typed, Qt.Key.Key_Down)
    press(qtbot, typed, Qt.Key.Key_Down)
    assert menu.selectedItem() == "apricot"
    press(qtbot, typed, Qt.Key.Key_Up)
    assert menu.selectedItem() == "apple"
    rec = Recorder(typed.completer())
    press(qtbot, typed, Qt.Key.Key_Return)
    assert typed.text() == "apple" and not menu.isVisible()
    assert returns == [] and rec.texts == [] and rec.rows == []
    wait_out_delay(qtbot, typed)
    assert not menu.isVisible()  # a text set by the field opens nothing


def test_return_without_selection_and_keypad_enter_go_to_the_line_edit(qtbot, typed):
    menu = menu_of(typed)
    returns = []
    typed.returnPressed.connect(lambda: returns.append(1))
    type_and_wait(qtbot, typed, "a")
    press(qtbot, typed, Qt.Key.Key_Return)  # no row selected
    assert returns == [1] and typed.text() == "a"
    press(qtbot, typed, Qt.Key.Key_Down)
    qtbot.keyClick(typed, Qt.Key.Key_Enter, Qt.KeyboardModifier.KeypadModifier)
    assert returns == [1, 1] and typed.text() == "a" and menu.isVisible()
    press(qtbot, typed, Qt.Key.Key_Escape)
    press(qtbot, typed, Qt.Key.Key_Return)  # hidden menu: the base
    assert returns == [1, 1, 1] and typed.text() == "a"


def test_keys_with_the_menu_hidden_reach_only_the_line_edit(qtbot, typed):
    menu = menu_of(typed)
    type_and_wait(qtbot, typed, "a")
    press(qtbot, typed, Qt.Key.Key_Escape)
    press(qtbot, typed, Qt.Key.Key_Down)
    assert menu.selectedItem() is None
    ev = QKeyEvent(QEvent.Type.KeyPress, Qt.Key.Key_Escape, Qt.KeyboardModifier.NoModifier)
    ev.ignore()
    typed.keyPressEvent(ev)
    assert not ev.isAccepted()  # QLineEdit leaves Escape to its parent


# ---- clicks and completers ------------------------------------------------------------

def click_row(qtbot, menu, row):
    view = menu._view
    rect = view.visualItemRect(view.item(row))
    qtbot.mouseClick(view.viewport(), Qt.MouseButton.LeftButton, pos=rect.center())


def test_click_sets_the_text_then_tells_the_completer(qtbot, typed):
    menu = menu_of(typed)
    order = []
    typed.textChanged.connect(lambda t: order.append(("text", t)))
    rec = Recorder(typed.completer())
    typed.completer().activated[str].connect(lambda t: order.append(("completer", t)))
    type_and_wait(qtbot, typed, "b")
    order.clear()
    click_row(qtbot, menu, 1)
    assert typed.text() == "blueberry" and not menu.isVisible()
    assert order == [("text", "blueberry"), ("completer", "blueberry")]
    assert rec.texts == ["blueberry"] and rec.rows == [1]


def test_second_completer_takes_over_and_a_bad_one_changes_nothing(qtbot, typed):
    menu = menu_of(typed)
    old, new = typed.completer(), QCompleter(["cherry", "citrus"])
    first, second = Recorder(old), Recorder(new)
    typed.setCompleter(new)
    assert typed.completer() is new
    type_and_wait(qtbot, typed, "c")
    assert menu.items == ["cherry", "citrus"]
    click_row(qtbot, menu, 1)
    assert typed.text() == "citrus"
    assert first.texts == [] and second.texts == ["citrus"] and second.rows == [1]
    gone = QCompleter(["x"])
    delete(gone)
    for bad, error in ((WORDS, TypeError), ("c", TypeError), (gone, RuntimeError)):
        with pytest.raises(error, match="completer"):
            typed.setCompleter(bad)
        assert typed.completer() is new
    typed.clear()
    type_and_wait(qtbot, typed, "ci")
    click_row(qtbot, menu, 0)
    assert second.texts == ["citrus", "citrus"] and first.texts == []


def test_none_switches_completion_off(qtbot, typed):
    menu = menu_of(typed)
    type_and_wait(qtbot, typed, "a")
    typed.setCompleter(None)
    assert typed.completer() is None and not menu.isVisible()
    qtbot.keyClicks(typed, "p")
    wait_out_delay(qtbot, typed)
    assert not menu.isVisible()


def test_a_deleted_completer_is_never_used(qtbot, typed):
    menu = menu_of(typed)
    c = typed.completer()
    qtbot.keyClicks(typed, "a")
    delete(c)
    settle(qtbot, typed)  # the pending show finds no completer
    assert typed.completer() is None and not menu.isVisible()
    typed.setText("b")
    menu.setItems(["x"])
    menu._itemClicked(menu._view.item(0))  # the forwarder finds no completer either
    assert typed.text() == "x"


# ---- the menu goes where the keyboard goes ----------------------------------------------

def pump(ms):
    """Runs events in processEvents() loops for `ms` milliseconds, as an application
    busy with its own loop does."""
    end = time.monotonic() + ms / 1000
    while time.monotonic() < end:
        QApplication.processEvents()


class Elsewhere(QWidget):
    """A second window holding a line edit."""

    def __init__(self):
        super().__init__()
        self.edit = QLineEdit(self)


def other_window(qtbot, f):
    """A second shown window, kept by the field `f`."""
    f.elsewhere = Elsewhere()
    qtbot.addWidget(f.elsewhere)
    f.elsewhere.show()
    qtbot.waitExposed(f.elsewhere)
    return f.elsewhere


MODES = ["menu activated", "window kept active"]


@pytest.fixture(params=MODES)
def shown(request, qtbot, typed):
    """The focused field with its menu shown.  The offscreen platform activates every
    window that shows, the menu too; desktop platforms leave the field's window active,
    which the second case restores: the menu stays with the field's focus either way."""
    type_and_wait(qtbot, typed, "ap")
    assert menu_of(typed).isVisible()
    # the platform's activation of the menu lands some turns of the event loop later
    qtbot.waitUntil(lambda: QApplication.activeWindow() is menu_of(typed), timeout=WAIT_MS)
    if request.param == "window kept active":
        focus(qtbot, typed)
        assert QApplication.activeWindow() is typed.window()
        assert menu_of(typed).isVisible()
    typed.mode = request.param
    return typed


def leave_by_popup(qtbot, f):
    popup = QMenu(f.window())
    popup.addAction("x")
    popup.popup(f.mapToGlobal(QPoint(5, 5)))
    qtbot.waitUntil(popup.isVisible)
    popup.close()


LEAVE = {
    "Tab": lambda qtbot, f: qtbot.keyClick(f, Qt.Key.Key_Tab),
    "Shift+Tab": lambda qtbot, f: qtbot.keyClick(f, Qt.Key.Key_Backtab,
                                                 Qt.KeyboardModifier.ShiftModifier),
    "setFocus elsewhere": lambda qtbot, f: f.window().other.setFocus(),
    "field disabled": lambda qtbot, f: f.setEnabled(False),
    "another window": lambda qtbot, f: focus(qtbot, other_window(qtbot, f).edit),
    "popup menu": leave_by_popup,
}


# A popup opening over an inactive window takes no focus from the field.
@pytest.mark.parametrize("shown, way", [(m, w) for m in MODES for w in sorted(LEAVE)
                                        if (m, w) != ("menu activated", "popup menu")],
                         indirect=["shown"])
def test_menu_hides_when_the_keyboard_leaves_the_field(qtbot, shown, way):
    menu = menu_of(shown)
    LEAVE[way](qtbot, shown)
    assert not menu.isVisible()  # at once
    pump(500)
    assert not menu.isVisible()


def test_an_edit_left_before_the_delay_shows_no_menu(qtbot, typed):
    qtbot.keyClicks(typed, "ap")
    qtbot.keyClick(typed, Qt.Key.Key_Tab)
    pump(DELAY_PASSED_MS)
    settle(qtbot, typed)
    assert not menu_of(typed).isVisible()
    assert typed.window().focusWidget() is typed.window().other


def test_a_field_in_a_popup_completes(qtbot, host):
    """A popup is never the active window, yet its field has the keyboard."""
    popup = QMenu(host)
    action = QWidgetAction(popup)
    f = QFieldBoxEx()
    f.setCompleter(QCompleter(WORDS, f))
    action.setDefaultWidget(f)
    popup.addAction(action)
    popup.popup(host.mapToGlobal(QPoint(10, 10)))
    qtbot.waitUntil(popup.isVisible)
    f.setFocus()
    qtbot.waitUntil(f.hasFocus)
    assert QApplication.activeWindow() is not popup
    type_and_wait(qtbot, f, "b")
    assert menu_of(f).isVisible() and menu_of(f).items == ["banana", "blueberry"]
    popup.close()
    assert not menu_of(f).isVisible()


def test_the_menu_may_take_the_activation_and_still_completes(qtbot, shown):
    """A click on the menu activates it on some platforms: it stays, and its entries
    complete the field; once another window takes the focus it hides."""
    menu = menu_of(shown)
    menu.activateWindow()
    qtbot.waitUntil(lambda: QApplication.activeWindow() is menu)
    pump(100)
    assert menu.isVisible()
    focus(qtbot, other_window(qtbot, shown).edit)
    assert not menu.isVisible()
    focus(qtbot, shown)
    type_and_wait(qtbot, shown, "r")
    assert menu.isVisible() and menu.items == ["apricot"]
    menu.activateWindow()
    qtbot.waitUntil(lambda: QApplication.activeWindow() is menu)
    click_row(qtbot, menu, 0)
    assert shown.text() == "apricot" and not menu.isVisible()


# ---- the menu goes with the field -------------------------------------------------------

def test_menu_hides_with_the_field_and_its_window(qtbot, host, typed):
    menu = menu_of(typed)
    type_and_wait(qtbot, typed, "a")
    typed.hide()
    assert not menu.isVisible()
    typed.show()
    focus(qtbot, typed)
    type_and_wait(qtbot, typed, "p")
    assert menu.isVisible()
    host.close()
    assert not menu.isVisible()


def test_a_field_hidden_before_the_delay_shows_no_menu(qtbot, typed):
    qtbot.keyClicks(typed, "a")
    typed.hide()
    settle(qtbot, typed)
    assert not menu_of(typed).isVisible()


def flush_deletes():
    for _ in range(2):
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    gc.collect()


def test_menu_goes_when_the_field_is_destroyed(qtbot, host, typed):
    menu = menu_of(typed)
    type_and_wait(qtbot, typed, "a")
    qtbot.keyClicks(typed, "p")  # a show still pending
    pending = pending_completions(typed)
    assert pending
    typed.deleteLater()
    flush_deletes()
    assert isdeleted(typed) and all(isdeleted(t) for t in pending)  # the show never runs
    assert isdeleted(menu) or not menu.isVisible()
    qtbot.wait(DELAY_PASSED_MS)
    flush_deletes()
    assert isdeleted(menu)


def test_menu_goes_with_a_collected_field(qtbot):
    f = QFieldBoxEx()
    menu = f._completerMenu
    f.setCompleter(QCompleter(WORDS))
    f.show()
    f.setText("a")
    f._showCompleterMenu()
    assert menu.isVisible()
    del f
    flush_deletes()
    assert isdeleted(menu) or not menu.isVisible()


# ---- CompleterMenu -------------------------------------------------------------------

@pytest.fixture
def menu(qtbot):
    m = CompleterMenu()
    qtbot.addWidget(m)
    return m


def test_new_menu(menu):
    assert isinstance(menu, QRoundMenu) and menu.parent() is None and not menu.isVisible()
    assert menu.name() == "completer-menu"
    flags = Qt.WindowType.Tool | Qt.WindowType.FramelessWindowHint | \
        Qt.WindowType.NoDropShadowWindowHint
    assert menu.windowFlags() == flags
    assert menu.testAttribute(Qt.WidgetAttribute.WA_ShowWithoutActivating)
    assert menu.items == [] and menu.indexes == []
    assert menu._view.horizontalScrollBarPolicy() == Qt.ScrollBarPolicy.ScrollBarAlwaysOff
    assert menu._view.verticalScrollBarPolicy() == Qt.ScrollBarPolicy.ScrollBarAsNeeded


def test_set_completion_result(menu):
    model = QStringListModel(["a", "b"])
    assert menu.setCompletion(model) is True
    assert menu.items == ["a", "b"] and [i.row() for i in menu.indexes] == [0, 1]
    assert menu.setCompletion(model) is True  # hidden: refilled
    menu.show()
    first = menu._view.item(0)
    assert menu.setCompletion(model) is False
    assert menu._view.item(0) is first  # the list is left alone
    model.setStringList(["a", "c"])
    assert menu.setCompletion(model) is True and menu.items == ["a", "c"]


def test_set_completion_reads_the_column_and_any_display_data(menu):
    model = QStandardItemModel(3, 2)
    model.setItem(0, 1, QStandardItem("x"))
    item = QStandardItem()
    item.setData(42, Qt.ItemDataRole.DisplayRole)
    model.setItem(1, 1, item)
    assert menu.setCompletion(model, 1)
    assert menu.items == ["x", "42", ""]
    assert [(i.row(), i.column()) for i in menu.indexes] == [(0, 1), (1, 1), (2, 1)]


def test_set_items_checks_before_it_changes_anything(menu):
    menu.setItems(["a"])
    for bad in (("b",), ["b", 1], "b"):
        with pytest.raises(TypeError, match="items"):
            menu.setItems(bad)
        assert menu.items == ["a"] and menu._view.count() == 1
    with pytest.raises(TypeError):
        menu.items = ["a", None]
    with pytest.raises(TypeError):
        menu.indexes = [1]


def test_clicks_report_the_full_entry_and_its_index(menu):
    long = "x" * 300
    menu.setCompletion(QStringListModel(["a", long]))
    assert menu._view.item(1).text() != long  # shown elided
    got, rows = [], []
    menu.activated.connect(got.append)
    menu.indexActivated.connect(lambda i: rows.append(i.row()))
    menu.show()
    menu._itemClicked(menu._view.item(1))
    assert got == [long] and rows == [1] and not menu.isVisible()
    menu._view.setCurrentRow(1)
    assert menu.selectedItem() == long


def test_click_without_index_emits_only_the_text(menu):
    got, rows = [], []
    menu.activated.connect(got.append)
    menu.indexActivated.connect(rows.append)
    menu._itemClicked(QListWidgetItem("stray"))  # row -1
    menu.setItems(["a", "b"])  # rows without indexes
    menu._itemClicked(menu._view.item(1))
    assert got == ["stray", "b"] and rows == []


@pytest.mark.parametrize("stranger", [5, None, "a", QStandardItem("a")])
def test_click_after_the_caller_changed_its_index_list(qtbot, menu, stranger):
    """`indexes` is the caller's own list: one that now holds something else than
    an index for the clicked row gives no index (Qt's click handler raised)."""
    model = QStringListModel(["a", "b"])
    menu.setCompletion(model)
    indexes = menu.indexes
    indexes[1] = stranger
    got, rows = [], []
    menu.activated.connect(got.append)
    menu.indexActivated.connect(lambda i: rows.append(i.row()))
    menu.show()
    qtbot.waitExposed(menu)
    with qtbot.capture_exceptions() as reported:
        click_row(qtbot, menu, 1)
    assert reported == []
    assert got == ["b"] and rows == [] and not menu.isVisible()
    menu.show()
    click_row(qtbot, menu, 0)
    assert got == ["b", "a"] and rows == [0]


def test_long_entry_taken_with_return_is_the_full_text(qtbot, host):
    f = host.field
    long = "a" * 200
    f.setCompleter(QCompleter([long]))
    focus(qtbot, f)
    type_and_wait(qtbot, f, "a")
    press(qtbot, f, Qt.Key.Key_Down)
    press(qtbot, f, Qt.Key.Key_Return)
    assert f.text() == long


@pytest.mark.parametrize("gone", ["deleted menu", "no parts"])
def test_handlers_survive_missing_parts(qtbot, typed, gone):
    """Qt-invoked handlers read the field's parts as they find them: a deleted menu, or
    parts replaced by None, are skipped and nothing is raised into Qt (pytest-qt fails the
    test on any report)."""
    typed.setClearButtonEnabled(True)
    if gone == "deleted menu":
        menu = typed._completerMenu
        menu.deleteLater()
        flush_deletes()
        assert isdeleted(menu)
    else:
        typed._completerMenu = typed._clearButton = typed._hBox = None
    type_and_wait(qtbot, typed, "ap")
    for key in (Qt.Key.Key_Down, Qt.Key.Key_Up, Qt.Key.Key_Return, Qt.Key.Key_Escape):
        press(qtbot, typed, key)
    focus(qtbot, typed.window().other)
    typed.grab()
    typed.hide()
    typed.setClearButtonEnabled(False)
    assert typed.text() == "ap"


# ---- the menu base (stand-in) -----------------------------------------------------------

def test_round_menu_base(qtbot):
    m = QRoundMenu("name")
    qtbot.addWidget(m)
    m._view.addItems(["a", "b", "c"])
    m.setMaxVisibleItems(2)
    m.show(QPoint(30, 40))
    assert m.isVisible() and m.pos() == QPoint(30, 40)
    assert m.height() < 3 * m._view.sizeHintForRow(0) + 2 * m._view.frameWidth()
    ev = QKeyEvent(QEvent.Type.KeyPress, Qt.Key.Key_Escape, Qt.KeyboardModifier.NoModifier)
    m.keyPressEvent(ev)
    assert not m.isVisible()
    for bad in (lambda: m.keyPressEvent(1), lambda: QRoundMenu.resizeEvent(1, None),
                lambda: m.setMaxVisibleItems(2.0), lambda: m.show((1, 2)),
                lambda: QRoundMenu(None)):
        with pytest.raises(TypeError):
            bad()
