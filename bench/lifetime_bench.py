"""Memory kept by created and destroyed widgets: RSS growth per 1 000 cycles.

usage: QT_API=pyqt5 PYTHONPATH=build /usr/bin/python3 bench/lifetime_bench.py [cycles]

Each cycle makes the object (with its usual partner: a scroll area, a
document), lets the event loop run, and deletes it.  The first 1 000 cycles
warm up; the growth of the resident set after them is printed per 1 000
cycles, after malloc_trim so that freed but cached heap does not count.
"""
import ctypes
import gc
import os
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))

from qtpy.QtCore import QEvent  # noqa: E402
from qtpy.QtWidgets import QApplication, QPlainTextEdit  # noqa: E402

app = QApplication.instance() or QApplication([])
libc = ctypes.CDLL("libc.so.6")


def rss_kib():
    libc.malloc_trim(0)
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def settle():
    for _ in range(2):
        app.sendPostedEvents(None, QEvent.Type.DeferredDelete)
        app.processEvents()
    gc.collect()


def bytepane():
    from vireo.codeeditor.bytepane import QBytePane
    w = QBytePane()
    w.setBytes(bytearray(b"0123456789" * 10))
    return [w]


def delegate():
    from vireo.glidetrack import QScrollDelegate
    area = QPlainTextEdit()
    d = QScrollDelegate(area)
    return [area, d]


def track():
    from vireo.qt import Qt
    from vireo.glidetrack import QGlideTrack
    area = QPlainTextEdit()
    bar = QGlideTrack(Qt.Orientation.Vertical, area)
    return [area, bar]


def colorizer():
    from vireo.document import QTextDocumentEx
    from vireo.codeeditor.colorizer import PythonColorizer
    from vireo.codeeditor.scheme import DARK
    doc = QTextDocumentEx()
    doc.setPlainText("def f(x):\n    return x + 1\n")
    c = PythonColorizer(DARK, doc)
    return [doc, c]


def measure(make, cycles):
    def cycle():
        objs = make()
        settle()
        for o in objs:
            if hasattr(o, "deleteLater"):
                o.deleteLater()
        del objs
        settle()

    for _ in range(1000):
        cycle()
    start = rss_kib()
    for _ in range(cycles):
        cycle()
    return (rss_kib() - start) * 1000 / cycles


if __name__ == "__main__":
    cycles = int(sys.argv[1]) if len(sys.argv) > 1 else 9000
    import qtpy
    for name, make in [("QBytePane", bytepane), ("QScrollDelegate", delegate),
                       ("QGlideTrack", track), ("PythonColorizer", colorizer)]:
        print(f"{qtpy.API_NAME:8s} {name:16s} {measure(make, cycles):8.1f} KiB per 1000 cycles",
              flush=True)
