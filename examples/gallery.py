"""One window with one of every vireo widget, styled by QSkinRules, in a dark or light theme.

    PYTHONPATH=build /usr/bin/python3 examples/gallery.py [--theme dark|light]
                                                        [--screenshot DIR] [--quit-after MS]

`--screenshot DIR` writes DIR/dark.png and DIR/light.png (the window grabbed in each theme)
and exits; `--quit-after MS` closes the window after MS milliseconds. On start the gallery
prints the class names of the package widgets it built, one line: `built: A B C ...`.
"""
import argparse
import os
import sys
import textwrap

from qdarkstyle import DarkPalette, LightPalette

from vireo.qt import (QApplication, QColor, QCompleter, QFont, QLabel, QPlainTextEdit, QTimer,
                      QObject, QPalette, QTreeWidgetItem, QListWidgetItem,
                      QWidget, QGridLayout)
from vireo.alertpanel import QAlertPanel
from vireo.askform import QAskForm
from vireo.branchview import QHtmlBranchView
from vireo.breadcrumb import QBreadcrumbLabel
from vireo.busyballoon import QBusyBalloon
from vireo.codeeditor.bytepane import QBytePane
from vireo.codeeditor.colorizer import PythonColorizer
from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
from vireo.codeeditor.scheme import DARK, LIGHT
from vireo.document import QTextDocumentEx
from vireo.fieldbox import QFieldBoxEx
from vireo.hueswatch import QHueSwatch
from vireo.iconknob import QIconKnob
from vireo.layout import MARGIN_MEDIUM, SPACING_MEDIUM, QHBox, QVBox
from vireo.pagedeck import QPageDeck
from vireo.pressknob import QPressKnob
from vireo.rowview import QHtmlRowView
from vireo.seperator import QHLine, QVLine
from vireo.shellframe import QShellFrame
from vireo.skinrules import QSkinRules
from vireo.spacer import QHSpacer, QVSpacer
from vireo.theme import QTheme
from vireo.typefaces import MONOSPACE

THEMES = {"dark": (DarkPalette, DARK), "light": (LightPalette, LIGHT)}
WORDS = ["alpha", "alphabet", "altitude", "beta", "betatron", "gamma", "gallery", "garnet",
         "delta", "deltoid"]


def code_page():
    """The code editor on a real Python file (textwrap's source), line numbers and colours:
    the highlighter is attached before the text goes in, so that the load is coloured."""
    editor = QCodeEditor(scheme=DARK)
    document = QTextDocumentEx(editor)  # a plain-text layout of its own
    editor.setDocument(document)
    colorizer = PythonColorizer(DARK, document)
    with open(textwrap.__file__, encoding="utf-8") as source:
        editor.setPlainText(source.read())
    font = QFont(MONOSPACE[0] if MONOSPACE else "monospace")
    font.setStyleHint(QFont.StyleHint.Monospace)
    editor.setFont(font)
    editor.setReadOnly(True)
    editor.setLineWrapMode(QCodeEditor.LineWrapMode.NoWrap)
    editor.installPanel(LineNumbersPanel())
    return editor, document, colorizer


def bytes_page():
    """The hex editor over the first bytes of the same file."""
    pane = QBytePane()
    with open(textwrap.__file__, "rb") as source:
        pane.setBytes(bytearray(source.read(4096)))
    return pane


def controls_page(window):
    """Line edit with completion, buttons, swatch, separators, breadcrumb and spacers."""
    page = QWidget()
    field = QFieldBoxEx(text="")
    field.setPlaceholderText("Type 'al', 'be' or 'ga' for completion")
    field.setClearButtonEnabled(True)
    field.completer_ = QCompleter(WORDS, field)
    field.setCompleter(field.completer_)
    crumbs = QBreadcrumbLabel(["home", "projects", "vireo", "gallery"], [0, 1, 2, 3])
    status = QLabel("Click a crumb, a button or the swatch.")
    crumbs.crumbClicked.connect(lambda text, value: status.setText("Crumb: %s (%r)" % (text, value)))
    press = QPressKnob("Push button", triggered=lambda: status.setText("Push button clicked"))
    toggle = QPressKnob("Toggle button",
                        toggled=lambda on: status.setText("Toggle: %s" % ("on" if on else "off")))
    icon = QIconKnob("settings", text="Tool button", icon="settingSync",
                     triggered=lambda: status.setText("Tool button clicked"))
    swatch = QHueSwatch("swatch")
    swatch.setColor(QColor("#3F9FE0"))
    swatch.colorChanged.connect(lambda color: status.setText("Colour: %s" % color.name()))
    message = QPressKnob("Message box…", icon="questionDialog",
                         triggered=lambda: ask_question(window, status))
    inputs = QPressKnob("Input dialog…", triggered=lambda: ask_text(window, status))
    grid = QGridLayout()
    grid.setHorizontalSpacing(SPACING_MEDIUM)
    grid.addWidget(QLabel("Line edit"), 0, 0)
    grid.addWidget(field, 0, 1)
    grid.addWidget(QLabel("Breadcrumb"), 1, 0)
    grid.addWidget(crumbs, 1, 1)
    buttons = QHBox(press, toggle, QVLine(), icon, swatch, QHSpacer(), spacing=SPACING_MEDIUM)
    dialogs = QHBox(message, inputs, QHSpacer(), spacing=SPACING_MEDIUM)
    page.setLayout(QVBox(grid, QHLine(), buttons, QHLine(), dialogs, status, QVSpacer(),
                         margins=MARGIN_MEDIUM * 2, spacing=SPACING_MEDIUM * 2))
    return page


