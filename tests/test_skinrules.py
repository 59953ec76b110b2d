"""vireo.skinrules: the style-sheet text built from a qdarkstyle palette and font metrics."""
import importlib.machinery
import inspect
import re
import sys

import pytest
import qdarkstyle
import qstylizer.parser
from qdarkstyle import DarkPalette, LightPalette

from vireo import layout as L
from vireo.qt import QColor, QFont, QFontMetrics, QPalette
from vireo.skinrules import QSkinRules, parse_skinrules

PALETTES = [DarkPalette, LightPalette]
CONSTRUCTOR_BUILDERS = [
    "_QWindow", "_QPressKnob", "_QPlainTextEdit", "_QFieldBoxEx", "_QSplitter",
    "_QStackedWidget_QTree_QTable_QList_QColumnView", "_QIconKnob", "_QToolBar", "_QToolTip",
    "_QBreadcrumbLabel", "_QRoundMenu", "_QBusyBalloon", "_QInfoBadge", "_QAbstractScrollArea",
    "_QGlideTrack", "_QTabBarEx", "_QPageDeck",
]
OPTIONAL_BUILDERS = ["_cPageDeck", "_QCascadingListsWidget", "_cDockSystem", "_cProgressIndicator"]


class Metrics:
    """Font metrics with a chosen height, counting the questions."""

    def __init__(self, height=16):
        self.h = height
        self.calls = 0

    def height(self):
        self.calls += 1
        return self.h


