"""Every public class of the package, and the calls that make widgets or reach fonts,
used before a QApplication exists: a RuntimeError saying so, or success for what
needs no application.  Qt itself ends the process there (a widget aborts it, a
document's font or layout crashes it), so each case runs in a child process of its
own, with Python's own excepthook and no application."""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import public_classes, public_modules

WIDGETS = "{}() needs a QApplication, which must be created first"
GUI = "{}() needs a QApplication (or a QGuiApplication), which must be created first"


def widget(name):
    return ("RuntimeError", WIDGETS.format(name))


def gui(name):
    return ("RuntimeError", GUI.format(name))


# module: [(what is used, the call, what it raises: None when it works)]
CASES = {
    "vireo.action": [("QAction", "QAction('a')", gui("QAction"))],
    "vireo.alertpanel": [
        ("AlertPanel", "AlertPanel()", widget("AlertPanel")),
        ("QAlertPanel", "QAlertPanel()", None),
        *[(f"QAlertPanel.{kind}", f"QAlertPanel.{kind}(None, 'm')", widget(f"QAlertPanel.{kind}"))
          for kind in ("question", "information", "warning", "critical")],
    ],
    "vireo.askform": [
        ("BaseAskForm", "BaseAskForm()", widget("BaseAskForm")),
        ("QAskForm", "QAskForm()", None),
        *[(f"QAskForm.{get}", f"QAskForm.{get}(None, 't')", widget(f"QAskForm.{get}"))
          for get in ("getText", "getInt", "getDouble")],
    ],
    "vireo.branchview": [("QHtmlBranchView", "QHtmlBranchView()", widget("QHtmlBranchView"))],
    "vireo.breadcrumb": [("QBreadcrumbLabel", "QBreadcrumbLabel(['a'], [1])",
                          widget("QBreadcrumbLabel"))],
    "vireo.busyballoon": [
        ("CloseButton", "CloseButton()", widget("CloseButton")),
        # no widget can be its parent yet: the application is named first
        ("QBusyBalloon", "QBusyBalloon('t', 'c', None)", widget("QBusyBalloon")),
    ],
    "vireo.caretkit": [("QTextDocumentCursor", "QTextDocumentCursor()", None)],
    "vireo.cellpainter": [("QHtmlStyledCellPainter", "QHtmlStyledCellPainter()", None)],
    "vireo.codeeditor.bytepane": [
        ("QHexDocument", "QHexDocument(bytearray(2))", None),
        ("HexEditCommand", "HexEditCommand(0, b'a', b'b')", None),
        ("QBytePane", "QBytePane()", widget("QBytePane")),
    ],
    "vireo.codeeditor.colorizer": [  # the document it needs is refused
        ("QColorizer", "QColorizer(QCodeScheme(), QTextDocumentEx())", gui("QTextDocumentEx")),
        ("QTreeSitterColorizer", "QTreeSitterColorizer(python_parser(), QCodeScheme(), "
                                 "QTextDocumentEx())", gui("QTextDocumentEx")),
        ("PythonColorizer", "PythonColorizer(QCodeScheme(), QTextDocumentEx())",
         gui("QTextDocumentEx")),
    ],
    "vireo.codeeditor.extension": [
        ("QCodePanel", "QCodePanel()", widget("QCodePanel")),
        ("QCodeEditor", "QCodeEditor()", widget("QCodeEditor")),
    ],
    "vireo.codeeditor.extensions.gutterstrip": [
        ("LineNumbersPanel", "LineNumbersPanel()", widget("LineNumbersPanel"))],
    "vireo.codeeditor.features": [
        ("Comments", "Comments('#')", None),
        ("AutoClosingPair", "AutoClosingPair('(', ')')", None),
        ("FoldingMarkers", "FoldingMarkers('a', 'b')", None),
        ("Folding", "Folding(FoldingMarkers('a', 'b'))", None),
        ("OnEnterAction", "OnEnterAction()", None),
        ("OnEnterRule", "OnEnterRule('x', OnEnterAction())", None),
        ("IndentationRules", "IndentationRules('a', 'b')", None),
        ("QLanguageFeatures", "QLanguageFeatures(*(getattr(PYTHON_FEATURES, f) "
                              "for f in QLanguageFeatures.__match_args__))", None),
    ],
    "vireo.codeeditor.scheme": [("QCodeScheme", "QCodeScheme()", None)],
    "vireo.document": [
        ("QTextEditChange", "QTextEditChange(0, 0, 0, (0, 0), (0, 0), (0, 0), '', '')", None),
        ("QTextDocumentEx", "QTextDocumentEx()", gui("QTextDocumentEx")),
    ],
    "vireo.fieldbox": [
        ("QFieldBoxButton", "QFieldBoxButton('b', QIcon())", widget("QFieldBoxButton")),
        ("ClearButton", "ClearButton('b', QIcon())", widget("ClearButton")),
        ("QFieldBoxEx", "QFieldBoxEx()", widget("QFieldBoxEx")),
        ("CompleterMenu", "CompleterMenu()", widget("CompleterMenu")),
    ],
    "vireo.glidetrack": [
        ("QGlideTrackGroove", "QGlideTrackGroove(Qt.Orientation.Vertical, None)",
         widget("QGlideTrackGroove")),
        ("QGlideTrackHandle", "QGlideTrackHandle(Qt.Orientation.Vertical)",
         widget("QGlideTrackHandle")),
        ("QGlideTrack", "QGlideTrack(Qt.Orientation.Vertical, None)", widget("QGlideTrack")),
        # a QObject on a scroll area, which cannot exist yet
        ("QScrollDelegate", "QScrollDelegate(None)",
         ("TypeError", "argument 'parent' must be QAbstractScrollArea, not NoneType")),
    ],
    "vireo.hueswatch": [("QHueSwatch", "QHueSwatch('h')", widget("QHueSwatch"))],
    "vireo.iconknob": [("QIconKnob", "QIconKnob('k')", widget("QIconKnob"))],
    "vireo.kitfacts": [
        ("VireoInfo", "VireoInfo()", None),
        ("VireoInfo.location", "VireoInfo.location(VireoInfo.LibraryLocation.FontsPath)", None),
    ],
    "vireo.label": [("QLabel", "QLabel()", widget("QLabel"))],
    "vireo.layout": [("QHBox", "QHBox()", None), ("QVBox", "QVBox()", None)],
    "vireo.menu": [("QRoundMenu", "QRoundMenu()", widget("QRoundMenu"))],
    "vireo.pagedeck": [(name, f"{name}({args})", widget(name)) for name, args in
                       (("Tab", "'t'"), ("TabStrip", ""), ("QTabBarEx", ""), ("QPageDeck", ""))],
    "vireo.pressknob": [("QPressKnob", "QPressKnob('p')", widget("QPressKnob"))],
    "vireo.rowview": [("QHtmlRowView", "QHtmlRowView()", widget("QHtmlRowView"))],
    "vireo.seperator": [("QVLine", "QVLine()", widget("QVLine")),
                        ("QHLine", "QHLine()", widget("QHLine"))],
    "vireo.shellframe": [("DockTitle", "DockTitle()", widget("DockTitle")),
                         ("QShellFrame", "QShellFrame()", widget("QShellFrame"))],
    "vireo.skinrules": [("QSkinRules", "QSkinRules(Metrics(), DarkPalette)", None)],
    "vireo.spacer": [("QVSpacer", "QVSpacer()", widget("QVSpacer")),
                     ("QHSpacer", "QHSpacer()", widget("QHSpacer"))],
    "vireo.theme": [
        ("QTheme", "QTheme()", None),
        ("QTheme.instance", "QTheme.instance().setName('dark')", None),
        ("QIconProvider", "QIconProvider('dark')", None),
        ("QIconProvider.icon", "QIconProvider('dark').icon('checked')",
         gui("QIconProvider.icon")),
    ],
    "vireo.tooltip": [
        ("QToolTip", "QToolTip()", widget("QToolTip")),
        ("QToolTip.showText", "QToolTip.showText(QPoint(0, 0), 'tip')", widget("QToolTip")),
        ("QToolTipFilter", "QToolTipFilter(None)", None),
    ],
    "vireo.typefaces": [("is_ubuntu", "is_ubuntu()", None)],
    "vireo.window": [("QShellFrameEx", "QShellFrameEx()", widget("QShellFrameEx"))],
    "vireo.window.platforms.mac.dialog": [("QDialogEx", "QDialogEx()", widget("QDialogEx"))],
    "vireo.window.platforms.mac.titlebar": [
        (name, f"{name}()", widget(name))
        for name in ("TitleBarButton", "MinimizeButton", "MaximizeButton", "CloseButton",
                     "QTitleBar")],
    "vireo.window.platforms.mac.window": [("QWindowEx", "QWindowEx()", widget("QWindowEx"))],
}
ROWS = [(module, *case) for module, cases in CASES.items() for case in cases]

