// vireo.codeeditor.bytepane: the hex editor.
//
//   QHexDocument    a thin layer over the caller's own bytearray (never copied)
//   HexEditCommand  one overwrite: offset, bytes before, bytes after
//   QBytePane       the widget: address / hex / ASCII columns, nibble cursor,
//                   selection, overwrite typing with undo and redo, mouse
//                   selection with auto-scroll, overlay scroll bars.
//
// Every field of the widget lives in the instance dictionary under its
// documented name and is read afresh at each use, so a value set from Python
// is honoured; every reader validates what it finds (a wrong type falls back
// to a sane default, numbers are clamped) so that no field value can make a
// paint or key handler raise or read past the data.
#include <vireo/py.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace py = pybind11;

namespace {

using i64 = int64_t;

// Byte offsets are kept below this bound inside C++ so that byte * 3 + stop
// and the row arithmetic can never wrap, whatever integer Python hands us.
constexpr i64 kMaxByte = i64(1) << 56;
constexpr i64 kI64Max = std::numeric_limits<i64>::max();
constexpr i64 kInt32Max = 2147483647;

const char* const kCursorByte = "_QBytePane__cursorByte";
const char* const kCursorNibble = "_QBytePane__cursorNibble";
const char* const kAnchorByte = "_QBytePane__anchorByte";
const char* const kAnchorNibble = "_QBytePane__anchorNibble";

// Names taken from the other modules, and enum values as plain integers.
struct Env {
    py::object QAbstractScrollArea, Signal, QPoint, QTimer, Qt, QPainter, QRect, QRectF,
        QFontMetricsF, QFont;
    py::object QCodeScheme, LIGHT, MONOSPACE, QScrollDelegate;
    py::object QColorType;  // the class of the scheme's colours
    py::object deepcopy;
    vireo::ClassRef docClass, cmdClass;
    i64 keyZ = 0, keyLeft = 0, keyRight = 0, keyUp = 0, keyDown = 0, keyHome = 0, keyEnd = 0,
        keyPageUp = 0, keyPageDown = 0, keyBackspace = 0;
    i64 shiftMod = 0, ctrlMod = 0, leftButton = 0;
    py::object strongFocus, absoluteSpacing;
};
using EnvP = std::shared_ptr<Env>;

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

// An enum or flag value of any of the three bindings as an integer.
i64 enum_int(py::handle o) {
    if (PyLong_Check(o.ptr())) return vireo::clamp_int(o);
    if (py::hasattr(o, "value")) {
        py::object v = o.attr("value");
        if (PyLong_Check(v.ptr())) return vireo::clamp_int(v);
    }
    PyObject* i = PyNumber_Long(o.ptr());
    if (!i) throw py::error_already_set();
    return vireo::clamp_int(py::reinterpret_steal<py::object>(i));
}

// An integer field as set on the instance, clamped; `dflt` when missing or not an int.
i64 field_int(py::handle self, const char* name, i64 lo, i64 hi, i64 dflt) {
    PyObject* v = PyObject_GetAttrString(self.ptr(), name);
    if (!v) {
        PyErr_Clear();
        return dflt;
    }
    py::object o = py::reinterpret_steal<py::object>(v);
    if (!PyLong_Check(o.ptr())) return dflt;
    return vireo::clamp_int(o, lo, hi);
}

bool truthy(py::handle o) {
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) {
        PyErr_Clear();
        return false;
    }
    return r != 0;
}

bool field_bool(py::handle self, const char* name, bool dflt) {
    PyObject* v = PyObject_GetAttrString(self.ptr(), name);
    if (!v) {
        PyErr_Clear();
        return dflt;
    }
    py::object o = py::reinterpret_steal<py::object>(v);
    return truthy(o);
}

// A list field; a missing or non-list value is replaced by a new empty list.
py::list field_list(py::handle self, const char* name) {
    PyObject* v = PyObject_GetAttrString(self.ptr(), name);
    if (v) {
        py::object o = py::reinterpret_steal<py::object>(v);
        if (PyList_Check(o.ptr())) return py::reinterpret_borrow<py::list>(o);
    } else {
        PyErr_Clear();
    }
    py::list fresh;
    self.attr(name) = fresh;
    return fresh;
}

void emit(py::handle self, const char* signal) { self.attr(signal).attr("emit")(); }
void emit(py::handle self, const char* signal, bool v) {
    self.attr(signal).attr("emit")(py::bool_(v));
}
void update_viewport(py::handle self) { self.attr("viewport")().attr("update")(); }

