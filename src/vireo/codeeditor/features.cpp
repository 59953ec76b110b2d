// vireo.codeeditor.features: what a code editor needs to know about a
// language, as plain records, with the plain-text and Python tables.
#include <vireo/py.hpp>

namespace py = pybind11;
using vireo::RecordField;

namespace {

py::list texts(std::initializer_list<const char*> items) {
    py::list l;
    for (const char* s : items) l.append(py::str(s));
    return l;
}

void exec(py::module_ m) {
    py::object QIcon = vireo::import_from(m, "..qt", "QIcon");
    (void)QIcon;  // file icons are QIcon values given by the caller

    auto record = [&](const char* name, std::vector<RecordField> f, bool frozen = false,
                      py::object doc = py::none()) {
        return vireo::make_record_type(m, name, std::move(f), frozen, doc);
    };
    py::object Comments = record("Comments", {RecordField::value("lineComment", py::none()),
                                              RecordField::value("blockComment", py::none())});
    py::object AutoClosingPair =
        record("AutoClosingPair", {RecordField::required("open"), RecordField::required("close"),
                                   RecordField::value("notIn", py::none())});
    py::object FoldingMarkers =
        record("FoldingMarkers", {RecordField::required("start"), RecordField::required("end")});
    py::object Folding = record("Folding", {RecordField::required("markers")});
    py::object OnEnterAction =
        record("OnEnterAction", {RecordField::value("indent", py::str("none"))});
    py::object OnEnterRule = record(
        "OnEnterRule", {RecordField::required("beforeText"), RecordField::required("action")});
    py::object IndentationRules =
        record("IndentationRules", {RecordField::required("increaseIndentPattern"),
                                    RecordField::required("decreaseIndentPattern")});
    std::vector<RecordField> lf;
    for (const char* n : {"language", "fileMimeType", "fileNameFilters", "fileNameIcons",
                          "comments", "brackets", "autoClosingPairs", "autoCloseBefore",
                          "surroundingPairs", "folding", "indentationRules", "onEnterRules"})
        lf.push_back(RecordField::required(n));
    py::object QLanguageFeatures =
        record("QLanguageFeatures", std::move(lf), true, py::str("language features"));

    // Every value is built from fresh lists and records: the two tables share
    // nothing.
    auto build = [&](const char* language, const char* mime, py::list filters) {
        py::list brackets;
        for (auto p : {std::make_pair("{", "}"), std::make_pair("[", "]"),
                       std::make_pair("(", ")")})
            brackets.append(texts({p.first, p.second}));
        py::list closing;
        for (auto p : {std::make_pair("{", "}"), std::make_pair("[", "]"),
                       std::make_pair("(", ")")})
            closing.append(AutoClosingPair(p.first, p.second));
        closing.append(AutoClosingPair("'", "'", texts({"string", "comment"})));
        closing.append(AutoClosingPair("\"", "\"", texts({"string", "comment"})));
        py::list surrounding;
        for (auto p : {std::make_pair("{", "}"), std::make_pair("[", "]"),
                       std::make_pair("(", ")"), std::make_pair("'", "'"),
                       std::make_pair("\"", "\""), std::make_pair("<", ">"),
                       std::make_pair("`", "`")})
            surrounding.append(texts({p.first, p.second}));
        py::list rules;
        rules.append(OnEnterRule(
            "^\\s*(?:def|class|for|if|elif|else|while|try|with|finally|except|async).*?:\\s*$",
            OnEnterAction("indent")));
        rules.append(OnEnterRule("^.*$", OnEnterAction("none")));
        return QLanguageFeatures(
            language, mime, filters, py::list(), Comments("#", py::none()), brackets, closing,
            ";:.,=}])>` \n\t", surrounding, Folding(FoldingMarkers("", "")),
            IndentationRules("", ""), rules);
    };
    m.attr("PLAIN_TEXT_FEATURES") = build("plain-text", "text/*", py::list());
    m.attr("PYTHON_FEATURES") = build("python", "text/x-python", texts({"*.py", "*.pyi"}));
}

}  // namespace

VIREO_MODULE(features, exec)
