"""The package's window and dialog: title bar at the top, title kept in the bar,
raise on show, width on resize, replacing the bar, native resizability."""

import inspect

import pytest

from vireo.qt import (QCoreApplication, QDialog, QEvent, QLabel, QPushButton, QWidget,
                      qInstallMessageHandler)
from vireo.window import QDialogEx, QWindowEx
from vireo.window.platforms.mac import dialog as dialog_module
from vireo.window.platforms.mac import utils
from vireo.window.platforms.mac import window as window_module
from vireo.window.platforms.mac.titlebar import QTitleBar

FRAMES = [QWindowEx, QDialogEx]


@pytest.fixture(params=FRAMES, ids=["window", "dialog"])
def frame(request, qtbot):
    w = request.param()
    qtbot.addWidget(w)
    return w


def native_id(widget):
    return int(widget.winId())


def test_window_package_hands_out_the_platform_classes():
    import vireo.window as pkg

    assert pkg.QDialogEx is dialog_module.QDialogEx
    assert pkg.QWindowEx is window_module.QWindowEx
    assert issubclass(QDialogEx, QDialog) and not issubclass(QWindowEx, QDialog)
    with pytest.raises(AttributeError):
        pkg.QNoSuchThing


@pytest.mark.parametrize("cls", FRAMES)
def test_declarations_and_docstrings(cls):
    assert cls.__doc__.strip()
    for name, member in vars(cls).items():
        if callable(member) and not name.startswith("__"):
            assert member.__doc__ and member.__doc__.strip(), name
    assert list(inspect.signature(cls).parameters) == ["parent"]
    assert hasattr(QDialogEx, "setButtonBoxVisible")
    assert not hasattr(QWindowEx, "setButtonBoxVisible")
    assert not hasattr(QWindowEx, "isButtonBoxVisible")


@pytest.mark.parametrize("module,cls", [(window_module, QWindowEx), (dialog_module, QDialogEx)])
def test_construction_merges_once_then_makes_the_bar(qtbot, monkeypatch, module, cls):
    calls = []
    monkeypatch.setattr(module, "merge_content_area_and_title_bar",
                        lambda wid: calls.append(wid) or "dropped")
    w = cls()
    qtbot.addWidget(w)
    assert calls == [native_id(w)]
    bar = w.titleBar()
    assert isinstance(bar, QTitleBar) and bar.parent() is w
    assert bar.pos().x() == 0 and bar.pos().y() == 0
    assert bar is w._titleBar


def test_merge_is_recorded_by_the_stand_in(frame):
    assert utils.was_merged(native_id(frame))


def test_failing_merge_ends_construction_before_the_bar(monkeypatch):
    def fail(wid):
        raise OSError("no native window")

    monkeypatch.setattr(dialog_module, "merge_content_area_and_title_bar", fail)
    with pytest.raises(OSError):
        QDialogEx()


def test_title_lives_in_the_bar_only(frame):
    frame.setWindowTitle("Hello")
    assert frame.windowTitle() == "Hello"
    assert frame.titleBar().text() == "Hello"
    base = QDialog if isinstance(frame, QDialog) else QWidget
    assert base.windowTitle(frame) == ""
    base.setWindowTitle(frame, "Qt's own")
    assert frame.windowTitle() == "Hello"


class Text(str):
    pass


@pytest.mark.parametrize("bad", [None, 3, Text("x"), b"x"])
def test_set_window_title_refuses_other_than_str(frame, bad):
    frame.setWindowTitle("kept")
    with pytest.raises(TypeError, match="title"):
        frame.setWindowTitle(bad)
    assert frame.windowTitle() == "kept"


class OddBar(QWidget):
    def text(self):
        return 42

    def setText(self, text):
        pass


def test_window_title_refuses_a_bar_text_that_is_no_str(frame, qtbot):
    frame.setTitleBar(OddBar(frame))
    with pytest.raises(TypeError, match="str or None"):
        frame.windowTitle()


