"""The input dialog: the form, and getText/getInt/getDouble driven from a timer
inside their event loop (type, Return, Escape), with value conversions."""

import inspect

import pytest

from vireo import layout
from vireo.askform import BaseAskForm, QAskForm
from vireo.fieldbox import CompleterMenu, QFieldBoxEx
from vireo.qt import (QDoubleValidator, QIntValidator, QLocale, QRegularExpression,
                      QRegularExpressionValidator, QValidator, Qt, QWidget)
from vireo.window import QDialogEx
from dialog_support import behind, drive, left_behind, parent  # noqa: F401 (fixtures)


@pytest.fixture
def keys(qtbot):
    """Actions that type into the running form's field."""
    class Keys:
        @staticmethod
        def type(text):
            def act(form):
                form.edit.clear()
                qtbot.keyClicks(form.edit, text)
            return act

        @staticmethod
        def ret(form):
            qtbot.keyClick(form.edit, Qt.Key.Key_Return)

        @staticmethod
        def escape(form):
            qtbot.keyClick(form.edit, Qt.Key.Key_Escape)

    return Keys


def look(seen, what):
    return lambda form: seen.append(what(form))


def test_declarations_and_docstrings():
    assert issubclass(BaseAskForm, QDialogEx)
    for cls in (BaseAskForm, QAskForm):
        assert cls.__doc__.strip()
        for name, member in vars(cls).items():
            if not name.startswith("__") and (callable(member) or isinstance(member, property)):
                assert member.__doc__ and member.__doc__.strip(), (cls.__name__, name)
    sig = lambda f: list(inspect.signature(f).parameters)  # noqa: E731
    assert sig(BaseAskForm) == ["parent", "text", "validator"]
    assert sig(QAskForm.getText) == ["parent", "title", "text", "validator"]
    assert sig(QAskForm.getInt) == ["parent", "title", "value", "min_", "max_"]
    assert sig(QAskForm.getDouble) == ["parent", "title", "value", "min_", "max_", "decimals"]
    assert "None, False" in QAskForm.getDouble.__doc__ and "comma" in QAskForm.getDouble.__doc__


@pytest.mark.parametrize("text,title", [("Name", "Name"), (None, ""), ("", "")])
def test_form_construction(qtbot, text, title):
    v = QIntValidator()
    form = BaseAskForm(None, text, v)
    qtbot.addWidget(form)
    assert form.windowTitle() == title
    assert isinstance(form.edit, QFieldBoxEx) and form.edit.parent() is form
    assert form.edit.validator() is v and form.edit.text() == ""
    m = form.layout().contentsMargins()
    bar = form.titleBar().height()
    assert (m.left(), m.top(), m.right(), m.bottom()) == \
        (layout.PADDING_LARGE, layout.PADDING_MEDIUM + bar, layout.PADDING_LARGE,
         layout.PADDING_LARGE)


def test_field_lies_below_the_title_bar(qtbot):
    """With the bare medium padding the raised title bar covered the field."""
    form = BaseAskForm(None, "T")
    qtbot.addWidget(form)
    form.show()
    qtbot.waitExposed(form)
    assert form.edit.y() >= form.titleBar().height()
    assert form.childAt(form.edit.geometry().center()) is not form.titleBar()


@pytest.mark.parametrize("bad", [5, b"t"])
def test_form_refuses_a_title_that_is_no_str(qapp, bad):
    with pytest.raises(TypeError, match="text"):
        BaseAskForm(None, bad)


def test_direct_run_and_exec_(qtbot, keys):
    form = BaseAskForm(None, "T")
    qtbot.addWidget(form)
    seen = []
    drive(BaseAskForm, look(seen, lambda f: (f.isResizable(), f.isButtonBoxVisible())),
          keys.type("x"), keys.ret)
    assert form.exec_() == BaseAskForm.DialogCode.Accepted
    assert seen == [(False, False)]
    drive(BaseAskForm, keys.escape)
    assert form.exec() == BaseAskForm.DialogCode.Rejected


