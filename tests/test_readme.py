"""The README's code stays true.  Its ```python blocks run in order in one namespace, as
a reader pastes them into one script, under the suite's application and binding (the block
that creates the application gets the running one, and the call that starts the event loop
at the end is left out: the suite's loop runs instead); what the README says of what they
build is checked on the objects they made, and the script as written runs in a process of
its own, into its event loop.  Its ```pycon blocks run as doctests.  Blocks in other
languages (shell commands) are not run.  A test waits for what it checks: the highlighter
idle (`settle`), a widget shown, a timer run."""
import ast
import contextlib
import doctest
import gc
import os
import re
import shutil
import subprocess
import sys
import textwrap
import weakref

import pytest

import highlighter_idle
from colorizer_support import all_ranges
from dialog_support import drive
from fieldbox_support import focus, isdeleted
from vireo.alertpanel import AlertPanel
from vireo.busyballoon import QBusyBalloon
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.codeeditor._treesitter import python_parser
from vireo.codeeditor.scheme import DARK, LIGHT
from vireo.document import QTextDocumentEx
from vireo.pagedeck import QPageDeck
from vireo.qt import (QApplication, QDialogButtonBox, QLabel, QLineEdit, QPlainTextEdit, QPoint,
                      QTabWidget, Qt, QTextCursor, QTimer, QTreeView)
from qtpy.QtTest import QTest
from vireo.shellframe import QShellFrame
from vireo.theme import QTheme

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "README.md")
FENCE = re.compile(r"^(?P<indent> *)```(?P<lang>\w*)\n(?P<body>.*?)^(?P=indent)``` *$", re.M | re.S)
CREATES_APP = "QApplication([])"
STARTS_LOOP = "sys.exit(app.exec_())"
SOURCE = textwrap.__file__  # a real module to open in the editors
with open(SOURCE, encoding="utf-8") as _f:
    MODULE = _f.read()
LINES = MODULE.splitlines(True)