def expected_rules(p, h):
    """Every rule the constructor's builders set, as (selector, {property: value})."""
    b4 = p.COLOR_BACKGROUND_4
    tb = h + L.PADDING_EXTREME_SMALL
    fb = h + L.PADDING_MEDIUM
    zero3 = {"padding": "0", "border": "none", "border-radius": "0"}
    panel = {"background-color": p.COLOR_BACKGROUND_3,
             "border-width": "%dpx" % L.BORDER_THIN_LINE_WIDTH,
             "border-radius": "%dpx" % L.BORDER_WINDOW_RADIUS,
             "border-style": "solid", "border-color": p.COLOR_BACKGROUND_6}
    return [
        ("QTitleBar", {"background-color": "transparent"}),
        ("QTitleBar QLabel", {"background-color": b4}),
        ("QTitleBar TitleBarButton", {"background-position": "center",
                                      "background-repeat": "no-repeat", "border": "none",
                                      "border-radius": "0px", "outline": "none"}),
        ("QTitleBar MaximizeButton[hover=false]", {"background-color": b4}),
        ("QTitleBar MaximizeButton[hover=true]", {"background-color": p.COLOR_BACKGROUND_6}),
        ("QTitleBar CloseButton:hover", {"background-color": "#e81123"}),
        ("QMainWindow::separator, QMainWindow::separator:hover",
         {"background-color": b4, "border": "none", "spacing": "0px", "padding": "0px",
          "margin": "0px"}),
        ("QMainWindow::separator:horizontal", {"width": "2px", "margin": "0px", "image": "none"}),
        ("QMainWindow::separator:vertical", {"height": "2px", "margin": "0px", "image": "none"}),
        ("QDockWidget", {"outline": "none", "border": "none", "border-radius": "0"}),
        ("QDockWidget::title", {"padding": "0", "spacing": "0"}),
        ("QPushButton", {"padding-top": str(L.PADDING_EXTREME_SMALL),
                         "padding-bottom": str(L.PADDING_EXTREME_SMALL),
                         "padding-left": str(L.PADDING_MEDIUM),
                         "padding-right": str(L.PADDING_MEDIUM)}),
        ("QPlainTextEdit", {"border-radius": "0px", "border": "none",
                            "background-color": p.COLOR_BACKGROUND_2}),
        ("QPlainTextEdit:focus", {"border-radius": "0px", "border": "none"}),
        ("QPlainTextEdit:!focus", {"border-radius": "0px", "border": "none"}),
        ("QFieldBoxEx", {"min-height": str(fb), "max-height": str(fb), "border-width": "0px",
                         "border-color": b4}),
        ("QFieldBoxEx:hover", {"border-width": "0px", "border-color": b4}),
        ("QFieldBoxEx:focus", {"border-width": "0px", "border-color": b4}),
        ("QFieldBoxEx QFieldBoxButton", {"background-color": "transparent", "height": str(h),
                                         "width": str(h)}),
        ("QFieldBoxEx QFieldBoxButton:hover", {"background-color": p.COLOR_BACKGROUND_3}),
        ("QFieldBoxEx QFieldBoxButton:pressed", {"background-color": b4}),
        ("QFieldBoxEx QFieldBoxButton:checked", {"background-color": p.COLOR_ACCENT_2}),
        ("QFieldBoxEx QFieldBoxButton:checked:hover", {"background-color": p.COLOR_ACCENT_3}),
        ("QFieldBoxEx QFieldBoxButton:disabled", {"background-color": "transparent"}),
        ("QFieldBoxEx ClearButton:hover", {"background-color": "transparent"}),
        ("QSplitter, QSplitter::handle, QSplitter::handle:hover",
         {"background-color": b4, "border": "none", "spacing": "0px", "padding": "0px",
          "margin": "0px"}),
        ("QSplitter::handle:horizontal", {"width": "2px", "margin": "0px", "image": "none"}),
        ("QSplitter::handle:vertical", {"height": "2px", "margin": "0px", "image": "none"}),
        ("QStackedWidget", zero3),
        ("QAbstractItemView", zero3),
        ("QTreeView, QListView, QTableView, QColumnView,QTreeView:focus, QListView:focus, "
         "QTableView:focus, QColumnView:focus", zero3),
        ("QToolButton", {"height": str(tb), "width": str(tb), "background-color": "transparent"}),
        ("QToolButton:disabled", {"background-color": "transparent"}),
        ("QToolButton:checked", {"background-color": b4}),
        ("QToolButton:checked:disabled", {"background-color": b4}),
        ("QToolButton:checked:hover", {"background-color": b4}),
        ("QToolButton:checked:pressed", {"background-color": b4}),
        ("QToolButton:checked:selected", {"background-color": b4}),
        ("QToolButton:hover", {"background-color": p.COLOR_BACKGROUND_3}),
        ("QToolButton:pressed", {"background-color": b4}),
        ("QToolButton:selected", {"background-color": b4}),
        ("QMainWindow QToolBar", {"padding": "4px", "background-color": "transparent"}),
        ("QMainWindow QToolBar QToolButton", {"margin": "4px"}),
        ("QToolBar#left-tool-bar", {"border-left": "0", "border-top": "0",
                                    "border-right": "2px solid " + b4, "border-bottom": "0"}),
        ("QToolBar#right-tool-bar", {"border-left": "2px solid " + b4, "border-top": "0",
                                     "border-right": "0", "border-bottom": "0"}),
        ("QToolBar#top-tool-bar", {"border-left": "0", "border-top": "0", "border-right": "0",
                                   "border-bottom": "2px solid " + b4}),
        ("QToolBar QLabel", {"height": str(h), "background-color": "transparent"}),
        ("QViewToolBar QToolButton", {"width": "16px", "height": "16px"}),
        ("QToolTip", {"background-color": "transparent"}),
        ("QToolTip #tooltip-container", {"background-color": p.COLOR_BACKGROUND_3,
                                         "border-width": "0px",
                                         "border-radius": "%dpx" % L.BORDER_TIP_RADIUS}),
        ("QToolTip QLabel", {"background-color": "transparent"}),
        ("QRoundMenu", {"background-color": "transparent", "border": "none"}),
        ("MenuActionRowView, MenuActionRowView:focus", panel),
        ("MenuActionRowView::item", {"border-radius": "%dpx" % L.BORDER_TIP_RADIUS}),
        ("MenuActionRowView[checkable=true]::item", {"padding-left": str(h + L.SPACING_SMALL)}),
        ("MenuActionRowView::item:selected:!active, MenuActionRowView::item:selected",
         {"background-color": p.COLOR_ACCENT_2}),
        ("QBusyBalloon", panel),
        ("QBusyBalloon QLabel", {"background-color": "transparent"}),
        ("QBusyBalloon CloseButton", {"background-color": "transparent"}),
        ("QBusyBalloon CloseButton:hover", {"background-color": "transparent"}),
        ("QInfoBadge", {"color": "white"}),
        ("QAbstractScrollArea", {"border": "none", "border-radius": "0px", "padding": "0px"}),
        ("QTabBarEx", {"padding": "0px", "border-radius": "0px"}),
        ("QTabBarEx:focus", {"border-radius": "0px"}),
        ("QTabBarEx:!focus", {"border-radius": "0px"}),
        ("QTabBarEx Tab", {"border-radius": "0px"}),
        ("QTabBarEx TabStrip", {"border-radius": "0px"}),
        ("QTabBarEx #place-holder", {"border-radius": "0px", "background-color": "#6DBAF9"}),
        ("QTabBarEx QToolButton", {"background-color": "transparent"}),
        ("QTabBarEx QToolButton:hover", {"background-color": "transparent"}),
        ("QPageDeck", {"border-radius": "0px"}),
        ("QPageDeck #corner-widget", {"border-radius": "0px"}),
        ("QPageDeck #stack-widget", {"border-radius": "0px", "border-top": "1px solid " + b4}),
    ]


