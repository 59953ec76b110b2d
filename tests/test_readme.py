"""The README's code stays true.  Its ```python blocks run in order in one namespace, as
a reader pastes them into one script, under the suite's application and binding (the block
that creates the application gets the running one); what the README says of what they
build is checked on the objects they made.  Its ```pycon blocks run as doctests.  Blocks
in other languages (shell commands) are not run."""
import contextlib
import doctest
import gc
import os
import re
import shutil
import textwrap

import pytest

from dialog_support import drive
from fieldbox_support import focus, isdeleted
from vireo.alertpanel import AlertPanel
from vireo.busyballoon import QBusyBalloon
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.codeeditor.scheme import DARK
from vireo.document import QTextDocumentEx
from vireo.pagedeck import QPageDeck
from vireo.qt import (QApplication, QDialogButtonBox, QLabel, QLineEdit, QPlainTextEdit, QPoint,
                      QTabWidget, Qt, QTextCursor, QTimer, QTreeView)
from vireo.shellframe import QShellFrame
from vireo.theme import QTheme

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "README.md")
FENCE = re.compile(r"^(?P<indent> *)```(?P<lang>\w*)\n(?P<body>.*?)^(?P=indent)``` *$", re.M | re.S)
CREATES_APP = "QApplication([])"
SOURCE = textwrap.__file__  # a real module to open in the editors


def blocks(lang):
    """[(first line number, code)] of the README's fenced blocks in `lang`, in order."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return [(text.count("\n", 0, m.start()) + 2, textwrap.dedent(m["body"]))
            for m in FENCE.finditer(text) if m["lang"] == lang]


PYTHON = blocks("python")


def run_blocks(namespace, count=len(PYTHON)):
    for line, code in PYTHON[:count]:
        code = code.replace(CREATES_APP, "QApplication.instance()")
        exec(compile(code, f"README.md, block at line {line}", "exec"), namespace)


def pump(qtbot, ms=50):
    qtbot.wait(ms)


@contextlib.contextmanager
def session(qtbot, count=len(PYTHON)):
    """The namespace of the README's first `count` blocks, run.  Afterwards the windows
    they made are closed and deleted, their editors' highlighters destroyed, and the
    application's style sheet, palette and theme put back."""
    app = QApplication.instance()
    before = set(map(id, QApplication.topLevelWidgets()))
    sheet, palette, theme = app.styleSheet(), app.palette(), QTheme.instance().name()
    namespace = {"__name__": "readme"}
    try:
        run_blocks(namespace, count)
        yield namespace
    finally:
        for window in [w for w in QApplication.topLevelWidgets() if id(w) not in before]:
            for editor in [window] + window.findChildren(QCodeEditor):
                if isinstance(getattr(editor, "colorizer", None), PythonColorizer):
                    editor.colorizer.destroy()
            window.close()
            window.deleteLater()
        if isinstance(namespace.get("colorizer"), PythonColorizer):
            namespace["colorizer"].destroy()
        app.setStyleSheet(sheet)
        app.setPalette(palette)
        QTheme.instance().setName(theme)
        pump(qtbot, 10)


def blocks_up_to(text):
    """How many blocks run up to and with the first one that holds `text`."""
    return next(i for i, (_, code) in enumerate(PYTHON, 1) if text in code)


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """The folder the blocks run in (their file tree and "go to file" list it): a Python
    module and two files whose names complete from "alp"."""
    shutil.copy(SOURCE, tmp_path / "wrap.py")
    for name in ("alpha.py", "alphabet.py"):
        (tmp_path / name).write_text("def %s():\n    return 1\n" % name[:-3], encoding="utf-8")
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def readme(qtbot, qapp, workdir):
    """The namespace of all the README's blocks, run (see session)."""
    with session(qtbot) as namespace:
        yield namespace


def formats_at(block, position):
    """The foreground colours of the format ranges of `block` that cover `position`."""
    return [r.format.foreground().color() for r in block.layout().formats()
            if r.start <= position < r.start + r.length]


