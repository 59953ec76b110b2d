"""The main window frame (QShellFrame): construction, the top tool bar, closing,
the Area enumeration and the declared interface."""
import gc
import inspect
import sys

import pytest

from vireo.qt import (QTreeWidget, QCloseEvent, QDockWidget, QLabel, QMainWindow, QSize, QSizePolicy,
                      QSplitter, QStackedWidget, QToolBar, QWidget, Qt, Signal,
                      qInstallMessageHandler)
from vireo.shellframe import QShellFrame
from vireo.window import QShellFrameEx

Area = QShellFrame.Area


@pytest.fixture
def frame(qtbot):
    f = QShellFrame()
    qtbot.addWidget(f)
    return f


DOCKS = [("_leftDock", "_leftStacked", Qt.DockWidgetArea.LeftDockWidgetArea),
         ("_rightDock", "_rightStacked", Qt.DockWidgetArea.RightDockWidgetArea),
         ("_bottomDock", "_bottomSplitter", Qt.DockWidgetArea.BottomDockWidgetArea)]
SIDE_BARS = [("_leftToolBar", "_leftSpacer", "_leftSpacerAction", "left-tool-bar",
              Qt.ToolBarArea.LeftToolBarArea),
             ("_rightToolBar", "_rightSpacer", "_rightSpacerAction", "right-tool-bar",
              Qt.ToolBarArea.RightToolBarArea)]


# ---- construction -----------------------------------------------------------

def test_a_new_frame_is_a_top_level_main_window_without_pages(frame):
    assert isinstance(frame, QShellFrameEx) and isinstance(frame, QMainWindow)
    assert frame.parent() is None and frame.isWindow()
    assert frame.centralWidget() is None
    for name in ("_leftTopButtons", "_bottomLeftButtons", "_rightTopButtons",
                 "_bottomRightButtons"):
        assert getattr(frame, name) == []
    for name in ("_leftStacked", "_rightStacked", "_bottomLeftStacked", "_bottomRightStacked"):
        stack = getattr(frame, name)
        assert isinstance(stack, QStackedWidget) and stack.count() == 0


@pytest.mark.parametrize("dock_name,content_name,area", DOCKS, ids=lambda v: str(v)[:12])
def test_docks_are_hidden_untitled_and_fixed(frame, dock_name, content_name, area):
    dock = getattr(frame, dock_name)
    assert isinstance(dock, QDockWidget)
    assert dock.parent() is frame and frame.dockWidgetArea(dock) == area
    assert dock.windowTitle() == ""
    assert dock.features() == QDockWidget.DockWidgetFeature.NoDockWidgetFeatures
    title = dock.titleBarWidget()
    assert isinstance(title, QWidget) and title.children() == []
    assert title.sizeHint() == title.minimumSizeHint() == QSize(0, 0)
    assert dock.widget() is getattr(frame, content_name)
    assert dock.isHidden()


def test_empty_and_unshown_docks_get_no_negative_minimum(qtbot):
    # an empty dock (the right one here), or one whose content is not shown yet, laid out
    # again under a new style sheet: Qt warned "Negative sizes (0,-1)" for the dock
    from qdarkstyle import DarkPalette, LightPalette
    from vireo.skinrules import QSkinRules

    seen = []
    previous = qInstallMessageHandler(lambda mode, context, text: seen.append(text))
    try:
        frame = QShellFrame()
        qtbot.addWidget(frame)
        frame.setCentralWidget(QLabel("centre"))
        _, button = frame.addDockWidget(Area.Left, "Outline", "checked", QTreeWidget())
        button.setChecked(True)
        for palette in (DarkPalette, LightPalette):
            frame.setStyleSheet(QSkinRules(frame.fontMetrics(), palette).toString())
            frame.show()
            qtbot.waitExposed(frame)
            frame.grab()
    finally:
        qInstallMessageHandler(previous)
    assert [m for m in seen if "Negative" in m] == []
    for dock in (frame._leftDock, frame._rightDock, frame._bottomDock):
        size = dock.minimumSize()
        assert size.width() >= 0 and size.height() >= 0


@pytest.mark.parametrize("bar_name,spacer_name,action_name,object_name,area", SIDE_BARS,
                         ids=["left", "right"])
def test_side_bars_hold_only_their_spacer_and_are_hidden(frame, bar_name, spacer_name,
                                                         action_name, object_name, area):
    bar = getattr(frame, bar_name)
    assert isinstance(bar, QToolBar) and bar.parent() is frame
    assert bar.objectName() == object_name
    assert frame.toolBarArea(bar) == area
    assert bar.orientation() == Qt.Orientation.Vertical and not bar.isMovable()
    assert bar.isHidden()
    spacer = getattr(frame, spacer_name)
    assert bar.actions() == [getattr(frame, action_name)]
    assert bar.widgetForAction(getattr(frame, action_name)) is spacer
    policy = spacer.sizePolicy()
    assert policy.horizontalPolicy() == QSizePolicy.Policy.Expanding
    assert policy.verticalPolicy() == QSizePolicy.Policy.Expanding
    assert frame.findChild(QToolBar, object_name) is bar