def block(selector, *props, tight_last=False):
    lines = [selector + " { \n"]
    for i, (name, value) in enumerate(props):
        sep = ":" if tight_last and i == len(props) - 1 else ": "
        lines.append("  qproperty-%s%s%s; \n" % (name, sep, value))
    return "".join(lines) + "} \n"


def expected_raw(p):
    return (
        block("QFieldBoxEx", ("focusedBorderColor", p.COLOR_ACCENT_3),
              ("invalidBorderColor", "#E05C5C"), ("invalidFocusedBorderColor", "#FF7070"))
        + block("QToolTip", ("shortcutTextColorEnabled", p.COLOR_TEXT_2),
                ("shortcutTextColorDisabled", p.COLOR_BACKGROUND_5), tight_last=True)
        + block("QBreadcrumbLabel", ("textColor", p.COLOR_TEXT_2))
        + block("MenuActionRowView", ("separatorColor", p.COLOR_BACKGROUND_6),
                ("shortcutTextColorEnabled", p.COLOR_TEXT_2),
                ("shortcutTextColorDisabled", p.COLOR_BACKGROUND_5), tight_last=True)
        + block("QInfoBadge", ("informationColor", "#8a8a8a"), ("successColor", "#0f7b0f"),
                ("attentionColor", p.COLOR_ACCENT_3), ("warningColor", "#9d5e00"),
                ("errorColor", "#c42a1c"))
        + block("QGlideTrackHandle", ("handleColor", p.COLOR_BACKGROUND_4))
        + block("QGlideTrackGroove", ("grooveColor", p.COLOR_BACKGROUND_2))
    )


def values(sheet, selector):
    return {k: v.value for k, v in sheet[selector].items() if v.value is not None}


@pytest.fixture(params=PALETTES, ids=["dark", "light"])
def palette(request, qapp):
    return request.param


@pytest.fixture
def rules(palette):
    return QSkinRules(Metrics(16), palette)


# -- the module and the object -----------------------------------------------------

