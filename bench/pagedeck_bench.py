"""QPageDeck beside Qt's QTabWidget, in one run, both driven the same way: adding pages,
switching the current tab (each switch followed by the event-loop turn that paints it),
dragging the first tab across 50 others with the mouse (a press, one move per tab passed,
a release, each followed by an event-loop turn), and removing the first tab and the last
tab (each removal followed by an event-loop turn).  The mouse events go to the window, as
the windowing system delivers them: Qt finds the widget under the pointer and keeps sending
to it while the button is held, for the deck a tab's label (the strip sees them through its
filter on the tab), for Qt's widget its tab bar (made movable).  An event-loop turn is what
a running loop's turn does: layout, painting and deferred deletions.

Prints the cost per operation at 100 and 1 000 tabs, the median of ROUNDS rounds (default
5, each widget measured in turn in every round), and how it grows.

A third row, "stock row", adds the same pages to the same structure built from Qt's stock
widgets alone, straight from Python and with no event filter: a QFrame holding a QLabel and
a QToolButton per tab, in a QHBoxLayout inside a QScrollArea, above a QStackedWidget.  It
is what one widget per tab costs before any of the package's behaviour (adding only).

    QT_API=pyqt5 QT_QPA_PLATFORM=offscreen PYTHONPATH=build /usr/bin/python3 bench/pagedeck_bench.py

VIREO_BUILD=DIR measures the package assembled in DIR instead of ./build (an earlier build,
for a before/after comparison in one sitting).
"""
import os
import statistics
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
sys.path.insert(0, os.environ.get("VIREO_BUILD") or
                os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build"))

from qtpy.QtCore import QEvent, QPoint, QPointF, Qt  # noqa: E402
from qtpy.QtGui import QMouseEvent  # noqa: E402
from qtpy.QtWidgets import (QApplication, QFrame, QHBoxLayout, QLabel, QLayout,  # noqa: E402
                            QScrollArea, QStackedWidget, QTabWidget, QToolButton, QVBoxLayout,
                            QWidget)

app = QApplication.instance() or QApplication([])

from benchkit import PaintCounter  # noqa: E402
from vireo.pagedeck import QPageDeck  # noqa: E402


ROUNDS = int(os.environ.get("ROUNDS", "5"))
SWITCHES = 200
REMOVALS = 20
DRAG_STEPS = 50
OPS = ("add", "switch", "drag", "remove first", "remove last")


class StockRow(QWidget):
    """One widget per tab, from stock widgets: the floor of a row of tab widgets."""

    def __init__(self):
        super().__init__()
        self._strip = QWidget()
        outer = QHBoxLayout(self._strip)
        outer.setSpacing(0)
        self._row = QHBoxLayout()
        self._row.setSpacing(0)
        outer.addLayout(self._row)
        outer.addStretch(10000)
        outer.setSizeConstraint(QLayout.SizeConstraint.SetMinimumSize)
        area = QScrollArea()
        area.setWidgetResizable(True)
        area.setWidget(self._strip)
        area.setFixedHeight(36)
        self._stack = QStackedWidget()
        box = QVBoxLayout(self)
        box.addWidget(area)
        box.addWidget(self._stack)

    def addTab(self, page, text):
        self._stack.addWidget(page)
        tab = QFrame(self._strip)
        box = QHBoxLayout(tab)
        box.addWidget(QLabel(text, tab))
        box.addWidget(QToolButton(tab))
        tab.setFixedHeight(36)
        tab.setFrameShape(QFrame.Shape.Panel)
        self._row.addWidget(tab)
        tab.show()
        self._strip.adjustSize()
        return self._row.count() - 1


def turn():
    """What a turn of a running event loop does: the posted events (layout requests,
    repaints) and the deferred deletions (which processEvents() outside a running loop
    leaves alone), then what they posted (the repaint of what a deleted widget covered)."""
    QApplication.processEvents()
    QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    QApplication.processEvents()


def timed(fn):
    start = time.perf_counter()
    fn()
    turn()
    return time.perf_counter() - start


def each_with_a_turn(calls):
    """Runs each call followed by an event-loop turn."""
    def run():
        for call in calls:
            call()
            turn()
    return run


def tab_geometry(widget):
    """(widget the tab rectangles are in, rectangle of tab i) for either tab widget."""
    if isinstance(widget, QPageDeck):
        strip = widget._tabBar._strip
        return strip, lambda i: strip.widgetAt(i).geometry()
    bar = widget.tabBar()
    return bar, bar.tabRect


def tab_text(widget, index):
    return widget.tabText(index) if hasattr(widget, "tabText") else widget._tabBar.tabText(index)


def drag(widget, steps):
    """The mouse events of dragging the first tab across `steps` others: a press in its
    middle, a move of 12 px that starts the drag (Qt's threshold is 10 px, the deck's 8),
    then one move per tab passed, bringing the pointer three quarters into that tab as it
    lay before the drag, and the release there; each goes to the window and is followed by an
    event-loop turn.  They are built before the clock starts."""
    window = widget.windowHandle()
    base, rect = tab_geometry(widget)

    def at(i, share):
        r = rect(i)
        return base.mapTo(widget, QPoint(r.x() + r.width() * share // 4, r.center().y()))

    start, passed = at(0, 2), [at(i, 3) for i in range(1, steps + 1)]
    left, none = Qt.MouseButton.LeftButton, Qt.MouseButton.NoButton

    def event(kind, at, button, buttons):
        return QMouseEvent(kind, QPointF(at), QPointF(window.mapToGlobal(at)), button, buttons,
                           Qt.KeyboardModifier.NoModifier)

    events = [event(QEvent.Type.MouseButtonPress, start, left, left),
              event(QEvent.Type.MouseMove, start + QPoint(12, 0), none, left)]
    events += [event(QEvent.Type.MouseMove, p, none, left) for p in passed]
    events.append(event(QEvent.Type.MouseButtonRelease, passed[-1], left, none))
    text = tab_text(widget, 0)
    send = QApplication.sendEvent

    def run():
        for e in events:
            send(window, e)
            turn()
    return run, text


def measure(make, n):
    w = make()
    if isinstance(w, QTabWidget):
        w.setMovable(True)
    w.resize(800, 400)
    w.show()
    turn()
    pages = [QWidget() for _ in range(n)]
    out = {}
    out["add"] = timed(lambda: [w.addTab(p, "tab %d" % i) for i, p in enumerate(pages)]) / n
    if isinstance(w, StockRow):  # adding only
        w.hide()
        w.deleteLater()
        turn()
        return out
    painted = PaintCounter(w)  # a switch and its turn paint (checked outside the timing)
    w.setCurrentIndex(n // 2)
    turn()
    painted.stop()
    if not painted.count:
        raise RuntimeError("a switch painted nothing")
    switches = [(lambda i=i: w.setCurrentIndex((i * 7) % n)) for i in range(1, SWITCHES + 1)]
    out["switch"] = timed(each_with_a_turn(switches)) / SWITCHES
    w.setCurrentIndex(0)
    turn()
    steps = min(DRAG_STEPS, n - 1)
    run, text = drag(w, steps)
    out["drag"] = timed(run) / steps
    if tab_text(w, steps) != text:
        raise RuntimeError("the drag did not end at %d" % steps)
    out["remove first"] = timed(each_with_a_turn([lambda: w.removeTab(0)] * REMOVALS)) / REMOVALS
    out["remove last"] = timed(each_with_a_turn(
        [lambda: w.removeTab(w.count() - 1)] * REMOVALS)) / REMOVALS
    w.hide()
    w.deleteLater()
    turn()
    return out


def main():
    import qtpy

    print("binding:", qtpy.API_NAME, "- median of", ROUNDS, "rounds")
    rounds = {}
    for _ in range(ROUNDS):
        for n in (100, 1000):
            for name, make in (("QTabWidget", QTabWidget), ("QPageDeck", QPageDeck),
                               ("stock row", StockRow)):
                for op, value in measure(make, n).items():
                    rounds.setdefault((name, n), {}).setdefault(op, []).append(value)
    results = {key: {op: statistics.median(values) for op, values in ops.items()}
               for key, ops in rounds.items()}
    print("%-10s %6s " % ("widget", "tabs") + " ".join("%15s" % o for o in OPS) + "   (us/op)")
    for (name, n), r in sorted(results.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        print("%-10s %6d " % (name, n) +
              " ".join("%15.1f" % (r[o] * 1e6) if o in r else "%15s" % "-" for o in OPS))
    print("ratio QPageDeck / QTabWidget, and growth 100 -> 1000 (per-op cost ratio):")
    for o in OPS:
        r100 = results[("QPageDeck", 100)][o] / results[("QTabWidget", 100)][o]
        r1000 = results[("QPageDeck", 1000)][o] / results[("QTabWidget", 1000)][o]
        g_deck = results[("QPageDeck", 1000)][o] / results[("QPageDeck", 100)][o]
        g_qt = results[("QTabWidget", 1000)][o] / results[("QTabWidget", 100)][o]
        print("  %-12s ratio %5.2f at 100, %5.2f at 1000; growth deck %5.2f, Qt %5.2f"
              % (o, r100, r1000, g_deck, g_qt))
    s100 = results[("stock row", 100)]["add"] / results[("QTabWidget", 100)]["add"]
    s1000 = results[("stock row", 1000)]["add"] / results[("QTabWidget", 1000)]["add"]
    print("  stock row / QTabWidget, add: %5.2f at 100, %5.2f at 1000" % (s100, s1000))


if __name__ == "__main__":
    main()