def find_block(document, prefix):
    block = document.firstBlock()
    while block.isValid() and not block.text().startswith(prefix):
        block = block.next()
    assert block.isValid(), prefix
    return block


def painted_in(editor, colour, near=24):
    """Whether the editor's viewport shows a pixel of about `colour` (text is smoothed)."""
    image = editor.viewport().grab().toImage()
    want = (colour.red(), colour.green(), colour.blue())
    for y in range(image.height()):
        for x in range(0, image.width(), 2):
            c = image.pixelColor(x, y)
            if sum(abs(a - b) for a, b in zip((c.red(), c.green(), c.blue()), want)) < near:
                return True
    return False


def coloured_blocks(document):
    found, block = 0, document.firstBlock()
    while block.isValid():
        found += bool(block.layout().formats())
        block = block.next()
    return found


# ---- the blocks as written ------------------------------------------------------------

@pytest.mark.parametrize("count", range(1, len(PYTHON) + 1),
                         ids=["line %d" % line for line, _ in PYTHON])
def test_each_python_block_runs_after_those_before_it(qtbot, qapp, workdir, count):
    with session(qtbot, count):
        pass


def test_only_the_first_block_creates_the_application():
    codes = [code for _, code in PYTHON]
    assert CREATES_APP in codes[0] and not any(CREATES_APP in c for c in codes[1:])


@pytest.mark.parametrize("line, text", blocks("pycon"), ids=["line %d" % line for line, _ in blocks("pycon")])
def test_pycon_blocks_show_what_python_answers(qapp, line, text):
    test = doctest.DocTestParser().get_doctest(text, {}, "README.md", README, line)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.failures == 0


def test_the_theme_function_switches_sheet_and_icons(readme, qapp):
    for name in ("light", "dark"):
        readme["apply_theme"](name)
        assert QTheme.instance().name() == name and qapp.styleSheet() == readme["sheets"][name]


# ---- highlighting ---------------------------------------------------------------------

def test_open_editor_colours_the_file_and_keeps_it_coloured(qtbot, readme):
    editor = readme["open_editor"](SOURCE)
    editor.resize(700, 500)
    editor.show()
    qtbot.waitExposed(editor)
    document = editor.document()
    assert isinstance(document, QTextDocumentEx)
    assert type(document.documentLayout()).__name__ == "QPlainTextDocumentLayout"
    # the loaded text is coloured, on the real document
    block = find_block(document, "import re")
    qtbot.waitUntil(lambda: formats_at(block, 0) == [DARK.keywordColor])
    assert formats_at(find_block(document, "class TextWrapper"), 0) == [DARK.definitionColor]
    # painted in those colours
    pump(qtbot)
    assert painted_in(editor, DARK.keywordColor)
    # the gutter lies beside the text
    panels = editor.panels()
    assert len(panels) == 1 and isinstance(panels[0], LineNumbersPanel)
    assert panels[0].isVisible() and panels[0].width() > 0
    assert editor.viewport().x() >= panels[0].width()
    # typing is coloured
    editor.setFocus()
    editor.moveCursor(QTextCursor.MoveOperation.End)
    qtbot.keyClicks(editor, "import os")
    typed = document.lastBlock()
    qtbot.waitUntil(lambda: formats_at(typed, 0) == [DARK.keywordColor])
    # scrolled to the end, the lines in view are coloured
    bar = editor.verticalScrollBar()
    bar.setValue(bar.maximum())
    pump(qtbot)
    shown = [b for _, b in editor.visibleBlocks()]
    assert shown[-1].blockNumber() == document.blockCount() - 1
    assert any(b.layout().formats() for b in shown)
    # closing: the highlighter lets go (the colours stay), the editor goes
    colorizer = editor.colorizer
    readme["close_editor"](editor)
    assert not colorizer.isEnabled()
    assert formats_at(block, 0) == [DARK.keywordColor]
    qtbot.waitUntil(lambda: isdeleted(editor))


