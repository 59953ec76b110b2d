// The parameter lists methods are declared with ("byte: int, keepAnchor=False"):
// parsed once at class-building time, and turned into the argument checks of
// the generated Python function (see classbuilder.hpp for what each
// annotation checks).
#pragma once

#include <string>
#include <vector>

namespace vireo {

// The global that a generated function takes as the default of a parameter
// declared `name=?default` (see classbuilder.hpp, unset()).
constexpr const char* kUnsetGlobal = "__vireo_unset";

// One parameter of a declared parameter list.
struct Param {
    std::string text;        // for the generated `def`: as written, but see `shown`
    std::string name;        // without stars
    std::string annotation;  // empty when none
    // `name=?default`: the default that the signature shows (the expression
    // after "=?"), while the generated `def` defaults to kUnsetGlobal, so
    // that the C++ function can tell an argument left out from one given.
    std::string shown;
    enum Kind { Plain, KeywordMarker, VarArgs, VarKeywords } kind = Plain;
    bool keyword_only = false;
};

inline std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Splits "a: int, b=(1, 2), *args" at the commas outside brackets and quotes.
inline std::vector<Param> parse_params(const std::string& spec) {
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (char c : spec) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            parts.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!trim(cur).empty()) parts.push_back(trim(cur));
    std::vector<Param> out;
    bool kwonly = false;
    for (const std::string& text : parts) {
        Param p;
        p.text = text;
        p.keyword_only = kwonly;
        if (text == "*") {
            p.kind = Param::KeywordMarker;
            kwonly = true;
        } else if (text.rfind("**", 0) == 0) {
            p.kind = Param::VarKeywords;
            p.name = trim(text.substr(2));
        } else if (text.rfind("*", 0) == 0) {
            p.kind = Param::VarArgs;
            p.name = trim(text.substr(1));
            kwonly = true;
        } else {
            const size_t eq = text.find('='), colon = text.find(':');
            const bool annotated = colon != std::string::npos && colon < eq;
            p.name = trim(text.substr(0, annotated ? colon : eq));
            if (annotated)
                p.annotation = trim(text.substr(colon + 1, eq == std::string::npos
                                                               ? std::string::npos
                                                               : eq - colon - 1));
            const std::string value =
                eq == std::string::npos ? std::string() : trim(text.substr(eq + 1));
            if (!value.empty() && value[0] == '?') {
                p.shown = trim(value.substr(1));
                p.text = trim(text.substr(0, eq)) + "=" + kUnsetGlobal;
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The checks the generated function runs before calling C++.
inline std::string param_checks(const std::vector<Param>& params, const std::string& indent) {
    static const char* const exact[] = {"int", "str", "bytes", "bytearray", "tuple", "list"};
    std::string out;
    for (const Param& p : params) {
        if (p.kind != Param::Plain || p.annotation.empty() || p.annotation == "object") continue;
        std::string a = p.annotation, q = "'" + p.name + "'";
        bool optional = false;
        const std::string none = "| None";
        if (a.size() > none.size() && a.compare(a.size() - none.size(), none.size(), none) == 0) {
            std::string base = trim(a.substr(0, a.size() - none.size()));
            for (const char* t : exact)
                if (base == t) {
                    a = base;
                    optional = true;
                }
        }
        bool is_exact = false;
        for (const char* t : exact) is_exact = is_exact || a == t;
        // An argument left out (its `shown` default) is not checked.
        const std::string given = p.shown.empty() ? "" : p.name + " is not " + kUnsetGlobal;
        const std::string left_out = given.empty() ? "" : given + " and ";
        const std::string skip = left_out + (optional ? p.name + " is not None and " : "");
        if (a == "float") {
            out += indent + (given.empty() ? "" : "if " + given + ": ") + p.name +
                   " = __vireo_float(" + p.name + ", " + q + ")\n";
        } else if (is_exact) {
            out += indent + "if " + skip + "type(" + p.name + ") is not " + a +
                   ": __vireo_type_error(" + p.name + ", " + q + ", '" + p.annotation + "')\n";
        } else {
            out += indent + "if " + left_out + "not isinstance(" + p.name + ", " + a +
                   "): __vireo_type_error(" + p.name + ", " + q + ", '" + a + "')\n";
        }
    }
    return out;
}

}  // namespace vireo
