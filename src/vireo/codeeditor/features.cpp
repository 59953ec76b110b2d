// vireo.codeeditor.features: what a code editor needs to know about a
// language, as plain records, with the plain-text and Python tables.
#include <vireo/py.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace py = pybind11;
using vireo::RecordField;

namespace {

// The record types, as the module body makes them.
struct Records {
    // Holds the record types that make_records builds; make_features calls each one as a
    // constructor, so every field must be set before a table is built.
    py::object Comments, AutoClosingPair, FoldingMarkers, Folding, OnEnterAction, OnEnterRule,
        IndentationRules, QLanguageFeatures;
};

using Pair = std::pair<const char*, const char*>;
// The open/close pairs used as the brackets list, and again as the first auto-closing pairs; they
// stay C strings so that each table builds Python lists of its own.
const Pair kBrackets[] = {{"{", "}"}, {"[", "]"}, {"(", ")"}};
// Adds quotes, angle brackets and backticks to the three brackets; these pairs only become
// surroundingPairs, never AutoClosingPair records.
const Pair kSurrounding[] = {{"{", "}"}, {"[", "]"}, {"(", ")"},  {"'", "'"},
                             {"\"", "\""}, {"<", ">"}, {"`", "`"}};

// Builds a new list of str on every call, so no two callers share one; for example, texts({"*.py",
// "*.pyi"}) gives ['*.py', '*.pyi'].
py::list texts(std::initializer_list<const char*> items) {
    py::list l;
    for (const char* s : items) l.append(py::str(s));
    return l;
}

// A fresh list of [open, close] lists.
template <size_t N>
py::list pair_lists(const Pair (&pairs)[N]) {
    py::list out;
    for (const Pair& p : pairs) out.append(texts({p.first, p.second}));
    return out;
}

// Each type is made on `m` by make_record_type. A field made with value() takes its default when
// left out, and one made with required() must be passed. Only QLanguageFeatures is made frozen,
// because its `frozen` argument alone is true.
Records make_records(py::module_ m) {
    auto record = [&](const char* name, std::vector<RecordField> f, bool frozen,
                      const char* doc) {
        return vireo::make_record_type(m, name, std::move(f), frozen, py::str(doc));
    };
    Records r;
    r.Comments = record("Comments",
                        {RecordField::value("lineComment", py::none()),
                         RecordField::value("blockComment", py::none())},
                        false, "A language's comment tokens: line comment and block comment pair.");
    r.AutoClosingPair = record(
        "AutoClosingPair",
        {RecordField::required("open"), RecordField::required("close"),
         RecordField::value("notIn", py::none())},
        false, "A pair closed automatically, except inside the scopes listed in `notIn`.");
    r.FoldingMarkers =
        record("FoldingMarkers", {RecordField::required("start"), RecordField::required("end")},
               false, "The texts that start and end a folding region.");
    r.Folding = record("Folding", {RecordField::required("markers")}, false,
                       "Folding settings: the folding markers.");
    // `indent` defaults to the str "none".
    r.OnEnterAction = record("OnEnterAction", {RecordField::value("indent", py::str("none"))},
                             false,
                             "What Enter does to indentation: \"none\", \"indent\", \"outdent\" "
                             "or \"indentOutdent\".");
    r.OnEnterRule = record(
        "OnEnterRule", {RecordField::required("beforeText"), RecordField::required("action")},
        false, "A pattern on the text before the caret and the OnEnterAction when it matches.");
    r.IndentationRules = record("IndentationRules",
                                {RecordField::required("increaseIndentPattern"),
                                 RecordField::required("decreaseIndentPattern")},
                                false, "Patterns of lines after which indentation grows or shrinks.");
    // Twelve required fields; make_features passes them by position in exactly this order.
    std::vector<RecordField> lf;
    for (const char* n : {"language", "fileMimeType", "fileNameFilters", "fileNameIcons",
                          "comments", "brackets", "autoClosingPairs", "autoCloseBefore",
                          "surroundingPairs", "folding", "indentationRules", "onEnterRules"})
        lf.push_back(RecordField::required(n));
    r.QLanguageFeatures = record("QLanguageFeatures", std::move(lf), true, "language features");
    return r;
}

// One table, built from fresh lists and records: two tables share nothing.
py::object make_features(const Records& r, const char* language, const char* mime,
                         py::list filters) {
    py::list closing;
    // The brackets take notIn's None default, while the two quote pairs below list ["string",
    // "comment"] instead.
    for (const Pair& p : kBrackets) closing.append(r.AutoClosingPair(p.first, p.second));
    closing.append(r.AutoClosingPair("'", "'", texts({"string", "comment"})));
    closing.append(r.AutoClosingPair("\"", "\"", texts({"string", "comment"})));
    py::list rules;
    // Indents after a line that starts with a block keyword and ends in a colon, trailing spaces
    // allowed: for example, "    if x:" matches. The catch-all "^.*$" after it gives "none".
    rules.append(r.OnEnterRule(
        "^\\s*(?:def|class|for|if|elif|else|while|try|with|finally|except|async).*?:\\s*$",
        r.OnEnterAction("indent")));
    rules.append(r.OnEnterRule("^.*$", r.OnEnterAction("none")));
    // Arguments follow the field order. fileNameIcons is an empty list, comments are "#" with no
    // block comment, and the folding markers and indentation patterns are empty strings. The
    // plain-text table gets these Python rules too.
    return r.QLanguageFeatures(language, mime, filters, py::list(), r.Comments("#", py::none()),
                               pair_lists(kBrackets), closing, ";:.,=}])>` \n\t",
                               pair_lists(kSurrounding), r.Folding(r.FoldingMarkers("", "")),
                               r.IndentationRules("", ""), rules);
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    vireo::import_from(m, "..qt", "QIcon");
    // The record types are made once and shared by both tables, which share no list or record
    // instance.
    const Records r = make_records(m);
    m.attr("PLAIN_TEXT_FEATURES") = make_features(r, "plain-text", "text/*", py::list());
    m.attr("PYTHON_FEATURES") =
        make_features(r, "python", "text/x-python", texts({"*.py", "*.pyi"}));
}

}  // namespace

VIREO_MODULE(features,
             "Language feature records (QLanguageFeatures and its parts), PLAIN_TEXT_FEATURES "
             "and PYTHON_FEATURES.",
             exec)
