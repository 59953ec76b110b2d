"""The methods the class builder generates: a traceback through one names its declaration
(C++ file and line, class and method), also when a Qt handler reports the error; a
parameter list its C++ function cannot take fails when the class is built."""
import os
import re
import traceback

import pytest
from qtpy.QtCore import QEvent, Qt
from qtpy.QtGui import QKeyEvent
from qtpy.QtWidgets import QApplication

import _classbuilder_probe as probe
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


# (shape of the C++ function, declared parameters): the probe module declares
# `Probe.method` with the parameters for a C++ function of that shape.
FITTING = [
    ("self, a", "a"),
    ("self, a", "a: int = 0"),
    ("self, a", "*, a"),
    ("with(ctx, f(ctx, self, a))", "a"),
    ("self, *args", ""),
    ("self, *args", "a, b, *rest"),
    ("self, a, *args, **kwargs", "a, *args, **kwargs"),
    ("self, a, *args, **kwargs", "a"),
    ("handler: self, a", "event: QEvent"),
    ("handler: self, a -> fallback", "event"),
    ("event handler: self, watched, event", "watched: QObject, event: QEvent"),
    ("static: a", "a"),
    ("class: cls, a", "a"),
]

MISFITTING = [
    ("self, a", "count: int, animate=False",
     "(self, count: int, animate=False): 3 parameters declared, but its C++ function takes "
     "2 parameters"),
    ("self, a", "", "(self): 1 parameter declared, but its C++ function takes 2 parameters"),
    ("self, a", "*, a, b", "3 parameters declared, but its C++ function takes 2 parameters"),
    ("with(ctx, f(ctx, self, a))", "a, b",
     "3 parameters declared, but its C++ function takes 2 parameters"),
    ("self, a", "a, *rest", "declares *rest but its C++ function takes no py::args"),
    ("self, *args", "**options", "declares **options but its C++ function takes no py::kwargs"),
    ("self, a, *args, **kwargs", "*args, **kwargs",
     "1 parameter declared, but its C++ function takes at least 2 parameters"),
    ("handler: self, a", "", "1 parameter declared, but its C++ function takes 2 parameters"),
    ("handler: self, a -> fallback", "a, b",
     "3 parameters declared, but its C++ function takes 2 parameters"),
    ("event handler: self, watched, event", "event: QEvent",
     "2 parameters declared, but its C++ function takes 3 parameters"),
    ("static: a", "", "Probe.method(): 0 parameters declared, but its C++ function takes 1 "
                      "parameter"),
    ("class: cls, a", "a, b",
     "(cls, a, b): 3 parameters declared, but its C++ function takes 2 parameters"),
]


def test_the_probe_covers_every_shape():
    assert {shape for shape, _ in FITTING} == set(probe.SHAPES)
    assert {shape for shape, _, _ in MISFITTING} == set(probe.SHAPES)


@pytest.mark.parametrize("shape, params", FITTING)
def test_declaration_that_fits_its_function_builds(qapp, shape, params):
    cls = probe.build(shape, params)
    assert callable(cls.method)


@pytest.mark.parametrize("shape, params, message", MISFITTING)
def test_declaration_that_does_not_fit_its_function_fails_at_build(qapp, shape, params,
                                                                     message):
    with pytest.raises(TypeError, match=r"^Probe\.method\(") as info:
        probe.build(shape, params)
    assert message in str(info.value)


@pytest.mark.parametrize("shape, params, shown", [
    ("self, a", "a=?3", 3),
    ("self, a", "a: int=?3", 3),
    ("self, a", "a: float = ?1.5", 1.5),
    ("self, a", "a: QWidget | None =?None", None),
    ("static: a", "a=?Qt.AlignmentFlag.AlignLeft", Qt.AlignmentFlag.AlignLeft),
    ("class: cls, a", "*, a=?'x'", "x"),
])
def test_a_default_written_with_a_question_mark_is_shown_but_not_passed(qapp, shape, params,
                                                                         shown):
    """The signature shows the default; a call that leaves the argument out passes UNSET,
    so the C++ function tells it from the same value given, which is checked as usual."""
    import inspect
    cls = probe.build(shape, params)
    method = cls.method if shape.startswith(("static", "class")) else cls().method
    assert inspect.signature(method).parameters["a"].default == shown
    assert method() is probe.UNSET
    assert method(a=shown) == shown
    if ":" in params:
        with pytest.raises(TypeError, match="'a'"):
            method(a=[])