def test_the_document_needs_no_layout_set(qtbot, readme):
    """An editor whose document is given a plain-text layout, as Qt's examples do, and one
    whose document keeps its own behave alike: the same pixels at the top and half-way
    down, the same scroll range and gutter, and a key typed lands and is coloured.  The
    layout set drops the colours until the text is highlighted again."""
    from vireo.qt import QPlainTextDocumentLayout
    editors = [readme["open_editor"](SOURCE) for _ in range(2)]
    given = editors[1].document()
    given.setDocumentLayout(QPlainTextDocumentLayout(given))
    assert coloured_blocks(given) == 0
    editors[1].colorizer.rehighlight()
    for editor in editors:
        editor.resize(600, 400)
        editor.show()
        qtbot.waitExposed(editor)
    pump(qtbot)

    def looks():
        for e in editors:
            e.clearFocus()  # no caret in either
        return [(e.viewport().grab().toImage(), e.verticalScrollBar().maximum(), e.panels()[0].width(),
                 e.firstVisibleBlock().blockNumber()) for e in editors]
    top = looks()
    assert top[0] == top[1] and top[0][1] > 0 and top[0][2] > 0
    for editor in editors:
        editor.verticalScrollBar().setValue(editor.verticalScrollBar().maximum() // 2)
    pump(qtbot)
    middle = looks()
    assert middle[0] == middle[1] and middle[0][3] > 0
    for editor in editors:
        focus(qtbot, editor)
        qtbot.keyClicks(editor, "import os")
        block = editor.textCursor().block()
        assert block.text().startswith("import os")
        qtbot.waitUntil(lambda: formats_at(block, 0) == [DARK.keywordColor])
    for editor in editors:
        readme["close_editor"](editor)


def test_what_the_readme_says_a_highlighter_does_not_do(qtbot, readme):
    # the rehighlight() block colours the text it was attached to ...
    document = readme["document"]
    assert formats_at(find_block(document, "    return"), 4) == [DARK.keywordColor]
    # ... which attaching alone leaves plain; an edit colours only the lines it reaches
    plain = QTextDocumentEx()
    plain.setPlainText("import os\n\n\ndef greet(name):\n    return name\n")
    colorizer = PythonColorizer(DARK, plain)
    assert coloured_blocks(plain) == 0
    cursor = QTextCursor(find_block(plain, "def greet"))
    with plain.recordDocumentForContentsChangeComparison():
        cursor.insertText("x = 1\n")
    assert formats_at(find_block(plain, "x = 1"), 4)
    assert not find_block(plain, "import os").layout().formats()
    colorizer.destroy()
    # QCodeEditor() holds Qt's plain document, which no highlighter takes
    editor = QCodeEditor()
    qtbot.addWidget(editor)
    with pytest.raises(TypeError, match="QTextDocumentEx"):
        PythonColorizer(DARK, editor.document())
    # a highlighter nothing keeps is collected and colours nothing
    ours = QTextDocumentEx(editor)
    editor.setDocument(ours)
    assert PythonColorizer(DARK, ours).parent() is None
    gc.collect()
    editor.setPlainText("def f():\n    return 1\n")
    pump(qtbot, 10)
    assert coloured_blocks(ours) == 0


# ---- the application -----------------------------------------------------------------

def current_tab_in_view(deck):
    bar = deck._tabBar
    tab = bar.widget().widgetAt(deck.currentIndex())
    left = tab.mapTo(bar.viewport(), QPoint(0, 0)).x()
    return 0 <= left and left + tab.width() <= bar.viewport().width()


def test_the_dock_page_shows_once_its_button_is_checked(qtbot, readme):
    window = readme["window"]
    qtbot.waitExposed(window)
    assert readme["files"].isVisible() and readme["files_button"].isChecked()
    other = QTreeView()
    _, button = window.addDockWidget(QShellFrame.Area.Left, "Other", "checked", other)
    pump(qtbot)
    assert not other.isVisible()  # the README's claim: a new page starts collapsed
    button.setChecked(True)
    pump(qtbot)
    assert other.isVisible() and not readme["files"].isVisible()


def test_the_current_tab_is_kept_in_view(qtbot, readme):
    deck, window = readme["deck"], readme["window"]
    qtbot.waitExposed(window)
    for i in range(20):
        deck.setCurrentIndex(deck.addTab(QLabel("page %d" % i), "module_%02d.py" % i))
    pump(qtbot)
    assert current_tab_in_view(deck)
    readme["open_tab"]("wrap.py")  # right after addTab, before the row is laid out
    pump(qtbot)
    assert current_tab_in_view(deck) and deck.currentIndex() == deck.count() - 1
    for index in (0, 12, deck.count() - 1):
        deck.setCurrentIndex(index)
        pump(qtbot)
        assert current_tab_in_view(deck), index
    window.resize(500, window.height())
    pump(qtbot)
    assert current_tab_in_view(deck)


def test_tabs_added_before_the_window_shows_are_in_view_once_it_shows(qtbot, qapp, workdir):
    with session(qtbot, blocks_up_to("keep_current_tab_in_view(deck)")) as namespace:
        window, deck = namespace["window"], namespace["deck"]
        for i in range(20):
            deck.setCurrentIndex(deck.addTab(QLabel("page %d" % i), "module_%02d.py" % i))
        pump(qtbot)  # the timer fires before the window shows
        assert not window.isVisible()
        window.resize(900, 600)
        window.show()
        qtbot.waitExposed(window)
        pump(qtbot)
        assert current_tab_in_view(deck)


@pytest.mark.parametrize("how, shown, in_view", [
    ("not at all", True, False),
    ("at once", True, False),
    ("layout activated first", True, True),
    ("layout activated first", False, False),
], ids=["alone", "at once", "layout activated", "layout activated before the deck shows"])
def test_what_the_bar_does_alone(qtbot, how, shown, in_view):
    """The README's account of the bar: it scrolls to no tab itself, a call right after
    addTab scrolls nothing, one after activating the row's layout does while the deck is
    shown."""
    deck = QPageDeck()
    qtbot.addWidget(deck)
    deck.resize(900, 300)
    if shown:
        deck.show()
        qtbot.waitExposed(deck)
    bar = deck._tabBar
    for i in range(20):
        deck.setCurrentIndex(deck.addTab(QLabel("page %d" % i), "module_%02d.py" % i))
        if how != "not at all":
            if how == "layout activated first":
                bar.widget().layout().activate()
            bar.ensureWidgetVisible(bar.widget().widgetAt(i))
    deck.show()
    qtbot.waitExposed(deck)
    pump(qtbot)
    assert current_tab_in_view(deck) == in_view


@pytest.mark.parametrize("cls, key, switches", [
    (QPageDeck, Qt.Key.Key_Tab, False),
    (QPageDeck, Qt.Key.Key_PageDown, False),
    (QTabWidget, Qt.Key.Key_Tab, True),
], ids=["deck, Ctrl+Tab", "deck, Ctrl+PgDown", "Qt's tab widget, Ctrl+Tab"])
def test_no_key_switches_the_decks_pages(qtbot, cls, key, switches):
    deck = cls()
    qtbot.addWidget(deck)
    pages = [QLineEdit() for _ in range(3)]
    for i, page in enumerate(pages):
        deck.addTab(page, "t%d" % i)
    deck.show()
    qtbot.waitExposed(deck)
    deck.setCurrentIndex(0)
    focus(qtbot, pages[0])
    qtbot.keyClick(pages[0], key, Qt.KeyboardModifier.ControlModifier)
    assert (deck.currentIndex() != 0) == switches


def test_the_shortcuts_switch_pages(qtbot, readme):
    deck, window = readme["deck"], readme["window"]
    qtbot.waitExposed(window)
    pages = [QPlainTextEdit() for _ in range(3)]
    for i, page in enumerate(pages):
        deck.addTab(page, "t%d" % i)
    deck.setCurrentIndex(1)
    focus(qtbot, pages[1])
    for key, expected in ((Qt.Key.Key_PageDown, 2), (Qt.Key.Key_PageDown, 0), (Qt.Key.Key_PageUp, 2)):
        qtbot.keyClick(QApplication.focusWidget(), key, Qt.KeyboardModifier.ControlModifier)
        assert deck.currentIndex() == expected


@pytest.mark.parametrize("modified, answer, closes", [
    (False, None, True),
    (True, QDialogButtonBox.StandardButton.Cancel, False),
    (True, QDialogButtonBox.StandardButton.Discard, True),
])
def test_closing_a_tab_asks_before_losing_changes(qtbot, readme, modified, answer, closes):
    deck, window = readme["deck"], readme["window"]
    qtbot.waitExposed(window)
    editor = readme["open_tab"]("wrap.py")
    colorizer = editor.colorizer
    if modified:
        focus(qtbot, editor)
        qtbot.keyClicks(editor, "x")
    asked = []

    def click(panel):
        asked.append(panel.buttonBox.button(answer) is not None)
        panel.buttonBox.button(answer).click()
    failures = drive(AlertPanel, click) if answer is not None else drive(AlertPanel)
    count = deck.count()
    deck._tabBar.tabCloseRequested.emit(deck.count() - 1)
    pump(qtbot)
    assert failures == [] and asked == ([True] if answer is not None else [])
    assert deck.count() == count - closes
    if closes:
        assert not colorizer.isEnabled()
        qtbot.waitUntil(lambda: isdeleted(editor))
    else:
        assert colorizer.isEnabled() and deck._stackedWidget.widget(deck.count() - 1) is editor


def test_the_busy_balloon_shows_only_when_shown(qtbot, readme):
    deck = readme["deck"]
    qtbot.waitExposed(readme["window"])
    balloon = readme["busy"]("Indexing", "Reading the project's files")
    pump(qtbot)
    assert balloon.isVisible() and deck.rect().contains(balloon.geometry())
    silent = QBusyBalloon("Idle", "never shown", deck)
    pump(qtbot)
    assert not silent.isVisible()
    for b in (balloon, silent):
        b.deleteLater()


def test_return_on_a_completion_entry_takes_it_and_the_next_return_opens_the_file(qtbot, readme):
    deck, goto = readme["deck"], readme["goto"]
    qtbot.waitExposed(readme["window"])
    returns, activated = [], []
    goto.returnPressed.connect(lambda: returns.append(goto.text()))
    goto.completer().activated.connect(activated.append)
    focus(qtbot, goto)
    menu = goto._completerMenu
    qtbot.keyClicks(goto, "alp")
    # shown, and no completion the keys scheduled still to come and refill it
    qtbot.waitUntil(lambda: menu.isVisible() and not any(
        isinstance(c, QTimer) and c.isActive() for c in goto.children()))
    count = deck.count()
    # Return with no entry selected: the line edit's own, and the menu stays
    qtbot.keyClick(goto, Qt.Key.Key_Return)
    assert returns == ["alp"] and menu.isVisible() and deck.count() == count
    # Return on an entry: the entry, nothing more
    qtbot.keyClick(goto, Qt.Key.Key_Down)
    qtbot.keyClick(goto, Qt.Key.Key_Return)
    assert goto.text() == "alpha.py" and not menu.isVisible()
    assert returns == ["alp"] and activated == [] and deck.count() == count
    # the next Return opens it, coloured
    qtbot.keyClick(goto, Qt.Key.Key_Return)
    assert returns == ["alp", "alpha.py"] and deck.count() == count + 1
    editor = deck._stackedWidget.widget(deck.currentIndex())
    assert editor.toPlainText().startswith("def alpha")
    first = editor.document().firstBlock()
    assert formats_at(first, 0) == [DARK.definitionColor]
