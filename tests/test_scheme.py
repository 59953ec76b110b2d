import copy
import pickle

import pytest

from vireo.codeeditor.scheme import DARK, LIGHT, QCodeScheme
from vireo.qt import QColor

FIELDS = ["name", "backgroundColor", "caretLineColor", "occurrenceColor", "ctrlClickColor",
          "sideAreaForegroundColor", "sideAreaBackgroundColor", "borderColor", "matchedColor"]
for _kind in ("normal", "keyword", "builtin", "definition", "comment", "string", "number",
              "instance"):
    FIELDS += [_kind + "Color", _kind + "Bold", _kind + "Italic"]
COLOUR_FIELDS = [f for f in FIELDS if f.endswith("Color")]
FLAG_FIELDS = [f for f in FIELDS if f.endswith(("Bold", "Italic"))]

TABLE = {
    "backgroundColor": ("#19232D", "#ffffff"),
    "caretLineColor": ("#3a424a", "#fcfaed"),
    "occurrenceColor": ("#003e5b", "#ccccff"),
    "ctrlClickColor": ("#179ae0", "#006dcc"),
    "sideAreaForegroundColor": ("#ffffff", "#adadad"),
    "sideAreaBackgroundColor": ("#222b35", "#efefef"),
    "borderColor": ("#455364", "#c0c4c8"),
    "matchedColor": ("#61936f", "#ffe959"),
    "normalColor": ("#ffffff", "#080808"),
    "keywordColor": ("#c670e0", "#0033b3"),
    "builtinColor": ("#fab16c", "#000080"),
    "definitionColor": ("#57d6e4", "#0033b3"),
    "commentColor": ("#999999", "#8c8c8c"),
    "stringColor": ("#b0e686", "#067d17"),
    "numberColor": ("#faed5c", "#1750eb"),
    "instanceColor": ("#ee6772", "#080808"),
}


def test_field_order_and_count():
    assert len(FIELDS) == 33
    assert QCodeScheme.__match_args__ == tuple(FIELDS)


def test_defaults():
    s = QCodeScheme()
    assert s.name == ""
    for f in COLOUR_FIELDS:
        c = getattr(s, f)
        assert isinstance(c, QColor) and not c.isValid()
    assert all(getattr(s, f) is False for f in FLAG_FIELDS)
    assert s == QCodeScheme()
    # each record has its own default colours
    assert s.backgroundColor is not QCodeScheme().backgroundColor
    assert s.backgroundColor is not s.caretLineColor


def test_name_alone_keeps_defaults():
    s = QCodeScheme(name="mine")
    assert s.name == "mine"
    assert s == QCodeScheme("mine")
    assert s != QCodeScheme()


@pytest.mark.parametrize("scheme,index,name", [(DARK, 0, "Dark"), (LIGHT, 1, "Light")])
def test_shipped_values(scheme, index, name):
    assert scheme.name == name
    for field, values in TABLE.items():
        colour = getattr(scheme, field)
        assert colour == QColor(values[index]), field
        assert colour.alpha() == 255
    assert all(getattr(scheme, f) is False for f in FLAG_FIELDS)


def test_dark_background_rgb_and_light_builtin():
    c = DARK.backgroundColor
    assert (c.red(), c.green(), c.blue(), c.alpha()) == (0x19, 0x23, 0x2D, 255)
    assert LIGHT.builtinColor.name() == "#000080"


def test_equality_by_value():
    assert DARK != LIGHT
    rebuilt = QCodeScheme(*[getattr(DARK, f) for f in FIELDS])
    assert rebuilt == DARK
    by_name = QCodeScheme(**{f: getattr(LIGHT, f) for f in FIELDS})
    assert by_name == LIGHT
    assert by_name != QCodeScheme(**{**{f: getattr(LIGHT, f) for f in FIELDS},
                                     "stringBold": True})
    assert DARK != "Dark" and DARK != None  # noqa: E711
    assert not (DARK == object())


def test_immutable():
    with pytest.raises(AttributeError):
        DARK.name = "x"
    assert DARK.name == "Dark"
    with pytest.raises(AttributeError):
        del LIGHT.normalColor
    with pytest.raises(AttributeError):
        LIGHT.somethingNew = 1


def test_copies():
    assert copy.copy(LIGHT) == LIGHT
    assert copy.copy(LIGHT) is not LIGHT
    deep = copy.deepcopy(LIGHT)
    assert deep == LIGHT and deep.normalColor is not LIGHT.normalColor
    assert pickle.loads(pickle.dumps(DARK)) == DARK


@pytest.mark.parametrize("args,kwargs,message", [
    ((), {"colour": 1}, "unexpected keyword argument 'colour'"),
    (tuple(range(34)), {}, "positional arguments"),
    (("a",), {"name": "b"}, "multiple values for argument 'name'"),
])
def test_construction_errors(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        QCodeScheme(*args, **kwargs)
