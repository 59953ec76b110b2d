"""vireo.breadcrumb: the breadcrumb label."""
import array
import collections
import collections.abc
import gc
import importlib.machinery
import re
import sys
import types
import weakref

import pytest

from vireo.qt import QColor, QPoint, Qt, QTextDocument, QWidget, QApplication
from vireo.label import QLabel
from vireo.breadcrumb import QBreadcrumbLabel

SEP = "<span style='color:#000000'> &#9656; </span>"


def crumb(i, text, colour="#000000"):
    return ("<a style='color:%s;text-decoration:underline;outline:none;' href=\"#%d\"> %s </a>"
            % (colour, i, text))


@pytest.fixture
def make(qtbot):
    def _make(texts, data, **kw):
        label = QBreadcrumbLabel(texts, data, **kw)
        qtbot.addWidget(label)
        return label
    return _make


def shown_text(label):
    doc = QTextDocument()
    doc.setHtml(label.text())
    return doc.toPlainText()


def test_is_an_extension_module_with_package_label_base():
    module = sys.modules[QBreadcrumbLabel.__module__]
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
    assert issubclass(QBreadcrumbLabel, QLabel)


def test_label_configuration(make):
    label = make(["a"], [1])
    assert label.wordWrap()
    assert label.textFormat() == Qt.TextFormat.RichText
    assert label.textInteractionFlags() == Qt.TextInteractionFlag.TextBrowserInteraction
    assert not label.openExternalLinks()
    assert label.metaObject().className() == "QBreadcrumbLabel"
    assert label.getTextColor() == QColor(0, 0, 0)
    assert label._texts == ["a"] and label._userData == [1]


@pytest.mark.parametrize("texts, html", [
    ([], ""),
    (["one"], crumb(0, "one")),
    (["a", "b", "c"], crumb(0, "a") + SEP + crumb(1, "b") + SEP + crumb(2, "c")),
    # a crumb that is not a text is shown by its string form
    ([12, 3.5], crumb(0, "12") + SEP + crumb(1, "3.5")),
    (["Ünïcode ✓", "with 'quotes' \"here\""],
     crumb(0, "Ünïcode ✓") + SEP + crumb(1, "with 'quotes' \"here\"")),
])
def test_exact_html(make, texts, html):
    label = make(texts, list(range(len(texts))))
    assert label.text() == html
    assert label._buildHtml() == html


@pytest.mark.parametrize("text, escaped", [
    ("<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"),
    ("Tom & Jerry", "Tom &amp; Jerry"),
    ("&amp;", "&amp;amp;"),
    ("<a href='#5x'>link</a>", "&lt;a href='#5x'&gt;link&lt;/a&gt;"),
    ("<a href='http://x'>out</a>", "&lt;a href='http://x'&gt;out&lt;/a&gt;"),
])
def test_crumb_texts_are_shown_as_typed(make, text, escaped):
    label = make(["root", text], [0, 1])
    assert label.text() == crumb(0, "root") + SEP + crumb(1, escaped)
    # Rendered: the text appears literally and there are exactly two links.
    assert shown_text(label).split() == ["root", "\u25b8"] + text.split()
    assert label.text().count("<a ") == 2


def test_colour_property_and_style_sheet(make):
    label = make(["a", "b"], [1, 2])
    label.setTextColor(QColor(255, 0, 0, 40))   # alpha is not written
    assert label.text() == (crumb(0, "a", "#ff0000") + SEP.replace("#000000", "#ff0000")
                            + crumb(1, "b", "#ff0000"))
    assert label.getTextColor() == QColor(255, 0, 0, 40)

    assert label.setProperty("textColor", QColor("#00ff00")) is not False
    assert label.property("textColor") == QColor("#00ff00")
    assert "color:#00ff00;" in label.text()

    label.setStyleSheet("QBreadcrumbLabel { qproperty-textColor: #1234ab; }")
    label.ensurePolished()
    assert label.getTextColor() == QColor("#1234ab")
    assert label.text().count("#1234ab") == 3


def test_set_text_color_rebuilds_even_when_unchanged(make):
    label = make(["a"], [1])
    label.setText("stale")
    label.setTextColor(QColor(0, 0, 0))
    assert label.text() == crumb(0, "a")


