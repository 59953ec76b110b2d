"""When a highlighter is idle, for the colorizer tests and the child processes they
start (not a test module; it imports no pytest, which a child would pay for)."""
import time

from qtpy import QtCore


def idle(h, pause=False):
    """True once nothing that highlighter `h` has scheduled is left to run, so that its
    tree and colours stay as they are until the next edit:
    - no parse runs (the re-parse of an edit, the check of its tree by a parse from
      scratch), and the parse timer (_p_parseTimer), whose ticks take their results and
      format what they changed, is stopped;
    - no formatting waits: the batch timer (_timer) of a long text and the retry timer
      (_p_retryTimer) of a change made while formatting are stopped;
    - with `pause`, no check at the pause is to come either: the pause timer
      (_p_pauseTimer), which each edit starts for PAUSE_CHECK_MS, has run, or the tree has
      no errors (the pause then checks nothing).  Without it, a check that the pause has
      started is waited for (it counts as parsing), but one still to come is not: a test
      that counts checks or formatting holds the pause back (a PAUSE_CHECK_MS longer than
      the test), as a busy machine can reach it while the test runs.
    A highlighter without a syntax tree (a QColorizer) has the timers of formatting only."""
    if h._timer.isActive() or h._p_retryTimer.isActive():
        return False
    if not hasattr(h, "isParsing"):
        return True
    if h.isParsing() or h._p_parseTimer.isActive():
        return False
    return not (pause and h._p_pauseTimer.isActive() and h.syntaxTree.root_node.has_error)


def settle_here(h, pause=False, seconds=60):
    """The wait of colorizer_support.settle() without pytest-qt, for a child process: runs the
    event loop until `h` is idle or `seconds` have passed; whether it is idle."""
    end = time.monotonic() + seconds
    while not idle(h, pause) and time.monotonic() < end:
        QtCore.QCoreApplication.processEvents()
        time.sleep(0.002)          # (the syntax worker shares the processor)
    return idle(h, pause)
