"""Generated method benchmark: prints figures, asserts nothing.

    PYTHONPATH=build QT_API=pyqt5 QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/method_call_bench.py

The cost of a call through a method the class builder generates (argument
checks, then the C++ function), for a few cheap methods of `QBytePane` and the
early answer of the tab strip's event filter for an event type it ignores, beside
a plain Python method for scale; then the time to import (build the classes of)
a few modules in a fresh interpreter.  Each figure is the median of
VIREO_BENCH_ROUNDS rounds (default 15) of 200 000 calls, or of 7 imports.
"""
import os
import statistics
import subprocess
import sys
import time

from qtpy.QtCore import QEvent
from qtpy.QtWidgets import QApplication

from vireo.codeeditor.bytepane import QBytePane
from vireo.pagedeck import QTabBarEx

ROUNDS = int(os.environ.get("VIREO_BENCH_ROUNDS", "15"))
CALLS = 200_000
MODULES = ["vireo.pagedeck", "vireo.codeeditor.bytepane", "vireo.fieldbox", "vireo.glidetrack",
           "vireo.codeeditor.colorizer", "vireo.shellframe"]


class Plain:
    def cursorWidth(self):
        return 1


def per_call_ns(fn):
    rounds = []
    for _ in range(ROUNDS):
        t0 = time.perf_counter()
        fn(CALLS)
        rounds.append((time.perf_counter() - t0) / CALLS * 1e9)
    return statistics.median(rounds)


def calls(method, *args):
    def run(n):
        for _ in range(n):
            method(*args)
    return run


def import_ms():
    code = ("import time, importlib, qtpy.QtWidgets\n"
            "t = time.perf_counter()\n"
            f"for m in {MODULES!r}: importlib.import_module(m)\n"
            "print(time.perf_counter() - t)\n")
    times = []
    for _ in range(7):
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             check=True)
        times.append(float(out.stdout.split()[-1]) * 1000)
    return statistics.median(times)


def main():
    app = QApplication.instance() or QApplication([])
    pane = QBytePane()
    bar = QTabBarEx()
    other = QEvent(QEvent.Type.User)
    print(f"generated method calls ({os.environ.get('QT_API', 'pyqt5')}), median ns per call:")
    rows = [
        ("Python method (for scale)", calls(Plain().cursorWidth)),
        ("QBytePane.cursorWidth()", calls(pane.cursorWidth)),
        ("QBytePane.isByteSelected(3)", calls(pane.isByteSelected, 3)),
        ("QBytePane.isNibbleSelected(3, 1)", calls(pane.isNibbleSelected, 3, 1)),
        ("TabStrip.eventFilter, ignored type", calls(bar._strip.eventFilter, bar._strip, other)),
    ]
    for label, fn in rows:
        print(f"  {label:<40} {per_call_ns(fn):8.1f} ns")
    print(f"  import of {len(MODULES)} modules (fresh interpreter)  {import_ms():8.1f} ms")
    pane.deleteLater()
    bar.deleteLater()
    app.processEvents()


if __name__ == "__main__":
    main()