def test_module_shape():
    module = sys.modules[QSkinRules.__module__]
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
    assert parse_skinrules is qstylizer.parser.parse
    assert QSkinRules.__bases__ == (object,)
    assert "link colour" in QSkinRules.__doc__ and "ValueError" in QSkinRules.__doc__
    assert str(inspect.signature(QSkinRules)) == "(fm, palette)"
    for name in CONSTRUCTOR_BUILDERS + OPTIONAL_BUILDERS:
        method = getattr(QSkinRules, name)
        assert str(inspect.signature(method)) == "(self, qss, palette, fm)", name
        assert method.__doc__, name
    for name in ("toString", "__str__", "__init__"):
        assert getattr(QSkinRules, name).__doc__


def test_fields_after_construction(palette):
    fm = Metrics(16)
    r = QSkinRules(palette=palette, fm=fm)
    assert r._fm is fm
    assert type(r._qss).__name__ == "StyleSheet"
    assert r._raw == expected_raw(palette)
    assert fm.calls > 0  # font height asked of the metrics, not cached elsewhere


def test_constructor_calls_its_builders_in_order(palette):
    seen = []

    class Spy(QSkinRules):
        pass

    def spy(name):
        def call(self, qss, palette, fm):
            assert qss is self._qss
            seen.append(name)
            getattr(QSkinRules, name)(self, qss, palette, fm)
        return call

    for name in CONSTRUCTOR_BUILDERS + OPTIONAL_BUILDERS:
        setattr(Spy, name, spy(name))
    Spy(Metrics(), palette)
    assert seen == CONSTRUCTOR_BUILDERS


def test_text_is_rules_then_raw_blocks(rules, palette):
    text = rules.toString()
    assert text == rules._qss.toString() + rules._raw
    assert text.endswith(expected_raw(palette))
    assert text.endswith("QGlideTrackGroove { \n  qproperty-grooveColor: %s; \n} \n"
                         % palette.COLOR_BACKGROUND_2)
    # the first block follows the written rules directly
    rules_text = rules._qss.toString()
    assert text[len(rules_text):].startswith("QFieldBoxEx { \n")
    assert rules.toString() == text and str(rules) == text


def test_str_dispatches_to_tostring(palette):
    class Mine(QSkinRules):
        def toString(self):
            return "mine"

    assert str(Mine(Metrics(), palette)) == "mine"


def test_tostring_writes_the_sheet_anew(rules):
    before = rules.toString()
    rules._qss["QNewThing"].setValues(color="red")
    after = rules.toString()
    assert "QNewThing" not in before and "QNewThing {\n    color: red;\n}\n" in after


# -- the rules -----------------------------------------------------------------------

def test_parsed_back_text_holds_every_builder_rule(rules, palette):
    # the parser files a selector list under each of its selectors
    sheet = parse_skinrules(rules.toString())
    for selector, props in expected_rules(palette, 16):
        for one in selector.split(","):
            got = values(sheet, one.strip())
            for name, value in props.items():
                assert got.get(name) == value, (one, name)


def test_rule_keeps_the_base_sheet_values_it_does_not_set(palette, qapp):
    base = parse_skinrules(qdarkstyle.load_stylesheet(palette=palette))
    built = parse_skinrules(QSkinRules(Metrics(), palette).toString())
    for selector, props in expected_rules(palette, 16):
        for one in selector.split(","):
            before = values(base, one.strip())
            after = values(built, one.strip())
            for name, value in before.items():
                assert after[name] == props.get(name, value), (one, name)
    text = QSkinRules(Metrics(), palette).toString()
    assert text.count("\nQDockWidget {") + text.startswith("QDockWidget {") == 1


def test_font_height_and_metrics_are_bare_integers(palette):
    text = QSkinRules(Metrics(16), palette).toString()
    tb = 16 + L.PADDING_EXTREME_SMALL
    assert "QToolButton {\n" in text
    tool = text.split("\nQToolButton {\n", 1)[1].split("}", 1)[0]
    assert "    height: %d;\n    width: %d;\n" % (tb, tb) in tool
    push = text.split("\nQPushButton {\n", 1)[1].split("}", 1)[0]
    assert "padding-left: %d;\n" % L.PADDING_MEDIUM in push
    assert "padding-top: %d;\n" % L.PADDING_EXTREME_SMALL in push