def ask_question(window, status):
    answer = QAlertPanel.question(window, "Do you like the gallery?")
    status.setText("Message box answered: %s" % answer)


def ask_text(window, status):
    text, ok = QAskForm.getText(window, "Your name", "")
    status.setText("Input dialog: %r" % text if ok else "Input dialog cancelled")


def branch_view():
    view = QHtmlBranchView()
    view.setHeaderHidden(True)
    root = QTreeWidgetItem(view, ["<b>vireo</b> <i>package</i>"])
    for module, classes in (("codeeditor", ("QCodeEditor", "QBytePane")),
                            ("pagedeck", ("QPageDeck", "QTabBarEx")),
                            ("shellframe", ("QShellFrame",)),
                            ("skinrules", ("QSkinRules",))):
        child = QTreeWidgetItem(root, ["<b>%s</b> module" % module])
        for name in classes:
            QTreeWidgetItem(child, ["<span style='color:#E08050'>class</span> %s" % name])
    view.expandAll()
    return view


def row_view():
    view = QHtmlRowView()
    for text in ("<b>bold</b> and <i>italic</i>", "<u>underlined</u> row",
                 "a <s>struck</s> row", "<span style='color:#3F9FE0'>coloured</span> text"):
        QListWidgetItem(text, view)
    return view


class Gallery(QShellFrame):
    """The gallery window: a shell frame whose centre is a tab widget of package widgets."""

    def __init__(self):
        super().__init__()
        self.setWindowTitle("vireo gallery")
        self.editor, self.document, self.colorizer = code_page()
        self.bytes = bytes_page()
        controls = controls_page(self)
        self.deck = QPageDeck()
        self.deck.addTab(controls, "Controls")
        self.deck.addTab(self.editor, os.path.basename(textwrap.__file__))
        self.deck.addTab(self.bytes, "Hex editor")
        self.rows = row_view()
        self.deck.addTab(self.rows, "HTML list")
        # The deck forwards none of its bar's signals: an application connects the bar's
        # own (tabCloseRequested, tabMoved, tabBarClicked, currentChanged).  The pages of
        # the package widgets above have no close button; the others close.
        bar = self.deck._tabBar
        for index in range(self.deck.count()):
            bar.setTabCloseable(index, False)
        for i in range(1, 9):  # enough tabs for the tab bar to scroll
            self.deck.addTab(QPlainTextEdit("Page %d" % i), "Closable tab %d" % i)
        bar.tabCloseRequested.connect(self.close_tab)
        self.setCentralWidget(self.deck)
        self.branches = branch_view()
        _, outline = self.addDockWidget(QShellFrame.Area.Left, "Outline", "checked",
                                        self.branches)
        outline.setChecked(True)  # open the dock page
        self.theme = QPressKnob("Dark theme", toggled=lambda on: self.apply("dark" if on else "light"))
        self.toolBar().addWidget(self.theme)
        self.balloon = QBusyBalloon("Working", "The gallery shows a busy balloon", controls,
                                    QBusyBalloon.Position.BottomRight)
        self.balloon.show()
        self.sheets = {}  # the style sheet of each theme, built on its first use
        self.resize(1100, 720)

    def close_tab(self, index):
        """Closes tab `index`: the deck's removeTab keeps the page (a hidden child of its
        page stack), so the page is taken first and deleted."""
        page = self.deck._stackedWidget.widget(index)
        self.deck.removeTab(index)
        page.deleteLater()

    def apply(self, name):
        """Switches QTheme, the style sheet and the code colour schemes to theme `name`."""
        palette, scheme = THEMES[name]
        QTheme.instance().setName(name)
        app = QApplication.instance()
        if name not in self.sheets:  # building a sheet takes about a quarter of a second
            self.sheets[name] = QSkinRules(self.fontMetrics(), palette).toString()
        # building it set the application palette's link colour; a kept sheet does not
        links = app.palette()
        links.setColor(QPalette.ColorGroup.Normal, QPalette.ColorRole.Link,
                       QColor(palette.COLOR_ACCENT_3))
        app.setPalette(links)
        # on the application, so that windows without a parent (the line edit's completion
        # menu, tool tips) take the sheet too
        app.setStyleSheet(self.sheets[name])
        self.editor.setScheme(scheme)
        self.bytes.setScheme(scheme)
        self.colorizer.setScheme(scheme)  # which colours the whole text again
        self.theme.blockSignals(True)
        self.theme.setChecked(name == "dark")
        self.theme.blockSignals(False)


def class_names(window):
    """The package classes (and their package bases) of the window, its colorizer and every
    object inside the window."""
    found = [window, window.colorizer] + window.findChildren(QObject)
    return sorted({c.__name__ for o in found for c in type(o).__mro__
                   if c.__module__.startswith("vireo.")})


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--theme", choices=sorted(THEMES), default="dark")
    parser.add_argument("--screenshot", metavar="DIR")
    parser.add_argument("--quit-after", metavar="MS", type=int)
    args = parser.parse_args(argv)
    app = QApplication.instance() or QApplication(sys.argv[:1])
    window = Gallery()
    window.apply(args.theme)
    window.show()
    print("built: " + " ".join(class_names(window)), flush=True)
    if args.screenshot:
        os.makedirs(args.screenshot, exist_ok=True)
        for name in ("dark", "light"):
            window.apply(name)
            for _ in range(5):
                app.processEvents()
            window.grab().save(os.path.join(args.screenshot, name + ".png"))
        window.close()
        return 0
    if args.quit_after is not None:
        QTimer.singleShot(args.quit_after, window.close)
    return app.exec_() if hasattr(app, "exec_") else app.exec()


if __name__ == "__main__":
    sys.exit(main())