def test_set_text_color_refuses_non_colours(make):
    label = make(["a"], [1])
    with pytest.raises(TypeError, match="textColor"):
        label.setTextColor("red")
    assert label.getTextColor() == QColor(0, 0, 0)
    assert label.text() == crumb(0, "a")


def test_set_replaces_crumbs(make):
    label = make(["a"], [1])
    texts, data = ("x", "y"), [object(), None]
    label.set(texts, data)
    assert label._texts is texts and label._userData is data
    assert label.text() == crumb(0, "x") + SEP + crumb(1, "y")


def test_length_mismatch(make, qtbot):
    before = len(QApplication.allWidgets())
    with pytest.raises(ValueError, match="^texts and userData must have the same length$"):
        QBreadcrumbLabel(["a", "b"], [1])
    gc.collect()
    assert len(QApplication.allWidgets()) == before   # no widget came into being

    label = make(["a"], [1])
    with pytest.raises(ValueError, match="^texts and userData must have the same length$"):
        label.set(["x", "y"], [1])
    assert label._texts == ["a"] and label._userData == [1]
    assert label.text() == crumb(0, "a")


@pytest.mark.parametrize("texts, userData, message", [
    ("a/b/c", None, "argument 'userData' must be a sequence of one value per crumb, not NoneType"),
    (None, [1], "argument 'texts' must be a sequence of crumb texts, not NoneType"),
    (3, [1, 2, 3], "argument 'texts' must be a sequence of crumb texts, not int"),
    ((t for t in "ab"), ["a", "b"],
     "argument 'texts' must be a sequence of crumb texts, not generator"),
    (["a"], iter([1]), "argument 'userData' must be a sequence of one value per crumb, "
                       "not list_iterator"),
])
def test_an_argument_without_a_length_is_named(make, texts, userData, message):
    before = len(QApplication.allWidgets())
    with pytest.raises(TypeError, match="^" + re.escape(message) + "$"):
        QBreadcrumbLabel(texts, userData)
    gc.collect()
    assert len(QApplication.allWidgets()) == before   # no widget came into being

    label = make(["a"], [1])
    with pytest.raises(TypeError, match="^" + re.escape(message) + "$"):
        label.set(texts, userData)
    assert label._texts == ["a"] and label._userData == [1]


class Keyed:
    """Looks like a sequence (__getitem__, __len__) but reads by key."""

    def __init__(self, *keys):
        self._d = dict.fromkeys(keys, 0)

    def __getitem__(self, key):
        return self._d[key]

    def __len__(self):
        return len(self._d)


class KeyedMapping(Keyed, collections.abc.Mapping):
    def __iter__(self):
        return iter(self._d)


class Short(collections.abc.Sequence):
    """Claims three items and holds one."""

    def __getitem__(self, i):
        if i != 0:
            raise IndexError(i)
        return "a"

    def __len__(self):
        return 3


TEXTS, DATA = "a sequence of crumb texts", "a sequence of one value per crumb"


@pytest.mark.parametrize("texts, userData, message", [
    ({"home": 1}, {"home": 1}, "argument 'texts' must be %s, not dict" % TEXTS),
    (["home"], {"home": 1}, "argument 'userData' must be %s, not dict" % DATA),
    (collections.OrderedDict(a=1), [1],
     "argument 'texts' must be %s, not collections.OrderedDict" % TEXTS),
    (["a"], KeyedMapping("a"), "argument 'userData' must be %s, not KeyedMapping" % DATA),
    (types.MappingProxyType({"a": 1}), [1],
     "argument 'texts' must be %s, not mappingproxy" % TEXTS),
    ({"a", "b"}, [1, 2], "argument 'texts' must be %s, not set" % TEXTS),
    (["a", "b"], frozenset({1, 2}), "argument 'userData' must be %s, not frozenset" % DATA),
    ({"a": 1}.keys(), [1], "argument 'texts' must be %s, not dict_keys" % TEXTS),
    (Keyed("a"), [1], "argument 'texts' must be %s, not Keyed (position 0 cannot be read)"
     % TEXTS),
    (["a", "b", "c"], Short(),
     "argument 'userData' must be %s, not Short (position 1 cannot be read)" % DATA),
])
def test_values_not_read_by_position_are_refused_at_the_call(make, texts, userData, message):
    """Activation reads both by position in Qt's handler: a mapping was taken and its
    first click failed there with KeyError: 0."""
    before = len(QApplication.allWidgets())
    with pytest.raises(TypeError, match="^" + re.escape(message) + "$"):
        QBreadcrumbLabel(texts, userData)
    gc.collect()
    assert len(QApplication.allWidgets()) == before   # no widget came into being

    keep_texts, keep_data = ["x", "y"], [1, 2]
    label = make(keep_texts, keep_data)
    html = label.text()
    with pytest.raises(TypeError, match="^" + re.escape(message) + "$"):
        label.set(texts, userData)
    assert label._texts is keep_texts and label._userData is keep_data
    assert label.text() == html


