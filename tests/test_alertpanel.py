"""The message box: the panel, its icon's place, the clicked button, and the
blocking helpers driven from a timer inside their event loop."""

import inspect

import pytest

from vireo import layout
from vireo.alertpanel import AlertPanel, QAlertPanel
from vireo.qt import (QColor, QDialogButtonBox, QIcon, QLabel, QMessageBox, QPixmap, QPushButton,
                      QSize, Qt, QWidget)
from vireo.theme import QIconProvider, QTheme
from vireo.window import QDialogEx
from dialog_support import behind, drive, left_behind, parent, pressed  # noqa: F401 (fixtures)

SB = QDialogButtonBox.StandardButton
M = layout.MARGIN_MEDIUM
KINDS = [("question", "Question", "questionDialog"),
         ("information", "Information", "informationDialog"),
         ("warning", "Warning", "warningDialog"),
         ("critical", "Critical", "errorDialog")]


@pytest.fixture
def panel(qtbot):
    p = AlertPanel()
    qtbot.addWidget(p)
    return p


def click(button):
    return lambda d: d.buttonBox.button(button).click()


def escape(d):
    from pytestqt.qtbot import QtBot
    QtBot.keyClick(d, Qt.Key.Key_Escape)


def solid_icon(color, side=40):
    pm = QPixmap(side, side)
    pm.fill(QColor(color))
    return QIcon(pm)


def test_declarations_and_docstrings():
    assert issubclass(AlertPanel, QDialogEx)
    for cls in (AlertPanel, QAlertPanel):
        assert cls.__doc__.strip()
        for name, member in vars(cls).items():
            if not name.startswith("__") and (callable(member) or isinstance(member, property)):
                assert member.__doc__ and member.__doc__.strip(), (cls.__name__, name)
    for name, _, _ in KINDS:
        params = inspect.signature(getattr(QAlertPanel, name)).parameters
        assert list(params) == ["parent", "message", "buttons", "defaultButton"]
        assert params["buttons"].default == (SB.Yes | SB.No if name == "question" else SB.Ok)
        assert params["defaultButton"].default == SB.No


def test_state_after_construction(panel):
    assert panel.isHidden()
    assert panel.buttonBox.standardButtons() == SB.No | SB.Yes
    assert panel.icon.isNull() and panel.iconSize == QSize(40, 40)
    assert panel.clicked == SB.Cancel
    assert panel.titleBar().isButtonBoxVisible() is False
    assert isinstance(panel.messageLabel, QLabel) and panel.messageLabel.text() == ""
    assert panel.messageLabel.alignment() == Qt.AlignmentFlag.AlignLeft | Qt.AlignmentFlag.AlignTop
    m = panel.contentsMargins()
    bar = panel.titleBar().height()
    assert (m.left(), m.top(), m.right(), m.bottom()) == (2 * M + 40, bar + M, M, M)
    assert panel.windowTitle() == ""


@pytest.mark.parametrize("action,expected", [(click(SB.Yes), SB.Yes), (click(SB.No), SB.No),
                                             (escape, SB.Cancel)])
def test_direct_run_returns_the_clicked_button(panel, action, expected):
    seen = []
    failures = drive(AlertPanel, lambda d: seen.append((d.isResizable(), d.isButtonBoxVisible())),
                     action)
    assert panel.exec_() == expected
    assert failures == [] and seen == [(False, False)]
    assert panel.isHidden()


@pytest.mark.parametrize("run", [lambda w: QAlertPanel.question(w, "Delete everything?"),
                                 lambda w: AlertPanel(w).exec_()], ids=["question", "exec_"])
def test_the_window_behind_takes_no_input_while_the_panel_runs(behind, run):
    """The run used to show the panel before Qt's exec() made it modal: the window behind
    kept taking clicks and activeModalWidget() was None."""
    seen = []
    failures = drive(AlertPanel, behind.probe(seen))
    assert run(behind.window) == SB.Cancel
    assert failures == [] and seen == [(True, False)]
    panels = behind.window.findChildren(AlertPanel)
    assert all(p.windowModality() == Qt.WindowModality.NonModal for p in panels)


def test_second_run_starts_from_cancel(panel):
    """clicked used to keep the first run's Yes when the second run was cancelled."""
    drive(AlertPanel, click(SB.Yes))
    assert panel.exec_() == SB.Yes
    drive(AlertPanel, escape)
    assert panel.exec_() == SB.Cancel