def test_get_text_prefilled_confirmed_at_once(parent, keys):
    seen = []
    drive(BaseAskForm, look(seen, lambda f: (f.windowTitle(), f.edit.text())), keys.ret)
    assert QAskForm.getText(parent, "Name", "Ada") == ("Ada", True)
    assert seen == [("Name", "Ada")]


def test_get_text_typed_and_accepted(parent, keys):
    drive(BaseAskForm, keys.type("hello world"), keys.ret)
    assert QAskForm.getText(parent, None) == ("hello world", True)


def test_return_on_an_empty_field_keeps_the_form_open(parent, keys):
    seen = []
    drive(BaseAskForm, keys.ret, look(seen, lambda f: f.isVisible()), keys.escape)
    assert QAskForm.getText(parent, "T") == (None, False)
    assert seen == [True]


def test_get_text_validator_blocks_return(parent, keys):
    v = QRegularExpressionValidator(QRegularExpression("[a-z]{3}"))
    seen = []
    drive(BaseAskForm, keys.type("ab"), keys.ret, look(seen, lambda f: f.isVisible()),
          keys.type("abc"), keys.ret)
    assert QAskForm.getText(parent, "T", validator=v) == ("abc", True)
    assert seen == [True]


def test_get_int(parent, keys):
    seen = []
    drive(BaseAskForm, look(seen, lambda f: f.edit.text()), keys.ret)
    assert QAskForm.getInt(parent, "N", 5) == (5, True)
    drive(BaseAskForm, keys.escape)
    assert QAskForm.getInt(parent, "N", 5) == (None, False)
    assert seen == ["5"]


def test_get_int_out_of_range_text_does_not_confirm(parent, keys):
    seen = []
    drive(BaseAskForm, keys.type("50"), keys.ret, look(seen, lambda f: f.isVisible()),
          keys.escape)
    assert QAskForm.getInt(parent, "N", min_=0, max_=10) == (None, False)
    assert seen == [True]


def test_inverted_range_accepts_nothing(parent, keys):
    seen = []
    drive(BaseAskForm, keys.type("5"), keys.ret, look(seen, lambda f: f.isVisible()),
          keys.escape)
    assert QAskForm.getInt(parent, "N", min_=10, max_=0) == (None, False)
    assert seen == [True]


@pytest.mark.parametrize("typed,value", [("42", 42), ("-7", -7), ("+3", 3), ("0", 0)])
def test_get_int_conversions(parent, keys, typed, value):
    drive(BaseAskForm, keys.type(typed), keys.ret)
    result = QAskForm.getInt(parent, "N")
    assert result == (value, True) and type(result[0]) is int


@pytest.mark.parametrize("typed,value", [("3.25", 3.25), ("-1.5", -1.5), ("7", 7.0),
                                         ("0.01", 0.01)])
def test_get_double_conversions(parent, keys, typed, value):
    drive(BaseAskForm, keys.type(typed), keys.ret)
    result = QAskForm.getDouble(parent, "X")
    assert result == (value, True) and type(result[0]) is float


@pytest.mark.parametrize("value,text", [(2.0, "2.0"), (1.5, "1.5"), (-0.25, "-0.25"),
                                        (1e16, "1e+16"), (1e-05, "1e-05"),
                                        (float("inf"), "inf")])
def test_get_double_starting_text(parent, keys, value, text):
    seen = []
    drive(BaseAskForm, look(seen, lambda f: f.edit.text()), keys.escape)
    assert QAskForm.getDouble(parent, "X", value) == (value, False)
    assert seen == [text]


def test_get_double_on_cancel(parent, keys):
    drive(BaseAskForm, keys.escape)
    assert QAskForm.getDouble(parent, "X", 1.5) == (1.5, False)
    drive(BaseAskForm, keys.escape)
    assert QAskForm.getDouble(parent, "X") == (None, False)


