"""The title bar: fixed height, title text painted, button box, working buttons,
the maximize button's `hover` property."""

import pytest

from vireo.qt import (QApplication, QColor, QEnterEvent, QEvent, QLabel, QLineEdit, QPalette,
                      QPointF, Qt)
from vireo.window import QDialogEx, QWindowEx
from vireo.window.platforms.mac import titlebar
from vireo.window.platforms.mac.titlebar import (CloseButton, MaximizeButton, MinimizeButton,
                                                 QTitleBar, TitleBarButton)


@pytest.fixture
def window(qtbot):
    w = QWindowEx()
    w.resize(360, 200)
    qtbot.addWidget(w)
    w.show()
    qtbot.waitExposed(w)
    return w


def buttons(bar):
    return [bar.findChild(cls) for cls in (MinimizeButton, MaximizeButton, CloseButton)]


def test_declarations_and_docstrings():
    classes = [TitleBarButton, MinimizeButton, MaximizeButton, CloseButton, QTitleBar]
    assert [c.__name__ for c in classes] == [n for n in vars(titlebar) if not n.startswith("_")]
    for cls in classes:
        assert cls.__doc__.strip()
        for name, member in vars(cls).items():
            if callable(member) and not name.startswith("__"):
                assert member.__doc__ and member.__doc__.strip(), (cls.__name__, name)
    for cls in (MinimizeButton, MaximizeButton, CloseButton):
        assert issubclass(cls, TitleBarButton)
        assert cls.staticMetaObject.className() == cls.__name__


def test_bar_has_its_own_fixed_height_and_an_empty_title(qtbot):
    bar = QTitleBar()
    qtbot.addWidget(bar)
    assert bar.height() == 32 and bar.minimumHeight() == bar.maximumHeight() == 32
    assert bar.text() == ""
    assert bar.isButtonBoxVisible() is True
    assert all(isinstance(b, TitleBarButton) for b in buttons(bar))


def test_set_text_and_text(qtbot):
    bar = QTitleBar()
    qtbot.addWidget(bar)
    bar.setText("Title")
    assert bar.text() == "Title" and bar.findChild(QLabel).text() == "Title"
    bar.setText(None)
    assert bar.text() is None and bar.findChild(QLabel).text() == ""
    with pytest.raises(TypeError, match="text"):
        bar.setText(7)
    assert bar.text() is None


def dark_columns(image, top, bottom):
    """The x positions holding a pixel darker than mid grey between rows top..bottom."""
    xs = set()
    for y in range(top, bottom):
        for x in range(image.width()):
            if QColor(image.pixel(x, y)).lightness() < 100:
                xs.add(x)
    return xs


def test_title_text_is_painted_in_the_bar(window):
    bar = window.titleBar()
    pal = bar.palette()
    pal.setColor(QPalette.ColorRole.Window, QColor("white"))
    pal.setColor(QPalette.ColorRole.WindowText, QColor("black"))
    pal.setColor(QPalette.ColorRole.ButtonText, QColor("white"))
    bar.setPalette(pal)
    bar.setAutoFillBackground(True)
    window.setWindowTitle("")
    empty = bar.grab().toImage()
    assert not dark_columns(empty, 0, bar.height())
    window.setWindowTitle("MMMMMM")
    image = bar.grab().toImage()
    xs = dark_columns(image, 0, bar.height())
    assert xs
    first = bar.findChild(MinimizeButton)
    box_left = first.mapTo(bar, first.rect().topLeft()).x()
    assert max(xs) < box_left                    # left of the button box
    label = bar.findChild(QLabel)
    middle = label.x() + label.width() / 2
    assert abs((min(xs) + max(xs)) / 2 - middle) <= 3   # centred in the label


def test_button_box_visibility(window):
    bar = window.titleBar()
    box = bar.findChild(MinimizeButton).parentWidget()
    bar.setButtonBoxVisible(False)
    assert bar.isButtonBoxVisible() is False and not box.isVisible()
    bar.setButtonBoxVisible("yes")
    assert bar.isButtonBoxVisible() is True and box.isVisible()


def test_title_spans_the_bar_without_the_button_box(qtbot):
    # a dialog without the buttons (as the message box and input dialog) centres its
    # title in the whole bar; the balancing margin comes back with the buttons
    w = QDialogEx()
    w.resize(200, 100)
    qtbot.addWidget(w)
    w.setWindowTitle("Your name")
    w.setButtonBoxVisible(False)
    w.show()
    qtbot.waitExposed(w)
    bar = w.titleBar()
    label = bar.findChild(QLabel)
    assert (label.x(), label.width()) == (0, bar.width())
    bar.setButtonBoxVisible(True)
    bar.layout().activate()
    box = bar.findChild(MinimizeButton).parentWidget()
    assert label.x() == 3 * 40 and label.geometry().right() + 1 == box.x()  # three buttons wide