def test_clear_button_hover_rule_stands_after_the_button_hover_rule(rules):
    text = rules.toString()
    assert (text.index("QFieldBoxEx QFieldBoxButton:hover {")
            < text.index("QFieldBoxEx ClearButton:hover {"))


def test_rules_follow_the_palette(qapp):
    dark = QSkinRules(Metrics(), DarkPalette).toString()
    light = QSkinRules(Metrics(), LightPalette).toString()
    for text, p in ((dark, DarkPalette), (light, LightPalette)):
        assert "QTabBarEx #place-holder {\n    border-radius: 0px;\n    background-color: " \
               "#6DBAF9;\n}" in text
        assert "border-top: 1px solid %s;\n" % p.COLOR_BACKGROUND_4 in text
    assert dark != light


# -- building it: faults and side effects --------------------------------------------

@pytest.mark.parametrize("palette_id", ["x", "", "DARK", None, 1, b"dark"])
def test_unknown_palette_id_raises_instead_of_ending_the_process(qapp, palette_id):
    class Odd(DarkPalette):
        ID = palette_id

    with pytest.raises(ValueError, match="'dark' or 'light'"):
        QSkinRules(Metrics(), Odd)


FM_WANTED = "argument 'fm' must be QFontMetrics (such as widget.fontMetrics()), not "
PALETTE_WANTED = ("argument 'palette' must be a qdarkstyle palette such as "
                  "qdarkstyle.DarkPalette or qdarkstyle.LightPalette, not ")


@pytest.mark.parametrize("args, wanted, given", [
    (lambda fm: (fm, "dark"), PALETTE_WANTED, "str 'dark'"),   # a theme name
    (lambda fm: (fm, None), PALETTE_WANTED, "NoneType"),
    (lambda fm: (fm, object()), PALETTE_WANTED, "object"),
    (lambda fm: (fm, fm), PALETTE_WANTED, "QFontMetrics"),
    (lambda fm: (QFont(), DarkPalette), FM_WANTED, "QFont"),   # the font, not its metrics
    (lambda fm: (DarkPalette, fm), FM_WANTED,
     "class DarkPalette (the font metrics come first, then the palette)"),
], ids=["theme name", "None", "object", "metrics twice", "font", "swapped"])
def test_wrong_arguments_are_named_with_what_is_wanted(qapp, args, wanted, given):
    fm = QFontMetrics(QFont())
    # a binding's type may be named with its module (PySide2.QtGui.QFont)
    with pytest.raises(TypeError, match="^" + re.escape(wanted) + r"(\w+\.)*" + re.escape(given) + "$"):
        QSkinRules(*args(fm))



def test_building_sets_the_application_link_colour(qapp):
    saved = qapp.palette()
    try:
        for p in PALETTES:
            QSkinRules(Metrics(), p)
            link = qapp.palette().color(QPalette.ColorGroup.Normal, QPalette.ColorRole.Link)
            assert link == QColor(p.COLOR_ACCENT_3)
    finally:
        qapp.setPalette(saved)


def test_missing_palette_attribute_fails_the_constructor(qapp):
    class Partial:
        ID = "dark"
        COLOR_BACKGROUND_4 = DarkPalette.COLOR_BACKGROUND_4

    with pytest.raises(AttributeError, match="COLOR_BACKGROUND_6"):
        QSkinRules(Metrics(), Partial)


@pytest.mark.parametrize("height", [16.0, "16", None])
def test_font_height_must_be_an_integer(qapp, height):
    with pytest.raises(TypeError):
        QSkinRules(Metrics(height), DarkPalette)


