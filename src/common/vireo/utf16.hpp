// Python text as UTF-16 code units, as Qt counts positions and tree-sitter
// reads documents: a character beyond the BMP is a surrogate pair.
#pragma once
#include <Python.h>

#include <string>

namespace vireo {

// UTF-16 length of a Python str.
inline Py_ssize_t utf16_len(PyObject* s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (PyUnicode_KIND(s) != PyUnicode_4BYTE_KIND) return n;
    const Py_UCS4* d = PyUnicode_4BYTE_DATA(s);
    Py_ssize_t extra = 0;
    for (Py_ssize_t i = 0; i < n; ++i) extra += d[i] > 0xFFFF;
    return n + extra;
}

// Appends the UTF-16 units of a Python str.
inline void append_utf16(std::u16string& out, PyObject* s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    out.reserve(out.size() + static_cast<size_t>(n) + 8);
    if (kind == PyUnicode_1BYTE_KIND) {
        const Py_UCS1* d = static_cast<const Py_UCS1*>(data);
        out.append(d, d + n);
    } else if (kind == PyUnicode_2BYTE_KIND) {
        const Py_UCS2* d = static_cast<const Py_UCS2*>(data);
        out.append(reinterpret_cast<const char16_t*>(d), static_cast<size_t>(n));
    } else {
        const Py_UCS4* d = static_cast<const Py_UCS4*>(data);
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_UCS4 c = d[i];
            if (c > 0xFFFF) {
                c -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        }
    }
}

}  // namespace vireo