def blocks(lang):
    """[(first line number, code)] of the README's fenced blocks in `lang`, in order."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return [(text.count("\n", 0, m.start()) + 2, textwrap.dedent(m["body"]))
            for m in FENCE.finditer(text) if m["lang"] == lang]


PYTHON = blocks("python")


def run_blocks(namespace, count=len(PYTHON)):
    for line, code in PYTHON[:count]:
        code = code.replace(CREATES_APP, "QApplication.instance()").replace(STARTS_LOOP, "pass")
        exec(compile(code, f"README.md, block at line {line}", "exec"), namespace)


def idle(h):
    """True once highlighter `h` has nothing left to do (see highlighter_idle.idle), not
    even a pause check to come in a text without errors."""
    return highlighter_idle.idle(h) and not h._p_pauseTimer.isActive()


def settle(qtbot, *highlighters, timeout=60000):
    """Waits until every one of `highlighters` is idle."""
    qtbot.waitUntil(lambda: all(idle(h) for h in highlighters), timeout=timeout)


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
        windows = [w for w in QApplication.topLevelWidgets() if id(w) not in before]
        for window in windows:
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
        qtbot.waitUntil(lambda: all(isdeleted(w) for w in windows))


def blocks_up_to(text):
    """How many blocks run up to and with the first one that holds `text`."""
    return next(i for i, (_, code) in enumerate(PYTHON, 1) if text in code)


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """The folder the blocks run in (their file tree and "go to file" list it): a Python
    module, two files whose names complete from "alp", a module longer than a highlighter
    colours at once, and a folder."""
    shutil.copy(SOURCE, tmp_path / "wrap.py")
    for name in ("alpha.py", "alphabet.py"):
        (tmp_path / name).write_text("def %s():\n    return 1\n" % name[:-3], encoding="utf-8")
    (tmp_path / "long.py").write_text(MODULE * 4, encoding="utf-8")
    (tmp_path / "package").mkdir()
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


def fresh_formats(qtbot, text, scheme=DARK):
    """The formats a new highlighter gives a new document holding `text` (at once, however
    long the text)."""
    document = QTextDocumentEx()
    document.setPlainText(text)
    colorizer = PythonColorizer(scheme, document)
    colorizer.HIGHLIGHT_BATCH_CHARACTERS = 10**9
    colorizer.rehighlight()
    settle(qtbot, colorizer)
    out = all_ranges(document)
    colorizer.destroy()
    return out


def error_spans(node, out=None):
    """[(start, end)] in characters of the error nodes (ERROR, or a token tree-sitter made
    up) of the tree under `node`."""
    out = [] if out is None else out
    if node.type == "ERROR" or node.is_missing:
        out.append((node.start_byte // 2, node.end_byte // 2))
    for child in node.children:
        if child.has_error or child.is_missing:
            error_spans(child, out)
    return out


def distance(position, spans):
    """Characters from `position` to the nearest of `spans`."""
    return min(max(0, a - position, position - b) for a, b in spans)


def tree_of(text):
    return python_parser().parse(text.encode("utf-16-le"), None, "utf16")


def insert(document, position, text):
    """Inserts `text` at `position` as a reported edit."""
    cursor = QTextCursor(document)
    cursor.setPosition(position)
    with document.recordDocumentForContentsChangeComparison():
        cursor.insertText(text)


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
    qtbot.waitUntil(lambda: painted_in(editor, DARK.keywordColor))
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
    settle(qtbot, editor.colorizer)
    bar = editor.verticalScrollBar()
    bar.setValue(bar.maximum())
    qtbot.waitUntil(lambda: [b for _, b in editor.visibleBlocks()][-1].blockNumber()
                    == document.blockCount() - 1)
    shown = [b for _, b in editor.visibleBlocks()]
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
    settle(qtbot, *(e.colorizer for e in editors))

    def looks():
        for e in editors:
            e.clearFocus()  # no caret in either
        return [(e.viewport().grab().toImage(), e.verticalScrollBar().maximum(), e.panels()[0].width(),
                 e.firstVisibleBlock().blockNumber()) for e in editors]
    top = looks()
    assert top[0] == top[1] and top[0][1] > 0 and top[0][2] > 0
    for editor in editors:
        editor.verticalScrollBar().setValue(editor.verticalScrollBar().maximum() // 2)
    qtbot.waitUntil(lambda: all(e.firstVisibleBlock().blockNumber() > 0 for e in editors))
    settle(qtbot, *(e.colorizer for e in editors))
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
    settle(qtbot, colorizer)
    assert formats_at(find_block(plain, "x = 1"), 4)
    assert not find_block(plain, "import os").layout().formats()
    colorizer.destroy()
    # QCodeEditor() holds Qt's plain document, which no highlighter takes
    editor = QCodeEditor()
    qtbot.addWidget(editor)
    with pytest.raises(TypeError, match="QTextDocumentEx"):
        PythonColorizer(DARK, editor.document())
    # a highlighter nothing keeps is collected and colours nothing, while one that is kept
    # colours the same text loaded at the same time
    ours = QTextDocumentEx(editor)
    editor.setDocument(ours)
    dropped = PythonColorizer(DARK, ours)
    assert dropped.parent() is None
    dropped = weakref.ref(dropped)
    gc.collect()
    assert dropped() is None
    kept_editor = QCodeEditor()
    qtbot.addWidget(kept_editor)
    kept_editor.setDocument(QTextDocumentEx(kept_editor))
    kept = PythonColorizer(DARK, kept_editor.document())
    for e in (editor, kept_editor):
        e.setPlainText("def f():\n    return 1\n")
    settle(qtbot, kept)
    assert coloured_blocks(kept_editor.document()) == 2
    assert coloured_blocks(ours) == 0
    kept.destroy()


# ---- the application -----------------------------------------------------------------

def keeper_timer(deck):
    """The zero-delay timer that keep_current_tab_in_view gave the deck's bar."""
    timers = [t for t in deck._tabBar.children()
              if isinstance(t, QTimer) and t.isSingleShot() and t.interval() == 0]
    assert len(timers) == 1
    return timers[0]