def test_palette_values_are_written_in_their_text_form(rules):
    class Numbers:
        COLOR_BACKGROUND_2 = 12
        COLOR_BACKGROUND_4 = 34

    rules._QGlideTrack(rules._qss, Numbers, None)
    assert rules._raw.endswith(block("QGlideTrackHandle", ("handleColor", "34"))
                               + block("QGlideTrackGroove", ("grooveColor", "12")))


class OnlyBackground3(DarkPalette):
    pass


@pytest.mark.parametrize("builder, missing, raw_grows", [
    ("_QGlideTrack", "COLOR_BACKGROUND_2", False),   # both blocks or neither
    ("_QFieldBoxEx", "COLOR_ACCENT_3", False),       # fails at rule 8, before its block
    ("_QInfoBadge", "COLOR_ACCENT_3", False),        # rule set, block not appended
    ("_QToolTip", "COLOR_BACKGROUND_3", True),       # its block goes before rule 2
    ("_cDockSystem", "COLOR_BACKGROUND_1", True),    # its block goes first
    ("_cProgressIndicator", "COLOR_TEXT_3", False),
])
def test_a_block_is_appended_whole_or_not_at_all(rules, builder, missing, raw_grows):
    class Lacking:
        pass

    for name in dir(DarkPalette):
        if name.startswith("COLOR_") and name != missing:
            setattr(Lacking, name, getattr(DarkPalette, name))
    raw = rules._raw
    with pytest.raises(AttributeError, match=missing):
        getattr(rules, builder)(rules._qss, Lacking, Metrics())
    assert rules._raw.startswith(raw)
    added = rules._raw[len(raw):]
    assert bool(added) == raw_grows
    if added:
        assert added.endswith("} \n")


def test_builder_rules_before_a_failure_stay(rules):
    class Lacking:
        COLOR_BACKGROUND_4 = "#010203"

    sheet = parse_skinrules("")
    with pytest.raises(AttributeError):
        rules._QWindow(sheet, Lacking, None)
    assert values(sheet, "QTitleBar QLabel") == {"background-color": "#010203"}
    assert values(sheet, "QTitleBar MaximizeButton[hover=false]") == {
        "background-color": "#010203"}
    assert values(sheet, "QTitleBar MaximizeButton[hover=true]") == {}


def test_builders_take_their_arguments_by_name(rules, palette):
    sheet = parse_skinrules("")
    rules._QBusyBalloon(fm=None, palette=palette, qss=sheet)
    assert values(sheet, "QBusyBalloon")["border-style"] == "solid"


def test_breadcrumb_builder_only_appends_one_block(rules, palette):
    before = rules._qss.toString()
    raw = rules._raw
    rules._QBreadcrumbLabel(rules._qss, palette, None)
    assert rules._qss.toString() == before
    assert rules._raw == raw + block("QBreadcrumbLabel", ("textColor", palette.COLOR_TEXT_2))


def test_calling_a_builder_again_sets_the_same_rules_and_appends_again(rules, palette):
    text = rules._qss.toString()
    raw = rules._raw
    rules._QGlideTrack(rules._qss, palette, None)
    rules._QFieldBoxEx(rules._qss, palette, Metrics(16))
    assert rules._qss.toString() == text
    tail = expected_raw(palette)
    glide = tail[tail.index("QGlideTrackHandle"):]
    field = tail[:tail.index("QToolTip")]
    assert rules._raw == raw + glide + field


# -- the optional builders ----------------------------------------------------------

def test_new_object_has_no_optional_blocks_or_rules(rules):
    text = rules.toString()
    for name in ("CDockPinButton", "CProgressIndicator", "CPageDeck", "CDockYard",
                 "QCascadingListsWidget"):
        assert name not in text


