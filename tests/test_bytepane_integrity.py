"""Random editing of a real binary through the keyboard, then undoing it all,
gives back the original bytes exactly; redoing it all gives back the edits."""
import os
import random
import sys

import pytest
from qtpy.QtCore import QEvent, Qt
from qtpy.QtGui import QKeyEvent

from vireo.codeeditor.bytepane import QBytePane

K = Qt.Key
NOMOD = Qt.KeyboardModifier.NoModifier
SHIFT = Qt.KeyboardModifier.ShiftModifier
CTRL = Qt.KeyboardModifier.ControlModifier
NAV = [K.Key_Left, K.Key_Right, K.Key_Up, K.Key_Down, K.Key_Home, K.Key_End,
       K.Key_PageUp, K.Key_PageDown]


def _int(v):
    return v.value if hasattr(v, "value") and not isinstance(v, int) else int(v)


def press(w, key, mods=NOMOD, text=""):
    w.keyPressEvent(QKeyEvent(QEvent.Type.KeyPress, _int(key), mods, text))


def binary_sample(size=64 * 1024):
    for path in ("/usr/bin/python3.11", os.path.realpath(sys.executable)):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read(size)
            if len(data) == size:
                return data
    pytest.skip("no binary file to edit")


@pytest.mark.parametrize("seed", [1, 2])
def test_random_edits_then_undo_all_restore_the_original(qtbot, seed):
    original = binary_sample()
    data = bytearray(original)
    w = QBytePane()
    qtbot.addWidget(w)
    w.resize(700, 300)
    w.setBytes(data)
    rnd = random.Random(seed)
    n = len(data)
    undos = redos = 0
    for _ in range(1500):
        op = rnd.random()
        if op < 0.35:                                   # type a digit somewhere
            if rnd.random() < 0.3:
                w.setCursorPos(rnd.randrange(n), rnd.randrange(3))
            press(w, K.Key_0, text=rnd.choice("0123456789abcdefABCDEF"))
        elif op < 0.5:                                  # select a range, fill it
            w.setCursorPos(rnd.randrange(n), rnd.randrange(3))
            for _ in range(rnd.randrange(1, 4)):
                press(w, rnd.choice(NAV), SHIFT)
            if rnd.random() < 0.5:
                press(w, K.Key_0, text=rnd.choice("0123456789ABCDEF"))
            else:
                press(w, K.Key_Backspace)               # clear it
        elif op < 0.6:                                  # Backspace without a selection
            press(w, K.Key_Backspace)
        elif op < 0.7:
            press(w, rnd.choice(NAV))
        elif op < 0.85:
            press(w, K.Key_Z, CTRL)
            undos += 1
        else:
            press(w, K.Key_Z, CTRL | SHIFT)
            redos += 1
        assert len(data) == n and w.bytes() is data
    assert undos and redos and w._undoStack
    edited = bytes(data)
    assert edited != original
    depth = len(w._undoStack)
    while w._undoStack:
        press(w, K.Key_Z, CTRL)
    assert bytes(data) == original
    assert len(w._redoStack) >= depth
    for _ in range(depth):              # the commands undone last are redone first
        press(w, K.Key_Z, CTRL | SHIFT)
    assert bytes(data) == edited