def test_exec_returns_the_dialog_code(panel):
    drive(AlertPanel, click(SB.Yes))
    assert panel.exec() == AlertPanel.DialogCode.Accepted
    assert panel.clicked == SB.Yes


@pytest.mark.parametrize("action,expected", [(click(SB.Yes), SB.Yes), (click(SB.No), SB.No),
                                             (escape, SB.Cancel)])
def test_question_returns_yes_no_or_cancel(parent, action, expected):
    seen = []

    def look(d):
        seen.append(d.buttonBox.standardButtons() == SB.Yes | SB.No)

    failures = drive(AlertPanel, look, action)
    assert QAlertPanel.question(parent, "Go on?") == expected
    assert failures == [] and seen == [True]


@pytest.mark.parametrize("name,title,icon_name", KINDS)
def test_title_icon_and_message_of_each_helper(parent, name, title, icon_name):
    seen = {}

    def look(d):
        seen["title"] = d.windowTitle()
        seen["icon"] = d.icon.pixmap(40, 40).toImage()
        seen["text"] = d.messageLabel.text()
        seen["grab"] = d.grab().toImage()
        seen["bar"] = d.titleBar().height()
        d.reject()

    drive(AlertPanel, look)
    assert getattr(QAlertPanel, name)(parent, "Message") == SB.Cancel
    assert seen["title"] == title and seen["text"] == "Message"
    expected = QIconProvider(QTheme.instance().name()).icon(icon_name).pixmap(40, 40).toImage()
    assert seen["icon"] == expected
    # the icon's image sits at (2M, 2M + bar height) in the panel
    x0, y0 = 2 * M, 2 * M + seen["bar"]
    shot = seen["grab"]
    centre = QColor(expected.pixel(20, 32 if icon_name == "warningDialog" else 8))
    assert QColor(shot.pixel(x0 + 20, y0 + (32 if icon_name == "warningDialog" else 8))) == centre


def test_default_button_is_set_when_given(parent):
    seen = []
    drive(AlertPanel, lambda d: seen.append(d.buttonBox.button(SB.Yes).isDefault()),
          click(SB.Yes))
    assert QAlertPanel.question(parent, "?", SB.Yes | SB.No, SB.Yes) == SB.Yes
    drive(AlertPanel, lambda d: seen.append(d.buttonBox.button(SB.Ok).isDefault()), click(SB.Ok))
    assert QAlertPanel.information(parent, "!", defaultButton=SB.Ok) == SB.Ok
    assert seen == [True, True]


SAVE_CANCEL = SB.Save | SB.Cancel
YES_NO = SB.Yes | SB.No


# (helper, buttons, defaultButton or None for none given, the answer Return gives)
RETURN = [
    ("warning", SAVE_CANCEL, SB.Cancel, SB.Cancel),
    ("warning", SAVE_CANCEL, SB.Save, SB.Save),
    ("warning", SAVE_CANCEL, None, SB.Save),
    ("question", YES_NO, SB.No, SB.No),
    ("question", YES_NO, SB.Yes, SB.Yes),
    ("question", YES_NO, None, SB.Yes),
    ("question", SB.Save | SB.Discard | SB.Cancel, SB.Discard, SB.Discard),
    ("question", SB.Save | SB.Discard | SB.Cancel, SB.Cancel, SB.Cancel),
    ("information", SB.Ok, SB.Ok, SB.Ok),
    ("information", SB.Ok, None, SB.Ok),
    ("critical", SB.Ok | SB.No, SB.No, SB.No),
]


@pytest.mark.parametrize("name,buttons,default,expected", RETURN,
                         ids=[f"{r[0]}-{i}" for i, r in enumerate(RETURN)])
def test_return_gives_the_default_button(parent, name, buttons, default, expected):
    """The panel opened with the focus on the box's first button, which answered Return in
    place of the default one; and No given as the default was taken for none given."""
    key = pressed(Qt.Key.Key_Return, lambda w: isinstance(w, QPushButton) and w.isDefault())
    failures = drive(AlertPanel, key)
    given = {} if default is None else {"defaultButton": default}
    assert getattr(QAlertPanel, name)(parent, "Overwrite?", buttons, **given) == expected
    assert failures == [] and key.seen == [True]  # the default button has the focus