def test_buttons_minimize_maximize_restore_and_close(window, qtbot):
    minimize, maximize, close = buttons(window.titleBar())
    qtbot.mouseClick(maximize, Qt.MouseButton.LeftButton)
    assert window.isMaximized()
    qtbot.mouseClick(maximize, Qt.MouseButton.LeftButton)
    assert not window.isMaximized()
    qtbot.mouseClick(minimize, Qt.MouseButton.LeftButton)
    assert window.isMinimized()
    window.showNormal()
    qtbot.mouseClick(close, Qt.MouseButton.LeftButton)
    assert not window.isVisible()


@pytest.mark.parametrize("cls", [QWindowEx, QDialogEx])
def test_the_bar_buttons_never_take_the_focus(qtbot, cls):
    """A shown window gave the focus to the minimize button (Space minimized the window)
    and Tab walked through the three buttons."""
    w = cls()
    qtbot.addWidget(w)
    first, second = QLineEdit(w), QLineEdit(w)
    first.move(10, 50)
    second.move(10, 90)
    w.resize(360, 200)
    w.show()
    qtbot.waitUntil(lambda: w.isActiveWindow() and QApplication.focusWidget() is not None)
    assert QApplication.focusWidget() is first
    seen = []
    for key in [Qt.Key.Key_Tab] * 3 + [Qt.Key.Key_Backtab] * 3:
        qtbot.keyClick(QApplication.focusWidget(), key)
        seen.append(QApplication.focusWidget())
    assert seen == [second, first, second, first, second, first]
    bar_buttons = w.titleBar().findChildren(TitleBarButton)
    assert len(bar_buttons) == 3
    assert all(b.focusPolicy() == Qt.FocusPolicy.NoFocus for b in bar_buttons)
    minimize, maximize, _ = buttons(w.titleBar())
    qtbot.mouseClick(maximize, Qt.MouseButton.LeftButton)  # the pointer still works them
    assert w.isMaximized() and QApplication.focusWidget() is first
    qtbot.keyClick(first, Qt.Key.Key_Space)
    assert not w.isMinimized() and first.text() == " "
    qtbot.mouseClick(minimize, Qt.MouseButton.LeftButton)
    assert w.isMinimized()


def test_double_click_on_the_bar_toggles_maximized(window, qtbot):
    bar = window.titleBar()
    qtbot.mouseDClick(bar, Qt.MouseButton.LeftButton, pos=bar.rect().center())
    assert window.isMaximized()
    qtbot.mouseDClick(bar, Qt.MouseButton.RightButton, pos=bar.rect().center())
    assert window.isMaximized()
    qtbot.mousePress(bar, Qt.MouseButton.LeftButton, pos=bar.rect().center())


def test_glyph_follows_the_maximized_state(window):
    maximize = window.titleBar().findChild(MaximizeButton)
    normal = maximize.grab().toImage()
    window.showMaximized()
    assert maximize.grab().toImage() != normal
    window.showNormal()
    assert maximize.grab().toImage() == normal


def test_maximize_button_hover_property_and_style_sheet(window, qtbot):
    maximize = window.titleBar().findChild(MaximizeButton)
    window.setStyleSheet("QTitleBar MaximizeButton[hover=true] { background: rgb(255, 0, 0); }"
                         "QTitleBar MaximizeButton[hover=false] { background: rgb(0, 0, 255); }")
    assert maximize.property("hover") is False and maximize.hover is False
    corner = QColor(maximize.grab().toImage().pixel(1, 1))
    assert (corner.red(), corner.blue()) == (0, 255)
    maximize.setHover(True)
    corner = QColor(maximize.grab().toImage().pixel(1, 1))
    assert (corner.red(), corner.blue()) == (255, 0)
    maximize.setHover(False)
    QApplication.sendEvent(maximize, QEnterEvent(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3)))
    assert maximize.hover is True and maximize.property("hover") is True
    QApplication.sendEvent(maximize, QEvent(QEvent.Type.Leave))
    assert maximize.hover is False
    maximize.setProperty("hover", True)
    assert maximize.isHover() is True
    maximize.hover = 0
    assert maximize.isHover() is False


def test_bar_without_a_window_acts_on_itself(qtbot):
    bar = QTitleBar()
    qtbot.addWidget(bar)
    bar.show()
    bar._toggleMaximized()
    bar._closeWindow()
    assert not bar.isVisible()


def test_dialog_bar_buttons_close_the_dialog(qtbot):
    d = QDialogEx()
    qtbot.addWidget(d)
    d.show()
    qtbot.waitExposed(d)
    qtbot.mouseClick(d.titleBar().findChild(CloseButton), Qt.MouseButton.LeftButton)
    assert not d.isVisible()


def test_hover_on_a_button_without_its_qt_object_is_only_stored(qapp):
    """PySide2 reported an error from the style call when the Qt object was never built."""
    button = MaximizeButton.__new__(MaximizeButton)
    button.hover = True
    assert button.isHover() is True