def test_resize_gives_the_bar_the_width_and_keeps_its_height(frame, qtbot):
    frame.resize(320, 200)
    frame.show()
    qtbot.waitExposed(frame)
    bar = frame.titleBar()
    height = bar.height()
    assert height == 32
    frame.resize(410, 250)
    assert (bar.x(), bar.y(), bar.width(), bar.height()) == (0, 0, 410, height)


def test_later_children_lie_above_the_bar_until_shown(frame, qtbot):
    content = QLabel("content", frame)
    assert frame.children().index(content) > frame.children().index(frame.titleBar())
    frame.show()
    qtbot.waitExposed(frame)
    widgets = [c for c in frame.children() if isinstance(c, QWidget)]
    assert widgets[-1] is frame.titleBar()


def test_replacing_the_bar(frame, qtbot):
    old = frame.titleBar()
    frame.setWindowTitle("old")
    new = QTitleBar(frame)
    new.resize(50, 20)
    QLabel("above", frame)
    frame.setTitleBar(new)
    assert frame.titleBar() is new
    assert old.parent() is frame and old.text() == "old"
    frame.setWindowTitle("new")
    assert new.text() == "new" and old.text() == "old"
    assert new.width() == 50                     # not resized until the next resize event
    frame.resize(300, 150)
    frame.show()
    qtbot.waitExposed(frame)
    widgets = [c for c in frame.children() if isinstance(c, QWidget)]
    assert widgets[-1] is new
    frame.resize(333, 150)
    assert new.width() == 333 and new.height() == 32


def test_set_title_bar_refuses_none_and_deleted_widgets(frame, qtbot):
    """None used to be stored, and the next show or resize failed inside Qt's handler."""
    bar = frame.titleBar()
    with pytest.raises(TypeError, match="titleBar"):
        frame.setTitleBar(None)
    with pytest.raises(TypeError, match="titleBar"):
        frame.setTitleBar("bar")
    gone = QWidget(frame)
    gone.deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    with pytest.raises(RuntimeError, match="deleted"):
        frame.setTitleBar(gone)
    assert frame.titleBar() is bar
    frame.show()
    frame.resize(222, 111)
    assert bar.width() == 222


@pytest.mark.parametrize("value", [None, "text", 5])
def test_handlers_survive_a_field_written_by_a_subclass(frame, qtbot, value):
    frame._titleBar = value
    frame.show()
    qtbot.waitExposed(frame)
    frame.resize(150, 90)


def test_handlers_survive_a_deleted_bar(frame, qtbot):
    from fieldbox_support import isdeleted
    bar = frame.titleBar()
    bar.deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    assert isdeleted(bar)
    frame.show()
    qtbot.waitExposed(frame)
    frame.resize(150, 90)


@pytest.mark.parametrize("shown", [False, True])
def test_resizability_is_switched_and_reported(frame, qtbot, shown):
    frame.setMinimumSize(50, 40)
    frame.resize(300, 200)
    if shown:
        frame.show()
        qtbot.waitExposed(frame)
    assert frame.isResizable() is True
    assert frame.setResizable(False) is None
    assert frame.isResizable() is False
    assert frame.minimumSize() == frame.maximumSize() == frame.size()
    frame.setResizable(False)
    frame.setResizable(True)
    assert frame.isResizable() is True
    assert (frame.minimumSize().width(), frame.minimumSize().height()) == (50, 40)
    frame.resize(400, 260)
    assert frame.width() == 400


def test_a_window_fixed_before_its_first_show_keeps_the_size_it_is_shown_with(frame, qtbot):
    from vireo.qt import QVBoxLayout

    big = QLabel("content")
    big.setMinimumSize(900, 700)
    QVBoxLayout(frame).addWidget(big)
    frame.setResizable(False)
    assert frame.isResizable() is False
    frame.show()
    qtbot.waitExposed(frame)
    assert frame.width() >= 900 and frame.height() >= 700
    assert frame.minimumSize() == frame.maximumSize() == frame.size()
    assert frame.isResizable() is False
    frame.setResizable(True)
    assert frame.isResizable() is True and frame.maximumSize().width() == 16777215


