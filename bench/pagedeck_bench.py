"""QPageDeck beside Qt's QTabWidget, in one run: adding pages, switching the current tab
1 000 times, dragging one tab across 50 others (QTabBar.moveTab for Qt's widget), removing
all pages.  Prints the cost per operation at 100 and 1 000 tabs (the best of ROUNDS rounds,
default 3, each widget measured in turn) and how it grows.  Each timing includes the
event-loop turn that follows the operations (layout, painting, deferred deletions).

A third row, "stock row", adds the same pages to the same structure built from Qt's stock
widgets alone, straight from Python and with no event filter: a QFrame holding a QLabel and
a QToolButton per tab, in a QHBoxLayout inside a QScrollArea, above a QStackedWidget.  It
is what one widget per tab costs before any of the package's behaviour (adding only).

    QT_API=pyqt5 QT_QPA_PLATFORM=offscreen PYTHONPATH=build /usr/bin/python3 bench/pagedeck_bench.py

VIREO_BUILD=DIR measures the package assembled in DIR instead of ./build (an earlier build,
for a before/after comparison in one sitting).
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
sys.path.insert(0, os.environ.get("VIREO_BUILD") or
                os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build"))

from qtpy.QtCore import QEvent, QPointF, Qt  # noqa: E402
from qtpy.QtGui import QMouseEvent  # noqa: E402
from qtpy.QtWidgets import (QApplication, QFrame, QHBoxLayout, QLabel, QLayout,  # noqa: E402
                            QScrollArea, QStackedWidget, QTabWidget, QToolButton, QVBoxLayout,
                            QWidget)

app = QApplication.instance() or QApplication([])

from vireo.pagedeck import QPageDeck  # noqa: E402


ROUNDS = int(os.environ.get("ROUNDS", "3"))
SWITCHES = 1000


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
        tab.setFrameShape(QFrame.Shape.Panel)
        tab.setFixedHeight(36)
        self._row.addWidget(tab)
        tab.show()
        self._strip.adjustSize()
        return self._row.count() - 1


def timed(fn):
    start = time.perf_counter()
    fn()
    QApplication.processEvents()
    return time.perf_counter() - start


def mouse(kind, x, button, buttons):
    return QMouseEvent(kind, QPointF(x, 10), button, buttons, Qt.KeyboardModifier.NoModifier)


def drag_deck(deck, steps):
    """The press, the moves and the release of a drag of the first tab across `steps`
    others, as the windowing system would deliver them (the pointer 20 px into each next
    tab in turn); returns what sends them.  The events are built before the clock starts:
    the row is not laid out again while the drag lasts, and the dragged tab follows the
    pointer from the move that starts the drag on, so every position is known."""
    strip = deck._tabBar._strip
    tab = strip.widgetAt(0)
    left, none = Qt.MouseButton.LeftButton, Qt.MouseButton.NoButton
    grab = 10
    events = [mouse(QEvent.Type.MouseButtonPress, grab, left, left)]
    tab_x, dragging = tab.x(), False
    for target in range(1, steps + 1):
        pointer = strip.widgetAt(target).x() + 20  # in the strip
        events.append(mouse(QEvent.Type.MouseMove, pointer - tab_x, none, left))
        if dragging:
            tab_x = pointer - grab
        dragging = True  # the first move is past the threshold
    events.append(mouse(QEvent.Type.MouseButtonRelease, pointer - tab_x, left, none))
    send = QApplication.sendEvent

    def run():
        for e in events:
            send(tab, e)
        if strip.indexOf(tab) != steps:
            raise RuntimeError("the drag ended at %d, not %d" % (strip.indexOf(tab), steps))
    return run


def drag_qt(widget, steps):
    """Qt's tab bar moves the tab by QTabBar.moveTab, one place at a time."""
    bar = widget.tabBar()
    return lambda: [bar.moveTab(i, i + 1) for i in range(steps)]


def measure(make, n, drag):
    w = make()
    w.resize(800, 400)
    w.show()
    pages = [QWidget() for _ in range(n)]
    out = {}
    out["add"] = timed(lambda: [w.addTab(p, "tab %d" % i) for i, p in enumerate(pages)]) / n
    if drag is None:  # the stock row: adding only
        w.hide()
        w.deleteLater()
        QApplication.processEvents()
        return out
    out["switch"] = timed(lambda: [w.setCurrentIndex((i * 7) % n) for i in range(SWITCHES)])
    out["switch"] /= SWITCHES
    steps = min(50, n - 1)
    out["drag"] = timed(drag(w, steps)) / steps
    out["remove"] = timed(lambda: [w.removeTab(w.count() - 1) for _ in range(n)]) / n
    w.hide()
    w.deleteLater()
    QApplication.processEvents()
    return out


def main():
    import qtpy

    print("binding:", qtpy.API_NAME)
    results = {}
    for _ in range(ROUNDS):
        for n in (100, 1000):
            for name, make, drag in (("QTabWidget", QTabWidget, drag_qt),
                                     ("QPageDeck", QPageDeck, drag_deck),
                                     ("stock row", StockRow, None)):
                r = measure(make, n, drag)
                best = results.setdefault((name, n), r)
                for op in r:
                    best[op] = min(best[op], r[op])
    ops = ("add", "switch", "drag", "remove")
    print("%-10s %6s " % ("widget", "tabs") + " ".join("%14s" % (o + " us/op") for o in ops))
    for (name, n), r in sorted(results.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        print("%-10s %6d " % (name, n) +
              " ".join("%14.1f" % (r[o] * 1e6) if o in r else "%14s" % "-" for o in ops))
    print("ratio QPageDeck / QTabWidget, and growth 100 -> 1000 (per-op cost ratio):")
    for o in ops:
        r100 = results[("QPageDeck", 100)][o] / results[("QTabWidget", 100)][o]
        r1000 = results[("QPageDeck", 1000)][o] / results[("QTabWidget", 1000)][o]
        g_deck = results[("QPageDeck", 1000)][o] / results[("QPageDeck", 100)][o]
        g_qt = results[("QTabWidget", 1000)][o] / results[("QTabWidget", 100)][o]
        print("  %-7s ratio %5.2f at 100, %5.2f at 1000; growth deck %5.2f, Qt %5.2f"
              % (o, r100, r1000, g_deck, g_qt))
    s100 = results[("stock row", 100)]["add"] / results[("QTabWidget", 100)]["add"]
    s1000 = results[("stock row", 1000)]["add"] / results[("QTabWidget", 1000)]["add"]
    print("  stock row / QTabWidget, add: %5.2f at 100, %5.2f at 1000" % (s100, s1000))


if __name__ == "__main__":
    main()