def test_a_read_that_fails_is_the_cause_and_other_errors_pass(make):
    label = make(["a"], [1])
    with pytest.raises(TypeError) as refused:
        label.set(Keyed("a"), [1])
    assert type(refused.value.__cause__) is KeyError

    class Failing(collections.abc.Sequence):
        def __getitem__(self, i):
            raise RuntimeError("backend gone")

        def __len__(self):
            return 1

    with pytest.raises(RuntimeError, match="backend gone"):
        label.set(["a"], Failing())
    assert label._texts == ["a"] and label._userData == [1]


@pytest.mark.parametrize("texts", [
    ("a", "b"), range(2), "ab", collections.deque(["a", "b"]), array.array("i", [7, 8]),
    collections.UserList(["a", "b"]),
])
def test_other_sequences_are_taken(make, qtbot, texts):
    label = make(texts, range(10, 12))
    assert label._texts is texts and label.text().count("<a ") == 2
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label.linkActivated.emit("#1")
    assert blocker.args == [str(texts[1]), 11]


def test_only_the_linked_crumbs_are_read(make):
    """A path is shown as its first and last crumbs: a long path given as a lazy
    sequence is not walked whole."""
    class Counting(collections.abc.Sequence):
        def __init__(self):
            self.read = set()

        def __getitem__(self, i):
            if not isinstance(i, int) or not 0 <= i < len(self):
                raise IndexError(i)
            self.read.add(i)
            return "c%d" % i

        def __len__(self):
            return 100000

    texts, data = Counting(), Counting()
    label = make(["a"], [1])
    label.set(texts, data)
    linked = {0} | set(range(100000 - 15, 100000))
    assert texts.read == linked and data.read == linked
    assert label.text().count("<a ") == 16


