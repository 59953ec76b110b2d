"""Cost of the HTML item delegate: size hints and viewport paints of a list of
HTML items, beside Qt's plain styled delegate on the same items.

    PYTHONPATH=build QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/bench_cellpainter.py
"""
import time

from qtpy.QtWidgets import QApplication, QListWidget, QListWidgetItem, QStyledItemDelegate

app = QApplication.instance() or QApplication([])

from vireo.rowview import QHtmlRowView  # noqa: E402

N = 5000


def build(view):
    for i in range(N):
        QListWidgetItem('<b>item %d</b> <span style="color:#c00">red</span> text' % i, view)
    view.resize(800, 1000)
    view.show()
    app.processEvents()
    return view


def measure(name, view):
    delegate = view.itemDelegate()
    option = view.viewOptions() if hasattr(view, "viewOptions") else None
    if option is None:
        from qtpy.QtWidgets import QStyleOptionViewItem
        option = QStyleOptionViewItem()
        view.initViewItemOption(option)
    indexes = [view.model().index(i, 0) for i in range(N)]
    t = time.perf_counter()
    for index in indexes:
        delegate.sizeHint(option, index)
    hint_ms = (time.perf_counter() - t) * 1000 / N * 1000
    t = time.perf_counter()
    for _ in range(10):
        view.viewport().repaint()
    paint_ms = (time.perf_counter() - t) * 1000 / 10
    print("%-22s sizeHint: %7.2f ms per 1000 items   viewport paint (800x1000): %6.2f ms"
          % (name, hint_ms, paint_ms))


plain = QListWidget()
plain.setItemDelegate(QStyledItemDelegate(plain))
measure("QStyledItemDelegate", build(plain))
measure("QHtmlStyledCellPainter", build(QHtmlRowView()))
