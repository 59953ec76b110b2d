"""A script that ends with the package's widgets alive exits cleanly.

PyQt5 and PyQt6 destroy the Qt objects Python owns when the application object is
released, or at exit, from inside a walk over sip's table of wrappers; Python code run
by what they destroy (event filters, event handlers, slots) wraps new objects into that
table, which sip then moves, and the walk reads the freed one: a segfault in
``sip_api_get_address`` whose odds depend on how full the table was.  Each child process
here exits 0, and under PyQt records every Python function called during the binding's
clean-up: none may be.  PySide2 destroys them its own way, without such a walk.
Children run under ``PYTHONMALLOC=debug`` (freed memory is overwritten) with Python's
own excepthook."""
import importlib
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import public_classes, public_modules
from vireo.qt import QWidget

CALLED = "python during the binding's clean-up: "
OVER = "exit clean-up over"

# The record of Python calls during the binding's clean-up, which comes at exit or when
# the application object is released.  At exit: exit functions registered around the
# binding's import, before the package is imported (the package's exit function is
# registered last and so runs first).  At the release: `watch(app)`, a weak reference
# made before the package sees the application (the package's callback, made later,
# is called first), starts the record and `pause()` ends it.
PROBE = r"""
import atexit, os, sys, weakref

def _over():
    sys.setprofile(None)
    _refs.clear()  # what is released after this is not the binding's clean-up
    os.write(2, b"\n%s\n")

atexit.register(_over)
import qtpy
from qtpy import QtCore  # the binding registers its exit clean-up

def _record(*_):
    def profile(frame, event, arg):
        code = frame.f_code
        if event == "call" and code not in (_over.__code__, pause.__code__):
            os.write(2, ("\n%s%%s %%s\n" %% (code.co_filename, code.co_qualname)).encode())
    sys.setprofile(profile)

def pause():
    sys.setprofile(None)

_refs = []
def watch(app):
    if qtpy.API_NAME.startswith("PyQt"):
        _refs.append(weakref.ref(app, _record))

if qtpy.API_NAME.startswith("PyQt"):
    atexit.register(_record)
""" % (OVER, CALLED)

SETTLE = r"""
from vireo.qt import QApplication, QCoreApplication, QEvent

def settle():
    for _ in range(2):
        QApplication.processEvents()
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
"""

# The small code-and-binary viewer of the report: a shell frame with a dock page and
# tool-bar widgets under the package's style sheet, a deck with a code tab and a hex
# tab; the hex tab is closed as the README says and the script ends, its widgets at
# module level, or the function that holds them and the application object returns.
VIEWER_IMPORTS = r"""
from qdarkstyle import DarkPalette
from vireo.branchview import QHtmlBranchView
from vireo.breadcrumb import QBreadcrumbLabel
from vireo.codeeditor.bytepane import QBytePane
from vireo.codeeditor.extension import QCodeEditor
from vireo.fieldbox import QFieldBoxEx
from vireo.iconknob import QIconKnob
from vireo.pagedeck import QPageDeck
from vireo.pressknob import QPressKnob
from vireo.qt import QCompleter, QFontMetrics
from vireo.shellframe import QShellFrame
from vireo.skinrules import QSkinRules

with_bytes, hex_current = sys.argv[1] == "1", sys.argv[2] == "1"
"""
VIEWER = r"""
app = QApplication(sys.argv[:1])
watch(app)
app.setStyleSheet(QSkinRules(QFontMetrics(app.font()), DarkPalette).toString())
window = QShellFrame()
outline = QHtmlBranchView()
window.addDockWidget(QShellFrame.Area.Left, "Outline", "checked", outline)[1].setChecked(True)
field = QFieldBoxEx()
field.setCompleter(QCompleter(["alpha", "beta"], field))
crumbs = QBreadcrumbLabel(["home", "file"], [0, 1])
knob = QIconKnob("settings", icon="settingSync", tip="Settings")
press = QPressKnob("Open")
for widget in (field, crumbs, knob, press):
    window.toolBar().addWidget(widget)
deck = QPageDeck()
editor = QCodeEditor()
editor.setPlainText("x = 1\n")
deck.addTab(editor, "code.py")
pane = QBytePane()
if with_bytes:
    pane.setBytes(bytearray(range(256)) * 4)
deck.addTab(pane, "code.bin")
deck._tabBar.setCurrentIndex(1 if hex_current else 0)
window.setCentralWidget(deck)
window.show()
settle()
index = deck._stackedWidget.indexOf(pane)
page = deck._stackedWidget.widget(index)
deck.removeTab(index)
page.deleteLater()
settle()
print("closed", flush=True)
"""
VIEWERS = {
    "module": PROBE + SETTLE + VIEWER_IMPORTS + VIEWER,
    "function": (PROBE + SETTLE + VIEWER_IMPORTS + "def main():\n"
                 + "".join("    " + line + "\n" for line in VIEWER.strip().splitlines())
                 + "main()\npause()\n"),
}

