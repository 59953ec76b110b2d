"""Line edit benchmark: prints figures, asserts nothing.

    PYTHONPATH=build QT_API=pyqt5 QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/fieldbox_bench.py

Completion over 100 000 entries (the distinct words of the standard library's
sources, then of the installed packages' sources), side by side in one run with
Qt's QLineEdit + QCompleter popup on the same model: for each of the same typed characters (a random word's prefix
of 1 to 4 characters, the last one typed), the time until the completion list
is shown with its entries and painted.
  * Qt's popup opens inside the key event; its time runs from the key press.
  * The package field opens its menu 50 ms after the edit (a fixed delay, by
    design); its work is timed from that deferred show to the painted menu,
    and the whole key-to-menu time is given too.
Then the field's paint time with and without the validity underline, beside a
plain QLineEdit.  Set VIREO_BENCH_TRIALS to change the number of characters.
"""
import os
import random
import re
import statistics
import sys
import sysconfig
import time

from qtpy.QtCore import QStringListModel, Qt
from qtpy.QtGui import QColor, QIntValidator
from qtpy.QtTest import QTest
from qtpy.QtWidgets import QApplication, QCompleter, QLineEdit, QWidget

from vireo.fieldbox import QFieldBoxEx

ENTRIES = 100_000
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def source_words(limit):
    """Distinct identifiers of the standard library's sources, then of the installed
    packages' sources until there are `limit` of them, sorted."""
    words = set()
    roots = (sysconfig.get_paths()["stdlib"], "/usr/lib/python3/dist-packages")
    for root in roots:
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                if not name.endswith(".py"):
                    continue
                try:
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        for w in WORD.findall(f.read()):
                            words.add(w)
                            if len(words) >= limit:
                                return sorted(words)
                except (OSError, UnicodeDecodeError):
                    pass
    return sorted(words)


def figures(label, seconds):
    ms = sorted(s * 1000 for s in seconds)
    p99 = ms[min(len(ms) - 1, int(round(0.99 * (len(ms) - 1))))]
    print(f"  {label:<44} median {statistics.median(ms):8.2f} ms   p99 {p99:8.2f} ms")
    return statistics.median(ms), p99


class TimedField(QFieldBoxEx):
    """Records when each deferred show starts."""

    def __init__(self, parent):
        super().__init__(parent)
        self.started = None

    def _showCompleterMenu(self):
        self.started = time.perf_counter()
        super()._showCompleterMenu()


def wait_until(app, cond, limit=5.0):
    end = time.perf_counter() + limit
    while not cond():
        app.processEvents()
        if time.perf_counter() > end:
            raise RuntimeError("timed out")
    app.processEvents()  # the paint of what was just shown
    return time.perf_counter()


def trial_prefixes(words, count, seed=7):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        w = rng.choice(words)
        out.append(w[:rng.randint(1, min(4, len(w)))])
    return out


def bench_qt(app, window, model, prefixes):
    edit = QLineEdit(window)
    edit.setGeometry(10, 60, 300, 28)
    completer = QCompleter(model, edit)
    edit.setCompleter(completer)
    edit.show()
    edit.setFocus()
    times, sizes = [], []
    for p in prefixes:
        completer.popup().hide()
        edit.setText(p[:-1])
        app.processEvents()
        t0 = time.perf_counter()
        QTest.keyClick(edit, p[-1])
        t1 = wait_until(app, lambda: completer.popup().isVisible())
        times.append(t1 - t0)
        sizes.append(completer.completionCount())
    edit.hide()
    return times, sizes


def bench_field(app, window, model, prefixes):
    field = TimedField(window)
    field.setGeometry(10, 10, 300, 28)
    completer = QCompleter(model, field)
    field.setCompleter(completer)
    field.show()
    field.setFocus()
    menu = field._completerMenu
    work, total, sizes = [], [], []
    for p in prefixes:
        menu.hide()
        field.setText(p[:-1])
        app.processEvents()
        field.started = None
        t0 = time.perf_counter()
        QTest.keyClick(field, p[-1])
        t1 = wait_until(app, lambda: field.started is not None and menu.isVisible())
        work.append(t1 - field.started)
        total.append(t1 - t0)
        sizes.append(len(menu.items))
    field.hide()
    return work, total, sizes


def paint_times(app, widget, repeat=400):
    for _ in range(20):
        widget.repaint()
    out = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        widget.repaint()
        out.append(time.perf_counter() - t0)
    return out


def bench_paint(app, window):
    plain = QLineEdit("some text in the field", window)
    field = QFieldBoxEx(window, "some text in the field")
    underlined = QFieldBoxEx(window, "5", QIntValidator(10, 99))  # not acceptable: underline
    underlined.setInvalidBorderColor(QColor(255, 0, 0))
    for i, w in enumerate((plain, field, underlined)):
        w.setGeometry(10, 100 + 40 * i, 300, 28)
        w.show()
    app.processEvents()
    print("paint (repaint() of a 300x28 field, 400 runs):")
    figures("QLineEdit", paint_times(app, plain))
    figures("QFieldBoxEx, no underline", paint_times(app, field))
    figures("QFieldBoxEx, with underline", paint_times(app, underlined))


def main():
    app = QApplication.instance() or QApplication(sys.argv)
    trials = int(os.environ.get("VIREO_BENCH_TRIALS", "200"))
    t0 = time.perf_counter()
    words = source_words(ENTRIES)
    print(f"binding: {os.environ.get('QT_API', 'pyqt5')}; {len(words)} entries "
          f"({time.perf_counter() - t0:.1f} s to read); {trials} typed characters")
    model = QStringListModel(words)
    window = QWidget()
    window.resize(400, 300)
    window.show()
    window.activateWindow()
    app.processEvents()
    prefixes = trial_prefixes(words, trials)
    # Alternate the two so that neither gains from a warmer cache.
    qt_times, qt_sizes, work, total, sizes = [], [], [], [], []
    for i in range(0, len(prefixes), 20):
        chunk = prefixes[i:i + 20]
        t, s = bench_qt(app, window, model, chunk)
        qt_times += t
        qt_sizes += s
        w, tt, s = bench_field(app, window, model, chunk)
        work += w
        total += tt
        sizes += s
    print(f"completion (entries per list: median {statistics.median(sizes):.0f}, "
          f"max {max(sizes)}; Qt's count agrees: {qt_sizes == sizes}):")
    qm, qp = figures("Qt QLineEdit + QCompleter popup, key to shown", qt_times)
    fm, fp = figures("QFieldBoxEx, deferred show to shown", work)
    figures("QFieldBoxEx, key to shown (with the 50 ms delay)", total)
    print(f"  ratio field work / Qt popup: median {fm / qm:.2f}x, p99 {fp / qp:.2f}x")
    bench_paint(app, window)


if __name__ == "__main__":
    main()
