"""Whether a signal can reach a slot it was not connected to (PySide2 files a
connection to a plain callable under the callable's hash), and what a call
through a package slot costs.

    PYTHONPATH=build QT_QPA_PLATFORM=offscreen QT_API=pyside2 \\
        /usr/bin/python3 bench/slot_collision_check.py [runs]

Runs tests/slot_stress.py in fresh processes (fresh memory layouts) and counts
the runs where an edit record was lost or landed on another slot; then times
200 000 signals delivered to a document's slot.
"""
import os
import subprocess
import sys
import time

STRESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "slot_stress.py")


def cost():
    from qtpy.QtWidgets import QApplication
    app = QApplication.instance() or QApplication([])  # noqa: F841
    from vireo.document import QTextDocumentEx
    doc = QTextDocumentEx()
    emit = doc.contentsChange.emit
    best = None
    for _ in range(5):
        t = time.perf_counter()
        for _ in range(200000):
            emit(0, 0, 0)
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    print("200000 contentsChange deliveries to a document's slot: best of 5 %.3f s" % best)


if __name__ == "__main__":
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    failed = 0
    for _ in range(runs):
        out = subprocess.run([sys.executable, STRESS], capture_output=True,
                             text=True).stdout.strip()
        if out != "errors 0 lost 0":
            failed += 1
            print("  astray:", out)
    print("%s: %d of %d runs had records astray" % (os.environ.get("QT_API"), failed, runs))
    cost()