# Widget classes by name, two of each built and shown: one deleted with deleteLater, one
# kept; both are left at module level.  `host` is a shown scroll area for those that need
# a parent.
ONE_BY_ONE = PROBE + SETTLE + r'''
import importlib
from vireo.qt import QAbstractScrollArea, QIcon, Qt

app = QApplication(sys.argv[:1])
host = QAbstractScrollArea()
host.resize(300, 200)
host.show()
names = {"host": host, "QIcon": QIcon, "Qt": Qt}
left = []
for item in sys.argv[1:]:
    module, name, args = item.split("|")
    names[name] = getattr(importlib.import_module(module), name)
    kept, gone = eval(name + args, names), eval(name + args, names)
    kept.show()
    gone.show()
    settle()
    gone.deleteLater()
    settle()
    left += [kept, gone]
    print("built", name, flush=True)
'''

# Constructor arguments of the widget classes that need some; the others are built with
# none.
ARGS = {
    "QBreadcrumbLabel": "(['a', 'b'], [1, 2])",
    "QBusyBalloon": "('Working', 'content', host)",
    "ClearButton": "('clear', QIcon())",
    "QFieldBoxButton": "('button', QIcon())",
    "QGlideTrack": "(Qt.Orientation.Vertical, host)",
    "QGlideTrackGroove": "(Qt.Orientation.Vertical, None)",
    "QGlideTrackHandle": "(Qt.Orientation.Vertical)",
    "QHueSwatch": "('swatch')",
    "QIconKnob": "('knob')",
    "QPressKnob": "('Push')",
    "Tab": "('tab')",
}


def widget_classes():
    """(module, class name) of every public widget class of the build."""
    found = []
    for module in public_modules():
        names = vars(importlib.import_module(module))
        found += [(module, name) for name in public_classes(module)
                  if issubclass(names[name], QWidget)]
    return found


def run(script, *args):
    env = dict(os.environ, PYTHONMALLOC="debug",
               PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script, *args], env=env,
                          capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


def exit_faults(code, err):
    """What went wrong: a non-zero status, the Python functions called during the
    binding's clean-up, exit functions that did not run to their end."""
    faults = list(dict.fromkeys(line[len(CALLED):] for line in err.splitlines()
                                if line.startswith(CALLED)))
    if code != 0:
        faults.append(f"exit status {code}")
    elif OVER not in err.splitlines():
        faults.append("the exit functions did not run to their end")
    return faults


@pytest.mark.parametrize("held", sorted(VIEWERS))
@pytest.mark.parametrize("with_bytes, hex_current", [(True, True), (False, False)],
                         ids=["bytes,hex-current", "empty,code-current"])
def test_a_viewer_that_closed_its_hex_tab_exits_cleanly(held, with_bytes, hex_current):
    code, out, err = run(VIEWERS[held], str(int(with_bytes)), str(int(hex_current)))
    assert "closed" in out.split(), err
    assert exit_faults(code, err) == [], err


def argument(item):
    module, name = item
    return f"{module}|{name}|{ARGS.get(name, '()')}"


@pytest.fixture(scope="module")
def exits():
    """Each module's widget classes in one child process, a few processes at a time;
    a module whose child fails is run again one class per child, so that a failure
    names its class.  {(module, class): (built, faults, stderr)}"""
    by_module = {}
    for item in widget_classes():
        by_module.setdefault(item[0], []).append(item)

    def one(items):
        code, out, err = run(ONE_BY_ONE, *map(argument, items))
        built = out.split()
        return {item: (item[1] in built, exit_faults(code, err), err) for item in items}

    def module_child(items):
        found = one(items)
        if len(items) > 1 and any(not b or f for b, f, _ in found.values()):
            found = {}
            for item in items:
                found.update(one([item]))
        return found

    result = {}
    with ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        for found in pool.map(module_child, by_module.values()):
            result.update(found)
    return result


@pytest.mark.parametrize("module, name", widget_classes(),
                         ids=[f"{m.rsplit('.', 1)[-1]}:{n}" for m, n in widget_classes()])
def test_widgets_left_at_module_level_exit_cleanly(exits, module, name):
    built, faults, err = exits[(module, name)]
    assert built, err
    assert faults == [], err