def laid_out(deck):
    """True once the deck's row of tabs holds every tab and the bar's scroll range
    covers it."""
    bar = deck._tabBar
    row = bar.widget()
    last = row.widgetAt(deck.count() - 1)
    return (last.geometry().right() < row.width()
            and bar.horizontalScrollBar().maximum() == max(0, row.width() - bar.viewport().width()))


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
    QApplication.processEvents()  # what the addition posted
    assert not other.isVisible()  # the README's claim: a new page starts collapsed
    button.setChecked(True)
    qtbot.waitUntil(lambda: other.isVisible() and not readme["files"].isVisible())


def test_the_current_tab_is_kept_in_view(qtbot, readme):
    deck, window = readme["deck"], readme["window"]
    qtbot.waitExposed(window)
    for i in range(20):
        deck.setCurrentIndex(deck.addTab(QLabel("page %d" % i), "module_%02d.py" % i))
    qtbot.waitUntil(lambda: current_tab_in_view(deck))
    readme["open_tab"]("wrap.py")  # right after addTab, before the row is laid out
    assert deck.currentIndex() == deck.count() - 1
    qtbot.waitUntil(lambda: current_tab_in_view(deck))
    for index in (0, 12, deck.count() - 1):
        deck.setCurrentIndex(index)
        qtbot.waitUntil(lambda: current_tab_in_view(deck))
    window.resize(500, window.height())
    qtbot.waitUntil(lambda: current_tab_in_view(deck))


def test_tabs_added_before_the_window_shows_are_in_view_once_it_shows(qtbot, qapp, workdir):
    with session(qtbot, blocks_up_to("keep_current_tab_in_view(deck)")) as namespace:
        window, deck = namespace["window"], namespace["deck"]
        timer = keeper_timer(deck)
        for i in range(20):
            deck.setCurrentIndex(deck.addTab(QLabel("page %d" % i), "module_%02d.py" % i))
        assert timer.isActive()
        qtbot.waitUntil(lambda: not timer.isActive())  # it fires before the window shows
        assert not window.isVisible()
        window.resize(900, 600)
        window.show()
        qtbot.waitExposed(window)
        qtbot.waitUntil(lambda: current_tab_in_view(deck))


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
    qtbot.waitUntil(lambda: laid_out(deck))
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
    deck._tabBar.tabCloseRequested.emit(deck.count() - 1)  # returns once answered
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
    silent = QBusyBalloon("Idle", "never shown", deck)
    balloon = readme["busy"]("Indexing", "Reading the project's files")
    qtbot.waitUntil(lambda: balloon.isVisible() and deck.rect().contains(balloon.geometry()))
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
    settle(qtbot, editor.colorizer)
    assert formats_at(first, 0) == [readme["current_scheme"]().definitionColor]


# ---- the event loop -------------------------------------------------------------------

def test_the_last_block_ends_the_script_in_the_event_loop():
    codes = [code for _, code in PYTHON]
    assert not any(STARTS_LOOP in c for c in codes[:-1])
    last = ast.parse(codes[-1]).body[-1]
    assert ast.unparse(last) == STARTS_LOOP


DRIVER = """
import sys
from qtpy.QtCore import QTimer
namespace = {"__name__": "__main__"}
for number, (line, code) in enumerate(BLOCKS):
    if number == 1:  # the application exists: look once its event loop runs
        def look():
            window = namespace["window"]
            from vireo.theme import QTheme
            print("in the event loop, window shown:", window.isVisible(), flush=True)
            print("theme:", QTheme.instance().name(), flush=True)
            window.close()
        QTimer.singleShot(0, look)
    exec(compile(code, "README.md, block at line %d" % line, "exec"), namespace)
print("the script went on after its last block", flush=True)
"""


