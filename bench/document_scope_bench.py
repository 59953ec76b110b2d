"""Cost of the change-recording scope of vireo.document.QTextDocumentEx.

Run:  PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/document_scope_bench.py

Input: the largest modules of the interpreter's standard library, concatenated
to 1 000, 10 000, 25 000 and 100 000 lines (BENCH_SCOPE_LINES to choose).

For each size, a one-character insert in the middle of the text is made inside
its own scope, again and again (each at the start of the next line, so that no
line grows long and Qt's own cost stays that of one short line):

  scope   wall time of open + insert + close (the `with` statement whole);
  record  wall time of the notification alone: from Qt's contentsChange to the
          record emitted to a (trivial) receiver, taken around the slot;
  far     the same, for scopes whose inserts alternate between two places half
          the text apart (each edit far from the one before);
  bare    the same insert outside any scope, for comparison.

Medians over the repetitions (at least 5, then up to about 1 s per figure).

Then memory: 60 scopes, each with one insert, on a 200 KB document, without
running the event loop in between (as a burst of edits does), then after the
deferred deletions are run: resident set size growth read from /proc/self/statm.
"""
import os
import statistics
import sys
import sysconfig
import time

from qtpy.QtCore import QCoreApplication, QEvent
from qtpy.QtGui import QTextCursor
from qtpy.QtWidgets import QApplication

SIZES = [int(s) for s in os.environ.get("BENCH_SCOPE_LINES", "1000,10000,25000,100000").split(",")]


def corpus(lines):
    lib = sysconfig.get_paths()["stdlib"]
    files = sorted(((os.path.getsize(os.path.join(lib, n)), os.path.join(lib, n))
                    for n in os.listdir(lib)
                    if n.endswith(".py") and os.path.isfile(os.path.join(lib, n))), reverse=True)
    out = []
    while len(out) < lines:
        for _, path in files:
            with open(path, encoding="utf-8") as f:
                out.extend(f.read().splitlines()[: lines - len(out)])
            if len(out) >= lines:
                break
    return "\n".join(out) + "\n"


def rss_kib():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") // 1024


def flush_deletions():
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)


def repeat(fn, budget=1.0, least=5, most=200):
    times, start = [], time.perf_counter()
    while len(times) < least or (len(times) < most and time.perf_counter() - start < budget):
        times.append(fn())
    return statistics.median(times), len(times)


def main():
    app = QApplication.instance() or QApplication(sys.argv[:1])
    from vireo.document import QTextDocumentEx

    slot_times = []

    class Timed(QTextDocumentEx):
        def _contentsChanged(self, position, charsRemoved, charsAdded):
            t0 = time.perf_counter()
            super()._contentsChanged(position, charsRemoved, charsAdded)
            slot_times.append(time.perf_counter() - t0)

    print(f"{'lines':>7} {'chars':>9} {'scope ms':>9} {'record ms':>10} {'far ms':>7} "
          f"{'bare ms':>8} {'runs':>5}")
    for lines in SIZES:
        text = corpus(lines)
        doc = Timed()
        doc.setPlainText(text)
        received = []
        doc.textEditChanged.connect(received.append)
        line = [lines // 4]

        def insert():
            c = QTextCursor(doc.findBlockByNumber(line[0]))
            c.insertText("x")
            line[0] += 1

        def scoped():
            t0 = time.perf_counter()
            with doc.recordDocumentForContentsChangeComparison():
                insert()
            return time.perf_counter() - t0

        def far():
            line[0] = lines - line[0]
            return scoped()

        def bare():
            t0 = time.perf_counter()
            insert()
            return time.perf_counter() - t0

        slot_times.clear()
        scope_s, runs = repeat(scoped)
        record_s = statistics.median(slot_times)
        slot_times.clear()
        repeat(far)
        far_s = statistics.median(slot_times)
        bare_s, _ = repeat(bare)
        flush_deletions()
        assert received and received[-1].addedText == "x", "no record received"
        print(f"{lines:>7} {len(text):>9} {scope_s * 1e3:>9.3f} {record_s * 1e3:>10.3f} "
              f"{far_s * 1e3:>7.3f} {bare_s * 1e3:>8.3f} {runs:>5}")
        del doc, received

    text = corpus(100000)[: 200 * 1024]
    doc = QTextDocumentEx()
    doc.setPlainText(text)
    flush_deletions()
    before = rss_kib()
    for i in range(60):
        with doc.recordDocumentForContentsChangeComparison():
            c = QTextCursor(doc)
            c.setPosition(1000 + i)
            c.insertText("y")
    burst = rss_kib()
    flush_deletions()
    after = rss_kib()
    print(f"memory, 60 scopes on a {len(text) // 1024} KB document: +{burst - before} KiB "
          f"before the event loop runs, +{after - before} KiB after the deferred deletions")


if __name__ == "__main__":
    main()
