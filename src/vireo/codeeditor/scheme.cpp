// vireo.codeeditor.scheme: the code colour scheme record and the two schemes
// the package ships.
#include <vireo/py.hpp>

namespace py = pybind11;
using vireo::RecordField;

namespace {

// The eight interface colours; each becomes a QColor factory field with no Bold or Italic flag.
const char* const kColourFields[] = {
    "backgroundColor", "caretLineColor",          "occurrenceColor",
    "ctrlClickColor",  "sideAreaForegroundColor", "sideAreaBackgroundColor",
    "borderColor",     "matchedColor"};
// Each kind gives three fields, <kind>Color, <kind>Bold and <kind>Italic, so with name and the
// eight colours the record has 1 + 8 + 24 = 33 fields.
const char* const kTokenKinds[] = {"normal",  "keyword", "builtin", "definition",
                                   "comment", "string",  "number",  "instance"};

struct Row {
    const char* field;
    const char* dark;
    const char* light;
};

// Each row names a Color field and its dark and light hex strings. No Bold or Italic field is
// listed, so both schemes keep those False.
const Row kValues[] = {
    {"backgroundColor", "#19232D", "#ffffff"},
    {"caretLineColor", "#3a424a", "#fcfaed"},
    {"occurrenceColor", "#003e5b", "#ccccff"},
    {"ctrlClickColor", "#179ae0", "#006dcc"},
    {"sideAreaForegroundColor", "#ffffff", "#adadad"},
    {"sideAreaBackgroundColor", "#222b35", "#efefef"},
    {"borderColor", "#455364", "#c0c4c8"},
    {"matchedColor", "#61936f", "#ffe959"},
    {"normalColor", "#ffffff", "#080808"},
    {"keywordColor", "#c670e0", "#0033b3"},
    {"builtinColor", "#fab16c", "#000080"},
    {"definitionColor", "#57d6e4", "#0033b3"},
    {"commentColor", "#999999", "#8c8c8c"},
    {"stringColor", "#b0e686", "#067d17"},
    {"numberColor", "#faed5c", "#1750eb"},
    {"instanceColor", "#ee6772", "#080808"},
};

// The generated __init__ holds a bare marker object as the default of a
// factory field; its signature shows `QColor()` there instead (each record
// still gets a colour of its own).
void document_init(py::object QCodeScheme) {
    py::object init = QCodeScheme.attr("__init__");
    init.attr("__doc__") = py::str(
        "A scheme from its 33 fields, by position or name; a field left out takes its default "
        "(\"\", a fresh invalid QColor, False).  Raises TypeError for an unknown field.");
}

py::object make_scheme(py::object QCodeScheme, py::object QColor, const char* name, bool dark) {
    py::dict kw;
    kw["name"] = py::str(name);
    // Every colour field is passed as a new QColor built from the chosen string; the Bold and
    // Italic fields are left to their defaults.
    for (const Row& r : kValues) kw[r.field] = QColor(py::str(dark ? r.dark : r.light));
    return QCodeScheme(**kw);
}

void exec(py::module_ m) {
    py::object QColor = vireo::import_from(m, "..qt", "QColor");

    std::vector<RecordField> fields;
    fields.push_back(RecordField::value("name", py::str("")));
    // A factory field calls QColor() for each record that leaves it out, giving that record an
    // invalid colour of its own.
    for (const char* c : kColourFields) fields.push_back(RecordField::factory(c, QColor));
    for (const char* kind : kTokenKinds) {
        std::string k(kind);
        fields.push_back(RecordField::factory(k + "Color", QColor));
        fields.push_back(RecordField::value(k + "Bold", py::bool_(false)));
        fields.push_back(RecordField::value(k + "Italic", py::bool_(false)));
    }
    // Made frozen, so DARK and LIGHT cannot be changed after creation.
    py::object QCodeScheme =
        vireo::make_record_type(m, "QCodeScheme", std::move(fields), true, py::str("Scheme"));
    document_init(QCodeScheme);
    m.attr("DARK") = make_scheme(QCodeScheme, QColor, "Dark", true);
    m.attr("LIGHT") = make_scheme(QCodeScheme, QColor, "Light", false);
}

}  // namespace

VIREO_MODULE(scheme,
             "QCodeScheme, the immutable code colour scheme record, and the DARK and LIGHT "
             "schemes.",
             exec)