def test_c_page_deck_rules(rules, palette):
    rules._cPageDeck(rules._qss, palette, None)
    sheet = parse_skinrules(rules.toString())
    b4, b5, b6 = palette.COLOR_BACKGROUND_4, palette.COLOR_BACKGROUND_5, palette.COLOR_BACKGROUND_6
    expected = [
        ("CPageDeck::tab-bar", {"alignment": "left"}),
        ("CPageDeck CIconKnob", {"background-color": "transparent"}),
        ("CPageDeck CIconKnob::menu-indicator", {"image": "none"}),
        ("CPageDeck CIconKnob:hover", {"background-color": b5}),
        ("CPageDeck CIconKnob:pressed", {"background-color": b6}),
        ("CPageDeck CIconKnob:checked", {"background-color": b6}),
        ("CPageDeck CIconKnob:checked:hover", {"background-color": b6}),
        ("CPageDeck CIconKnob:disabled", {"background-color": b4}),
        ("CPageDeck::pane", {"border-radius": "0", "border-bottom": "0", "border-left": "0",
                             "border-right": "0"}),
    ]
    for selector, props in expected:
        assert values(sheet, selector) == props, selector
    text = rules._qss.toString()
    order = [text.index(sel + " {") for sel, _ in expected]
    assert order == sorted(order)


def test_cascading_lists_rules_read_nothing_from_the_palette(rules):
    sheet = parse_skinrules("")
    rules._QCascadingListsWidget(sheet, None, None)
    assert sheet.toString() == (
        "QCascadingListsWidget #toolbar {\n    border: none;\n    background-color: transparent;"
        "\n}\nQCascadingListsWidget #list-widget {\n    border: none;\n"
        "    background-color: transparent;\n}\n")


def test_dock_system_rules_and_block(rules, palette):
    sheet = parse_skinrules("")
    raw = rules._raw
    rules._cDockSystem(sheet, palette, None)
    # the rules go to the sheet passed, the block to the object's own text
    assert "CDock" not in rules._qss.toString()
    assert rules._raw == raw + block(
        "CDockPinButton", ("indicatorColor", palette.COLOR_BACKGROUND_6),
        ("indicatorHoverColor", palette.COLOR_ACCENT_4),
        ("indicatorPressedColor", palette.COLOR_ACCENT_3))
    selectors = [line[:-2] for line in sheet.toString().splitlines() if line.endswith(" {")]
    expected = ["CDockYard", "CDockYard #dock-central-container", "CDockYard #dock-pin-tabbar"]
    for cls in ("CDockPane", "CDockTabbedPane", "CDockCentral"):
        expected += [cls, cls + " QPageDeck QTabBarEx", cls + " QStackedWidget",
                     cls + " QTabWidget::pane", cls + " QTabWidget::left-corner",
                     cls + " QTabWidget::right-corner"]
    assert selectors == expected and len(selectors) == 21
    assert values(sheet, "CDockYard") == {"background-color": palette.COLOR_BACKGROUND_4}
    assert values(sheet, "CDockCentral") == {"background-color": palette.COLOR_BACKGROUND_1}
    assert values(sheet, "CDockTabbedPane QTabWidget::pane") == {
        "border": "none", "border-radius": "0px", "padding": "0px",
        "background-color": "transparent"}
    assert values(sheet, "CDockPane QTabWidget::right-corner") == {
        "top": "-1px", "left": "1px", "right": "1px"}
    assert values(sheet, "CDockPane QStackedWidget") == {
        "margin": "0px", "padding": "0px", "border": "none"}


def test_progress_indicator_block_is_one_line_and_the_next_follows_on_it(rules, palette):
    raw = rules._raw
    rules._cProgressIndicator(rules._qss, palette, None)
    one = "CProgressIndicator {  qproperty-color: %s;}" % palette.COLOR_TEXT_3
    assert rules._raw == raw + one
    assert rules.toString().endswith(one)
    rules._cDockSystem(rules._qss, palette, None)
    assert rules._raw.startswith(raw + one + "CDockPinButton { \n")
    rules._cProgressIndicator(rules._qss, palette, None)
    assert rules._raw.count("CProgressIndicator") == 2