def test_bottom_dock_is_split_in_two_equal_halves(frame, qtbot):
    splitter = frame._bottomSplitter
    assert isinstance(splitter, QSplitter)
    assert splitter.orientation() == Qt.Orientation.Horizontal
    assert splitter.count() == 2
    assert splitter.widget(0) is frame._bottomLeftStacked
    assert splitter.widget(1) is frame._bottomRightStacked
    assert not frame._bottomLeftStacked.isHidden() and not frame._bottomRightStacked.isHidden()
    frame.resize(800, 600)
    frame.show()
    frame._bottomDock.show()
    qtbot.waitExposed(frame)
    left, right = splitter.sizes()
    assert left > 0 and abs(left - right) <= 1
    splitter.moveSplitter(left // 2, 1)
    assert splitter.sizes()[0] < left


def test_top_tool_bar_is_the_applications(frame, qtbot):
    bar = frame.toolBar()
    assert bar is frame.toolBar() is frame._topToolBar
    assert isinstance(bar, QToolBar) and bar.parent() is frame
    assert bar.objectName() == "top-tool-bar"
    assert not bar.isMovable() and bar.orientation() == Qt.Orientation.Horizontal
    assert frame.toolBarArea(bar) == Qt.ToolBarArea.TopToolBarArea
    assert bar.actions() == []
    frame.show()
    qtbot.waitExposed(frame)
    assert bar.isVisible()
    for name in ("_leftDock", "_rightDock", "_bottomDock", "_leftToolBar", "_rightToolBar"):
        assert not getattr(frame, name).isVisible(), name


def test_parts_outlive_a_garbage_collection():
    """Everything the frame builds without a parent is kept by what holds it."""
    frame = QShellFrame()
    docks = [frame._leftDock, frame._rightDock, frame._bottomDock]
    gc.collect()
    for dock in docks:
        dock.titleBarWidget().objectName()  # a destroyed wrapper would raise
        dock.widget().objectName()
    for stack in (frame._bottomLeftStacked, frame._bottomRightStacked):
        assert stack.parent() is frame._bottomSplitter
    for bar in (frame._leftToolBar, frame._rightToolBar):
        assert bar.widgetForAction(bar.actions()[0]) is not None
    frame.deleteLater()


def test_qts_own_dock_operation_leaves_the_pages_alone(frame):
    """The frame's addDockWidget hides Qt's; Qt's stays reachable through the base."""
    dock = QDockWidget("mine")
    QMainWindow.addDockWidget(frame, Qt.DockWidgetArea.RightDockWidgetArea, dock)
    assert frame.dockWidgetArea(dock) == Qt.DockWidgetArea.RightDockWidgetArea
    assert frame._rightTopButtons == [] and frame._rightStacked.count() == 0
    assert frame._rightToolBar.isHidden()
    QMainWindow.removeDockWidget(frame, dock)
    assert frame._rightStacked.count() == 0


# ---- closing ----------------------------------------------------------------

def test_every_close_emits_closed_once_and_is_accepted(frame, qtbot):
    seen = []
    frame.closed.connect(lambda: seen.append(frame.isVisible()))
    for round_ in (1, 2):
        frame.show()
        qtbot.waitExposed(frame)
        assert frame.close()
        assert seen == [True] * round_  # emitted while the frame still showed
        assert not frame.isVisible()


def test_a_receiver_cannot_keep_the_frame_open(frame):
    event = QCloseEvent()
    event.ignore()
    frame.closed.connect(lambda: event.ignore())
    frame.closeEvent(event)
    assert event.isAccepted()


def test_close_event_refuses_a_foreign_argument(frame):
    with pytest.raises(TypeError, match="event"):
        frame.closeEvent(None)


def test_close_handler_reports_errors_instead_of_raising(frame, monkeypatch):
    class BadEvent(QCloseEvent):
        def accept(self):
            raise ZeroDivisionError("broken event")

    seen, closed = [], []
    frame.closed.connect(lambda: closed.append(1))
    monkeypatch.setattr(sys, "excepthook", lambda *exc: seen.append(exc[0]))
    frame.closeEvent(BadEvent())  # would abort under PyQt if the error escaped Qt's call
    assert seen == [ZeroDivisionError] and closed == [1]


# ---- declarations -----------------------------------------------------------

def test_area_members_in_order():
    assert [(m.name, m.value) for m in Area] == [
        ("Left", "left"), ("Right", "right"), ("BottomLeft", "bottom-left"),
        ("BottomRight", "bottom-right")]
    assert Area.Left != "left" and Area.Left == Area.Left
    assert Area.__qualname__ == "QShellFrame.Area"


def test_declarations_have_signatures_and_docstrings():
    assert isinstance(QShellFrame.__dict__["closed"], Signal)
    assert "closed()" in QShellFrame.__doc__
    for name in ("__init__", "toolBar", "closeEvent", "addDockWidget", "removeDockWidget",
                 "_toggleDock", "_toggleBottom"):
        member = QShellFrame.__dict__[name]
        assert member.__doc__ and len(member.__doc__) < 300, name
        assert "self" in inspect.signature(member).parameters
    params = inspect.signature(QShellFrame.addDockWidget).parameters
    assert list(params) == ["self", "area", "name", "icon", "widget", "before"]
    assert params["before"].default is None


@pytest.mark.parametrize("name,args", [("toolBar", ()), ("removeDockWidget", (Area.Left, 0)),
                                       ("addDockWidget", (Area.Left, "a", "x", None))])
def test_methods_refuse_a_foreign_self(name, args):
    with pytest.raises(TypeError, match=name):
        getattr(QShellFrame, name)(QLabel(), *args)
