// The parameter lists methods are declared with ("byte: int, keepAnchor=False"):
// parsed once at class-building time, and turned into the argument checks of
// the generated Python function (see classbuilder.hpp for what each
// annotation checks).
#pragma once

#include <string>
#include <vector>

namespace vireo {

// One parameter of a declared parameter list.
struct Param {
    std::string text;        // as written, for the generated `def`
    std::string name;        // without stars
    std::string annotation;  // empty when none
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
        const std::string skip = optional ? p.name + " is not None and " : "";
        if (a == "float") {
            out += indent + p.name + " = __vireo_float(" + p.name + ", " + q + ")\n";
        } else if (is_exact) {
            out += indent + "if " + skip + "type(" + p.name + ") is not " + a +
                   ": __vireo_type_error(" + p.name + ", " + q + ", '" + p.annotation + "')\n";
        } else {
            out += indent + "if not isinstance(" + p.name + ", " + a + "): __vireo_type_error(" +
                   p.name + ", " + q + ", '" + a + "')\n";
        }
    }
    return out;
}

}  // namespace vireo
