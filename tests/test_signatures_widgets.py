"""Signatures and docstrings of every extension module's classes: every public
class and method can be inspected and is documented; every public module has a
one-line summary."""

import gc
import importlib
import inspect

import pytest

from conftest import extension_modules, standin_modules

MODULES = extension_modules()
# What some modules' classes are excused from: a docstring ("undocumented", fixed
# as none) or an inspectable signature ("unsigned": a constructor of the binding
# or of pybind11, whose signature Python cannot read).
EXPECTATIONS = {
    "vireo.kitfacts": {"undocumented": {"VireoInfo"}},
    "vireo.codeeditor.bytepane": {"undocumented": {"HexEditCommand"}},
    "vireo.fieldbox": {"undocumented": {"ClearButton"}},
    "vireo.shellframe": {"unsigned": {"DockTitle"}},
    "vireo.codeeditor._treesitter": {"unsigned": {"Language", "Node", "Tree", "Parser"}},
}


def _classes(module):
    return [c for c in vars(module).values()
            if inspect.isclass(c) and c.__module__ == module.__name__]


def _methods(cls):
    """Public functions, static and class methods declared by the class itself."""
    for name, value in vars(cls).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(value, (staticmethod, classmethod)):
            value = value.__func__
        if inspect.isfunction(value):
            yield name, getattr(cls, name)


CASES = [(m, c.__name__) for m in MODULES for c in _classes(importlib.import_module(m))]


def test_expectations_name_built_modules_and_their_classes():
    for module, expected in EXPECTATIONS.items():
        assert module in MODULES, module
        names = {c.__name__ for c in _classes(importlib.import_module(module))}
        assert set().union(*expected.values()) <= names, module


@pytest.mark.parametrize("module, name", CASES)
def test_class_and_methods_have_clean_signatures_and_docs(module, name):
    cls = getattr(importlib.import_module(module), name)
    expected = EXPECTATIONS.get(module, {})
    if name not in expected.get("unsigned", ()):
        assert "<object object" not in str(inspect.signature(cls))
    assert (cls.__doc__ is None) == (name in expected.get("undocumented", ())), name
    for attr, method in _methods(cls):
        text = str(inspect.signature(method))
        assert "<object object" not in text, (attr, text)
        if attr != "__init__":
            assert method.__doc__ and method.__doc__.strip(), attr


@pytest.mark.parametrize("name", MODULES + standin_modules())
def test_every_module_has_a_summary_line_and_classes_or_functions(name):
    # help(module) shows the docstring's first line beside the module's name
    module = importlib.import_module(name)
    summary = (module.__doc__ or "").strip().split("\n\n")[0]
    assert summary and "\n" not in summary, (name, module.__doc__)
    if name not in MODULES:
        return
    functions = [f for f in vars(module).values() if inspect.isroutine(f)
                 and getattr(f, "__module__", None) == name]
    assert _classes(module) or functions


def test_module_functions_are_inspectable():
    assert len(CASES) >= 20
    import vireo.typefaces as t

    assert str(inspect.signature(t.is_ubuntu)) == "()"
    assert t.is_ubuntu.__module__ == "vireo.typefaces" and "Ubuntu" in t.is_ubuntu.__doc__


def test_scheme_signature_shows_fresh_colour_defaults():
    from vireo.codeeditor.scheme import QCodeScheme

    sig = inspect.signature(QCodeScheme)
    assert str(sig.parameters["backgroundColor"]) == "backgroundColor=QColor()"
    assert str(sig.parameters["name"]) == "name=''"
    assert str(sig.parameters["normalBold"]) == "normalBold=False"
    assert QCodeScheme().backgroundColor is not QCodeScheme().backgroundColor


@pytest.mark.parametrize("call", [
    lambda: __import__("vireo.theme").theme.QTheme.setName(object(), "dark"),
    lambda: __import__("vireo.theme").theme.QIconProvider.icon(object(), "checked"),
    lambda: __import__("vireo.hueswatch").hueswatch.QHueSwatch.color(object()),
    lambda: __import__("vireo.iconknob").iconknob.QIconKnob.setIcon(object(), "checked"),
])
def test_methods_called_with_a_foreign_self_raise_type_error(qapp, call):
    with pytest.raises(TypeError, match="doesn't apply"):
        call()


def _new(module, name):
    return getattr(importlib.import_module(module), name)


@pytest.mark.parametrize("module, name, args, kwargs, arg", [
    ("vireo.theme", "QTheme", (5,), {}, "parent"),
    ("vireo.hueswatch", "QHueSwatch", ("s",), {"parent": 3}, "parent"),
    ("vireo.iconknob", "QIconKnob", ("n",), {"parent": "w"}, "parent"),
    ("vireo.pressknob", "QPressKnob", ("t", 1.5), {}, "parent"),
    ("vireo.seperator", "QVLine", (1,), {}, "parent"),
    ("vireo.seperator", "QHLine", (object(),), {}, "parent"),
    ("vireo.spacer", "QVSpacer", ("p",), {}, "parent"),
    ("vireo.spacer", "QHSpacer", (b"",), {}, "parent"),
    ("vireo.layout", "QHBox", (), {"spacing": True}, "spacing"),
])
def test_wrong_argument_types_name_the_argument(qapp, module, name, args, kwargs, arg):
    from vireo.qt import QApplication

    before = len(QApplication.allWidgets())
    with pytest.raises(TypeError, match=f"argument '{arg}'"):
        _new(module, name)(*args, **kwargs)
    gc.collect()
    assert len(QApplication.allWidgets()) == before

