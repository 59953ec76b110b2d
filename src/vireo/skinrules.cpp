// vireo.skinrules: QSkinRules, the style-sheet generator.  It starts from
// qdarkstyle's sheet for a palette, parsed by qstylizer, lets the rule
// builders below change and add rules, collects Qt property settings as raw
// text blocks beside the rules, and hands out the whole as text.
#include <vireo/py.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Docstring handed to ClassBuilder as the QSkinRules class documentation in build_skin_rules; the
// ValueError it promises is raised by check_palette_id before qdarkstyle is reached.
const char* const kDoc =
    "Style sheet for the package's widgets from a qdarkstyle palette and font metrics: "
    "QSkinRules(fm, palette), then toString().\n\n"
    "Building it calls qdarkstyle's load_stylesheet, which also sets the running "
    "application palette's link colour (QPalette.Link, Normal group) to the palette's "
    "COLOR_ACCENT_3.  A palette whose ID is neither \"dark\" nor \"light\" raises ValueError.";

// Names imported once by the module body.
struct Names {
    // init calls this with the palette as the keyword argument `palette` and hands its result
    // straight to `parse`.
    py::object load_stylesheet;                 // qdarkstyle.load_stylesheet
    // Turns the base sheet text into the rule sheet that is stored in `_qss` and that set_rule
    // indexes by selector; exec also publishes it as the module attribute parse_skinrules.
    py::object parse;                           // qstylizer.parser.parse
    // Filled in exec with exactly the names in kMetricNames; layout_metric raises LookupError for
    // a Val that names any other metric, at the moment the value is read.
    std::map<std::string, py::object> metrics;  // the layout module's pixel metrics
};
using NamesP = std::shared_ptr<const Names>;

// The instance fields, by the names Python code sees.
namespace field {
// Holds the font metrics given to the constructor; the builders never read it, since they take
// `fm` as an argument.
constexpr const char* fm = "_fm";
// Accumulated qproperty text, kept as a Python str beside the rule sheet: set to "" by init before
// any builder runs, grown only by append_raw, and written after the sheet by to_string.
constexpr const char* raw = "_raw";
// The parsed rule sheet; init passes it to each constructor builder, and to_string asks it for its
// text.
constexpr const char* qss = "_qss";
}  // namespace field

// Imported from .layout one by one in this order by exec, so a missing metric stops the import at
// that name.
const char* const kMetricNames[] = {"PADDING_EXTREME_SMALL", "SPACING_SMALL",
                                    "PADDING_MEDIUM",        "BORDER_THIN_LINE_WIDTH",
                                    "BORDER_WINDOW_RADIUS",  "BORDER_TIP_RADIUS"};

// -- values ------------------------------------------------------------------

// How one property value is made.
struct Val {
    // Each kind reads `a` and `b` as noted beside it; only PrefixColor uses `b`, and Font uses
    // neither.
    enum Kind {
        Text,        // `a` as it stands
        Color,       // the palette attribute `a` as text
        PrefixColor, // `a` followed by the palette attribute `b`
        Metric,      // the layout metric `a`, a bare integer
        MetricPx,    // the layout metric `a` followed by "px"
        Font,        // the font height, a bare integer
        FontPlus,    // the font height plus the layout metric `a`, a bare integer
    } kind;
    // Empty by default so that an unused field is still a valid C string when it is concatenated
    // or looked up.
    const char* a = "";
    const char* b = "";
};
// Short makers used by the tables below.  For example, prefix_color("2px solid ",
// "COLOR_BACKGROUND_4") gives the text "2px solid " followed by the palette's text for that
// attribute.
Val text(const char* t) { return {Val::Text, t}; }
Val color(const char* c) { return {Val::Color, c}; }
Val prefix_color(const char* p, const char* c) { return {Val::PrefixColor, p, c}; }
Val metric(const char* m) { return {Val::Metric, m}; }
Val metric_px(const char* m) { return {Val::MetricPx, m}; }
Val font_height() { return {Val::Font}; }
Val font_plus(const char* m) { return {Val::FontPlus, m}; }

// A palette attribute in its text form.
py::str palette_text(py::handle palette, const char* attr) {
    // Uses Python str() of whatever the attribute holds, so a palette whose attributes are not
    // strings still gives text.
    return py::str(palette.attr(attr));
}

// Returns a reference into the map, which lives as long as the shared Names that every bound
// method holds.
const py::object& layout_metric(const Names& n, const char* name) {
    auto it = n.metrics.find(name);
    if (it == n.metrics.end())
        vireo::raise(PyExc_LookupError, std::string("no layout metric ") + name);
    return it->second;
}

// Calls fm.height() afresh on every use, so each value is computed from the metrics passed to that
// particular call, not from `_fm`.
int64_t font_height_of(py::handle fm) { return vireo::to_i64(fm.attr("height")()); }