def test_a_click_on_a_crumb_the_caller_has_removed_does_nothing(make, qtbot):
    """The label keeps the caller's lists and reads them at each click; once they
    were emptied, a crumb still shown may be clicked: nothing is emitted or raised
    (an IndexError from Qt's handler before)."""
    texts, data = ["WWWWWWWWWW", "MMMMMMMMMM"], ["first", "second"]
    label = make(texts, data)
    label.setAlignment(Qt.AlignmentFlag.AlignLeft | Qt.AlignmentFlag.AlignTop)
    label.resize(600, 60)
    label.show()
    qtbot.waitExposed(label)
    del texts[:], data[:]
    point = QPoint(label.fontMetrics().horizontalAdvance("WWW"),
                   label.fontMetrics().height() // 2 + 1)
    with qtbot.capture_exceptions() as reported:
        with qtbot.assertNotEmitted(label.crumbClicked):
            label.activateWindow()
            label.setFocus()
            qtbot.waitUntil(label.hasFocus)
            qtbot.keyClick(label, Qt.Key.Key_Tab)     # the first crumb, by the keyboard
            qtbot.keyClick(label, Qt.Key.Key_Return)
            qtbot.mouseClick(label, Qt.MouseButton.LeftButton, pos=point)   # and pointer
            label.linkActivated.emit("#1")
    assert reported == []

    texts.append("W")                 # a crumb both lists hold again answers
    data.append("first again")
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        qtbot.keyClick(label, Qt.Key.Key_Return)
    assert blocker.args == ["W", "first again"]


def test_crumb_that_cannot_be_shown_keeps_previous_crumbs(make):
    class Broken:
        def __str__(self):
            raise RuntimeError("no text")

    label = make(["a"], [1])
    with pytest.raises(RuntimeError, match="no text"):
        label.set([Broken()], [2])
    assert label._texts == ["a"] and label._userData == [1]
    assert label.text() == crumb(0, "a")


def test_activate_emits_text_and_value(make, qtbot):
    values = [object(), {"k": 1}, None]
    label = make(["a", "b", "c"], values)
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label._activate("#2")
    assert blocker.args[0] == "c" and blocker.args[1] is None
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label._activate("#0")
    assert blocker.args[1] is values[0]


@pytest.mark.parametrize("crumb_value", [42, 2.5, b"raw", ("t", 1)])
def test_non_text_crumb_is_emitted_as_text(make, qtbot, crumb_value):
    data = object()
    label = make(["root", crumb_value], [None, data])
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label.linkActivated.emit("#1")      # as Qt delivers a click
    assert type(blocker.args[0]) is str and blocker.args[0] == str(crumb_value)
    assert blocker.args[1] is data


@pytest.mark.parametrize("link, error, message", [
    ("", AssertionError, "hyperlink format error"),
    ("0", AssertionError, "hyperlink format error"),
    ("#", AssertionError, "hyperlink format error"),
    ("http://x/#1", AssertionError, "hyperlink format error"),
    ("# 1", AssertionError, "hyperlink format error"),
    ("#1a", ValueError, "invalid literal"),
    ("#3", IndexError, ""),
    ("#99999999999999999999999", IndexError, ""),
    (b"#1", TypeError, "link"),
    (None, TypeError, "link"),
])
def test_activate_errors(make, qtbot, link, error, message):
    label = make(["a", "b", "c"], [1, 2, 3])
    with qtbot.assertNotEmitted(label.crumbClicked):
        with pytest.raises(error, match=message):
            label._activate(link)


def test_activate_tolerates_blanks_after_digits(make, qtbot):
    label = make(["a", "b"], [1, 2])
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label._activate("#1 ")
    assert blocker.args == ["b", 2]


def test_activate_reads_sequences_at_activation(make, qtbot):
    texts, data = ["a", "b"], [1, 2]
    label = make(texts, data)
    texts[1], data[1] = "B", 20
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label._activate("#1")
    assert blocker.args == ["B", 20]


def test_failing_activation_from_qt_is_reported_not_raised(make, qtbot):
    label = make(["a"], [1])
    label._userData = None       # an inconsistent state set from outside
    with qtbot.capture_exceptions() as exceptions:
        with qtbot.assertNotEmitted(label.crumbClicked):
            label.linkActivated.emit("#0")
            label.linkActivated.emit("elsewhere")
    assert [type(e[1]) for e in exceptions] == [TypeError, AssertionError]


def test_subclass_activate_override_receives_links(qtbot):
    class Mine(QBreadcrumbLabel):
        def __init__(self, *a):
            super().__init__(*a)
            self.links = []

        def _activate(self, link):
            self.links.append(link)

    label = Mine(["a"], [1])
    qtbot.addWidget(label)
    label.linkActivated.emit("#0")
    assert label.links == ["#0"]


def test_mouse_click_on_a_crumb(make, qtbot):
    label = make(["WWWWWWWWWW", "MMMMMMMMMM"], ["first", "second"])
    label.setAlignment(Qt.AlignmentFlag.AlignLeft | Qt.AlignmentFlag.AlignTop)
    label.resize(600, 60)
    label.show()
    qtbot.waitExposed(label)
    point = QPoint(label.fontMetrics().horizontalAdvance("WWW"),
                   label.fontMetrics().height() // 2 + 1)
    with qtbot.waitSignal(label.crumbClicked, timeout=10000) as blocker:
        qtbot.mousePress(label, Qt.MouseButton.LeftButton, pos=point)
        qtbot.mouseRelease(label, Qt.MouseButton.LeftButton, pos=point)
    assert blocker.args == ["WWWWWWWWWW", "first"]


def test_label_is_not_kept_alive_by_its_link_connection(qtbot):
    parent = QWidget()
    label = QBreadcrumbLabel(["a"], [1], parent)
    assert label.parent() is parent
    ref = weakref.ref(label)
    label.setParent(None)
    del label, parent
    gc.collect()
    assert ref() is None


def test_constructor_keywords(qtbot):
    parent = QWidget()
    qtbot.addWidget(parent)
    label = QBreadcrumbLabel(texts=["a"], userData=[1], parent=parent)
    assert label.parent() is parent
    with pytest.raises(TypeError):
        QBreadcrumbLabel(5, [1])


def test_methods_can_receive_signals(make, qtbot):
    """Setters connected as slots (PySide2 used to crash connecting them)."""
    from vireo.qt import QObject, Signal

    class Source(QObject):
        colour = Signal(QColor)

    label = make(["a"], [1])
    source = Source()
    source.colour.connect(label.setTextColor)
    source.colour.emit(QColor("#abcdef"))
    assert label.getTextColor() == QColor("#abcdef")
    assert "color:#abcdef;" in label.text()


def test_subclass_hooks_are_used(qtbot):
    """set, _buildHtml, getTextColor and setTextColor are reached through the
    instance, so overrides apply (also for the Qt property)."""
    seen = []

    class Mine(QBreadcrumbLabel):
        def set(self, texts, userData):
            seen.append((list(self._texts), self._color))
            super().set(texts, userData)

        def _buildHtml(self):
            return "built:" + ",".join(map(str, self._texts))

        def getTextColor(self):
            return QColor("#010203")

    label = Mine(["a", "b"], [1, 2])
    qtbot.addWidget(label)
    assert seen == [(["a", "b"], QColor(0, 0, 0))]   # fields are set before set()
    assert label.text() == "built:a,b"
    label.setTextColor(QColor("red"))
    assert label.text() == "built:a,b"
    assert label.property("textColor") == QColor("#010203")


def test_failed_colour_rebuild_keeps_colour(make, qtbot):
    label = make(["a"], [1])
    label._texts = None               # an inconsistent state set from outside
    with pytest.raises(TypeError):
        label.setTextColor(QColor("red"))
    assert label.getTextColor() == QColor(0, 0, 0)
    with qtbot.capture_exceptions() as exceptions:
        label.setProperty("textColor", QColor("blue"))
    assert [type(e[1]) for e in exceptions] == [TypeError]
    assert label.getTextColor() == QColor(0, 0, 0)
    assert label.text() == crumb(0, "a")


# ---- the Qt property from Python, setProperty() and style sheets -----------------

@pytest.mark.parametrize("value", [5, "red", None, Qt.GlobalColor.red, (255, 0, 0)])
def test_assigning_a_non_colour_raises(make, value):
    label = make(["a"], [1])
    with pytest.raises(TypeError, match="textColor"):
        label.textColor = value
    assert label.getTextColor() == QColor(0, 0, 0)
    label.textColor = QColor("#102030")
    assert label.textColor == QColor("#102030") and "color:#102030;" in label.text()


@pytest.mark.parametrize("value, accepted, colour", [
    (5, False, "#000000"),             # Qt cannot convert it: the setter is not called
    (object(), False, "#000000"),
    ("nonsense", False, "#000000"),
    ("red", True, "#ff0000"),          # converted by Qt
    (QColor("#00ff00"), True, "#00ff00"),
])
def test_set_property_never_raises(make, qtbot, value, accepted, colour):
    label = make(["a"], [1])
    with qtbot.capture_exceptions() as reported:
        assert label.setProperty("textColor", value) is accepted
    assert reported == []
    assert label.getTextColor().name() == colour


@pytest.mark.parametrize("value", ["5", "nonsense", '"text"', "#12345"])
def test_style_sheet_with_a_bad_colour_never_raises(make, qtbot, value):
    label = make(["a"], [1])
    with qtbot.capture_exceptions() as reported:
        label.setStyleSheet("QBreadcrumbLabel { qproperty-textColor: %s; }" % value)
        label.ensurePolished()
        label.grab()
    assert reported == []
    assert isinstance(label.getTextColor(), QColor)


def test_assignment_of_a_colour_in_a_broken_state_raises_to_the_caller(make, qtbot):
    """The property's writer is also Qt's (style sheets, setProperty), where an error
    of setTextColor is only reported; a Python assignment raises it."""
    label = make(["a"], [1])
    label._texts = None               # an inconsistent state set from outside
    with qtbot.capture_exceptions() as reported:
        with pytest.raises(TypeError):
            label.textColor = QColor("red")
        with pytest.raises(TypeError):
            label.textColor = "red"
    assert reported == []

    bare = QBreadcrumbLabel.__new__(QBreadcrumbLabel)   # __init__ never ran
    with qtbot.capture_exceptions() as reported:
        with pytest.raises((TypeError, AttributeError, RuntimeError)):
            bare.textColor = 5
        with pytest.raises((AttributeError, RuntimeError)):
            bare.textColor = QColor("red")
    assert reported == []
    bare.other = 1                    # other attributes are set as usual
    assert bare.other == 1


def test_property_read_of_a_bad_override_is_reported(qtbot):
    class Odd(QBreadcrumbLabel):
        def getTextColor(self):
            return "red"

    label = Odd(["a"], [1])
    qtbot.addWidget(label)
    with qtbot.capture_exceptions() as reported:
        value = label.property("textColor")
    assert [type(e[1]) for e in reported] == [TypeError]
    assert value == QColor()


# ---- what is asked of QLabel is bounded ----------------------------------------------

def test_long_crumb_is_shown_elided_and_reported_whole(make, qtbot):
    text = "a" * 5000 + "<middle>" + "z" * 5000
    label = make(["root", text], [0, "value"])
    shown = shown_text(label)
    assert len(shown) < 200
    assert "a" * 20 + "\u2026" + "z" * 20 in shown and "middle" not in shown
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label.linkActivated.emit("#1")
    assert blocker.args == [text, "value"]


def test_long_path_shows_first_and_last_crumbs(make, qtbot):
    texts = ["c%d" % i for i in range(10000)]
    label = make(texts, list(range(10000)))
    html = label.text()
    assert html.count("<a ") == 16
    assert 'href="#0"' in html and 'href="#9985"' in html and 'href="#9999"' in html
    assert 'href="#1"' not in html and 'href="#9984"' not in html
    assert shown_text(label).split()[:5] == ["c0", "\u25b8", "\u2026", "\u25b8", "c9985"]
    with qtbot.waitSignal(label.crumbClicked) as blocker:
        label.linkActivated.emit("#9999")
    assert blocker.args == ["c9999", 9999]
    label._activate("#5")   # hidden crumbs keep their links' meaning
    assert label.text() == html


def test_path_of_sixteen_crumbs_is_shown_whole(make):
    label = make(["c%d" % i for i in range(16)], [None] * 16)
    assert label.text().count("<a ") == 16 and "&#8230;" not in label.text()


SQUEEZE = r"""
import sys
from qtpy.QtGui import QTextDocument
from qtpy.QtWidgets import QApplication
app = QApplication([])
from vireo.breadcrumb import QBreadcrumbLabel
case = sys.argv[1]
if case == "one":
    texts = ["x " * 5000]
elif case == "word":
    texts = ["x" * 10000]
else:
    texts = "x" * 10000       # a string: one crumb per character
label = QBreadcrumbLabel(texts, [None] * len(texts))
label.resize(400, 30)
label.show()
shown = QTextDocument()
shown.setHtml(label.text())
label.setSelection(0, len(shown.toPlainText()))   # all of it
assert label.hasSelectedText()
label.resize(1, 1)
label.grab()
print(len(label.text()))
"""


@pytest.mark.parametrize("case", ["one", "word", "many"])
def test_squeezed_label_with_a_huge_crumb_is_painted(case):
    """Qt's QLabel takes minutes over such text once it wraps at one pixel
    with a selection; a subprocess keeps a hang from stopping the suite."""
    import os
    import subprocess
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", SQUEEZE, case], env=env, timeout=300,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout.split()[-1]) < 5000