def test_resizable_again_before_the_first_show_fixes_nothing(frame, qtbot):
    frame.setResizable(False)
    frame.setResizable(True)
    assert frame.isResizable() is True
    frame.show()
    qtbot.waitExposed(frame)
    assert frame.isResizable() is True and frame.minimumSize() != frame.maximumSize()


@pytest.mark.parametrize("cls", FRAMES)
def test_the_stand_in_keeps_nothing_of_a_window_past_its_life(qtbot, cls):
    """It kept every merged id and every free size for ever (a dialog's run fixes its
    size each time)."""
    import gc
    import tracemalloc

    def windows(count):
        for _ in range(count):
            w = cls()
            w.resize(200, 100)
            w.show()
            w.setResizable(False)
            assert utils.was_merged(native_id(w))
            w.deleteLater()
            QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
        gc.collect()

    def held():
        snapshot = tracemalloc.take_snapshot()
        return snapshot.filter_traces([tracemalloc.Filter(True, utils.__file__)])

    # Qt warns at each fixing on this platform; whoever keeps the warnings is not
    # measured.
    previous = qInstallMessageHandler(lambda *message: None)
    tracemalloc.start()
    growth = []
    try:
        windows(5)
        for _ in range(2):
            before = held()
            windows(100)
            growth.append(sum(stat.size_diff for stat in held().compare_to(before, "filename")))
    finally:
        tracemalloc.stop()
        qInstallMessageHandler(previous)
    # A record per window (about 45 KB a batch here) shows in both batches.  A table
    # that the binding or Qt grows now and then (32 KB, 1 MB) is counted against the
    # line of the stand-in that made it grow, in one batch only.
    assert min(growth) < 10000


def test_resizable_value_passes_unchanged(frame, monkeypatch):
    module = dialog_module if isinstance(frame, QDialogEx) else window_module
    seen = []
    monkeypatch.setattr(module, "set_window_resizable", lambda wid, en: seen.append((wid, en)))
    monkeypatch.setattr(module, "is_window_resizable", lambda wid: "answer")
    marker = object()
    frame.setResizable(marker)
    assert seen == [(native_id(frame), marker)]
    assert frame.isResizable() == "answer"


def test_window_with_a_parent_is_a_child_widget(qtbot, monkeypatch):
    host = QWidget()
    qtbot.addWidget(host)
    calls = []
    monkeypatch.setattr(window_module, "merge_content_area_and_title_bar", calls.append)
    w = QWindowEx(host)
    assert not w.isWindow() and w.parent() is host
    assert calls == [native_id(w)] and native_id(w) != native_id(host)
    w.setResizable(False)
    assert w.isResizable() is False


def test_dialog_switches_the_bar_button_box(qtbot):
    host = QWidget()
    qtbot.addWidget(host)
    d = QDialogEx(host)
    assert d.isWindow()
    assert d.isButtonBoxVisible() is True
    d.setButtonBoxVisible(False)
    assert d.isButtonBoxVisible() is False
    assert d.titleBar().isButtonBoxVisible() is False
    d.setButtonBoxVisible(1)
    assert d.isButtonBoxVisible() is True


def test_methods_refuse_a_foreign_self():
    with pytest.raises(TypeError):
        QDialogEx.setWindowTitle(QPushButton(), "x")


@pytest.mark.parametrize("bad", ["1", 1.5, None])
def test_utils_refuse_ids_that_are_no_int(bad):
    for fn in (utils.merge_content_area_and_title_bar, utils.is_window_resizable):
        with pytest.raises(TypeError):
            fn(bad)


def test_utils_refuse_an_unknown_id(qapp):
    for call in (utils.is_window_resizable, utils.merge_content_area_and_title_bar,
                 lambda wid: utils.set_window_resizable(wid, False)):
        with pytest.raises(ValueError, match="native id"):
            call(987654321)
    assert utils.was_merged(987654321) is False
