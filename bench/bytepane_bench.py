"""Hex editor benchmark: prints figures, asserts nothing.

    PYTHONPATH=build QT_API=pyqt5 QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/bytepane_bench.py

Measures, on a 1 GiB document against a 1 KiB one:
  * setBytes and the first paint after it (no copy, no per-byte work outside
    the visible rows: both should not depend on the size);
  * a full 1920x1080 viewport repaint at 16 columns, at the top and at the end;
  * typing one nibble: from the key event to the repaint request.
Set VIREO_BENCH_GIB to change the size of the large document.
"""
import os
import statistics
import sys
import time

from qtpy.QtCore import QEvent, Qt
from qtpy.QtGui import QKeyEvent
from qtpy.QtWidgets import QApplication

from vireo.codeeditor.bytepane import QBytePane


def ms(seconds):
    return f"{seconds * 1000:8.3f} ms"


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def key(text):
    return QKeyEvent(QEvent.Type.KeyPress, Qt.Key.Key_A.value if hasattr(Qt.Key.Key_A, "value")
                     else int(Qt.Key.Key_A), Qt.KeyboardModifier.NoModifier, text)


def main():
    app = QApplication.instance() or QApplication(sys.argv)
    gib = float(os.environ.get("VIREO_BENCH_GIB", "1"))
    size = int(gib * (1 << 30))
    print(f"binding: {os.environ.get('QT_API', 'pyqt5')}; large document: {size} bytes")
    t0 = time.perf_counter()
    big = bytearray(size)
    for i in range(0, size, 1 << 20):   # not all zeros: some content on every page
        big[i:i + 256] = bytes(range(256))
    big[-256:] = bytes(range(256))
    print(f"(allocating the large bytearray: {time.perf_counter() - t0:.2f} s, not part of the figures)")
    small = bytearray(bytes(range(256)) * 4)

    w = QBytePane()
    w.resize(1920, 1080)
    w.setColumnCount(16)
    w.show()
    app.processEvents()
    vp = w.viewport()
    w.setBytes(big)
    first, last = w.visibleRowsRange()
    print(f"viewport {vp.width()}x{vp.height()}, {last - first + 1} rows painted, "
          f"cell {w._charWidth}x{w._lineHeight} px")

    print("\nsetBytes + first paint (median of 20):")
    for name, data in (("1 KiB", small), (f"{gib:g} GiB", big)):
        set_t = median_time(lambda: w.setBytes(data), 20)
        def set_and_paint():
            w.setBytes(data)
            vp.repaint()
        both = median_time(set_and_paint, 20)
        print(f"  {name:>7}: setBytes {ms(set_t)}   setBytes + first paint {ms(both)}")
        assert w.bytes() is data

    w.setBytes(big)
    bar = w.verticalScrollBar()
    print("\nfull-viewport repaint, 16 columns (median of 200):")
    for where in ("top", "end"):
        bar.setValue(0 if where == "top" else bar.maximum())
        app.processEvents()
        t = median_time(vp.repaint, 200)
        first = w.visibleRowsRange()[0]
        print(f"  at the {where:<3} (first row {first:>9}): {ms(t)}")
    bar.setValue(bar.maximum())
    w.setCursorPos(size - 16 * 40, 0)
    w.setCursorPos(size - 1, 2, True)
    app.processEvents()
    t = median_time(vp.repaint, 200)
    print(f"  at the end with 40 rows selected:      {ms(t)}")

    print("\ntyping one nibble, key event to repaint request (median of 2000):")
    w.setCursorPos(size // 2, 0)
    ev_digits = [key(c) for c in "0123456789abcdef"]
    i = [0]
    def type_one():
        w.keyPressEvent(ev_digits[i[0] % 16])
        i[0] += 1
    t = median_time(type_one, 2000)
    print(f"  keyPressEvent -> viewport().update(): {ms(t)}")
    print(f"  (undo list now holds {len(w._undoStack)} commands)")
    print("\nreference: a C++ hex widget repaints such a viewport in about 3.8 ms here")


if __name__ == "__main__":
    main()