@pytest.mark.parametrize("default", [SB.Yes, SB.NoButton])
def test_default_button_missing_from_the_box_fails_and_leaves_nothing(parent, default):
    with pytest.raises(ValueError, match="defaultButton"):
        QAlertPanel.information(parent, "!", defaultButton=default)
    assert left_behind(AlertPanel) == [] and parent.children() == []


@pytest.mark.parametrize("args,kw,arg", [
    ((), {}, "parent"), ((None,), {}, "message"), (("parent", "m"), {}, "parent"),
    ((None, 5), {}, "message"), ((None, "m"), {"buttons": "Ok"}, "buttons"),
    ((None, "m"), {"defaultButton": 3}, "defaultButton"),
])
def test_bad_arguments_are_refused_before_anything_is_built(qapp, args, kw, arg):
    with pytest.raises(TypeError, match=arg):
        QAlertPanel.question(*args, **kw)
    assert left_behind(AlertPanel) == []


MB = QMessageBox.StandardButton


@pytest.mark.parametrize("kw,arg", [
    ({"buttons": MB.Yes}, "buttons"), ({"buttons": MB.Yes | MB.No}, "buttons"),
    ({"defaultButton": MB.No}, "defaultButton"),
], ids=["button", "combination", "default"])
def test_a_message_box_button_is_refused_naming_both_enumerations(qapp, kw, arg):
    """Both enumerations are called StandardButton: the message said "must be
    StandardButton ..., not StandardButton"."""
    with pytest.raises(TypeError, match=rf"^argument '{arg}' must be "
                                        r"QDialogButtonBox\.StandardButton\b.*, not "
                                        r"QMessageBox\.StandardButtons?$"):
        QAlertPanel.question(None, "?", **kw)
    assert left_behind(AlertPanel) == []


def test_null_message_shows_an_empty_label(parent):
    seen = []
    drive(AlertPanel, lambda d: seen.append(d.messageLabel.text()), click(SB.Ok))
    assert QAlertPanel.warning(parent, None) == SB.Ok
    assert seen == [""]


def test_a_button_that_neither_accepts_nor_rejects_keeps_the_panel_open(parent):
    seen = []
    drive(AlertPanel, click(SB.Apply), lambda d: seen.append((d.isVisible(), d.clicked)),
          click(SB.Ok))
    assert QAlertPanel.information(parent, "!", SB.Apply | SB.Ok) == SB.Ok
    assert seen == [(True, SB.Apply)]


def close(d):
    d.close()


SDC = SB.Save | SB.Discard | SB.Cancel


@pytest.mark.parametrize("buttons,actions,expected", [
    (SDC, [click(SB.Discard)], SB.Discard),
    (SDC, [click(SB.Save)], SB.Save),
    (SDC, [click(SB.Cancel)], SB.Cancel),
    (SDC, [escape], SB.Cancel),
    (SB.Apply | SB.Ok, [click(SB.Apply), escape], SB.Cancel),
    (SB.Reset | SB.Help | SB.Ok, [click(SB.Reset), click(SB.Help), close], SB.Cancel),
    (SB.Help | SB.Ok, [click(SB.Help), click(SB.Ok)], SB.Ok),
], ids=["discard", "save", "cancel", "escape", "apply-escape", "reset-help-close", "help-ok"])
def test_the_answer_is_the_button_that_ended_the_run(parent, buttons, actions, expected):
    """Discard used to neither accept nor reject (the panel stayed open), and a run ended
    by Escape or closing answered the button clicked before it (Apply, ...)."""
    failures = drive(AlertPanel, *actions)
    assert QAlertPanel.question(parent, "Save the changes?", buttons) == expected
    assert failures == []


def test_discard_accepts_a_direct_run(panel):
    panel.buttonBox.setStandardButtons(SDC)
    drive(AlertPanel, click(SB.Discard))
    assert panel.exec() == AlertPanel.DialogCode.Accepted
    assert panel.clicked == SB.Discard and panel.isHidden()


def test_return_gives_the_default_button_of_a_panel_run_directly(panel):
    """Qt's dialog gives its default button the focus when it opens, unless a focusable
    widget that is no push button (the title bar's buttons) comes first."""
    panel.buttonBox.setStandardButtons(SAVE_CANCEL)
    panel.buttonBox.button(SB.Cancel).setDefault(True)
    drive(AlertPanel, pressed(Qt.Key.Key_Return))
    assert panel.exec_() == SB.Cancel


