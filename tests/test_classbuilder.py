"""The methods the class builder generates: a traceback through one names its declaration
(C++ file and line, class and method), also when a Qt handler reports the error."""
import os
import re
import traceback

import pytest
from qtpy.QtCore import QEvent, Qt
from qtpy.QtGui import QKeyEvent
from qtpy.QtWidgets import QApplication

from vireo.codeeditor.bytepane import QBytePane

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATED = re.compile(r"<vireo (?P<file>[^ :]+):(?P<line>\d+) (?P<method>[\w.]+)>")


class Hooked(QBytePane):
    """A pane whose hooks, which its generated methods call back, raise."""

    def _ensureCursorVisible(self):
        raise LookupError("scroll hook")

    def moveCursorByCharacters(self, delta, keepAnchor=False):
        raise LookupError("move hook")


def declared_at(frame):
    """(C++ file, line, Class.method) a generated method's frame names, or None."""
    m = GENERATED.fullmatch(frame.filename)
    return m and (m["file"], int(m["line"]), m["method"])


def assert_declaration(frame, method, source_file):
    """The frame names the b.def(...) of `method` in `source_file` (relative to the
    source tree) and shows the generated line that calls the C++ function."""
    where = declared_at(frame)
    assert where, frame.filename
    file, line, qualname = where
    assert (file, qualname) == (source_file, "QBytePane." + method)
    with open(os.path.join(ROOT, file), encoding="utf-8") as f:
        declaration = f.read().splitlines()[line - 1]
    assert f'"{method}"' in declaration and "def" in declaration, declaration
    assert frame.name == method
    assert frame.line.startswith(f"return __vireo_{method}(self")


def test_traceback_through_a_method_names_its_declaration(qapp):
    pane = Hooked()
    with pytest.raises(LookupError, match="scroll hook") as info:
        QBytePane.moveCursorByCharacters(pane, 1)
    frames = traceback.extract_tb(info.value.__traceback__)
    assert [f.name for f in frames[1:]] == ["moveCursorByCharacters", "_ensureCursorVisible"]
    assert_declaration(frames[1], "moveCursorByCharacters", "src/vireo/codeeditor/bytepane.cpp")


def test_error_reported_by_a_qt_handler_keeps_the_handler_frame(qtbot):
    pane = Hooked()
    qtbot.addWidget(pane)
    event = QKeyEvent(QEvent.Type.KeyPress, int(getattr(Qt.Key.Key_Right, "value",
                                                        Qt.Key.Key_Right)),
                      Qt.KeyboardModifier.NoModifier)
    with qtbot.capture_exceptions() as reported:
        QApplication.sendEvent(pane, event)
    assert [str(e[1]) for e in reported] == ["move hook"]
    frames = traceback.extract_tb(reported[0][2])
    assert [f.name for f in frames] == ["keyPressEvent", "moveCursorByCharacters"]
    assert_declaration(frames[0], "keyPressEvent", "src/vireo/codeeditor/bytepane.cpp")
    assert frames[1].filename == __file__