def test_the_script_as_written_runs_in_its_event_loop_until_the_window_closes(workdir):
    script = workdir / "readme_script.py"
    script.write_text("BLOCKS = %r\n" % [(line, code) for line, code in PYTHON] + DRIVER, encoding="utf-8")
    done = subprocess.run([sys.executable, str(script)], cwd=workdir, capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.stdout.splitlines() == ["in the event loop, window shown: True", "theme: light"], done.stderr
    assert done.returncode == 0, done.stderr


# ---- reading files --------------------------------------------------------------------

LATIN_1 = "# -*- coding: latin-1 -*-\nname = 'café'\n"


@contextlib.contextmanager
def answering_panels():
    """Answers every AlertPanel that shows meanwhile (Ok, or closing one without it);
    gives the list of their messages."""
    messages = []

    def look():
        for panel in QApplication.topLevelWidgets():
            if isinstance(panel, AlertPanel) and panel.isVisible():
                messages.append(panel.messageLabel.text())
                ok = panel.buttonBox.button(QDialogButtonBox.StandardButton.Ok)
                ok.click() if ok is not None else panel.reject()
    timer = QTimer()
    timer.timeout.connect(look)
    timer.start(10)
    try:
        yield messages
    finally:
        timer.stop()


@pytest.mark.parametrize("content, text, error", [
    (LATIN_1.encode("latin-1"), LATIN_1, None),
    (b"\xef\xbb\xbfname = 'caf\xc3\xa9'\n", "name = 'café'\n", None),
    (b"name = 'caf\xe9'\n", None, SyntaxError),                   # no coding line, not UTF-8
    (b"import os\nname = 'caf\xe9'\n", None, UnicodeDecodeError),  # further on
    (b"# coding: klingon\nname = 1\n", None, SyntaxError),
], ids=["latin-1 with its coding line", "utf-8 with a byte-order mark", "latin-1 on line 1",
        "latin-1 on line 2", "an unknown encoding"])
def test_the_go_to_field_opens_python_source_in_its_encoding_and_warns_of_the_rest(
        qtbot, readme, workdir, content, text, error):
    deck, goto = readme["deck"], readme["goto"]
    qtbot.waitExposed(readme["window"])
    (workdir / "source.py").write_bytes(content)
    if error is not None:  # raised before an editor is made
        made = []
        readme["QCodeEditor"] = lambda *args, **kwargs: made.append(args) or QCodeEditor(*args, **kwargs)
        try:
            with pytest.raises(error):
                readme["open_editor"]("source.py")
        finally:
            readme["QCodeEditor"] = QCodeEditor
        assert made == []
    editors = len([w for w in QApplication.allWidgets() if isinstance(w, QCodeEditor)])
    count = deck.count()
    focus(qtbot, goto)
    goto.setText("source.py")
    with answering_panels() as messages:
        qtbot.keyClick(goto, Qt.Key.Key_Return)  # returns once a warning is answered
    if error is None:
        assert deck.count() == count + 1 and messages == []
        editor = deck._stackedWidget.widget(deck.currentIndex())
        assert editor.toPlainText() == text
        settle(qtbot, editor.colorizer)
        assert formats_at(find_block(editor.document(), "name"), 0)
    else:
        # the user is told, nothing was made, and the application goes on
        assert deck.count() == count and len(messages) == 1 and "source.py" in messages[0]
        assert len([w for w in QApplication.allWidgets() if isinstance(w, QCodeEditor)]) == editors
        goto.setText("alpha.py")
        with answering_panels() as messages:
            qtbot.keyClick(goto, Qt.Key.Key_Return)
        assert deck.count() == count + 1 and messages == []


@pytest.mark.parametrize("path", ["missing.py", "package"])
def test_a_file_that_cannot_be_opened_is_a_warning(qtbot, readme, path):
    qtbot.waitExposed(readme["window"])
    with answering_panels() as messages:
        assert readme["open_tab"](path) is None
    assert len(messages) == 1 and path in messages[0]
    assert readme["deck"].count() == 0


# ---- the file tree --------------------------------------------------------------------

@pytest.mark.parametrize("name, how, opens", [
    ("alpha.py", "double click", True),
    ("alpha.py", "Return", True),
    ("package", "double click", False),
])
def test_the_file_tree_opens_the_file_the_user_activates(qtbot, readme, workdir, name, how, opens):
    files, model, deck = readme["files"], readme["model"], readme["deck"]
    qtbot.waitExposed(readme["window"])
    path = str(workdir / name)
    qtbot.waitUntil(lambda: model.index(path).isValid()
                    and files.visualRect(model.index(path)).height() > 0)
    index = model.index(path)
    if how == "Return":
        focus(qtbot, files)
        files.setCurrentIndex(index)
    with answering_panels() as messages:
        if how == "double click":
            centre = files.visualRect(index).center()
            QTest.mouseClick(files.viewport(), Qt.MouseButton.LeftButton, pos=centre)
            QTest.mouseDClick(files.viewport(), Qt.MouseButton.LeftButton, pos=centre)
        else:
            qtbot.keyClick(files, Qt.Key.Key_Return)
    assert messages == []
    if opens:
        assert deck.count() == 1 and deck._tabBar.widget().widgetAt(0) is not None
        editor = deck._stackedWidget.widget(0)
        assert editor.toPlainText().startswith("def alpha")
    else:
        assert deck.count() == 0


# ---- the tab deck ---------------------------------------------------------------------

def test_remove_tab_takes_the_page_out_and_leaves_the_next_one_at_its_index(qtbot, readme):
    deck = QPageDeck()
    qtbot.addWidget(deck)
    pages = [QLabel("page %d" % i) for i in range(3)]
    for i, page in enumerate(pages):
        deck.addTab(page, "t%d" % i)
    deck.removeTab(1)
    assert deck._stackedWidget.widget(1) is pages[2]
    assert not isdeleted(pages[1]) and pages[1].parent() is deck._stackedWidget
    assert deck._stackedWidget.indexOf(pages[1]) == -1 and not pages[1].isVisible()
    deck.removeTab(1)
    assert deck._stackedWidget.widget(1) is None
    # close_tab deletes the page of the tab closed, not the one after it
    first, second = readme["open_tab"]("alpha.py"), readme["open_tab"]("wrap.py")
    readme["close_tab"](0)
    qtbot.waitUntil(lambda: isdeleted(first))
    assert not isdeleted(second) and second.colorizer.isEnabled()
    assert readme["deck"]._stackedWidget.widget(0) is second


# ---- themes ---------------------------------------------------------------------------

def test_a_theme_switch_reaches_the_open_editors_and_new_tabs_take_its_scheme(qtbot, readme, qapp):
    deck, schemes = readme["deck"], readme["SCHEMES"]
    qtbot.waitExposed(readme["window"])
    first = QTheme.instance().name()
    other = "dark" if first == "light" else "light"
    assert readme["current_scheme"]() is schemes[first]
    before = [readme["open_tab"](name) for name in ("wrap.py", "alpha.py")]
    for theme in (other, first):
        readme["switch_theme"](theme)
        assert QTheme.instance().name() == theme and qapp.styleSheet() == readme["sheets"][theme]
        scheme = schemes[theme]
        new = readme["open_tab"]("alphabet.py")
        for editor in before + [new]:
            assert editor.scheme() is scheme
            assert editor.colorizer.scheme().keywordColor == scheme.keywordColor
        settle(qtbot, *(e.colorizer for e in before + [new]))
        definitions = [(before[0], "class TextWrapper"), (before[1], "def alpha"), (new, "def alphabet")]
        for editor, line in definitions:
            assert formats_at(find_block(editor.document(), line), 0) == [scheme.definitionColor], theme
        deck.setCurrentIndex(0)
        qtbot.waitUntil(lambda: painted_in(before[0], scheme.backgroundColor, near=6))
    assert schemes == {"dark": DARK, "light": LIGHT}


# ---- knowing when highlighting is over -------------------------------------------------

def test_a_long_file_shows_a_balloon_until_the_highlighter_is_over(qtbot, readme, workdir):
    deck = readme["deck"]
    qtbot.waitExposed(readme["window"])
    over = readme["highlighting_over"]
    short = readme["open_tab"]("alpha.py")
    assert not [b for b in deck.findChildren(QBusyBalloon) if b.isVisible()]
    editor = readme["open_tab"]("long.py")
    colorizer = editor.colorizer
    balloons = [b for b in deck.findChildren(QBusyBalloon) if b.isVisible()]
    assert len(balloons) == 1 and not balloons[0]._finished
    # the parse ends before the pass of timed batches that formats the text
    qtbot.waitUntil(lambda: not colorizer.isParsing(), timeout=30000)
    assert colorizer._timer.isActive() and not over(colorizer)
    assert coloured_blocks(editor.document()) < editor.document().blockCount() // 2
    qtbot.waitUntil(lambda: over(colorizer), timeout=60000)
    assert all_ranges(editor.document()) == fresh_formats(qtbot, editor.toPlainText(),
                                                           readme["current_scheme"]())
    qtbot.waitUntil(lambda: balloons[0]._finished)
    assert short.colorizer.isEnabled()


def test_a_tab_closed_while_its_file_is_coloured_finishes_its_balloon(qtbot, readme):
    deck = readme["deck"]
    qtbot.waitExposed(readme["window"])
    editor = readme["open_tab"]("long.py")
    balloon, = [b for b in deck.findChildren(QBusyBalloon) if b.isVisible()]
    readme["close_tab"](deck.count() - 1)
    qtbot.waitUntil(lambda: isdeleted(editor))
    qtbot.waitUntil(lambda: balloon._finished)


def held_pass(colorizer):
    """Leaves `colorizer`'s pass of timed batches inside a tick, as it is while a batch
    formats, with the timer stopped."""
    colorizer._timer.stop()
    colorizer._p_timedRehighlightCoroutine()
    assert colorizer._inReformating


@pytest.mark.parametrize("waiting", ["re-parse", "check at the pause", "timed batches",
                                     "change put off", "pause"])
def test_highlighting_is_over_only_once_nothing_is_left_to_do(qtbot, readme, waiting):
    """A parse (isParsing()), and each of what it does not cover, makes highlighting_over
    false until it is done; then every line has the colours of a fresh highlight."""
    over = readme["highlighting_over"]
    text = {"timed batches": MODULE * 3, "change put off": MODULE * 3,
            "check at the pause": PAREN}.get(waiting, MODULE)
    document = QTextDocumentEx()
    document.setPlainText(text)
    colorizer = PythonColorizer(DARK, document)
    colorizer.rehighlight()
    if waiting == "timed batches":
        assert colorizer._timer.isActive() and not colorizer.isParsing()
    elif waiting == "change put off":
        settle(qtbot, colorizer)
        colorizer.rehighlight()
        held_pass(colorizer)
        colorizer.rehighlightBlocks(find_block(document, "class TextWrapper").position(), 0, 1)
        assert colorizer._p_retryTimer.isActive() and not colorizer.isParsing()
        while colorizer._inReformating or colorizer._timedRehighlightCursorStart is not None:
            colorizer._p_timedRehighlightCoroutine()
        assert not colorizer._timer.isActive()
    elif waiting == "check at the pause":
        settle(qtbot, colorizer)
        colorizer.PAUSE_CHECK_MS = 10**6
        insert(document, FAR_KEY, "w")  # far from the error nodes: checked at the pause only
        qtbot.waitUntil(lambda: not colorizer.isParsing())
        checks = colorizer._p_checksStarted
        PythonColorizer._p_holdChecks(True)
        try:
            colorizer._p_pauseTimer.start(0)
            qtbot.waitUntil(lambda: colorizer._p_checksStarted == checks + 1)
            assert colorizer.isParsing() and not over(colorizer)
            assert not (colorizer._timer.isActive() or colorizer._p_retryTimer.isActive()
                        or colorizer._p_pauseTimer.isActive())
        finally:
            PythonColorizer._p_holdChecks(False)
    else:
        settle(qtbot, colorizer)
        colorizer.PARSE_BUDGET_MS = 0
        colorizer.PAUSE_CHECK_MS = 10**6  # the pause comes when the test says
        PythonColorizer._p_holdReparses(waiting == "re-parse")
        try:
            insert(document, find_block(document, "class TextWrapper").position(), '"""')
            if waiting == "re-parse":
                assert colorizer.isParsing() and not over(colorizer)
        finally:
            PythonColorizer._p_holdReparses(False)
        qtbot.waitUntil(lambda: not colorizer.isParsing())
        assert colorizer._p_pauseTimer.isActive() and not over(colorizer)
        colorizer._p_pauseTimer.start(0)
    assert not over(colorizer)
    qtbot.waitUntil(lambda: over(colorizer), timeout=60000)
    assert idle(colorizer)
    assert all_ranges(document) == fresh_formats(qtbot, document.toPlainText())
    colorizer.destroy()


# ---- when a re-parse is checked at once ------------------------------------------------

def with_line(lines, number, text):
    """`lines` joined, `text` made line `number` (from 1)."""
    return "".join(lines[:number - 1]) + text + "".join(lines[number - 1:])


def line_start(text, number):
    return sum(len(line) for line in text.splitlines(True)[:number - 1])


def error_before(gap):
    """A text whose one error node ends `gap` characters before a line "x = 1", and the
    position of that line."""
    head = "a = 1)\n"
    end = max(b for _, b in error_spans(tree_of(head + "x = 1\n").root_node))
    filler = "#" * (end + gap - len(head) - 1) + "\n"
    return head + filler + "x = 1\n" * 3, len(head) + len(filler)


PAREN = with_line(LINES, 265, "x = (\n")  # in a method: an error node ends at the "("
STRAY = with_line(LINES, 246, "'''\n")
STRAY_FAR = with_line(LINES * 4, 624, "'''\n")
FAR_KEY = PAREN.index("class TextWrapper") + 6  # inside the class's name, far above the error
NEAR_255, NEAR_255_AT = error_before(255)
FAR_256, FAR_256_AT = error_before(256)

AT_ONCE = [
    # text, position, typed, checked at once, characters from the key to the nearest error node
    (PAREN, PAREN.index("x = (") + 5, "a", True, (0, 0)),
    (PAREN, FAR_KEY, "w", False, (5000, 10**6)),
    (NEAR_255, NEAR_255_AT, "y", True, (255, 255)),
    (FAR_256, FAR_256_AT, "y", False, (256, 256)),
    (STRAY_FAR, line_start(STRAY_FAR, 624) + 3, "a", False, (17500, 17700)),
    (STRAY, line_start(STRAY, 10), "'''", True, (3200, 3300)),
]


def reparsed(text, position, typed):
    """The tree a re-parse of `text` after typing `typed` at `position` gives."""
    new = text[:position] + typed + text[position:]

    def point(t, p):
        return t.count("\n", 0, p), 2 * (p - t.rfind("\n", 0, p) - 1)
    tree = tree_of(text)
    tree.edit(2 * position, 2 * position, 2 * (position + len(typed)), point(text, position),
              point(text, position), point(new, position + len(typed)))
    return python_parser().parse(new.encode("utf-16-le"), tree, "utf16")


@pytest.mark.parametrize("budget", [10**6, 0], ids=["re-parse waited for", "re-parse landing later"])
@pytest.mark.parametrize("text, position, typed, at_once, reach", AT_ONCE, ids=[
    "next to an error node", "a name far from it", "255 characters after one",
    "256 characters after one", "beside a stray ''' whose error nodes lie far below",
    "''' typed far above an error node, making the rest a string"])
def test_a_reparse_is_checked_at_once_only_for_an_error_node_near_what_changed(
        qtbot, text, position, typed, at_once, reach, budget):
    """The README's rule: an error node of the re-parse's tree within 256 characters of the
    span of what the edits and the re-parse changed; the key's own distance to it can be
    anything.  A check that does not come at once comes at the pause; the colours end the
    same."""
    low, high = reach
    assert low <= distance(position, error_spans(reparsed(text, position, typed).root_node)) <= high
    document = QTextDocumentEx()
    document.setPlainText(text)
    colorizer = PythonColorizer(DARK, document)
    colorizer.HIGHLIGHT_BATCH_CHARACTERS = 10**9  # formatted at once: the checks are the subject
    colorizer.rehighlight()
    settle(qtbot, colorizer)
    colorizer.PARSE_BUDGET_MS = budget
    colorizer.PAUSE_CHECK_MS = 10**6  # the pause comes when the test says
    before = colorizer._p_checksStarted
    insert(document, position, typed)
    if budget:
        assert not colorizer.isParsing()  # taken, and checked, before the key returned
    qtbot.waitUntil(lambda: not colorizer.isParsing(), timeout=30000)
    assert colorizer._p_checksStarted - before == at_once
    colorizer._p_pauseTimer.start(0)
    settle(qtbot, colorizer)
    assert colorizer._p_checksStarted - before == 1
    assert all_ranges(document) == fresh_formats(qtbot, document.toPlainText())
    colorizer.destroy()


@pytest.mark.parametrize("before_it", ["check cut short", "check given up", "re-parse cancelled"])
def test_a_far_key_after_a_near_one_is_checked_at_once(qtbot, before_it):
    """A key far from the error nodes (checked only at the pause alone, above) is checked
    at once after a key next to them whose check it cut short or that ran out of time, or
    whose re-parse it cancelled: the edits since the last finished re-parse count
    together."""
    document = QTextDocumentEx()
    document.setPlainText(PAREN)
    colorizer = PythonColorizer(DARK, document)
    colorizer.rehighlight()
    settle(qtbot, colorizer)
    colorizer.PARSE_BUDGET_MS = 0
    colorizer.PAUSE_CHECK_MS = 10**6
    before = colorizer._p_checksStarted
    check = before_it.startswith("check")
    hold = PythonColorizer._p_holdChecks if check else PythonColorizer._p_holdReparses
    hold(True)
    try:
        insert(document, PAREN.index("x = (") + 5, "a")
        if check:  # the near key's re-parse lands and its check waits
            qtbot.waitUntil(lambda: colorizer._p_checksStarted == before + 1, timeout=30000)
        assert colorizer.isParsing()
        if before_it == "check given up":
            colorizer.PARSE_GIVE_UP_MS = 0
            colorizer._p_resumeParse()  # a parse tick hands the setting to the waiting check
            hold(False)
            qtbot.waitUntil(lambda: not colorizer.isParsing(), timeout=30000)
            colorizer.PARSE_GIVE_UP_MS = 30000
        insert(document, FAR_KEY, "w")
    finally:
        hold(False)
    qtbot.waitUntil(lambda: not colorizer.isParsing(), timeout=30000)
    assert colorizer._p_checksStarted - before == (2 if check else 1)
    colorizer._p_pauseTimer.start(0)
    settle(qtbot, colorizer)
    assert all_ranges(document) == fresh_formats(qtbot, document.toPlainText())
    colorizer.destroy()


def test_a_load_is_parsed_from_scratch_and_owes_no_check(qtbot, readme, workdir):
    (workdir / "broken.py").write_text(PAREN, encoding="utf-8")
    editor = readme["open_editor"]("broken.py")
    qtbot.addWidget(editor)
    settle(qtbot, editor.colorizer)  # the load's parse on the worker, and the pause
    assert editor.colorizer.syntaxTree.root_node.has_error
    assert editor.colorizer._p_checksStarted == 0
    readme["close_editor"](editor)
