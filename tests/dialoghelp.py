"""Driving the blocking dialog helpers: a timer acts on the dialog inside its own
event loop."""

import gc

import pytest

from vireo.qt import QApplication, QTimer, QWidget

GIVE_UP_MS = 5000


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