def test_a_button_of_the_application_records_no_button(panel):
    mine = QPushButton("Mine")
    panel.buttonBox.addButton(mine, QDialogButtonBox.ButtonRole.AcceptRole)
    drive(AlertPanel, lambda d: mine.click())
    assert panel.exec_() == SB.NoButton


@pytest.mark.parametrize("with_parent", [False, True])
@pytest.mark.parametrize("action", [click(SB.Yes), escape])
def test_helpers_leave_no_panel_behind(qtbot, with_parent, action):
    parent = QWidget() if with_parent else None
    if parent is not None:
        qtbot.addWidget(parent)
    drive(AlertPanel, action)
    QAlertPanel.question(parent, "?")
    assert left_behind(AlertPanel) == []
    if parent is not None:
        assert parent.findChildren(QWidget) == []


def red_columns(image, y):
    return [x for x in range(image.width()) if QColor(image.pixel(x, y)) == QColor("red")]


def test_icon_pixels_follow_the_bar_height_and_icon_size(panel, qtbot):
    panel.icon = solid_icon("red")
    panel.resize(300, 160)
    panel.show()
    qtbot.waitExposed(panel)
    bar = panel.titleBar().height()
    image = panel.grab().toImage()
    top = 2 * M + bar
    assert red_columns(image, top) == list(range(2 * M, 2 * M + 40))
    assert red_columns(image, top - 1) == [] and red_columns(image, top + 40) == []
    assert red_columns(image, top + 39) == list(range(2 * M, 2 * M + 40))
    margins = panel.contentsMargins()
    panel.titleBar().setFixedHeight(bar + 10)
    panel.iconSize = QSize(20, 20)
    image = panel.grab().toImage()
    assert red_columns(image, top + 10) == list(range(2 * M, 2 * M + 20))
    assert red_columns(image, top + 9) == []
    assert panel.contentsMargins() == margins


def test_a_smaller_image_is_drawn_from_the_same_corner(panel, qtbot):
    panel.icon = solid_icon("red", side=16)
    panel.resize(300, 160)
    panel.show()
    qtbot.waitExposed(panel)
    image = panel.grab().toImage()
    top = 2 * M + panel.titleBar().height()
    assert red_columns(image, top) == list(range(2 * M, 2 * M + 16))
    assert red_columns(image, top + 16) == []


@pytest.mark.parametrize("name,value,error", [
    ("icon", "questionDialog", TypeError), ("icon", None, TypeError),
    ("iconSize", (40, 40), TypeError), ("iconSize", QSize(-1, 40), AssertionError),
    ("iconSize", QSize(40, 5000), AssertionError), ("clicked", 3, TypeError),
    ("clicked", None, TypeError),
])
def test_fields_refuse_bad_values(panel, name, value, error):
    before = getattr(panel, name)
    with pytest.raises(error, match=name):
        setattr(panel, name, value)
    assert getattr(panel, name) == before


@pytest.mark.parametrize("name", ["buttonBox", "messageLabel"])
def test_parts_are_read_only(panel, name):
    with pytest.raises(AttributeError):
        setattr(panel, name, None)


@pytest.mark.parametrize("value", [None, "bar"])
def test_painting_survives_a_title_bar_field_written_by_a_subclass(panel, qtbot, value):
    panel.icon = solid_icon("red")
    panel._titleBar = value
    panel.show()
    qtbot.waitExposed(panel)
    image = panel.grab().toImage()
    assert red_columns(image, 2 * M) == list(range(2 * M, 2 * M + 40))


def test_titles_pass_through_qt_translation_with_an_empty_context(parent, qapp):
    from vireo.qt import QTranslator

    class German(QTranslator):
        def isEmpty(self):
            return False

        def translate(self, context, source, disambiguation=None, n=-1):
            table = {"Question": "Frage", "Critical": "Kritisch"} if context == "" else {}
            return table.get(source, source)

    translator = German()
    qapp.installTranslator(translator)
    try:
        seen = []
        for helper in (QAlertPanel.question, QAlertPanel.critical, QAlertPanel.warning):
            drive(AlertPanel, look_title(seen))
            helper(parent, "?")
    finally:
        qapp.removeTranslator(translator)
    assert seen == ["Frage", "Kritisch", "Warning"]


def look_title(seen):
    def act(d):
        seen.append(d.windowTitle())
        d.reject()
    return act