def test_get_double_decimal_comma_does_not_convert(parent, keys):
    """The validator's locale accepts "1,5"; float() does not: (None, False)."""
    before = QLocale()
    QLocale.setDefault(QLocale(QLocale.Language.German, QLocale.Country.Germany))
    try:
        seen = []
        drive(BaseAskForm,
              look(seen, lambda f: f.edit.validator().validate("1,5", 3)[0]),
              keys.type("1,5"), keys.ret)
        assert QAskForm.getDouble(parent, "X") == (None, False)
    finally:
        QLocale.setDefault(before)
    assert seen == [QValidator.State.Acceptable]


@pytest.mark.parametrize("call,kw,arg", [
    ("getText", {"title": 1}, "title"), ("getText", {"text": 1}, "text"),
    ("getText", {"validator": "v"}, "validator"), ("getInt", {"value": 1.0}, "value"),
    ("getInt", {"value": True}, "value"), ("getInt", {"min_": "0"}, "min_"),
    ("getDouble", {"value": 1}, "value"), ("getDouble", {"value": "1.0"}, "value"),
    ("getDouble", {"min_": "a"}, "min_"), ("getDouble", {"decimals": 2.0}, "decimals"),
])
def test_wrong_types_are_refused_before_anything_is_built(qapp, call, kw, arg):
    args = {"parent": None, "title": "T"}
    args.update(kw)
    with pytest.raises(TypeError, match=arg):
        getattr(QAskForm, call)(**args)
    assert left_behind(BaseAskForm) == []


@pytest.mark.parametrize("kw", [{"min_": 2 ** 31}, {"max_": -2 ** 31 - 1}])
def test_int_bounds_outside_qt_range_are_refused(qapp, kw):
    with pytest.raises(AssertionError, match="must be from"):
        QAskForm.getInt(None, "N", **kw)


def test_get_double_accepts_int_bounds(parent, keys):
    drive(BaseAskForm, keys.type("3"), keys.ret)
    assert QAskForm.getDouble(parent, "X", None, 0, 10, 0) == (3.0, True)


HELPERS = [
    lambda p: QAskForm.getText(p, "T", "x"),
    lambda p: QAskForm.getInt(p, "N", 1),
    lambda p: QAskForm.getDouble(p, "X", 1.0),
]


@pytest.mark.parametrize("run", HELPERS + [lambda p: BaseAskForm(p, "T").exec_()],
                         ids=["text", "int", "double", "exec_"])
def test_the_window_behind_takes_no_input_while_the_form_runs(behind, run):
    """The run used to show the form before Qt's exec() made it modal: the window behind
    kept taking clicks and activeModalWidget() was None."""
    seen = []
    failures = drive(BaseAskForm, behind.probe(seen))
    result = run(behind.window)
    assert result in ((None, False), (1.0, False), BaseAskForm.DialogCode.Rejected)
    assert failures == [] and seen == [(True, False)]
    forms = behind.window.findChildren(BaseAskForm)
    assert all(f.windowModality() == Qt.WindowModality.NonModal for f in forms)


@pytest.mark.parametrize("helper", HELPERS, ids=["text", "int", "double"])
@pytest.mark.parametrize("finish", ["ret", "escape"])
@pytest.mark.parametrize("with_parent", [False, True])
def test_helpers_leave_nothing_behind(qtbot, keys, helper, finish, with_parent):
    parent = QWidget() if with_parent else None
    if parent is not None:
        qtbot.addWidget(parent)
    kinds = (BaseAskForm, QIntValidator, QDoubleValidator, CompleterMenu)
    before = {id(o) for o in left_behind(*kinds)}
    drive(BaseAskForm, getattr(keys, finish))
    helper(parent)
    assert [o for o in left_behind(*kinds) if id(o) not in before] == []
    if parent is not None:
        assert parent.children() == []


def test_accept_on_a_form_whose_field_is_gone(qtbot):
    form = BaseAskForm(None, "T")
    qtbot.addWidget(form)
    form.edit.deleteLater()
    from vireo.qt import QCoreApplication, QEvent
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    form.accept()
    assert form.result() == 0
