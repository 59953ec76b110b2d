import pytest

from vireo.codeeditor import features as F
from vireo.codeeditor.features import (PLAIN_TEXT_FEATURES, PYTHON_FEATURES, AutoClosingPair,
                                       Comments, Folding, FoldingMarkers, IndentationRules,
                                       OnEnterAction, OnEnterRule, QLanguageFeatures)
from vireo.qt import QIcon

ENTER_PATTERN = ("^\\s*(?:def|class|for|if|elif|else|while|try|with|finally|except|async)"
                 ".*?:\\s*$")


def python_features_by_hand():
    return QLanguageFeatures(
        language="python",
        fileMimeType="text/x-python",
        fileNameFilters=["*.py", "*.pyi"],
        fileNameIcons=[],
        comments=Comments("#"),
        brackets=[["{", "}"], ["[", "]"], ["(", ")"]],
        autoClosingPairs=[AutoClosingPair("{", "}"), AutoClosingPair("[", "]"),
                          AutoClosingPair("(", ")"),
                          AutoClosingPair("'", "'", ["string", "comment"]),
                          AutoClosingPair('"', '"', ["string", "comment"])],
        autoCloseBefore=";:.,=}])>` \n\t",
        surroundingPairs=[["{", "}"], ["[", "]"], ["(", ")"], ["'", "'"], ['"', '"'],
                          ["<", ">"], ["`", "`"]],
        folding=Folding(FoldingMarkers("", "")),
        indentationRules=IndentationRules("", ""),
        onEnterRules=[OnEnterRule(ENTER_PATTERN, OnEnterAction("indent")),
                      OnEnterRule("^.*$", OnEnterAction())],
    )


def test_part_record_defaults():
    assert Comments().lineComment is None and Comments().blockComment is None
    assert OnEnterAction().indent == "none"
    assert AutoClosingPair("(", ")").notIn is None


@pytest.mark.parametrize("cls,args", [
    (AutoClosingPair, ("(",)),
    (FoldingMarkers, ()),
    (Folding, ()),
    (OnEnterRule, ("x",)),
    (IndentationRules, ("a",)),
    (QLanguageFeatures, ("python",)),
])
def test_missing_required_field(cls, args):
    with pytest.raises(TypeError, match="missing"):
        cls(*args)


@pytest.mark.parametrize("call", [
    lambda: Comments("#", None, 3),
    lambda: OnEnterAction(indent="indent", other=1),
    lambda: Folding(FoldingMarkers("a", "b"), markers=None),
])
def test_bad_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_tables_differ_and_python_rebuilt_equal():
    assert PLAIN_TEXT_FEATURES != PYTHON_FEATURES
    assert python_features_by_hand() == PYTHON_FEATURES


def test_plain_text_table():
    p = PLAIN_TEXT_FEATURES
    assert (p.language, p.fileMimeType, p.fileNameFilters, p.fileNameIcons) == (
        "plain-text", "text/*", [], [])
    assert p.comments == Comments("#", None)
    assert p.brackets == [["{", "}"], ["[", "]"], ["(", ")"]]
    assert p.folding.markers.start == "" and p.folding.markers.end == ""
    assert p.indentationRules == IndentationRules("", "")
    # the tables differ only in language, MIME type and filters
    fields = QLanguageFeatures.__match_args__
    differing = [f for f in fields if getattr(p, f) != getattr(PYTHON_FEATURES, f)]
    assert differing == ["language", "fileMimeType", "fileNameFilters"]


@pytest.mark.parametrize("table", [PLAIN_TEXT_FEATURES, PYTHON_FEATURES])
def test_table_shapes(table):
    assert len(table.autoClosingPairs) == 5
    assert [p.notIn for p in table.autoClosingPairs] == [None, None, None,
                                                         ["string", "comment"],
                                                         ["string", "comment"]]
    assert len(table.surroundingPairs) == 7
    assert len(table.autoCloseBefore) == 13
    assert table.autoCloseBefore.endswith("\n\t")
    assert table.autoCloseBefore[9] == "`"
    assert [r.action.indent for r in table.onEnterRules] == ["indent", "none"]
    assert table.onEnterRules[0].beforeText == ENTER_PATTERN
    assert table.onEnterRules[1].beforeText == "^.*$"


def test_tables_share_no_list_or_record():
    a, b = PLAIN_TEXT_FEATURES, PYTHON_FEATURES
    for field in ("fileNameIcons", "brackets", "autoClosingPairs", "surroundingPairs",
                  "onEnterRules", "comments", "folding", "indentationRules"):
        assert getattr(a, field) is not getattr(b, field), field
    not_in = [p.notIn for p in a.autoClosingPairs[3:]]
    assert not_in[0] is not not_in[1]


def test_features_immutable_parts_mutable():
    with pytest.raises(AttributeError):
        PLAIN_TEXT_FEATURES.language = "x"
    assert PLAIN_TEXT_FEATURES.language == "plain-text"
    c = Comments("#")
    c.lineComment = "//"
    c.blockComment = ["/*", "*/"]
    assert c == Comments("//", ["/*", "*/"])


def test_lists_held_by_reference_not_copied():
    filters = ["*.txt"]
    icons = [QIcon()]
    f = python_features_by_hand()
    g = QLanguageFeatures(f.language, f.fileMimeType, filters, icons, f.comments, f.brackets,
                          f.autoClosingPairs, f.autoCloseBefore, f.surroundingPairs,
                          f.folding, f.indentationRules, f.onEnterRules)
    assert g.fileNameFilters is filters and g.fileNameIcons is icons


def test_record_types_in_order():
    names = [n for n in vars(F) if n in {
        "Comments", "AutoClosingPair", "FoldingMarkers", "Folding", "OnEnterAction",
        "OnEnterRule", "IndentationRules", "QLanguageFeatures"}]
    assert names == ["Comments", "AutoClosingPair", "FoldingMarkers", "Folding",
                     "OnEnterAction", "OnEnterRule", "IndentationRules", "QLanguageFeatures"]
    assert QLanguageFeatures.__doc__ == "language features"
