"""Driving the blocking dialog helpers: a timer acts on the dialog inside its own
event loop."""

import gc

import pytest

from vireo.qt import QApplication, QElapsedTimer, QPushButton, Qt, QTimer, QWidget

GIVE_UP_MS = 20000  # what a busy machine may take to show a dialog and run its timers


def drive(cls, *actions):
    """Runs each `action(dialog)` in turn, each once a visible `cls` exists (that is,
    inside the dialog's own event loop); `actions` may end the run.  A dialog still
    open after GIVE_UP_MS is rejected and the failure recorded in the returned list."""
    failures = []
    pending = list(actions)
    waited = [0]

    def visible():
        return [w for w in QApplication.topLevelWidgets()
                if isinstance(w, cls) and w.isVisible()]

    def tick():
        shown = visible()
        if shown and pending:
            pending.pop(0)(shown[0])
        if pending or visible():
            waited[0] += 10
            if waited[0] > GIVE_UP_MS:
                failures.append("dialog still open")
                for w in visible():
                    w.reject()
                return
            QTimer.singleShot(10, tick)

    QTimer.singleShot(0, tick)
    return failures


def pressed(key, look=lambda focus: None):
    """An action that presses `key` where the user's key goes: to the focus widget, once
    the dialog is the active window and has one (the press waits for that, at most
    GIVE_UP_MS).  What `look(focus widget)` answers just before is kept in the action's
    `seen`."""
    from qtpy.QtTest import QTest

    def act(dialog):
        clock = QElapsedTimer()
        clock.start()
        while not (dialog.isActiveWindow() and QApplication.focusWidget()):
            if clock.elapsed() > GIVE_UP_MS:
                break
            QApplication.processEvents()
        target = QApplication.focusWidget()
        act.seen.append(look(target))
        QTest.keyClick(target if target is not None else dialog, key)
    act.seen = []
    return act


def left_behind(*classes):
    """Instances of `classes` that Python or Qt still hold after a collection."""
    gc.collect()
    found = [o for o in gc.get_objects() if isinstance(o, classes)]
    found += [w for w in QApplication.topLevelWidgets() if isinstance(w, classes)]
    return found


@pytest.fixture
def parent(qtbot):
    """A widget to parent the helpers' dialogs to."""
    w = QWidget()
    qtbot.addWidget(w)
    return w


class Behind:
    """A shown window with a button, standing behind a dialog; `probe(seen)` is an action
    that records, while the dialog runs, whether the dialog is the active modal widget and
    whether the user's click on the button (sent through the window system, where Qt
    applies modality) reached it; then it ends the run with reject()."""

    def __init__(self, qtbot):
        self.window = QWidget()
        qtbot.addWidget(self.window)
        self.window.resize(200, 100)
        self.button = QPushButton("behind", self.window)
        self.clicks = []
        self.button.clicked.connect(lambda: self.clicks.append(True))
        self.window.show()
        qtbot.waitExposed(self.window)

    def click(self):
        from qtpy.QtTest import QTest
        QTest.mouseClick(self.window.windowHandle(), Qt.MouseButton.LeftButton,
                         Qt.KeyboardModifier.NoModifier, self.button.geometry().center())

    def probe(self, seen):
        def act(dialog):
            before = len(self.clicks)
            self.click()
            seen.append((QApplication.activeModalWidget() is dialog,
                         len(self.clicks) > before))
            dialog.reject()
        return act


@pytest.fixture
def behind(qtbot):
    b = Behind(qtbot)
    b.click()
    assert b.clicks == [True]  # the window takes clicks while no dialog runs
    return b