// The value `v` reads from the palette, the metrics and the font, now.
py::object value_of(const Names& n, const Val& v, py::handle palette, py::handle fm) {
    // Values are computed when a rule is set, so the same table gives different text for each
    // palette and font.  For example, with a font height of 16 and a metric of 4, Metric gives the
    // int 4, MetricPx gives "4px" and FontPlus gives the int 20 (summed through add_sat).
    switch (v.kind) {
        case Val::Text:
            return py::str(v.a);
        case Val::Color:
            return palette_text(palette, v.a);
        case Val::PrefixColor:
            return py::str(std::string(v.a) + std::string(palette_text(palette, v.b)));
        case Val::Metric:
            return py::int_(vireo::to_i64(layout_metric(n, v.a)));
        case Val::MetricPx:
            return py::str(std::to_string(vireo::to_i64(layout_metric(n, v.a))) + "px");
        case Val::Font:
            return py::int_(font_height_of(fm));
        case Val::FontPlus:
            return py::int_(vireo::add_sat(font_height_of(fm),
                                           vireo::to_i64(layout_metric(n, v.a))));
    }
    // Reached only if `kind` holds a value outside the enum, in which case the property gets None.
    return py::none();
}

// -- rules -------------------------------------------------------------------

struct Prop {
    // Passed as a keyword name to setValues, so it must be a valid Python identifier; within one
    // rule a repeated name keeps only its last value, because the values go into a dict.
    const char* name;  // camel case, as the rule sheet's setter takes it
    Val value;
};
struct Rule {
    std::string selector;
    // Applied together, in one setValues call on the selector's rule.
    std::vector<Prop> props;
};
using Rules = std::vector<Rule>;

// Sets one rule: the sheet's rule for the selector (created when missing)
// takes all the row's properties in one setValues call.
void set_rule(const Names& n, py::handle qss, const Rule& rule, py::handle palette,
              py::handle fm) {
    // All the values are computed before the sheet is indexed, so a failing palette attribute or
    // metric raises before this selector's rule is touched.
    py::dict values;
    for (const Prop& p : rule.props) values[p.name] = value_of(n, p.value, palette, fm);
    // Indexing the sheet with the selector string is what finds or creates the rule.
    py::object target = qss[py::str(rule.selector)];
    target.attr("setValues")(**values);
}

void set_rules(const Names& n, py::handle qss, const Rules& rules, py::handle palette,
               py::handle fm) {
    // Rules are applied in table order, and nothing stops at a repeated selector: a later row
    // setting the same property replaces the earlier value.
    for (const Rule& r : rules) set_rule(n, qss, r, palette, fm);
}

// -- raw property blocks -----------------------------------------------------

struct QProp {
    // Written after "qproperty-", so a name such as textColor comes out as qproperty-textColor.
    const char* name;
    Val value;
    // Read only in Standard form; the one-line form always puts a blank after the colon.
    bool tight = false;  // no blank between the colon and the value
};
struct Block {
    const char* selector;
    std::vector<QProp> props;
    // OneLine is used only by the progress indicator's block.
    enum Form { Standard, OneLine } form = Standard;
};

// The block's text.  Standard form: "SEL { ", one "  qproperty-NAME: VALUE; " line
// per property, "} ", each line ended by a line feed.  One-line form:
// "SEL {  qproperty-NAME: VALUE;}", without line feed.
std::string block_text(const Names& n, const Block& block, py::handle palette, py::handle fm) {
    // Each property adds " qproperty-NAME: VALUE;", so with the " { " already written every
    // property after the opening brace begins with two blanks, and the closing brace follows the
    // last semicolon directly.
    if (block.form == Block::OneLine) {
        std::string out = std::string(block.selector) + " { ";
        for (const QProp& p : block.props)
            out += std::string(" qproperty-") + p.name + ": " +
                   std::string(py::str(value_of(n, p.value, palette, fm))) + ";";
        return out + "}";
    }
    // For one property that is tight, the text is "SEL { \n  qproperty-NAME:VALUE; \n} \n";
    // without `tight`, there is a blank after the colon.
    std::string out = std::string(block.selector) + " { \n";
    for (const QProp& p : block.props) {
        out += std::string("  qproperty-") + p.name + (p.tight ? ":" : ": ");
        out += std::string(py::str(value_of(n, p.value, palette, fm))) + "; \n";
    }
    return out + "} \n";
}

// Appends `text` to the object's own raw blocks, in one step.
void append_raw(py::handle self, const std::string& text) {
    // PyUnicode_Concat needs `_raw` to be a str; if it is anything else, or the join fails, the
    // Python error is raised and `_raw` is left as it was.
    py::object raw = self.attr(field::raw);
    PyObject* joined = PyUnicode_Concat(raw.ptr(), py::str(text).ptr());
    if (!joined) throw py::error_already_set();
    // Assigned only after the join succeeds, so `_raw` always holds either the old text or the old
    // text plus all of `text`.
    self.attr(field::raw) = py::reinterpret_steal<py::object>(joined);
}