i64 clampi(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Document access
// ---------------------------------------------------------------------------

// The bytearray held by a document, or null when it holds none.
py::object held_array(py::handle doc) {
    PyObject* v = PyObject_GetAttrString(doc.ptr(), "_bytes");
    if (!v) {
        PyErr_Clear();
        return py::object();
    }
    py::object o = py::reinterpret_steal<py::object>(v);
    if (!PyByteArray_Check(o.ptr())) return py::object();
    return o;
}
i64 array_size(const py::object& arr) { return arr ? (i64)PyByteArray_GET_SIZE(arr.ptr()) : 0; }

// The widget's view of whatever document it holds.  A QHexDocument proper is
// read straight from its array (fetched afresh at each use: the caller may
// resize it); any other document is asked through its methods and its answers
// are validated.
struct Doc {
    py::object obj;
    bool fast;
    bool usable;  // false for a value that is no document at all: shown as empty

    Doc(const Env& env, py::handle self) : obj(py::getattr(self, "_doc", py::none())) {
        fast = Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject*>(env.docClass.get().ptr());
        usable = fast || (py::hasattr(obj, "length") && py::hasattr(obj, "read") &&
                          py::hasattr(obj, "write"));
    }

    i64 length() const {
        if (!usable) return 0;
        if (fast) return array_size(held_array(obj));
        py::object r = obj.attr("length")();
        if (!PyLong_Check(r.ptr())) return 0;
        return vireo::clamp_int(r, 0, kI64Max);
    }

    // Bytes [off, off + len) that exist (possibly fewer).
    std::string read(i64 off, i64 len) const {
        if (!usable || off < 0 || len <= 0) return std::string();
        if (fast) {
            py::object arr = held_array(obj);
            i64 n = array_size(arr);
            if (off >= n) return std::string();
            i64 end = len > n - off ? n : off + len;
            return std::string(PyByteArray_AS_STRING(arr.ptr()) + off, (size_t)(end - off));
        }
        py::object r = obj.attr("read")(off, len);
        if (!PyBytes_Check(r.ptr())) return std::string();
        std::string s(PyBytes_AS_STRING(r.ptr()), (size_t)PyBytes_GET_SIZE(r.ptr()));
        if ((i64)s.size() > len) s.resize((size_t)len);
        return s;
    }

    bool write(i64 off, const std::string& data) const {
        if (!usable) return false;
        py::object r = obj.attr("write")(off, py::bytes(data));
        return truthy(r);
    }
};

// ---------------------------------------------------------------------------
// QHexDocument and HexEditCommand
// ---------------------------------------------------------------------------

// Length as the document's own length() gives it (for subclasses), else
// measured directly.
i64 doc_length(const EnvP& env, py::handle self) {
    if (Py_TYPE(self.ptr()) == reinterpret_cast<PyTypeObject*>(env->docClass.get().ptr()))
        return array_size(held_array(self));
    py::object r = self.attr("length")();
    if (!PyLong_Check(r.ptr())) return 0;
    return vireo::clamp_int(r, 0, kI64Max);
}

// Any byte sequence as an immutable copy of its bytes.
py::bytes as_bytes(py::handle data) {
    PyObject* b = PyBytes_FromObject(data.ptr());
    if (!b) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(b);
}

void build_document(py::module_ m, const EnvP& env) {
    vireo::ClassBuilder b(m, "QHexDocument", py::tuple(), py::str(" Document to edit bytes "));
    env->docClass = b.cls();

    b.method(
        "__init__",
        [](py::object self, py::object bytes) {
            vireo::arg_bytearray(bytes, "bytes");
            self.attr("_bytes") = bytes;
        },
        py::arg("self"), py::arg("bytes"));
    b.method(
        "setBytes",
        [](py::object self, py::object bytes) {
            vireo::arg_bytearray(bytes, "bytes");
            self.attr("_bytes") = bytes;
        },
        py::arg("self"), py::arg("bytes"));
    b.method("bytes", [](py::object self) { return self.attr("_bytes"); }, py::arg("self"));
    b.method(
        "length", [](py::object self) { return array_size(held_array(self)); },
        py::arg("self"), py::doc("in bytes"));

    b.method(
        "read",
        [env](py::object self, py::object offset, py::object length) -> py::bytes {
            vireo::arg_int(offset, "offset");
            vireo::arg_int(length, "length");
            const i64 o = vireo::clamp_int(offset), l = vireo::clamp_int(length);
            if (o < 0 || l <= 0) return py::bytes("", 0);
            const i64 n = doc_length(env, self);
            if (o >= n) return py::bytes("", 0);
            i64 end = l > n - o ? n : o + l;
            py::object arr = held_array(self);  // fetched after length(): it may run Python
            end = std::min(end, array_size(arr));
            if (end <= o) return py::bytes("", 0);
            return py::bytes(PyByteArray_AS_STRING(arr.ptr()) + o, (size_t)(end - o));
        },
        py::arg("self"), py::arg("offset"), py::arg("length"));

    b.method(
        "write",
        [env](py::object self, py::object offset, py::object data) -> bool {
            vireo::arg_int(offset, "offset");
            const i64 o = vireo::clamp_int(offset);
            py::bytes d = as_bytes(data);
            const i64 dn = (i64)PyBytes_GET_SIZE(d.ptr());
            if (o < 0) return false;
            const i64 n = doc_length(env, self);
            if (dn > n - o) return false;  // n - o cannot wrap: both are >= 0
            py::object arr = held_array(self);
            if (!arr || dn > array_size(arr) - o) return false;
            if (dn) std::memmove(PyByteArray_AS_STRING(arr.ptr()) + o, PyBytes_AS_STRING(d.ptr()),
                                 (size_t)dn);
            return true;
        },
        py::arg("self"), py::arg("offset"), py::arg("data"));

    b.method(
        "insert",
        [env](py::object self, py::object offset, py::object data) -> bool {
            vireo::arg_int(offset, "offset");
            const i64 o = vireo::clamp_int(offset);
            py::bytes d = as_bytes(data);
            const i64 n = doc_length(env, self);
            if (o < 0 || o > n) return false;
            py::object arr = held_array(self);
            if (!arr || o > array_size(arr)) return false;
            if (PySequence_SetSlice(arr.ptr(), (Py_ssize_t)o, (Py_ssize_t)o, d.ptr()) < 0)
                throw py::error_already_set();
            return true;
        },
        py::arg("self"), py::arg("offset"), py::arg("data"));

    b.method(
        "delete",
        [env](py::object self, py::object offset, py::object length) -> bool {
            vireo::arg_int(offset, "offset");
            vireo::arg_int(length, "length");
            const i64 o = vireo::clamp_int(offset), l = vireo::clamp_int(length);
            if (o < 0) return false;
            const i64 n = doc_length(env, self);
            if (o >= n) return false;
            if (l <= 0) return false;
            i64 end = l > n - o ? n : o + l;
            py::object arr = held_array(self);
            end = std::min(end, array_size(arr));
            if (!arr || end <= o) return false;
            if (PySequence_DelSlice(arr.ptr(), (Py_ssize_t)o, (Py_ssize_t)end) < 0)
                throw py::error_already_set();
            return true;
        },
        py::arg("self"), py::arg("offset"), py::arg("length"));
    b.build();

    vireo::ClassBuilder c(m, "HexEditCommand", py::tuple(), py::none());
    env->cmdClass = c.cls();
    c.method(
        "__init__",
        [](py::object self, py::object offset, py::object oldData, py::object newData) {
            vireo::arg_int(offset, "offset");
            vireo::arg_bytes(oldData, "oldData");
            vireo::arg_bytes(newData, "newData");
            self.attr("offset") = offset;
            self.attr("oldData") = oldData;
            self.attr("newData") = newData;
        },
        py::arg("self"), py::arg("offset"), py::arg("oldData"), py::arg("newData"));
    c.method(
        "undo",
        [](py::object self, py::object doc) {
            doc.attr("write")(self.attr("offset"), self.attr("oldData"));
        },
        py::arg("self"), py::arg("doc"));
    c.method(
        "redo",
        [](py::object self, py::object doc) {
            doc.attr("write")(self.attr("offset"), self.attr("newData"));
        },
        py::arg("self"), py::arg("doc"));
    c.build();
}

// ---------------------------------------------------------------------------
// Widget state
// ---------------------------------------------------------------------------

struct Pos {
    i64 byte = 0, stop = 0;
    bool operator==(const Pos& o) const { return byte == o.byte && stop == o.stop; }
    bool operator!=(const Pos& o) const { return !(*this == o); }
    bool operator<(const Pos& o) const {
        return byte < o.byte || (byte == o.byte && stop < o.stop);
    }
};

// A position as stored (any integers; a non-integer counts as 0).
Pos raw_pos(py::handle self, bool cursor) {
    Pos p;
    p.byte = field_int(self, cursor ? kCursorByte : kAnchorByte,
                       std::numeric_limits<i64>::min(), kI64Max, 0);
    p.stop = field_int(self, cursor ? kCursorNibble : kAnchorNibble,
                       std::numeric_limits<i64>::min(), kI64Max, 0);
    return p;
}
// The same, brought into the range the arithmetic needs (byte >= 0, stop 0..2).
Pos safe(Pos p) {
    p.byte = clampi(p.byte, 0, kMaxByte);
    p.stop = clampi(p.stop, 0, 2);
    return p;
}

// Geometry fields, validated.
struct Geo {
    i64 cw, lh, bpr, k, g, addrChars, addrViewWidth, spacing;
    i64 rowWidth() const { return (bpr * k - 1 + (bpr - 1) / g) * cw; }
    i64 cellX(i64 c) const { return c * k * cw + (c / g) * cw; }
};
Geo geometry(py::handle self) {
    Geo g;
    g.cw = field_int(self, "_charWidth", 1, 1024, 8);
    g.lh = field_int(self, "_lineHeight", 1, 4096, 20);
    g.bpr = field_int(self, "_bytesPerRow", 1, 1024, 16);
    g.k = field_int(self, "_charactersPerByte", 3, 16, 3);
    g.g = field_int(self, "_groupBytes", 1, 1 << 20, 8);
    g.addrChars = field_int(self, "_addrChars", 0, 32, 8);
    g.addrViewWidth = field_int(self, "_addrViewWidth", 0, 1 << 20, 10 * g.cw);
    g.spacing = field_int(self, "_hexAsciiSpacing", 0, 1 << 20, 2 * g.cw);
    return g;
}

i64 row_count(i64 n, i64 bpr) { return n == 0 ? 1 : n / bpr + (n % bpr != 0); }

i64 scroll_value(py::handle bar) {
    return vireo::clamp_int(bar.attr("value")(), -kInt32Max, kInt32Max);
}

struct Rows {
    i64 first, last;
};
Rows visible_rows(py::handle self, const Geo& g, i64 n) {
    i64 vh = vireo::clamp_int(self.attr("viewport")().attr("height")(), 0, kInt32Max);
    i64 rowsPerView = std::max<i64>(vh / g.lh, 1);
    i64 first = scroll_value(self.attr("verticalScrollBar")());
    i64 last = std::min(first + rowsPerView, row_count(n, g.bpr) - 1);
    return {first, last};
}

// Half-open nibble interval of the selection (from the validated positions).
struct Sel {
    bool any = false;
    i64 start = 0, end = 0;
    bool nibble(i64 n) const { return any && start < n + 1 && end > n; }
    bool byte(i64 b) const { return any && start < 2 * b + 2 && end > 2 * b; }
};
Sel selection_of(py::handle self) {
    Pos c = raw_pos(self, true), a = raw_pos(self, false);
    Sel s;
    if (c == a) return s;
    c = safe(c);
    a = safe(a);
    i64 ci = c.byte * 2 + c.stop, ai = a.byte * 2 + a.stop;
    s.any = true;
    s.start = std::min(ai, ci);
    s.end = std::max(ai, ci);
    return s;
}

// A scheme colour; the light scheme's colour when the scheme has no proper one.
py::object scheme_color(const Env& env, py::handle scheme, const char* name) {
    PyObject* v = PyObject_GetAttrString(scheme.ptr(), name);
    if (v) {
        py::object o = py::reinterpret_steal<py::object>(v);
        if (PyObject_IsInstance(o.ptr(), env.QColorType.ptr()) == 1) return o;
        PyErr_Clear();
    } else {
        PyErr_Clear();
    }
    return env.LIGHT.attr(name);
}

// A slot for a timer of the widget: calls the widget's method `name` through
// attribute lookup (overrides apply) while the widget lives.  It holds the
// widget only weakly, so the connection keeps nothing alive.
py::object relay(py::handle self, const char* name) {
    py::object ref = py::module_::import("weakref").attr("ref")(self);
    std::string method(name);
    return vireo::slot<>(name, [ref, method]() {
        py::object target = ref();
        if (!target.is_none()) target.attr(method.c_str())();
    });
}

py::object event_pos(py::handle e) {
    if (py::hasattr(e, "position")) return e.attr("position")().attr("toPoint")();
    return e.attr("pos")();
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

const char kHexDigits[] = "0123456789ABCDEF";

void paint(const Env& env, py::object self) {
    py::object vp = self.attr("viewport")();
    py::object p = env.QPainter(vp);
    vireo::closing(p, "end", [&] {
        Geo g = geometry(self);
        py::object scheme = self.attr("_scheme");
        py::object bg = scheme_color(env, scheme, "backgroundColor");
        py::object caret = scheme_color(env, scheme, "caretLineColor");
        py::object comment = scheme_color(env, scheme, "commentColor");
        py::object normal = scheme_color(env, scheme, "normalColor");
        py::object matched = scheme_color(env, scheme, "matchedColor");

        py::object fillRect = p.attr("fillRect");
        py::object drawText = p.attr("drawText");
        py::object setPen = p.attr("setPen");

        fillRect(self.attr("rect")(), bg);

        // Text is drawn one string per row segment when every glyph of the
        // font can be given an advance of exactly one cell (letter spacing
        // absorbs the fraction); otherwise cell by cell.
        py::object font = self.attr("font")();
        py::object fmF = env.QFontMetricsF(font);
        const double adv = fmF.attr("horizontalAdvance")(" ").cast<double>();
        std::string printable;
        for (int ch = 32; ch <= 126; ++ch) printable.push_back((char)ch);
        const double advAll = fmF.attr("horizontalAdvance")(printable).cast<double>();
        bool segments = false;
        if (advAll == adv * 95.0 && adv > 0) {
            py::object spaced = env.QFont(font);
            spaced.attr("setLetterSpacing")(env.absoluteSpacing, (double)g.cw - adv);
            py::object sm = env.QFontMetricsF(spaced);
            if (sm.attr("horizontalAdvance")(printable).cast<double>() == 95.0 * (double)g.cw) {
                p.attr("setFont")(spaced);
                segments = true;
            }
        }
        if (!segments) p.attr("setFont")(font);

        Doc doc(env, self);
        const i64 n = doc.length();
        const i64 hscroll = scroll_value(self.attr("horizontalScrollBar")());
        const i64 xAddr = -hscroll;
        const i64 xHex = xAddr + g.addrViewWidth;
        const i64 xAscii = xHex + g.rowWidth() + g.spacing;
        py::object fm = self.attr("fontMetrics")();
        const i64 fontHeight = vireo::clamp_int(fm.attr("height")(), 0, 1 << 20);
        const i64 bottomMargin = (g.lh - fontHeight) >= 0 ? (g.lh - fontHeight) / 2
                                                          : -((fontHeight - g.lh + 1) / 2);
        const i64 descent = vireo::clamp_int(fm.attr("descent")(), 0, 1 << 20);
        const i64 vw = vireo::clamp_int(vp.attr("width")(), 0, kInt32Max);

        Rows rows = visible_rows(self, g, n);
        // The band follows the cursor's byte as stored: a byte past the end
        // marks no painted row, nor does a negative one.
        const i64 curByte = raw_pos(self, true).byte;
        const Sel sel = selection_of(self);

        std::string hex, ascii;
        for (i64 r = std::max<i64>(rows.first, 0); r <= rows.last; ++r) {
            const i64 y = (r - rows.first + 1) * g.lh;
            const i64 base = y - descent - bottomMargin;
            const i64 rowStart = r * g.bpr;
            const std::string data = doc.read(rowStart, g.bpr);
            const i64 cnt = (i64)data.size();

            if (curByte >= 0 && curByte / g.bpr == r) fillRect(0, y - g.lh, vw, g.lh, caret);

            setPen(comment);
            char addr[48];
            std::snprintf(addr, sizeof addr, "%0*llX", (int)g.addrChars,
                          (unsigned long long)rowStart);
            drawText(xAddr + g.cw, base, py::str(addr));

            setPen(normal);
            // Hex column: selection fills per nibble (a fully selected byte in one
            // rectangle), then the digits.
            if (sel.any) {
                for (i64 c = 0; c < cnt; ++c) {
                    const i64 i = rowStart + c;
                    const bool hi = sel.nibble(2 * i), lo = sel.nibble(2 * i + 1);
                    if (!hi && !lo) continue;
                    const i64 x = xHex + g.cellX(c) + (hi ? 0 : g.cw);
                    // Whole-pixel rectangles: the integer overload fills exactly the
                    // pixels the real-valued one would, without building a QRectF.
                    fillRect(x, y - g.lh, g.cw * ((hi && lo) ? 2 : 1), g.lh, matched);
                }
            }
            if (segments) {
                hex.clear();
                for (i64 c = 0; c < cnt; ++c) {
                    const unsigned char v = (unsigned char)data[(size_t)c];
                    if (c) {
                        hex.append((size_t)(g.k - 2), ' ');
                        if ((c - 1) % g.g == g.g - 1) hex.push_back(' ');
                    }
                    hex.push_back(kHexDigits[v >> 4]);
                    hex.push_back(kHexDigits[v & 15]);
                }
                if (cnt) drawText(xHex, base, py::str(hex));
            } else {
                char two[3] = {0, 0, 0};
                for (i64 c = 0; c < cnt; ++c) {
                    const unsigned char v = (unsigned char)data[(size_t)c];
                    two[0] = kHexDigits[v >> 4];
                    two[1] = kHexDigits[v & 15];
                    drawText(xHex + g.cellX(c), base, py::str(two, 2));
                }
            }

            // ASCII column: runs of selected bytes filled, then the characters.
            if (sel.any) {
                i64 c = 0;
                while (c < cnt) {
                    if (!sel.byte(rowStart + c)) {
                        ++c;
                        continue;
                    }
                    i64 e = c;
                    while (e < cnt && sel.byte(rowStart + e)) ++e;
                    fillRect(xAscii + c * g.cw, y - g.lh, (e - c) * g.cw, g.lh, matched);
                    c = e;
                }
            }
            ascii.clear();
            for (i64 c = 0; c < cnt; ++c) {
                const unsigned char v = (unsigned char)data[(size_t)c];
                ascii.push_back(v >= 32 && v <= 126 ? (char)v : '.');
            }
            if (segments) {
                if (cnt) drawText(xAscii, base, py::str(ascii));
            } else {
                for (i64 c = 0; c < cnt; ++c)
                    drawText(xAscii + c * g.cw, base, py::str(ascii.data() + c, 1));
            }
        }

        self.attr("_drawCursor")(p, xHex, xAscii);
    });
}

void draw_cursor(const Env& env, py::object self, py::object p, i64 xHex) {
    if (!truthy(self.attr("hasFocus")())) return;
    if (!field_bool(self, "_cursorVisible", false)) return;
    Geo g = geometry(self);
    Doc doc(env, self);
    const i64 n = doc.length();
    const Pos cur = safe(raw_pos(self, true));
    const i64 off = n > 0 ? clampi(cur.byte, 0, n - 1) : 0;
    const i64 row = off / g.bpr, col = off % g.bpr;
    Rows rows = visible_rows(self, g, n);
    if (row < rows.first || row > rows.last) return;
    const i64 x = xHex + g.cellX(col) + cur.stop * g.cw;
    const i64 y = (row - rows.first + 1) * g.lh;
    const i64 fh = vireo::clamp_int(self.attr("fontMetrics")().attr("height")(), 0, 1 << 20);
    const i64 width = field_int(self, "_cursorWidth", 0, 4096, 2);
    py::object normal = scheme_color(env, self.attr("_scheme"), "normalColor");
    p.attr("fillRect")(env.QRectF((double)x, (double)y - (double)(g.lh + fh) / 2.0,
                                  (double)width, (double)fh),
                       normal);
}

// ---------------------------------------------------------------------------
// Cursor, selection, edits
// ---------------------------------------------------------------------------

// Moves the cursor (and the anchor unless keepAnchor), emitting the cursor
// signals.  The stop is first brought into 0..2; then the position is clamped
// to the document by its character index (byte * 3 + stop) the way the
// navigation keys clamp: before the start -> (0, 0), past the end ->
// (n - 1, 2), an empty document -> (0, 0).
void set_cursor_pos(const Env& env, py::object self, i64 byte, i64 stop, bool keepAnchor) {
    const i64 n = Doc(env, self).length();
    i64 idx = clampi(byte, -kMaxByte, kMaxByte) * 3 + clampi(stop, 0, 2);
    const i64 maxIdx = std::min<i64>(n, kMaxByte) * 3 - 1;
    idx = std::max<i64>(std::min(idx, maxIdx), 0);
    const Pos newCursor{idx / 3, idx % 3};

    const Pos oldCursor = raw_pos(self, true), oldAnchor = raw_pos(self, false);
    const Pos newAnchor = keepAnchor ? oldAnchor : newCursor;
    const bool cursorChanged = newCursor != oldCursor;
    bool selectionChanged = newAnchor != oldAnchor;
    if (!selectionChanged)
        selectionChanged = truthy(self.attr("hasSelection")()) != (newCursor != newAnchor);
    self.attr(kCursorByte) = py::int_(newCursor.byte);
    self.attr(kCursorNibble) = py::int_(newCursor.stop);
    self.attr(kAnchorByte) = py::int_(newAnchor.byte);
    self.attr(kAnchorNibble) = py::int_(newAnchor.stop);
    if (cursorChanged) emit(self, "cursorPositionChanged");
    if (selectionChanged) emit(self, "selectionChanged");
}

void call_set_cursor(py::handle self, i64 byte, i64 stop, bool keepAnchor = false) {
    self.attr("setCursorPos")(byte, stop, py::bool_(keepAnchor));
}

Pos call_pos(py::handle self, const char* which) {
    py::object t = self.attr(which)();
    py::tuple tt = py::reinterpret_borrow<py::tuple>(t);
    if (!PyTuple_Check(t.ptr()) || tt.size() != 2 || !PyLong_Check(tt[0].ptr()) ||
        !PyLong_Check(tt[1].ptr()))
        vireo::raise(PyExc_TypeError, std::string(which) + "() must return a pair of integers");
    return Pos{vireo::clamp_int(tt[0]), vireo::clamp_int(tt[1])};
}

void record_edit(const Env& env, py::object self, i64 offset, const std::string& oldData,
                 const std::string& newData) {
    py::object cmd =
        env.cmdClass.get()(py::int_(offset), py::bytes(oldData), py::bytes(newData));
    field_list(self, "_undoStack").append(cmd);
    py::list redo = field_list(self, "_redoStack");
    if (PyList_SetSlice(redo.ptr(), 0, PyList_GET_SIZE(redo.ptr()), nullptr) < 0)
        throw py::error_already_set();
    emit(self, "undoAvailable", true);
    emit(self, "redoAvailable", false);
    emit(self, "contentChanged");
}

void type_nibble(const Env& env, py::object self, int value) {
    for (int pass = 0; pass < 2; ++pass) {
        Pos cur = safe(call_pos(self, "cursorPos"));
        const Doc doc(env, self);
        const i64 n = doc.length();
        if (n == 0) return;
        if (cur.byte >= n) cur = Pos{n - 1, 2};  // a cursor left past the end types at the end
        if (cur.stop == 2) {
            call_set_cursor(self, std::min(cur.byte + 1, n - 1), 0);
            continue;  // type at stop 0 of that byte
        }
        const std::string old = doc.read(cur.byte, 1);
        if (old.size() != 1) return;
        const unsigned char o = (unsigned char)old[0];
        const unsigned char v = cur.stop == 0 ? (unsigned char)((value << 4) | (o & 0x0F))
                                              : (unsigned char)((o & 0xF0) | value);
        if (v != o) {
            const std::string nw(1, (char)v);
            if (doc.write(cur.byte, nw)) record_edit(env, self, cur.byte, old, nw);
        }
        if (cur.stop == 0)
            call_set_cursor(self, cur.byte, 1);
        else
            call_set_cursor(self, std::min(cur.byte + 1, n - 1), 0);
        update_viewport(self);
        return;
    }
}

// Fills (set) or zeroes (clear) every selected nibble; one command for the range.
void edit_selection(const Env& env, py::object self, bool set, int value) {
    Pos start = safe(call_pos(self, "anchorPos")), end = safe(call_pos(self, "cursorPos"));
    if (end < start) std::swap(start, end);
    const i64 count = end.byte - start.byte + (end.stop > 0 ? 1 : 0);
    const Doc doc(env, self);
    const std::string oldData = doc.read(start.byte, count);
    std::string newData = oldData;
    const i64 first = start.byte * 3 + start.stop, stopAt = end.byte * 3 + end.stop;
    for (i64 j = 0; j < (i64)newData.size(); ++j) {
        unsigned char x = (unsigned char)newData[(size_t)j];
        const i64 b = start.byte + j;
        for (i64 s = 0; s < 2; ++s) {
            const i64 ci = b * 3 + s;
            if (ci < first || ci >= stopAt) continue;
            if (s == 0)
                x = set ? (unsigned char)((value << 4) | (x & 0x0F)) : (unsigned char)(x & 0x0F);
            else
                x = set ? (unsigned char)((x & 0xF0) | value) : (unsigned char)(x & 0xF0);
        }
        newData[(size_t)j] = (char)x;
    }
    if (newData != oldData && doc.write(start.byte, newData))
        record_edit(env, self, start.byte, oldData, newData);
    if (set)
        call_set_cursor(self, end.byte, end.stop);
    else
        call_set_cursor(self, start.byte, start.stop);
    update_viewport(self);
}

// The low four bits of an arbitrary-size integer.
int low_nibble(py::handle v) {
    py::object r = py::reinterpret_steal<py::object>(PyNumber_And(v.ptr(), py::int_(15).ptr()));
    if (!r) throw py::error_already_set();
    return (int)vireo::clamp_int(r, 0, 15);
}

// One step of the history: takes the top command of `from`, applies it when it
// still fits in the document, moves it to `to`, reports and selects.  A
// command that no longer fits (the array was shortened) changes nothing and
// reports nothing.
void history_step(const Env& env, py::object self, bool undo) {
    py::list from = field_list(self, undo ? "_undoStack" : "_redoStack");
    const Py_ssize_t size = PyList_GET_SIZE(from.ptr());
    if (size == 0) return;
    py::object cmd = from[size - 1];
    py::object offset = py::getattr(cmd, "offset", py::none());
    py::object data = py::getattr(cmd, undo ? "oldData" : "newData", py::none());
    if (!PyLong_Check(offset.ptr()) || !PyBytes_Check(data.ptr())) return;
    const i64 off = vireo::clamp_int(offset);
    const i64 len = (i64)PyBytes_GET_SIZE(data.ptr());
    const Doc doc(env, self);
    const i64 n = doc.length();
    if (off < 0 || len > n - off) return;

    if (PySequence_DelItem(from.ptr(), size - 1) < 0) throw py::error_already_set();
    cmd.attr(undo ? "undo" : "redo")(doc.obj);
    py::list to = field_list(self, undo ? "_redoStack" : "_undoStack");
    to.append(cmd);
    py::list undoStack = field_list(self, "_undoStack");
    py::list redoStack = field_list(self, "_redoStack");
    emit(self, "undoAvailable", PyList_GET_SIZE(undoStack.ptr()) > 0);
    emit(self, "redoAvailable", PyList_GET_SIZE(redoStack.ptr()) > 0);
    update_viewport(self);
    emit(self, "contentChanged");
    call_set_cursor(self, off, 0);
    call_set_cursor(self, off + len - 1, 2, true);
}

// ---------------------------------------------------------------------------
// Scrolling and hit testing
// ---------------------------------------------------------------------------

void update_glide_tracks(const Env& env, py::object self) {
    Geo g = geometry(self);
    const i64 n = Doc(env, self).length();
    const i64 rows = row_count(n, g.bpr);
    py::object vp = self.attr("viewport")();
    const i64 vh = vireo::clamp_int(vp.attr("height")(), 0, kInt32Max);
    const i64 vw = vireo::clamp_int(vp.attr("width")(), 0, kInt32Max);
    const i64 pageRows = vh / g.lh;
    py::object vbar = self.attr("verticalScrollBar")();
    vbar.attr("setRange")(0, clampi(rows - pageRows, 0, kInt32Max));
    vbar.attr("setPageStep")(pageRows);
    const i64 characters = g.bpr * g.k - 1 + (g.bpr - 1) / g.g;
    const i64 contentWidth =
        g.addrViewWidth + characters * g.cw + g.spacing + g.bpr * g.cw + 2 * g.cw;
    py::object hbar = self.attr("horizontalScrollBar")();
    hbar.attr("setRange")(0, clampi(contentWidth - vw, 0, kInt32Max));
    hbar.attr("setPageStep")(vw);
}

py::tuple cursor_for_position(const Env& env, py::object self, py::object pos) {
    Geo g = geometry(self);
    const i64 n = Doc(env, self).length();
    const i64 px = vireo::clamp_int(pos.attr("x")(), -kInt32Max, kInt32Max);
    const i64 py_ = vireo::clamp_int(pos.attr("y")(), -kInt32Max, kInt32Max);
    Rows rows = visible_rows(self, g, n);
    i64 row = rows.first + std::max<i64>(py_, 0) / g.lh;
    row = std::max<i64>(std::min(row, row_count(n, g.bpr) - 1), 0);
    const i64 startByte = row * g.bpr;
    const i64 endByte = std::min(startByte + g.bpr, n);
    const i64 xContent = px + scroll_value(self.attr("horizontalScrollBar")());
    const i64 lastByte = std::max<i64>(n - 1, 0);
    auto result = [](i64 b, i64 s) { return py::make_tuple(b, s); };
    if (xContent < g.addrViewWidth) return result(startByte, 0);
    if (xContent > g.addrViewWidth + g.rowWidth())
        return result(std::max<i64>(endByte - 1, 0), 2);
    const i64 relX = xContent - g.addrViewWidth;
    i64 edge = 0;
    for (i64 c = 0; c < g.bpr; ++c) {
        if (edge <= relX && relX < edge + g.k * g.cw)
            return result(std::min(lastByte, startByte + c), std::min<i64>((relX - edge) / g.cw, 2));
        edge += g.k * g.cw;
        if ((c + 1) % g.g == 0 && c + 1 < g.bpr) {
            if (edge <= relX && relX < edge + g.cw) {
                if (2 * (relX - edge) < g.cw) return result(std::min(lastByte, startByte + c), 2);
                return result(std::min(lastByte, startByte + c + 1), 0);
            }
            edge += g.cw;
        }
    }
    return result(std::max<i64>(endByte - 1, 0), 2);
}

void ensure_cursor_visible(const Env& env, py::object self) {
    Geo g = geometry(self);
    const i64 n = Doc(env, self).length();
    const i64 row = safe(call_pos(self, "cursorPos")).byte / g.bpr;
    Rows rows = visible_rows(self, g, n);
    py::object vbar = self.attr("verticalScrollBar")();
    if (row < rows.first)
        vbar.attr("setValue")(clampi(row, 0, kInt32Max));
    else if (row > rows.last)
        vbar.attr("setValue")(clampi(row - (rows.last - rows.first) + 1, 0, kInt32Max));
}

void move_cursor_by(const Env& env, py::object self, i64 delta, bool keepAnchor) {
    const Pos cur = safe(call_pos(self, "cursorPos"));
    const i64 n = std::min(Doc(env, self).length(), kMaxByte);
    i64 target = cur.byte * 3 + cur.stop + clampi(delta, -(kMaxByte * 4), kMaxByte * 4);
    target = std::min(target, n * 3 - 1);
    target = std::max<i64>(target, 0);
    call_set_cursor(self, target / 3, target % 3, keepAnchor);
    self.attr("_ensureCursorVisible")();
    update_viewport(self);
}

// ---------------------------------------------------------------------------
// The class
// ---------------------------------------------------------------------------

void build_pane(py::module_ m, const EnvP& env) {
    vireo::ClassBuilder b(m, "QBytePane", py::make_tuple(env->QAbstractScrollArea),
                          py::str("Hex/byte editor"));
    py::object boolType = py::module_::import("builtins").attr("bool");
    b.attr("cursorPositionChanged", env->Signal());
    b.attr("selectionChanged", env->Signal());
    b.attr("redoAvailable", env->Signal(boolType));
    b.attr("undoAvailable", env->Signal(boolType));
    b.attr("contentChanged", env->Signal());

    b.method(
        "__init__",
        [env](py::object self, py::object parent) {
            const Env& e = *env;
            e.QAbstractScrollArea.attr("__init__")(self, parent);
            self.attr("_doc") = e.docClass.get()(py::bytearray());
            self.attr("_bytesPerRow") = 16;
            self.attr("_scheme") = e.LIGHT;
            py::object font = e.QFont(self.attr("font")());
            if (py::hasattr(font, "setFamilies"))
                font.attr("setFamilies")(e.MONOSPACE);
            else
                font.attr("setFamily")(e.MONOSPACE[py::int_(0)]);
            self.attr("setFont")(font);
            py::object fm = self.attr("fontMetrics")();
            const i64 cw = vireo::clamp_int(fm.attr("horizontalAdvance")(" "), 1, 1024);
            self.attr("_charWidth") = cw;
            self.attr("_addrChars") = 8;
            self.attr("_addrViewWidth") = 8 * cw + 2 * cw;
            self.attr("_charactersPerByte") = 3;
            self.attr("_groupBytes") = 8;
            self.attr("_hexAsciiSpacing") = 2 * cw;
            self.attr("_lineHeight") = vireo::clamp_int(fm.attr("height")(), 0, 4092) + 4;
            self.attr(kCursorByte) = 0;
            self.attr(kCursorNibble) = 0;
            self.attr(kAnchorByte) = 0;
            self.attr(kAnchorNibble) = 0;
            self.attr("_cursorWidth") = 2;
            self.attr("_cursorVisible") = true;
            py::object blink = e.QTimer(self);
            self.attr("_blinkTimer") = blink;
            blink.attr("timeout").attr("connect")(relay(self, "_toggleCursorVisible"));
            blink.attr("start")(500);
            self.attr("setFocusPolicy")(e.strongFocus);
            self.attr("setMouseTracking")(true);
            e.QScrollDelegate(self);
            self.attr("_updateGlideTracks")();
            py::object autoTimer = e.QTimer(self);
            self.attr("_autoScrollTimer") = autoTimer;
            autoTimer.attr("timeout").attr("connect")(relay(self, "_doAutoScroll"));
            self.attr("_autoScrollStep") = 1;
            self.attr("_autoScrollDirection") = 0;
            self.attr("_autoScrollCursorPos") = e.QPoint();
            self.attr("_readOnly") = false;
            self.attr("_undoStack") = py::list();
            self.attr("_redoStack") = py::list();
        },
        py::arg("self"), py::arg("parent") = py::none());

    // -- cursor and plain accessors ---------------------------------------
    b.method(
        "cursorPos",
        [](py::object self) {
            Pos p = raw_pos(self, true);
            return py::make_tuple(p.byte, p.stop);
        },
        py::arg("self"));
    b.method(
        "anchorPos",
        [](py::object self) {
            Pos p = raw_pos(self, false);
            return py::make_tuple(p.byte, p.stop);
        },
        py::arg("self"));
    b.method(
        "setCursorPos",
        [env](py::object self, py::object byte, py::object nibble, py::object keepAnchor) {
            vireo::arg_int(byte, "byte");
            PyObject* idx = PyNumber_Index(nibble.ptr());
            if (!idx) {
                PyErr_Clear();
                vireo::type_error(nibble, "nibble", "an integer 0, 1 or 2");
            }
            py::object nib = py::reinterpret_steal<py::object>(idx);
            set_cursor_pos(*env, self, vireo::clamp_int(byte), vireo::clamp_int(nib),
                           truthy(keepAnchor));
        },
        py::arg("self"), py::arg("byte"), py::arg("nibble"), py::arg("keepAnchor") = false,
        py::doc("Moves the cursor to stop `nibble` (0 before the high digit, 1 between the "
                "digits, 2 after the low digit) of byte `byte`, and the anchor with it unless "
                "`keepAnchor`. The position is clamped to the document: a stop outside 0..2 is "
                "brought into it, a position before the start becomes (0, 0), one past the end "
                "the end of the last byte (n - 1, 2); an empty document has only (0, 0)."));
    b.method(
        "setCursorWidth",
        [](py::object self, py::object width) {
            vireo::arg_int(width, "width");
            self.attr("_cursorWidth") = width;
        },
        py::arg("self"), py::arg("width"));
    b.method("cursorWidth", [](py::object self) { return self.attr("_cursorWidth"); },
             py::arg("self"));
    b.method(
        "setScheme",
        [](py::object self, py::object scheme) {
            self.attr("_scheme") = scheme;
            update_viewport(self);
        },
        py::arg("self"), py::arg("scheme"));
    b.method(
        "scheme", [env](py::object self) { return env->deepcopy(self.attr("_scheme")); },
        py::arg("self"));
    b.method(
        "setColumnCount",
        [](py::object self, py::object columns) {
            // Any value equal to one of the four counts is taken (16.0 is 16);
            // the stored count is always a plain int.
            long count = 0;
            for (long c : {8L, 16L, 32L, 64L}) {
                const int eq = PyObject_RichCompareBool(columns.ptr(), py::int_(c).ptr(), Py_EQ);
                if (eq < 0) throw py::error_already_set();
                if (eq) {
                    count = c;
                    break;
                }
            }
            if (!count) {
                vireo::check(false);
                return;  // under -O: refused all the same
            }
            self.attr("_bytesPerRow") = py::int_(count);
            self.attr("_updateGlideTracks")();
            update_viewport(self);
        },
        py::arg("self"), py::arg("columns"));
    b.method("columnCount", [](py::object self) { return self.attr("_bytesPerRow"); },
             py::arg("self"));
    b.method(
        "setBytes",
        [](py::object self, py::object bytes) {
            vireo::arg_bytearray(bytes, "bytes");
            self.attr("_doc").attr("setBytes")(bytes);
            // The history belongs to the bytes shown before: never replay it
            // into the new array.
            for (const char* name : {"_undoStack", "_redoStack"}) {
                py::list l = field_list(self, name);
                if (PyList_SetSlice(l.ptr(), 0, PyList_GET_SIZE(l.ptr()), nullptr) < 0)
                    throw py::error_already_set();
            }
            emit(self, "undoAvailable", false);
            emit(self, "redoAvailable", false);
            call_set_cursor(self, 0, 0);
            self.attr("_updateGlideTracks")();
            update_viewport(self);
        },
        py::arg("self"), py::arg("bytes"));
    b.method("bytes", [](py::object self) { return self.attr("_doc").attr("bytes")(); },
             py::arg("self"));
    b.method("isReadOnly", [](py::object self) { return self.attr("_readOnly"); },
             py::arg("self"));
    b.method(
        "setReadOnly", [](py::object self, py::object ro) { self.attr("_readOnly") = ro; },
        py::arg("self"), py::arg("ro"));

    // -- selection and rows -------------------------------------------------
    b.method(
        "hasSelection",
        [](py::object self) { return raw_pos(self, true) != raw_pos(self, false); },
        py::arg("self"));
    auto nibble_selection = [](py::object self) -> py::object {
        if (!truthy(self.attr("hasSelection")())) return py::none();
        auto nibbleOffset = [](Pos p) {
            vireo::check(p.byte >= 0 && p.stop >= 0 && p.stop <= 2);
            return safe(p).byte * 2 + safe(p).stop;
        };
        const i64 a = nibbleOffset(call_pos(self, "anchorPos"));
        const i64 c = nibbleOffset(call_pos(self, "cursorPos"));
        return a <= c ? py::make_tuple(a, c) : py::make_tuple(c, a);
    };
    b.method("nibbleSelection", nibble_selection, py::arg("self"));
    auto interval = [](py::object self, i64& start, i64& end) {
        py::object s = self.attr("nibbleSelection")();
        if (s.is_none()) return false;
        py::tuple t = py::reinterpret_borrow<py::tuple>(s);
        start = vireo::clamp_int(t[0]);
        end = vireo::clamp_int(t[1]);
        return true;
    };
    b.method(
        "byteSelection",
        [interval](py::object self) -> py::object {
            i64 s, e;
            if (!interval(self, s, e)) return py::none();
            const i64 hi = (e - 1) >= 0 ? (e - 1) / 2 : 0;
            return py::make_tuple(s / 2, std::max<i64>(hi, 0));
        },
        py::arg("self"));
    b.method(
        "isNibbleSelected",
        [interval](py::object self, py::object byte, py::object nibble) {
            vireo::arg_int(byte, "byte");
            // The nibble is a choice, compared by value: 1.0 and True are 1.
            const int low = PyObject_RichCompareBool(nibble.ptr(), py::int_(1).ptr(), Py_EQ);
            if (low < 0) throw py::error_already_set();
            if (!low) {
                const int high = PyObject_RichCompareBool(nibble.ptr(), py::int_(0).ptr(), Py_EQ);
                if (high < 0) throw py::error_already_set();
                vireo::check(high != 0);
            }
            i64 s, e;
            if (!interval(self, s, e)) return false;
            const i64 n = clampi(vireo::clamp_int(byte), -kMaxByte, kMaxByte) * 2 + (low ? 1 : 0);
            return s < n + 1 && e > n;
        },
        py::arg("self"), py::arg("byte"), py::arg("nibble"));
    b.method(
        "isByteSelected",
        [interval](py::object self, py::object byte) {
            vireo::arg_int(byte, "byte");
            i64 s, e;
            if (!interval(self, s, e)) return false;
            const i64 x = clampi(vireo::clamp_int(byte), -kMaxByte, kMaxByte) * 2;
            return s < x + 2 && e > x;
        },
        py::arg("self"), py::arg("byte"));
    b.method(
        "rowCount",
        [env](py::object self) {
            return row_count(Doc(*env, self).length(), geometry(self).bpr);
        },
        py::arg("self"), py::doc("Count of blocks/rows, at least 1 row"));
    b.method(
        "visibleRowsRange",
        [env](py::object self) {
            Rows r = visible_rows(self, geometry(self), Doc(*env, self).length());
            return py::make_tuple(r.first, r.last);
        },
        py::arg("self"));
    b.method(
        "_updateGlideTracks", [env](py::object self) { update_glide_tracks(*env, self); },
        py::arg("self"));
    b.handler<py::object>("resizeEvent", [env](py::object self, py::object e) {
        env->QAbstractScrollArea.attr("resizeEvent")(self, e);
        self.attr("_updateGlideTracks")();
    });
    b.method("_undo", [env](py::object self) { history_step(*env, self, true); },
             py::arg("self"));
    b.method("_redo", [env](py::object self) { history_step(*env, self, false); },
             py::arg("self"));

    // -- painting -------------------------------------------------------------
    b.handler<py::object>("paintEvent",
                          [env](py::object self, py::object) { paint(*env, self); });
    b.method(
        "_drawCursor",
        [env](py::object self, py::object p, py::object xHex, py::object xAscii) {
            vireo::arg_int(xHex, "xHex");
            vireo::arg_int(xAscii, "xAscii");
            draw_cursor(*env, self, p, vireo::clamp_int(xHex, -kInt32Max, kInt32Max));
        },
        py::arg("self"), py::arg("p"), py::arg("xHex"), py::arg("xAscii"));
    b.handler<>("_toggleCursorVisible", [](py::object self) {
        self.attr("_cursorVisible") = py::bool_(!field_bool(self, "_cursorVisible", false));
        if (truthy(self.attr("hasFocus")())) update_viewport(self);
    });
    b.handler<py::object>("focusInEvent", [env](py::object self, py::object e) {
        self.attr("_cursorVisible") = true;
        update_viewport(self);
        env->QAbstractScrollArea.attr("focusInEvent")(self, e);
    });
    b.handler<py::object>("focusOutEvent", [env](py::object self, py::object e) {
        self.attr("_cursorVisible") = false;
        update_viewport(self);
        env->QAbstractScrollArea.attr("focusOutEvent")(self, e);
    });

    // -- hit testing and cursor visibility -----------------------------------
    b.method(
        "cursorForPosition",
        [env](py::object self, py::object pos) { return cursor_for_position(*env, self, pos); },
        py::arg("self"), py::arg("pos"));
    b.method(
        "_ensureCursorVisible", [env](py::object self) { ensure_cursor_visible(*env, self); },
        py::arg("self"));

    // -- mouse and auto-scroll --------------------------------------------------
    auto place = [](py::object self, py::object pos, bool keepAnchor) {
        py::object r = self.attr("cursorForPosition")(pos);
        py::tuple t = py::reinterpret_borrow<py::tuple>(r);
        self.attr("setCursorPos")(t[0], t[1], py::bool_(keepAnchor));
    };
    b.handler<py::object>("mousePressEvent", [env, place](py::object self, py::object e) {
        if (enum_int(e.attr("button")()) == env->leftButton) {
            const bool shift = (enum_int(e.attr("modifiers")()) & env->shiftMod) != 0;
            place(self, event_pos(e), shift);
            update_viewport(self);
        }
        env->QAbstractScrollArea.attr("mousePressEvent")(self, e);
    });
    b.handler<py::object>("mouseMoveEvent", [env, place](py::object self, py::object e) {
        if ((enum_int(e.attr("buttons")()) & env->leftButton) != 0) {
            py::object pos = event_pos(e);
            place(self, pos, true);
            const i64 y = vireo::clamp_int(pos.attr("y")(), -kInt32Max, kInt32Max);
            const i64 bottom =
                vireo::clamp_int(self.attr("viewport")().attr("height")(), 0, kInt32Max) - 1;
            if (y < 0) {
                self.attr("_autoScrollCursorPos") = pos;
                self.attr("_startAutoScroll")(y);
            } else if (y > bottom) {
                self.attr("_autoScrollCursorPos") = pos;
                self.attr("_startAutoScroll")(y - bottom);
            } else {
                self.attr("_stopAutoScroll")();
            }
            update_viewport(self);
        }
        env->QAbstractScrollArea.attr("mouseMoveEvent")(self, e);
    });
    b.handler<py::object>("mouseReleaseEvent", [env](py::object self, py::object e) {
        if (enum_int(e.attr("button")()) == env->leftButton) self.attr("_stopAutoScroll")();
        env->QAbstractScrollArea.attr("mouseReleaseEvent")(self, e);
    });
    b.method(
        "_startAutoScroll",
        [](py::object self, py::object deltaPixels) {
            vireo::arg_int(deltaPixels, "deltaPixels");
            const i64 d = vireo::clamp_int(deltaPixels, -kMaxByte, kMaxByte);
            const i64 lh = field_int(self, "_lineHeight", 1, 4096, 20);
            const i64 rows = (d < 0 ? -d : d) / lh + 1;
            self.attr("_autoScrollDirection") = d < 0 ? -1 : 1;
            const i64 interval = std::max<i64>(5, 500 / rows);
            py::object timer = self.attr("_autoScrollTimer");
            if (!truthy(timer.attr("isActive")()))
                timer.attr("start")(interval);
            else if (vireo::clamp_int(timer.attr("interval")()) != interval)
                timer.attr("setInterval")(interval);
        },
        py::arg("self"), py::arg("deltaPixels"),
        py::doc("Starts auto-scrolling; the farther the pointer is past the edge "
                "(deltaPixels), the faster it scrolls."));
    b.method(
        "_stopAutoScroll", [](py::object self) { self.attr("_autoScrollTimer").attr("stop")(); },
        py::arg("self"));
    b.handler<>("_doAutoScroll", [env, place](py::object self) {
        py::object bar = self.attr("verticalScrollBar")();
        const i64 step = field_int(self, "_autoScrollStep", -(1 << 20), 1 << 20, 1);
        const i64 dir = field_int(self, "_autoScrollDirection", -(1 << 20), 1 << 20, 0);
        const i64 lo = vireo::clamp_int(bar.attr("minimum")());
        const i64 hi = vireo::clamp_int(bar.attr("maximum")());
        const i64 v = clampi(scroll_value(bar) + step * dir, lo, std::max(lo, hi));
        bar.attr("setValue")(v);
        py::object pos = py::getattr(self, "_autoScrollCursorPos", py::none());
        if (PyObject_IsInstance(pos.ptr(), env->QPoint.ptr()) != 1) {
            PyErr_Clear();
            pos = env->QPoint();
        }
        place(self, pos, true);
        update_viewport(self);
    });

    // -- keyboard ---------------------------------------------------------------
    b.method(
        "moveCursorByCharacters",
        [env](py::object self, py::object delta, py::object keepAnchor) {
            vireo::arg_int(delta, "delta");
            move_cursor_by(*env, self, vireo::clamp_int(delta), truthy(keepAnchor));
        },
        py::arg("self"), py::arg("delta"), py::arg("keepAnchor") = false);
    b.handler<py::object>("keyPressEvent", [env](py::object self, py::object e) {
        const Env& E = *env;
        const i64 key = enum_int(e.attr("key")());
        const i64 mods = enum_int(e.attr("modifiers")());
        const bool shift = (mods & E.shiftMod) != 0, ctrl = (mods & E.ctrlMod) != 0;
        if (ctrl && !shift && key == E.keyZ) {
            self.attr("_undo")();
            return;
        }
        if (ctrl && shift && key == E.keyZ) {
            self.attr("_redo")();
            return;
        }
        const bool nav = key == E.keyLeft || key == E.keyRight || key == E.keyUp ||
                         key == E.keyDown || key == E.keyHome || key == E.keyEnd ||
                         key == E.keyPageUp || key == E.keyPageDown;
        if (nav) {
            const Geo g = geometry(self);
            const Pos cur = safe(call_pos(self, "cursorPos"));
            const i64 r = g.bpr, k = 3;  // cursor stops per byte
            const i64 n = std::min(Doc(E, self).length(), kMaxByte);
            const i64 vh =
                vireo::clamp_int(self.attr("viewport")().attr("height")(), 0, kInt32Max);
            const i64 page = std::max<i64>(vh / g.lh, 1);
            const i64 inRow = (cur.byte % r) * k + cur.stop;
            i64 delta = 0;
            if (key == E.keyLeft) delta = -1;
            else if (key == E.keyRight) delta = 1;
            else if (key == E.keyUp) delta = -k * r;
            else if (key == E.keyDown) delta = k * r;
            else if (key == E.keyHome) delta = ctrl ? -(k * cur.byte + cur.stop) : -inRow;
            else if (key == E.keyEnd) delta = ctrl ? k * n : (k * r - 1) - inRow;
            else if (key == E.keyPageUp) delta = -k * r * page;
            else delta = k * r * page;
            self.attr("moveCursorByCharacters")(delta, py::bool_(shift));
            return;
        }
        if (key == E.keyBackspace) {
            if (field_bool(self, "_readOnly", false)) return;
            if (truthy(self.attr("hasSelection")())) {
                self.attr("clearNibblesOfSelection")();
                return;
            }
            const Pos cur = safe(call_pos(self, "cursorPos"));
            if (cur.stop == 0 && cur.byte > 0)
                call_set_cursor(self, cur.byte - 1, 1, true);
            else
                self.attr("moveCursorByCharacters")(-1, py::bool_(true));
            self.attr("clearNibblesOfSelection")();
            return;
        }
        py::object text = e.attr("text")();
        if (PyUnicode_Check(text.ptr()) && PyUnicode_GET_LENGTH(text.ptr()) > 0 &&
            !field_bool(self, "_readOnly", false) && Doc(E, self).length() != 0) {
            py::object up = text.attr("upper")();
            if (PyUnicode_GET_LENGTH(up.ptr()) > 0) {
                const Py_UCS4 ch = PyUnicode_READ_CHAR(up.ptr(), 0);
                int value = -1;
                if (ch >= '0' && ch <= '9') value = (int)(ch - '0');
                else if (ch >= 'A' && ch <= 'F') value = (int)(ch - 'A' + 10);
                if (value >= 0) {
                    if (truthy(self.attr("hasSelection")()))
                        self.attr("setNibblesOfSelection")(value);
                    else
                        self.attr("typeNibble")(value);
                    return;
                }
            }
        }
        E.QAbstractScrollArea.attr("keyPressEvent")(self, e);
    });

    // -- nibble editing -----------------------------------------------------------
    b.method(
        "typeNibble",
        [env](py::object self, py::object nibbleValue) {
            vireo::arg_int(nibbleValue, "nibbleValue");
            type_nibble(*env, self, low_nibble(nibbleValue));
        },
        py::arg("self"), py::arg("nibbleValue"));
    b.method(
        "setNibblesOfSelection",
        [env](py::object self, py::object nibbleValue) {
            vireo::arg_int(nibbleValue, "nibbleValue");
            edit_selection(*env, self, true, low_nibble(nibbleValue));
        },
        py::arg("self"), py::arg("nibbleValue"));
    b.method(
        "clearNibblesOfSelection",
        [env](py::object self) { edit_selection(*env, self, false, 0); }, py::arg("self"));

    b.build();
}

void exec(py::module_ m) {
    auto env = std::make_shared<Env>();
    Env& e = *env;
    e.QCodeScheme = vireo::import_from(m, ".scheme", "QCodeScheme");
    e.LIGHT = vireo::import_from(m, ".scheme", "LIGHT");
    vireo::import_from(m, ".scheme", "DARK");
    e.QScrollDelegate = vireo::import_from(m, "..glidetrack", "QScrollDelegate");
    e.MONOSPACE = vireo::import_from(m, "..typefaces", "MONOSPACE");
    e.QAbstractScrollArea = vireo::import_from(m, "..qt", "QAbstractScrollArea");
    e.Signal = vireo::import_from(m, "..qt", "Signal");
    e.QPoint = vireo::import_from(m, "..qt", "QPoint");
    e.QTimer = vireo::import_from(m, "..qt", "QTimer");
    e.Qt = vireo::import_from(m, "..qt", "Qt");
    e.QPainter = vireo::import_from(m, "..qt", "QPainter");
    e.QRect = vireo::import_from(m, "..qt", "QRect");
    e.QRectF = vireo::import_from(m, "..qt", "QRectF");
    e.QFont = vireo::import_from(m, "..qt", "QFont");
    e.QFontMetricsF = vireo::import_from(m, "..qt", "QFontMetricsF");
    e.QColorType = py::type::of(e.LIGHT.attr("backgroundColor"));
    e.deepcopy = py::module_::import("copy").attr("deepcopy");

    py::object Key = e.Qt.attr("Key");
    e.keyZ = enum_int(Key.attr("Key_Z"));
    e.keyLeft = enum_int(Key.attr("Key_Left"));
    e.keyRight = enum_int(Key.attr("Key_Right"));
    e.keyUp = enum_int(Key.attr("Key_Up"));
    e.keyDown = enum_int(Key.attr("Key_Down"));
    e.keyHome = enum_int(Key.attr("Key_Home"));
    e.keyEnd = enum_int(Key.attr("Key_End"));
    e.keyPageUp = enum_int(Key.attr("Key_PageUp"));
    e.keyPageDown = enum_int(Key.attr("Key_PageDown"));
    e.keyBackspace = enum_int(Key.attr("Key_Backspace"));
    e.shiftMod = enum_int(e.Qt.attr("KeyboardModifier").attr("ShiftModifier"));
    e.ctrlMod = enum_int(e.Qt.attr("KeyboardModifier").attr("ControlModifier"));
    e.leftButton = enum_int(e.Qt.attr("MouseButton").attr("LeftButton"));
    e.strongFocus = e.Qt.attr("FocusPolicy").attr("StrongFocus");
    e.absoluteSpacing = e.QFont.attr("SpacingType").attr("AbsoluteSpacing");

    build_document(m, env);
    build_pane(m, env);
}

}  // namespace

VIREO_MODULE(bytepane, exec)
