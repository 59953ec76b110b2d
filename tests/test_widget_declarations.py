"""Declared interfaces of the document, cursor, cell-painter, breadcrumb, balloon and
HTML-view classes: signatures, docstrings, and argument checks of what Qt calls."""
import importlib
import inspect

import pytest

from vireo.branchview import QHtmlBranchView
from vireo.breadcrumb import QBreadcrumbLabel
from vireo.busyballoon import CloseButton, QBusyBalloon
from vireo.caretkit import QTextDocumentCursor
from vireo.cellpainter import QHtmlStyledCellPainter
from vireo.document import QTextDocumentEx, QTextEditChange
from vireo.qt import (Property, QColor, QEvent, QModelIndex, QObject, QPainter, QPixmap,
                      QStyleOptionViewItem, Qt, QWidget, Signal)
from vireo.rowview import QHtmlRowView
from conftest import extension_modules

CLASSES = [QTextEditChange, QTextDocumentEx, QTextDocumentCursor, QHtmlStyledCellPainter,
           QBreadcrumbLabel, CloseButton, QBusyBalloon, QHtmlBranchView, QHtmlRowView]


def own_members(cls):
    """(name, class attribute) of the public methods the class defines, __init__ included."""
    for name, value in vars(cls).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(value, (Signal, Property, property, type)) or \
                not callable(getattr(cls, name)):
            continue
        yield name, getattr(cls, name)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_signatures_and_docstrings(cls):
    assert cls.__doc__ and cls.__doc__.strip()
    inspect.signature(cls)
    members = list(own_members(cls))
    assert members
    for name, member in members:
        signature = inspect.signature(member)
        assert "self" in signature.parameters or name == "__init__", name
        assert member.__doc__ and member.__doc__.strip(), name


@pytest.mark.parametrize("cls, names", [
    (QTextDocumentCursor, ["__init__", "insertText", "deleteChar", "selectedText"]),
    (QHtmlStyledCellPainter, ["__init__", "paint", "sizeHint"]),
    (QBreadcrumbLabel, ["__init__", "set", "getTextColor", "setTextColor"]),
    (QBusyBalloon, ["__init__", "setTitle", "finish", "paintEvent", "eventFilter"]),
])
def test_expected_members_are_declared(cls, names):
    assert set(names) <= {name for name, _ in own_members(cls)}


def test_handler_parameters_use_qt_names():
    assert list(inspect.signature(QHtmlStyledCellPainter.paint).parameters) == \
        ["self", "painter", "option", "index"]
    assert list(inspect.signature(QBusyBalloon.eventFilter).parameters) == \
        ["self", "watched", "event"]
    assert list(inspect.signature(QBusyBalloon.paintEvent).parameters) == ["self", "event"]


@pytest.fixture
def host(qtbot):
    w = QWidget()
    qtbot.addWidget(w)
    return w


def handler_calls(host):
    painter = QHtmlStyledCellPainter()
    balloon = QBusyBalloon("t", "c", host)
    button = CloseButton(host)
    return [
        (painter.paint, (2 ** 63, "\u2026", "\u2026")),
        (painter.paint, (QPainter(), QStyleOptionViewItem(), None)),
        (painter.sizeHint, (1, 2)),
        (painter.sizeHint, (QStyleOptionViewItem(), QPixmap())),
        (balloon.paintEvent, ("\U0001F600",)),
        (balloon.eventFilter, (1, 2)),
        (balloon.eventFilter, (host, None)),
        (button.enterEvent, (None,)),
        (button.leaveEvent, (3,)),
    ]


def test_handlers_called_from_python_with_wrong_arguments_raise(host, qtbot):
    """Python callers get the TypeError (PySide2 used to print it and return)."""
    with qtbot.capture_exceptions() as reported:
        for method, args in handler_calls(host):
            with pytest.raises(TypeError):
                method(*args)
    assert reported == []


def test_handlers_accept_what_qt_passes(host, qtbot):
    painter = QHtmlStyledCellPainter()
    with qtbot.capture_exceptions() as reported:
        hint = painter.sizeHint(QStyleOptionViewItem(), QModelIndex())
        balloon = QBusyBalloon("t", "c", host)
        assert balloon.eventFilter(host, QEvent(QEvent.Type.Resize)) is False
    assert reported == [] and hint.isValid()


# ---- Qt properties whose writer Qt may call: Python's assignment still raises ----------

# What the classes that declare Qt properties are built with (none: no arguments), and
# a value of each property type.
CONSTRUCTION = {
    "QBreadcrumbLabel": lambda: (["a"], [1]),
    "QGlideTrackHandle": lambda: (Qt.Orientation.Vertical,),
    "QGlideTrackGroove": lambda: (Qt.Orientation.Vertical, None),
}
VALUES = {"QColor": lambda: QColor("red"), "bool": lambda: True, "double": lambda: 0.5}


def checked_properties():
    """(class, arguments, property, value, writer method) of every Qt property that
    the public classes of the build's extension modules declare: each is made to never
    raise into Qt, with the writer `set<Name>`.  Taken from the build, so that a new
    one is checked too."""
    found = []
    for module in extension_modules():
        if any(part.startswith("_") for part in module.split(".")):
            continue
        for cls_name, cls in sorted(vars(importlib.import_module(module)).items()):
            if cls_name.startswith("_") or not inspect.isclass(cls) or \
                    cls.__module__ != module or not issubclass(cls, QObject):
                continue
            meta = cls.staticMetaObject
            for name, value in vars(cls).items():
                if not isinstance(value, Property):
                    continue
                kind = meta.property(meta.indexOfProperty(name)).typeName()
                found.append((cls, CONSTRUCTION.get(cls_name, tuple)(), name,
                              VALUES[kind](), "set" + name[0].upper() + name[1:]))
    return found


CHECKED = checked_properties()


@pytest.mark.parametrize("cls, args, name, value, writer", CHECKED,
                         ids=["%s.%s" % (c[0].__name__, c[2]) for c in CHECKED])
def test_a_failing_property_writer_raises_to_a_python_assignment(qtbot, cls, args, name,
                                                                 value, writer):
    """Python's assignment used to hand the writer's error to sys.excepthook and return;
    Qt's own writes (setProperty, style sheets) still only report it."""
    def refuse(self, value):  # once built: a constructor may call the writer
        if getattr(self, "built", False):
            raise ValueError("refused")
        getattr(cls, writer)(self, value)

    Refusing = type("Refusing", (cls,), {writer: refuse})
    widget = Refusing(*args)
    qtbot.addWidget(widget)
    widget.built = True
    with qtbot.capture_exceptions() as reported:
        with pytest.raises(ValueError, match="refused"):
            setattr(widget, name, value)
        with pytest.raises(ValueError, match="refused"):
            exec("widget.%s = value" % name)
    assert reported == []
    with qtbot.capture_exceptions() as reported:
        widget.setProperty(name, value)
    assert [type(e[1]) for e in reported] == [ValueError]
    widget.other = 1  # other attributes are set as usual
    assert widget.other == 1


def test_checked_properties_are_taken_from_the_build():
    """The list written by hand had missed the line edit's invalidFocusedBorderColor and
    the groove's opacity."""
    names = {(cls.__name__, name) for cls, _, name, _, _ in CHECKED}
    assert {("QFieldBoxEx", "focusedBorderColor"), ("QFieldBoxEx", "invalidBorderColor"),
            ("QFieldBoxEx", "invalidFocusedBorderColor"), ("QGlideTrackGroove", "opacity"),
            ("QGlideTrackHandle", "opacity")} <= names