CHILD = """
import json, sys
module, call = sys.argv[1:]
from qdarkstyle import DarkPalette
from vireo.qt import QIcon, QPoint, Qt
from vireo.codeeditor._treesitter import python_parser


class Metrics:
    def height(self):
        return 16


names = dict(globals())
names.update(vars(__import__("importlib").import_module(module)))
try:
    eval(call, names)
    outcome = None
except Exception as e:
    outcome = (type(e).__name__, str(e))
print(json.dumps(outcome))
"""


def test_the_table_covers_every_public_class_of_the_build():
    uses = {(module, used.split(".")[0]) for module, used, _, _ in ROWS}
    missing = [(m, c) for m in public_modules() for c in public_classes(m) if (m, c) not in uses]
    assert missing == []
    assert set(CASES) <= set(public_modules())


def run_child(row):
    module, _, call, _ = row
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", CHILD, module, call], env=env,
                          capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture(scope="module")
def outcomes():
    """Every row's child process, run a few at a time."""
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return dict(zip([row[:3] for row in ROWS], pool.map(run_child, ROWS)))


@pytest.mark.parametrize("module, used, call, raised", ROWS,
                         ids=[f"{m.rsplit('.', 1)[-1]}:{used}" for m, used, _, _ in ROWS])
def test_used_before_the_application_exists(outcomes, module, used, call, raised):
    code, out, err = outcomes[(module, used, call)]
    assert code == 0, err  # the process lived
    assert json.loads(out.splitlines()[-1]) == (None if raised is None else list(raised))
