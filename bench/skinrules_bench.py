"""Style-sheet generator benchmark: prints figures, asserts nothing.

    PYTHONPATH=build QT_API=pyqt5 QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/skinrules_bench.py

For each qdarkstyle palette, side by side in one run:
  * qdarkstyle's own `load_stylesheet(palette=...)`;
  * `QSkinRules(fm, palette).toString()`, whole, and split into its steps:
    qdarkstyle's load, qstylizer's parse of that text, the seventeen builders (rules
    and raw blocks) and the writing of the text (`toString()`); the builders once more against a
    sheet that keeps nothing, which leaves the package's own part of their time;
  * the package's own share (builders + writing) against qdarkstyle's load (goal: under 25 %);
  * the time Qt takes to apply the produced sheet to a window holding one of every package
    widget (`setStyleSheet` on the window, which re-polishes every child), beside the time
    for qdarkstyle's sheet alone, and the first paint of the window afterwards.
Set VIREO_BENCH_TRIALS to change the number of repetitions (default 20).
"""
import os
import statistics
import sys
import time

from qtpy.QtWidgets import QApplication, QWidget

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

import qdarkstyle  # noqa: E402
from qdarkstyle import DarkPalette, LightPalette  # noqa: E402

from test_skinrules_widgets import every_widget  # noqa: E402
from vireo.skinrules import QSkinRules, parse_skinrules  # noqa: E402

TRIALS = int(os.environ.get("VIREO_BENCH_TRIALS", "20"))
BUILDERS = [
    "_QWindow", "_QPressKnob", "_QPlainTextEdit", "_QFieldBoxEx", "_QSplitter",
    "_QStackedWidget_QTree_QTable_QList_QColumnView", "_QIconKnob", "_QToolBar", "_QToolTip",
    "_QBreadcrumbLabel", "_QRoundMenu", "_QBusyBalloon", "_QInfoBadge", "_QAbstractScrollArea",
    "_QGlideTrack", "_QTabBarEx", "_QPageDeck",
]


def timed(fn, trials=TRIALS):
    """Median seconds of `fn()` over `trials` calls."""
    times = []
    for _ in range(trials):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def line(label, seconds, ref=None):
    share = f"   {100 * seconds / ref:6.1f} % of qdarkstyle's load" if ref else ""
    print(f"  {label:<46} {seconds * 1000:8.2f} ms{share}")


def builders_time(fm, palette, base_text):
    """Median time of the seventeen builders on a freshly parsed base sheet."""
    obj = QSkinRules(fm, palette)
    times = []
    for _ in range(TRIALS):
        obj._qss = parse_skinrules(base_text)
        obj._raw = ""
        t0 = time.perf_counter()
        for name in BUILDERS:
            getattr(obj, name)(obj._qss, palette, fm)
        times.append(time.perf_counter() - t0)
    return statistics.median(times), obj


class NullRule:
    def setValues(self, **values):
        pass


class NullSheet:
    """Takes every rule lookup and setting and keeps nothing: what is left of the builders'
    time is the package's own work (values, selectors, raw blocks)."""

    rule = NullRule()

    def __getitem__(self, selector):
        return self.rule


def own_builders_time(obj, fm, palette):
    sheet = NullSheet()

    def run():
        obj._raw = ""
        for name in BUILDERS:
            getattr(obj, name)(sheet, palette, fm)
    return timed(run)


def apply_time(app, window, sheet):
    """Median time of setting `sheet` on the window (from an empty sheet)."""
    times = []
    for _ in range(max(3, TRIALS // 4)):
        window.setStyleSheet("")
        app.processEvents()
        t0 = time.perf_counter()
        window.setStyleSheet(sheet)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    app = QApplication.instance() or QApplication(sys.argv)
    window = QWidget()
    widgets = every_widget(window)
    app.processEvents()
    fm = window.fontMetrics()
    print(f"QSkinRules benchmark ({os.environ.get('QT_API', 'pyqt5')}), median of {TRIALS}, "
          f"window of {len(window.findChildren(QWidget))} widgets ({len(widgets)} package ones)")
    for palette in (DarkPalette, LightPalette):
        print(f"palette {palette.ID}:")
        load = timed(lambda: qdarkstyle.load_stylesheet(palette=palette))
        base_text = qdarkstyle.load_stylesheet(palette=palette)
        whole = timed(lambda: QSkinRules(fm, palette).toString())
        parse = timed(lambda: parse_skinrules(base_text))
        build, obj = builders_time(fm, palette, base_text)
        write = timed(obj.toString)
        raw = obj._raw
        sheet = obj.toString()
        obj._raw = raw
        line("qdarkstyle load_stylesheet(palette=...)", load)
        line("QSkinRules(fm, palette).toString()", whole, load)
        line("  of it: qstylizer parse of the base sheet", parse, load)
        line("  of it: the 17 builders (rules, raw blocks)", build, load)
        line("    of which outside qstylizer (null sheet)", own_builders_time(obj, fm, palette),
             load)
        line("  of it: writing the text (toString)", write, load)
        line("package's own share (builders + writing)", build + write, load)
        print(f"  sheet: {len(base_text)} characters from qdarkstyle, {len(sheet)} produced")
        line("Qt applies qdarkstyle's sheet to the window", apply_time(app, window, base_text))
        line("Qt applies the produced sheet to the window", apply_time(app, window, sheet))
        window.setStyleSheet("")
        app.processEvents()
        window.setStyleSheet(sheet)
        t0 = time.perf_counter()
        window.grab()
        line("first paint of the window under the sheet", time.perf_counter() - t0)
    window.close()


if __name__ == "__main__":
    main()