void append_blocks(const Names& n, py::handle self, const std::vector<Block>& blocks,
                   py::handle palette, py::handle fm) {
    // The whole text of every block is built first, so a value that fails to resolve leaves `_raw`
    // without any part of this step.
    std::string text;
    for (const Block& b : blocks) text += block_text(n, b, palette, fm);
    append_raw(self, text);
}

// -- windows, tool bars and buttons -------------------------------------------

const Rules kWindowRules = {
    {"QTitleBar", {{"backgroundColor", text("transparent")}}},
    {"QTitleBar QLabel", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QTitleBar TitleBarButton",
     {{"backgroundPosition", text("center")},
      {"backgroundRepeat", text("no-repeat")},
      {"border", text("none")},
      {"borderRadius", text("0px")},
      {"outline", text("none")}}},
    {"QTitleBar MaximizeButton[hover=false]", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QTitleBar MaximizeButton[hover=true]", {{"backgroundColor", color("COLOR_BACKGROUND_6")}}},
    {"QTitleBar CloseButton:hover", {{"backgroundColor", text("#e81123")}}},
    {"QMainWindow::separator, QMainWindow::separator:hover",
     {{"backgroundColor", color("COLOR_BACKGROUND_4")},
      {"border", text("none")},
      {"spacing", text("0px")},
      {"padding", text("0px")},
      {"margin", text("0px")}}},
    {"QMainWindow::separator:horizontal",
     {{"width", text("2px")}, {"margin", text("0px")}, {"image", text("none")}}},
    {"QMainWindow::separator:vertical",
     {{"height", text("2px")}, {"margin", text("0px")}, {"image", text("none")}}},
    {"QDockWidget", {{"outline", text("none")}, {"border", text("none")}, {"borderRadius", text("0")}}},
    {"QDockWidget::title", {{"padding", text("0")}, {"spacing", text("0")}}},
};

// Paddings are bare integers read from the layout metrics (metric, not metric_px), so the sheet
// receives numbers, not "px" texts.
const Rules kPressKnobRules = {
    {"QPushButton",
     {{"paddingTop", metric("PADDING_EXTREME_SMALL")},
      {"paddingBottom", metric("PADDING_EXTREME_SMALL")},
      {"paddingLeft", metric("PADDING_MEDIUM")},
      {"paddingRight", metric("PADDING_MEDIUM")}}},
};

// Tool buttons are square, with each side equal to the font height plus PADDING_EXTREME_SMALL; the
// state rows differ only in background colour, transparent or a palette colour.
const Rules kIconKnobRules = {
    {"QToolButton",
     {{"height", font_plus("PADDING_EXTREME_SMALL")},
      {"width", font_plus("PADDING_EXTREME_SMALL")},
      {"backgroundColor", text("transparent")}}},
    {"QToolButton:disabled", {{"backgroundColor", text("transparent")}}},
    {"QToolButton:checked", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QToolButton:checked:disabled", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QToolButton:checked:hover", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QToolButton:checked:pressed", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QToolButton:checked:selected", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QToolButton:hover", {{"backgroundColor", color("COLOR_BACKGROUND_3")}}},
    {"QToolButton:pressed", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QToolButton:selected", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
};

// Each of the three named tool bars gets one 2-pixel line in COLOR_BACKGROUND_4 on a single side
// and 0 on the other three sides; labels in tool bars take the font height as a bare integer.
const Rules kToolBarRules = {
    {"QMainWindow QToolBar", {{"padding", text("4px")}, {"backgroundColor", text("transparent")}}},
    {"QMainWindow QToolBar QToolButton", {{"margin", text("4px")}}},
    {"QToolBar#left-tool-bar",
     {{"borderLeft", text("0")},
      {"borderTop", text("0")},
      {"borderRight", prefix_color("2px solid ", "COLOR_BACKGROUND_4")},
      {"borderBottom", text("0")}}},
    {"QToolBar#right-tool-bar",
     {{"borderLeft", prefix_color("2px solid ", "COLOR_BACKGROUND_4")},
      {"borderTop", text("0")},
      {"borderRight", text("0")},
      {"borderBottom", text("0")}}},
    {"QToolBar#top-tool-bar",
     {{"borderLeft", text("0")},
      {"borderTop", text("0")},
      {"borderRight", text("0")},
      {"borderBottom", prefix_color("2px solid ", "COLOR_BACKGROUND_4")}}},
    {"QToolBar QLabel", {{"height", font_height()}, {"backgroundColor", text("transparent")}}},
    {"QViewToolBar QToolButton", {{"width", text("16px")}, {"height", text("16px")}}},
};

// -- editors, views, splitters, scroll areas and tabs ---------------------------

const Rules kPlainTextEditRules = {
    {"QPlainTextEdit",
     {{"borderRadius", text("0px")},
      {"border", text("none")},
      {"backgroundColor", color("COLOR_BACKGROUND_2")}}},
    {"QPlainTextEdit:focus", {{"borderRadius", text("0px")}, {"border", text("none")}}},
    {"QPlainTextEdit:!focus", {{"borderRadius", text("0px")}, {"border", text("none")}}},
};

// The first selector also lists the handle's hover state, so hovering over a handle does not
// change its look; the orientation rows fix the thickness at 2 pixels.
const Rules kSplitterRules = {
    {"QSplitter, QSplitter::handle, QSplitter::handle:hover",
     {{"backgroundColor", color("COLOR_BACKGROUND_4")},
      {"border", text("none")},
      {"spacing", text("0px")},
      {"padding", text("0px")},
      {"margin", text("0px")}}},
    {"QSplitter::handle:horizontal",
     {{"width", text("2px")}, {"margin", text("0px")}, {"image", text("none")}}},
    {"QSplitter::handle:vertical",
     {{"height", text("2px")}, {"margin", text("0px")}, {"image", text("none")}}},
};

// Shared by the three rows of kViewRules: no padding, no border, no rounding.
const std::vector<Prop> kNoFrame = {
    {"padding", text("0")}, {"border", text("none")}, {"borderRadius", text("0")}};
// The last row gives the same frame to the four item view classes with and without focus.
const Rules kViewRules = {
    {"QStackedWidget", kNoFrame},
    {"QAbstractItemView", kNoFrame},
    {"QTreeView, QListView, QTableView, QColumnView,QTreeView:focus, QListView:focus, "
     "QTableView:focus, QColumnView:focus",
     kNoFrame},
};

// Removes the frame, rounding and padding from every scroll area.
const Rules kScrollAreaRules = {
    {"QAbstractScrollArea",
     {{"border", text("none")}, {"borderRadius", text("0px")}, {"padding", text("0px")}}},
};

// Standard-form blocks, so each ends with a line feed in `_raw`.
const std::vector<Block> kGlideTrackBlocks = {
    {"QGlideTrackHandle", {{"handleColor", color("COLOR_BACKGROUND_4")}}},
    {"QGlideTrackGroove", {{"grooveColor", color("COLOR_BACKGROUND_2")}}},
};

// Square corners for the tab bar and its parts; the placeholder row uses a fixed colour, not one
// from the palette.
const Rules kTabBarRules = {
    {"QTabBarEx", {{"padding", text("0px")}, {"borderRadius", text("0px")}}},
    {"QTabBarEx:focus", {{"borderRadius", text("0px")}}},
    {"QTabBarEx:!focus", {{"borderRadius", text("0px")}}},
    {"QTabBarEx Tab", {{"borderRadius", text("0px")}}},
    {"QTabBarEx TabStrip", {{"borderRadius", text("0px")}}},
    {"QTabBarEx #place-holder",
     {{"borderRadius", text("0px")}, {"backgroundColor", text("#6DBAF9")}}},
    {"QTabBarEx QToolButton", {{"backgroundColor", text("transparent")}}},
    {"QTabBarEx QToolButton:hover", {{"backgroundColor", text("transparent")}}},
};

// The only border drawn here is the 1-pixel top line of the page stack, in the palette's
// COLOR_BACKGROUND_4.
const Rules kPageDeckRules = {
    {"QPageDeck", {{"borderRadius", text("0px")}}},
    {"QPageDeck #corner-widget", {{"borderRadius", text("0px")}}},
    {"QPageDeck #stack-widget",
     {{"borderRadius", text("0px")},
      {"borderTop", prefix_color("1px solid ", "COLOR_BACKGROUND_4")}}},
};

// -- line edit, menu, tool tips and small widgets --------------------------------

const Rules kFieldBoxRules = {
    {"QFieldBoxEx",
     {{"minHeight", font_plus("PADDING_MEDIUM")},
      {"maxHeight", font_plus("PADDING_MEDIUM")},
      {"borderWidth", text("0px")},
      {"borderColor", color("COLOR_BACKGROUND_4")}}},
    {"QFieldBoxEx:hover", {{"borderWidth", text("0px")}, {"borderColor", color("COLOR_BACKGROUND_4")}}},
    {"QFieldBoxEx:focus", {{"borderWidth", text("0px")}, {"borderColor", color("COLOR_BACKGROUND_4")}}},
    {"QFieldBoxEx QFieldBoxButton",
     {{"backgroundColor", text("transparent")}, {"height", font_height()}, {"width", font_height()}}},
    {"QFieldBoxEx QFieldBoxButton:hover", {{"backgroundColor", color("COLOR_BACKGROUND_3")}}},
    {"QFieldBoxEx QFieldBoxButton:pressed", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    {"QFieldBoxEx QFieldBoxButton:checked", {{"backgroundColor", color("COLOR_ACCENT_2")}}},
    {"QFieldBoxEx QFieldBoxButton:checked:hover", {{"backgroundColor", color("COLOR_ACCENT_3")}}},
    {"QFieldBoxEx QFieldBoxButton:disabled", {{"backgroundColor", text("transparent")}}},
    {"QFieldBoxEx ClearButton:hover", {{"backgroundColor", text("transparent")}}},
};
// Mixes one palette colour with two fixed colours, so only the focused border follows the chosen
// palette.
const std::vector<Block> kFieldBoxBlocks = {
    {"QFieldBoxEx",
     {{"focusedBorderColor", color("COLOR_ACCENT_3")},
      {"invalidBorderColor", text("#E05C5C")},
      {"invalidFocusedBorderColor", text("#FF7070")}}},
};

// The three rows are split by the _QToolTip builder: row 0 comes before the block and rows 1 and 2
// after it.
const Rules kToolTipRules = {
    {"QToolTip", {{"backgroundColor", text("transparent")}}},
    {"QToolTip #tooltip-container",
     {{"backgroundColor", color("COLOR_BACKGROUND_3")},
      {"borderWidth", text("0px")},
      {"borderRadius", metric_px("BORDER_TIP_RADIUS")}}},
    {"QToolTip QLabel", {{"backgroundColor", text("transparent")}}},
};
// The second property is tight, giving "  qproperty-shortcutTextColorDisabled:VALUE; " with no
// blank after the colon.
const std::vector<Block> kToolTipBlocks = {
    {"QToolTip",
     {{"shortcutTextColorEnabled", color("COLOR_TEXT_2")},
      {"shortcutTextColorDisabled", color("COLOR_BACKGROUND_5"), true}}},
};

// Used by a builder that appends this block and sets no rule at all.
const std::vector<Block> kBreadcrumbBlocks = {
    {"QBreadcrumbLabel", {{"textColor", color("COLOR_TEXT_2")}}},
};

// The panel of the menu's action list and of the busy balloon.
const std::vector<Prop> kPanel = {
    {"backgroundColor", color("COLOR_BACKGROUND_3")},
    {"borderWidth", metric_px("BORDER_THIN_LINE_WIDTH")},
    {"borderRadius", metric_px("BORDER_WINDOW_RADIUS")},
    {"borderStyle", text("solid")},
    {"borderColor", color("COLOR_BACKGROUND_6")}};

// The action list shares kPanel with the busy balloon; checkable rows indent their items by the
// font height plus SPACING_SMALL, as a bare integer.
const Rules kRoundMenuRules = {
    {"QRoundMenu", {{"backgroundColor", text("transparent")}, {"border", text("none")}}},
    {"MenuActionRowView, MenuActionRowView:focus", kPanel},
    {"MenuActionRowView::item", {{"borderRadius", metric_px("BORDER_TIP_RADIUS")}}},
    {"MenuActionRowView[checkable=true]::item", {{"paddingLeft", font_plus("SPACING_SMALL")}}},
    {"MenuActionRowView::item:selected:!active, MenuActionRowView::item:selected",
     {{"backgroundColor", color("COLOR_ACCENT_2")}}},
};
// As in the tool tip block, only the disabled shortcut colour is tight.
const std::vector<Block> kRoundMenuBlocks = {
    {"MenuActionRowView",
     {{"separatorColor", color("COLOR_BACKGROUND_6")},
      {"shortcutTextColorEnabled", color("COLOR_TEXT_2")},
      {"shortcutTextColorDisabled", color("COLOR_BACKGROUND_5"), true}}},
};

// The balloon itself takes the shared panel, while its label and close button stay transparent in
// every state listed.
const Rules kBusyBalloonRules = {
    {"QBusyBalloon", kPanel},
    {"QBusyBalloon QLabel", {{"backgroundColor", text("transparent")}}},
    {"QBusyBalloon CloseButton", {{"backgroundColor", text("transparent")}}},
    {"QBusyBalloon CloseButton:hover", {{"backgroundColor", text("transparent")}}},
};

// Fixed white text; the level colours in the block below are fixed as well, except the attention
// colour, which comes from the palette.
const Rules kInfoBadgeRules = {
    {"QInfoBadge", {{"color", text("white")}}},
};
// Five level colours in one standard-form block; only attentionColor depends on the palette.
const std::vector<Block> kInfoBadgeBlocks = {
    {"QInfoBadge",
     {{"informationColor", text("#8a8a8a")},
      {"successColor", text("#0f7b0f")},
      {"attentionColor", color("COLOR_ACCENT_3")},
      {"warningColor", text("#9d5e00")},
      {"errorColor", text("#c42a1c")}}},
};

// -- optional builders -----------------------------------------------------------

const Rules kCascadingListsRules = {
    {"QCascadingListsWidget #toolbar",
     {{"border", text("none")}, {"backgroundColor", text("transparent")}}},
    {"QCascadingListsWidget #list-widget",
     {{"border", text("none")}, {"backgroundColor", text("transparent")}}},
};

// Five states, each turned by page_deck_c_rules into a "CPageDeck CIconKnob:STATE" rule.
const char* const kButtonStates[] = {"hover", "pressed", "checked", "checked:hover", "disabled"};
// dock_system_rules adds six rules for each of these three classes.
const char* const kDockContainers[] = {"CDockPane", "CDockTabbedPane", "CDockCentral"};

// The tab bar, the tool buttons in their five states and the pane of CPageDeck.
Rules page_deck_c_rules() {
    // Three fixed rules come first, then five state rules and one pane rule, nine rules in all.
    Rules rules = {
        {"CPageDeck::tab-bar", {{"alignment", text("left")}}},
        {"CPageDeck CIconKnob", {{"backgroundColor", text("transparent")}}},
        {"CPageDeck CIconKnob::menu-indicator", {{"image", text("none")}}},
    };
    for (const char* state : kButtonStates) {
        const std::string s = state;
        // hover takes COLOR_BACKGROUND_5 and disabled takes COLOR_BACKGROUND_4; pressed, checked
        // and checked:hover all take COLOR_BACKGROUND_6.  For example, "checked:hover" is not
        // equal to "hover", so it gets COLOR_BACKGROUND_6.
        const char* c = s == "hover"      ? "COLOR_BACKGROUND_5"
                        : s == "disabled" ? "COLOR_BACKGROUND_4"
                                          : "COLOR_BACKGROUND_6";
        rules.push_back({"CPageDeck CIconKnob:" + s, {{"backgroundColor", color(c)}}});
    }
    rules.push_back({"CPageDeck::pane",
                     {{"borderRadius", text("0")},
                      {"borderBottom", text("0")},
                      {"borderLeft", text("0")},
                      {"borderRight", text("0")}}});
    return rules;
}

// The yard, its two children, then six rules per dock container class.
Rules dock_system_rules() {
    // The three yard rules plus six rules for each of the three containers make the 21 rules named
    // in the _cDockSystem doc.
    Rules rules = {
        {"CDockYard", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
        {"CDockYard #dock-central-container", {{"backgroundColor", color("COLOR_BACKGROUND_1")}}},
        {"CDockYard #dock-pin-tabbar", {{"backgroundColor", color("COLOR_BACKGROUND_4")}}},
    };
    // A single property list, used for both the left and the right corner of each container's tab
    // widget.
    const std::vector<Prop> corner = {
        {"top", text("-1px")}, {"left", text("1px")}, {"right", text("1px")}};
    for (const char* cls : kDockContainers) {
        const std::string c = cls;
        rules.push_back({c, {{"backgroundColor", color("COLOR_BACKGROUND_1")}}});
        rules.push_back({c + " QPageDeck QTabBarEx", {{"backgroundColor", text("transparent")}}});
        rules.push_back({c + " QStackedWidget",
                         {{"margin", text("0px")}, {"padding", text("0px")}, {"border", text("none")}}});
        rules.push_back({c + " QTabWidget::pane",
                         {{"border", text("none")},
                          {"borderRadius", text("0px")},
                          {"padding", text("0px")},
                          {"backgroundColor", text("transparent")}}});
        rules.push_back({c + " QTabWidget::left-corner", corner});
        rules.push_back({c + " QTabWidget::right-corner", corner});
    }
    return rules;
}

const std::vector<Block> kDockPinBlocks = {
    {"CDockPinButton",
     {{"indicatorColor", color("COLOR_BACKGROUND_6")},
      {"indicatorHoverColor", color("COLOR_ACCENT_4")},
      {"indicatorPressedColor", color("COLOR_ACCENT_3")}}},
};

const std::vector<Block> kProgressBlocks = {
    {"CProgressIndicator", {{"color", color("COLOR_TEXT_3")}}, Block::OneLine},
};

// -- the builders ------------------------------------------------------------------

// One step of a builder: set rules in order, or append blocks in one piece.
struct Step {
    // run_builder applies the rules before the blocks, so a builder that needs a block ahead of a
    // rule splits the work into separate steps.
    Rules rules;
    // An empty vector means the step appends nothing, and `_raw` is left untouched.
    std::vector<Block> blocks;
};
Step rules(Rules r) { return {std::move(r), {}}; }
Step blocks(std::vector<Block> b) { return {{}, std::move(b)}; }

struct BuilderDef {
    // Becomes the method name on QSkinRules and is also the name init looks up on the instance.
    const char* name;
    const char* doc;
    // Only builders with this set are called by init; the others exist as methods for callers to
    // run later.
    bool in_constructor;
    std::vector<Step> steps;
};

// Runs a builder's steps in order; rules go to `qss`, blocks to the object's own text.
void run_builder(const Names& n, const BuilderDef& def, py::object self, py::object qss,
                 py::object palette, py::object fm) {
    // Steps run in order and nothing is undone: if a later step fails, the rules set and the text
    // appended by earlier steps stay in place.
    for (const Step& step : def.steps) {
        set_rules(n, qss, step.rules, palette, fm);
        if (!step.blocks.empty()) append_blocks(n, self, step.blocks, palette, fm);
    }
}

Rules slice(const Rules& r, size_t from, size_t to) { return Rules(r.begin() + from, r.begin() + to); }

// In the order the constructor calls them; the optional ones last.
const std::vector<BuilderDef>& builder_defs() {
    // Built once, on the first call; the Rules returned by page_deck_c_rules and dock_system_rules
    // are made then.  The vector is static, so build_skin_rules can keep pointers into it.  The
    // first seventeen entries run in the constructor and the last four are optional.
    static const std::vector<BuilderDef> defs = {
        {"_QWindow",
         "Rules for the title bar and its buttons, main-window separators and dock widgets.",
         true, {rules(kWindowRules)}},
        {"_QPressKnob", "Paddings of push buttons (bare metric integers).", true,
         {rules(kPressKnobRules)}},
        {"_QPlainTextEdit",
         "Frameless plain-text editors on COLOR_BACKGROUND_2, with and without focus.", true,
         {rules(kPlainTextEditRules)}},
        {"_QFieldBoxEx",
         "Rules for the line edit and its buttons, then its underline colours block.", true,
         {rules(kFieldBoxRules), blocks(kFieldBoxBlocks)}},
        {"_QSplitter", "2-pixel splitter handles in COLOR_BACKGROUND_4.", true,
         {rules(kSplitterRules)}},
        {"_QStackedWidget_QTree_QTable_QList_QColumnView",
         "No padding, border or rounding for stacked widgets and item views.", true,
         {rules(kViewRules)}},
        {"_QIconKnob",
         "Size (font height + PADDING_EXTREME_SMALL) and state colours of tool buttons.", true,
         {rules(kIconKnobRules)}},
        {"_QToolBar",
         "Main-window tool bars, the edge lines of the frame's three bars, labels in tool "
         "bars.",
         true, {rules(kToolBarRules)}},
        // the tool tip's block follows its first rule
        {"_QToolTip", "The tool tip's panel and its shortcut colours block.", true,
         {rules(slice(kToolTipRules, 0, 1)), blocks(kToolTipBlocks),
          rules(slice(kToolTipRules, 1, 3))}},
        {"_QBreadcrumbLabel",
         "Appends the breadcrumb label's textColor block (COLOR_TEXT_2); sets no rule.", true,
         {blocks(kBreadcrumbBlocks)}},
        {"_QRoundMenu", "The round menu and its action list's panel, items and property block.",
         true, {rules(kRoundMenuRules), blocks(kRoundMenuBlocks)}},
        {"_QBusyBalloon", "The busy balloon's panel, transparent labels and close button.", true,
         {rules(kBusyBalloonRules)}},
        {"_QInfoBadge", "The badge's text colour and its five level colours block.", true,
         {rules(kInfoBadgeRules), blocks(kInfoBadgeBlocks)}},
        {"_QAbstractScrollArea", "Frameless, unpadded scroll areas.", true,
         {rules(kScrollAreaRules)}},
        {"_QGlideTrack",
         "Appends the overlay scroll bar's handle and groove colour blocks; sets no rule.", true,
         {blocks(kGlideTrackBlocks)}},
        {"_QTabBarEx",
         "Square tab bar, strip and tabs, the drag placeholder's fill, transparent close "
         "buttons.",
         true, {rules(kTabBarRules)}},
        {"_QPageDeck", "Square tab widget and corners; a 1-pixel line above its page stack.",
         true, {rules(kPageDeckRules)}},
        {"_cPageDeck",
         "Optional: rules for CPageDeck's tab bar, pane and CIconKnob buttons in five states.",
         false, {rules(page_deck_c_rules())}},
        {"_QCascadingListsWidget",
         "Optional: borderless, transparent tool bar and list of a QCascadingListsWidget.", false,
         {rules(kCascadingListsRules)}},
        // the pin button's block goes first
        {"_cDockSystem",
         "Optional: appends the CDockPinButton block, then 21 rules for the dock yard and "
         "containers.",
         false, {blocks(kDockPinBlocks), rules(dock_system_rules())}},
        {"_cProgressIndicator",
         "Optional: appends the one-line CProgressIndicator colour block (no line feed); sets "
         "no rule.",
         false, {blocks(kProgressBlocks)}},
    };
    // Both init and build_skin_rules walk this same vector, so the constructor's call order is the
    // vector's order.
    return defs;
}

// -- the object --------------------------------------------------------------------

// What was passed, for an error: the type's name, a class by its own name,
// a text with its value (a theme name given for the palette).
std::string passed(py::handle value) {
    // A class passed in its own right is reported by its type name, for example "class QFont".
    if (PyType_Check(value.ptr()))
        return "class " + std::string(reinterpret_cast<PyTypeObject*>(value.ptr())->tp_name);
    // For text the repr follows the type name, so a theme name given in place of a palette appears
    // in the message with its value.
    if (PyUnicode_Check(value.ptr())) return vireo::type_name(value) + " " + std::string(py::repr(value));
    return vireo::type_name(value);
}

// The arguments are named before qdarkstyle or a builder meets them.  Both
// are taken by what the builders read: font metrics answer height(), and a
// palette (qdarkstyle's, or a class of the caller's with the same
// attributes) has an ID.
void check_arguments(py::handle fm, py::handle palette) {
    // Checks only that the attribute exists.  The extra hint is added when the palette looks like
    // font metrics (it has height) and the font metrics look like a palette (it has ID), which is
    // the pattern of swapped arguments.
    if (!py::hasattr(fm, "height"))
        vireo::raise(PyExc_TypeError,
                     "argument 'fm' must be QFontMetrics (such as widget.fontMetrics()), not " +
                         passed(fm) +
                         (py::hasattr(palette, "height") && py::hasattr(fm, "ID")
                              ? " (the font metrics come first, then the palette)"
                              : ""));
    // Any object with an ID attribute gets past this check; its value is tested in
    // check_palette_id.
    if (!py::hasattr(palette, "ID"))
        vireo::raise(PyExc_TypeError,
                     "argument 'palette' must be a qdarkstyle palette such as "
                     "qdarkstyle.DarkPalette or qdarkstyle.LightPalette, not " + passed(palette));
}

// qdarkstyle ends the process for any other palette ID.
void check_palette_id(py::handle palette) {
    // Only an exact str is accepted, so a str subclass holding "dark" is still rejected; the
    // message shows the ID's repr.
    py::object id = vireo::attr_or_none(palette, "ID");
    if (PyUnicode_CheckExact(id.ptr())) {
        const std::string s = py::str(id);
        if (s == "dark" || s == "light") return;
    }
    vireo::raise(PyExc_ValueError,
                 "palette ID must be 'dark' or 'light', not " + std::string(py::repr(id)));
}

void init(const Names& n, py::object self, py::object fm, py::object palette) {
    // Both checks run before load_stylesheet, so a bad argument raises a Python error before
    // qdarkstyle is called.
    check_arguments(fm, palette);
    check_palette_id(palette);
    self.attr(field::fm) = fm;
    py::dict kwargs;
    kwargs["palette"] = palette;
    py::object base = n.load_stylesheet(**kwargs);
    self.attr(field::qss) = n.parse(base);
    // Must be set before the builders run, because append_raw reads `_raw` before it adds to it.
    self.attr(field::raw) = py::str("");
    for (const BuilderDef& def : builder_defs()) {
        // Looked up on the instance, so a subclass that overrides a builder has its own version
        // called; each builder is handed the current `_qss` with the same palette and font
        // metrics.
        if (def.in_constructor) self.attr(def.name)(self.attr(field::qss), palette, fm);
    }
}

py::str to_string(py::object self) {
    // The sheet is written anew from its rules on every call, so rules set after construction
    // appear in the text.
    py::object sheet = self.attr(field::qss).attr("toString")();
    py::object raw = self.attr(field::raw);
    // No separator is added between the two parts; if `_raw` is not a str, the join fails and the
    // Python error is raised.
    PyObject* joined = PyUnicode_Concat(sheet.ptr(), raw.ptr());
    if (!joined) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(joined);
}

// Goes through attribute lookup, so a toString overridden in a subclass also changes str().
py::object as_text(py::object self) { return self.attr("toString")(); }

void build_skin_rules(py::module_ m, const NamesP& n) {
    // The empty tuple passes no base classes.
    vireo::ClassBuilder b(m, "QSkinRules", py::tuple(), py::str(kDoc));
    b.def("__init__", "fm, palette", vireo::with(n, init),
          "Loads qdarkstyle's sheet for `palette`, parses it and runs the seventeen builders; "
          "raises TypeError for an `fm` without height() (a QFont, say) or a `palette` without "
          "an ID (a theme name, say), and ValueError for a palette ID other than \"dark\" or "
          "\"light\".");
    b.def("toString", "", to_string,
          "The rules written anew as style-sheet text, immediately followed by the raw "
          "property blocks.");
    b.def("__str__", "", as_text, "What toString() returns (through method dispatch).");
    for (const BuilderDef& def : builder_defs()) {
        const BuilderDef* d = &def;
        b.def(def.name, "qss, palette, fm",
              [n, d](py::object self, py::object qss, py::object palette, py::object fm) {
                  run_builder(*n, *d, self, qss, palette, fm);
              },
              def.doc);
    }
    // Nothing becomes visible on the module until this call.
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    // The result is discarded; the call is made for the import alone.
    vireo::import_from(m, ".qt", "QFontMetrics");
    // Any metric that .layout lacks stops the import at that name, before qdarkstyle is reached.
    for (const char* name : kMetricNames) n->metrics[name] = vireo::import_from(m, ".layout", name);
    n->load_stylesheet = vireo::import_from(m, "qdarkstyle", "load_stylesheet");
    // Imported and discarded, before qstylizer.parser is imported.
    vireo::import_module(m, "qstylizer.style");
    n->parse = vireo::import_from(m, "qstylizer.parser", "parse");
    // Exposes the same parse function that init uses.
    m.attr("parse_skinrules") = n->parse;
    build_skin_rules(m, n);
}

}  // namespace

// Declares the module skinrules with this docstring and runs exec to fill it.
VIREO_MODULE(skinrules,
             "QSkinRules: the package's style sheet, built from a qdarkstyle palette and font "
             "metrics.",
             exec)
