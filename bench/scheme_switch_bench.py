"""What a theme switch costs a shown code editor: `setScheme` on a PythonColorizer
(and on its QCodeEditor) over a file above HIGHLIGHT_BATCH_CHARACTERS.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/scheme_switch_bench.py
      (BENCH_LINES=n lines of text, BENCH_AT=l,... the lines scrolled to the top of
       the view, BENCH_ROUNDS=n switches each way)

Input: standard-library modules free of syntax errors, in name order, about 2 600
lines (about 100 KB).  The editor is shown (offscreen platform, 900x700) and
coloured through; its view is scrolled so that line BENCH_AT is the first one
shown.  Each round switches from the dark to the light scheme and back; for each
switch: until every line in view has its final colours (those it has when the
highlighter is idle again) and until the whole file is re-coloured.  The whole
file is re-coloured from its top in timed batches (10 blocks every 5 ms), so the
lines in view far down keep the old colours until the batches reach them.
"""
import os
import statistics
import sys
import time

from qtpy.QtWidgets import QApplication

from benchkit import clean_corpus
from editor_bench import WAIT_EVENTS, Editor, med, settle, view_formats

LINES = int(os.environ.get("BENCH_LINES", "2600"))
AT = [int(x) for x in os.environ.get("BENCH_AT", "1,1490").split(",")]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))


def lines_shown(w):
    """(first, last) block numbers the editor's viewport shows."""
    from qtpy.QtCore import QPoint
    first = w.ed.firstVisibleBlock().blockNumber()
    last = w.ed.cursorForPosition(QPoint(0, w.ed.viewport().height() - 1)).blockNumber()
    return first, last


def switch(app, w, scheme, first, last, final):
    """Seconds from `setScheme(scheme)` until blocks first..last show `final` (None: not
    known yet) and until the highlighter is idle; the colours in view at idle."""
    from qtpy.QtCore import QTimer
    guard = QTimer()
    guard.start(5)
    t0 = time.perf_counter()
    w.ed.setScheme(scheme)
    w.h.setScheme(scheme)
    seen = None
    while seen is None or not w.idle():
        if seen is None and final is not None and view_formats(w.doc, first, last) == final:
            seen = time.perf_counter() - t0
        if final is None and w.idle():
            break
        app.processEvents(WAIT_EVENTS)
    done = time.perf_counter() - t0
    guard.stop()
    return seen, done, view_formats(w.doc, first, last)


def main():
    from vireo.codeeditor.colorizer import QColorizer
    from vireo.codeeditor.scheme import DARK, LIGHT
    app = QApplication.instance() or QApplication(sys.argv[:1])
    app.setCursorFlashTime(0)
    text, used = clean_corpus(LINES)
    lines = text.count("\n")
    print(f"{lines} lines, {len(text)} characters ({used[0]} to {used[-1]}); batches above "
          f"{QColorizer.HIGHLIGHT_BATCH_CHARACTERS} characters; medians of {ROUNDS} switches each way",
          flush=True)
    for at in AT:
        w = Editor(app, text)
        w.ed.setScheme(DARK)
        w.h.rehighlight()
        settle(app, w)
        w.ed.verticalScrollBar().setValue(at - 1)
        app.processEvents()
        first, last = lines_shown(w)
        # the final colours of the lines in view in either scheme, from a switch run to idle
        final = {}
        for scheme in (LIGHT, DARK):
            final[scheme.name] = switch(app, w, scheme, first, last, None)[2]
        assert final[LIGHT.name] != final[DARK.name]
        view, whole = [], []
        for _ in range(ROUNDS):
            for scheme in (LIGHT, DARK):
                seen, done, shown = switch(app, w, scheme, first, last, final[scheme.name])
                assert shown == final[scheme.name]
                view.append(seen)
                whole.append(done)
        print(f"  lines {first + 1}-{last + 1} in view: coloured after {med(view):7.0f} ms "
              f"(slowest {max(view) * 1e3:.0f} ms), whole file {med(whole):7.0f} ms", flush=True)
        w.close()


if __name__ == "__main__":
    main()
