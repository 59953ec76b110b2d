// vireo.codeeditor.bytepane: the hex editor.
//
//   QHexDocument    a thin layer over the caller's own bytearray (never copied)
//   HexEditCommand  one overwrite: offset, bytes before, bytes after; undone
//                   or redone only while its own bytes are still in place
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
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

using i64 = int64_t;

// Byte offsets are kept below this bound inside C++ so that byte * 3 + stop
// and the row arithmetic can never wrap, whatever integer Python hands us.
constexpr i64 kMaxByte = i64(1) << 56;
// kInt32Max bounds every value read back from Qt geometry or scroll bars and every range handed to
// them, so the arithmetic stays in 64 bits and the values passed back fit a Qt int.
constexpr i64 kI64Max = std::numeric_limits<i64>::max();
constexpr i64 kInt32Max = 2147483647;

// The instance fields, by the names Python code sees.
namespace field {
// QHexDocument
constexpr const char* bytes = "_bytes";
// HexEditCommand
constexpr const char* offset = "offset";
// Both sides of an overwrite are held as immutable bytes objects; edit_of refuses a command whose
// fields are of any other type.
constexpr const char* oldData = "oldData";
constexpr const char* newData = "newData";
// QBytePane: document, scheme, history
constexpr const char* doc = "_doc";
// The scheme object is stored as given; every paint looks its colours up one by one through
// scheme_color, which falls back to LIGHT per colour.
constexpr const char* scheme = "_scheme";
constexpr const char* readOnly = "_readOnly";
// Plain Python lists of HexEditCommand objects, the most recent edit last; undo takes from the end
// of _undoStack and pushes onto _redoStack, redo the reverse.
constexpr const char* undoStack = "_undoStack";
constexpr const char* redoStack = "_redoStack";
// QBytePane: cursor and anchor (byte, nibble 0..2)
constexpr const char* cursorByte = "_QBytePane__cursorByte";
// Python's name mangling turns `self.__cursorByte` written inside class QBytePane into these
// names, so Python methods of the class reach the same attributes.
constexpr const char* cursorNibble = "_QBytePane__cursorNibble";
constexpr const char* anchorByte = "_QBytePane__anchorByte";
constexpr const char* anchorNibble = "_QBytePane__anchorNibble";
// Flipped by the blink timer and forced on and off by focus changes; draw_cursor paints nothing
// while it is false.
constexpr const char* cursorVisible = "_cursorVisible";
constexpr const char* cursorWidth = "_cursorWidth";
constexpr const char* blinkTimer = "_blinkTimer";
// QBytePane: geometry
constexpr const char* charWidth = "_charWidth";
constexpr const char* lineHeight = "_lineHeight";
// Written as a plain int only by __init__ and setColumnCount; geometry() still clamps whatever it
// finds here to 1..1024.
constexpr const char* bytesPerRow = "_bytesPerRow";
// Characters each byte's cell takes in the hex column, the two digits included; geometry() raises
// anything below 3 to 3.
constexpr const char* charactersPerByte = "_charactersPerByte";
constexpr const char* groupBytes = "_groupBytes";
constexpr const char* addrChars = "_addrChars";
constexpr const char* addrViewWidth = "_addrViewWidth";
constexpr const char* hexAsciiSpacing = "_hexAsciiSpacing";
// QBytePane: drag auto-scroll
constexpr const char* autoScrollTimer = "_autoScrollTimer";
// Rows moved per auto-scroll tick; direction (-1 or 1) multiplies it.
constexpr const char* autoScrollStep = "_autoScrollStep";
constexpr const char* autoScrollDirection = "_autoScrollDirection";
// The viewport point the last drag left the viewport at; each tick places the cursor there again
// so the selection follows the scrolling rows.
constexpr const char* autoScrollCursorPos = "_autoScrollCursorPos";
}  // namespace field

// Names taken from the other modules, and enum values as plain integers.
struct Names {
    // Filled once by exec and shared by every bound method through the NamesP pointer; the keys,
    // modifiers and mouse button are kept as plain integers so event checks are integer
    // comparisons.
    py::object QAbstractScrollArea, Signal, QPoint, QTimer, QPainter, QRectF, QFontMetricsF,
        QFont;
    py::object LIGHT, MONOSPACE, QScrollDelegate;
    py::object QColorType;  // the class of the scheme's colours
    py::object deepcopy;
    vireo::ClassRef docClass, cmdClass;
    // Key codes from Qt.Key, compared against enum_int(event.key()).
    i64 keyZ = 0, keyLeft = 0, keyRight = 0, keyUp = 0, keyDown = 0, keyHome = 0, keyEnd = 0,
        keyPageUp = 0, keyPageDown = 0, keyBackspace = 0;
    i64 shiftMod = 0, ctrlMod = 0, leftButton = 0;
    py::object strongFocus, absoluteSpacing;
};
using NamesP = std::shared_ptr<Names>;

// Deletes the whole slice in place, so any other reference to the same list object also sees it
// empty.
void clear_list(const py::list& l) {
    if (PyList_SetSlice(l.ptr(), 0, PyList_GET_SIZE(l.ptr()), nullptr) < 0)
        throw py::error_already_set();
}

// Signals are looked up on the instance and emitted through Python, so a connected slot runs
// before the call returns.
void emit(py::handle self, const char* signal) { self.attr(signal).attr("emit")(); }
void emit(py::handle self, const char* signal, bool v) {
    self.attr(signal).attr("emit")(py::bool_(v));
}
void update_viewport(py::handle self) { self.attr("viewport")().attr("update")(); }

// clampi(5, 0, 2) is 2, clampi(-3, 0, 2) is 0; lo must not exceed hi.
i64 clampi(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Document access
// ---------------------------------------------------------------------------

// The bytearray held by a document, or null when it holds none.
py::object held_array(py::handle doc) {
    // A _bytes field holding anything but a bytearray (or missing) reads as no array, which
    // array_size turns into length 0.
    py::object o = vireo::attr_or_none(doc, field::bytes);
    return PyByteArray_Check(o.ptr()) ? o : py::object();
}
// A null object, as returned by held_array for no bytearray, measures 0.
i64 array_size(const py::object& arr) { return arr ? (i64)PyByteArray_GET_SIZE(arr.ptr()) : 0; }

// An exact type check: a subclass of QHexDocument is not plain, so its overridden
// length/read/write are called rather than bypassed.
bool is_plain_document(const Names& n, py::handle obj) {
    return Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject*>(n.docClass.get().ptr());
}

// A view of any document.  A QHexDocument proper is read straight from its
// array (fetched afresh at each use: the caller may resize it); any other
// document is asked through its methods and its answers are validated.
struct DocView {
    // The document object as found in the widget's _doc field.
    py::object obj;
    // True only for an exact QHexDocument, whose bytearray is read directly without calling Python
    // methods.
    bool fast;
    bool usable;  // false for a value that is no document at all: shown as empty

    // Any other object qualifies by having length, read and write attributes; nothing is checked
    // about their signatures until they are called.
    DocView(const Names& n, py::object doc) : obj(std::move(doc)) {
        fast = is_plain_document(n, obj);
        usable = fast || (py::hasattr(obj, "length") && py::hasattr(obj, "read") &&
                          py::hasattr(obj, "write"));
    }

    // A non-int length() answer counts as 0, and a large one is clamped to the i64 range, so
    // callers can subtract from it without overflow.
    i64 length() const {
        if (!usable) return 0;
        if (fast) return array_size(held_array(obj));
        py::object r = obj.attr("length")();
        if (!PyLong_Check(r.ptr())) return 0;
        return vireo::clamp_int(r, 0, kI64Max);
    }

    // Bytes [off, off + len) that exist (possibly fewer).
    std::string read(i64 off, i64 len) const {
        // A negative offset or a non-positive length yields the empty string rather than an error.
        if (!usable || off < 0 || len <= 0) return std::string();
        if (fast) {
            py::object arr = held_array(obj);
            i64 size = array_size(arr);
            if (off >= size) return std::string();
            // Clips to the array's end: size 10, off 8, len 5 gives end 10 and two bytes.
            i64 end = len > size - off ? size : off + len;
            return std::string(PyByteArray_AS_STRING(arr.ptr()) + off, (size_t)(end - off));
        }
        // A subclass or foreign document is trusted for nothing: a non-bytes answer reads as empty
        // and a longer one is cut to `len`.
        py::object r = obj.attr("read")(off, len);
        if (!PyBytes_Check(r.ptr())) return std::string();
        std::string s(PyBytes_AS_STRING(r.ptr()), (size_t)PyBytes_GET_SIZE(r.ptr()));
        if ((i64)s.size() > len) s.resize((size_t)len);
        return s;
    }

    // True when bytes [off, off + size of `data`) exist and equal `data`.
    bool holds(i64 off, const py::bytes& data) const {
        // The check `len > length() - off` is written as a subtraction so a huge offset cannot
        // wrap the sum.
        const i64 len = (i64)PyBytes_GET_SIZE(data.ptr());
        if (!usable || off < 0 || len > length() - off) return false;
        if (len == 0) return true;
        if (fast) {  // compared in place: a large command is not copied again
            py::object arr = held_array(obj);
            // The array is fetched again after length(), and the bound rechecked against that
            // array's own size.
            if (len > array_size(arr) - off) return false;
            return std::memcmp(PyByteArray_AS_STRING(arr.ptr()) + off,
                               PyBytes_AS_STRING(data.ptr()), (size_t)len) == 0;
        }
        const std::string now = read(off, len);
        return (i64)now.size() == len &&
               std::memcmp(now.data(), PyBytes_AS_STRING(data.ptr()), (size_t)len) == 0;
    }

    // The document's own answer decides success; a falsy or non-bool return reads as a refused
    // write.
    bool write(i64 off, py::handle data) const {
        if (!usable) return false;
        return vireo::truthy(obj.attr("write")(off, data));
    }
};

// A fresh view on each call, so a _doc replaced from Python is used at once.
DocView doc_of(const Names& n, py::handle self) {
    return DocView(n, vireo::attr_or_none(self, field::doc));
}

// ---------------------------------------------------------------------------
// QHexDocument
// ---------------------------------------------------------------------------

// Length as the document's own length() gives it (for subclasses), else
// measured directly.
i64 doc_length(const Names& n, py::handle self) {
    // A subclass's own length() override is honoured here, and its answer is validated the same
    // way DocView::length does.
    if (is_plain_document(n, self)) return array_size(held_array(self));
    py::object r = self.attr("length")();
    if (!PyLong_Check(r.ptr())) return 0;
    return vireo::clamp_int(r, 0, kI64Max);
}

// Any byte sequence as an immutable copy of its bytes.
py::bytes as_bytes(py::handle data) {
    // PyBytes_FromObject takes bytes, bytearray, memoryview and iterables of ints and makes a
    // fresh bytes object; a str or other object raises TypeError through error_already_set.
    PyObject* b = PyBytes_FromObject(data.ptr());
    if (!b) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(b);
}

void document_set_bytes(py::object self, py::object bytes) { self.attr(field::bytes) = bytes; }

py::object document_bytes(py::object self) { return self.attr(field::bytes); }

// A _bytes field that holds no bytearray reports 0 instead of raising.
i64 document_length(py::object self) { return array_size(held_array(self)); }

// Both arguments pass through clamp_int; a non-positive length or an offset at or past the end
// gives b''.
py::bytes document_read(const Names& n, py::object self, py::object offset, py::object length) {
    const i64 o = vireo::clamp_int(offset), l = vireo::clamp_int(length);
    if (o < 0 || l <= 0) return py::bytes("", 0);
    const i64 size = doc_length(n, self);
    if (o >= size) return py::bytes("", 0);
    i64 end = l > size - o ? size : o + l;
    py::object arr = held_array(self);  // fetched after length(): it may run Python
    // Example: a subclass length() reporting 100 over a 40-byte array with o 30, l 20 first gives
    // end 50, then 40, so ten bytes are copied.
    end = std::min(end, array_size(arr));
    if (end <= o) return py::bytes("", 0);
    return py::bytes(PyByteArray_AS_STRING(arr.ptr()) + o, (size_t)(end - o));
}

// The data is copied into bytes first, so writing a slice of the held bytearray onto itself reads
// from the copy.
bool document_write(const Names& n, py::object self, py::object offset, py::object data) {
    const i64 o = vireo::clamp_int(offset);
    py::bytes d = as_bytes(data);
    const i64 dn = (i64)PyBytes_GET_SIZE(d.ptr());
    // Offset checks come after as_bytes, so non-bytes data raises TypeError even for a negative
    // offset.
    if (o < 0) return false;
    const i64 size = doc_length(n, self);
    if (dn > size - o) return false;  // size - o cannot wrap: both are >= 0
    py::object arr = held_array(self);
    // A subclass whose length() exceeds the real array is caught here: the write must fit the
    // array that memmove touches.
    if (!arr || dn > array_size(arr) - o) return false;
    if (dn)
        std::memmove(PyByteArray_AS_STRING(arr.ptr()) + o, PyBytes_AS_STRING(d.ptr()),
                     (size_t)dn);
    return true;
}

// Offset may equal the size, which appends; PySequence_SetSlice with an empty slice inserts the
// whole `data` in front of byte `o`.
bool document_insert(const Names& n, py::object self, py::object offset, py::object data) {
    const i64 o = vireo::clamp_int(offset);
    py::bytes d = as_bytes(data);
    const i64 size = doc_length(n, self);
    // Example: size 4 accepts offsets 0 through 4; 5 or -1 return False and change nothing.
    if (o < 0 || o > size) return false;
    py::object arr = held_array(self);
    if (!arr || o > array_size(arr)) return false;
    if (PySequence_SetSlice(arr.ptr(), (Py_ssize_t)o, (Py_ssize_t)o, d.ptr()) < 0)
        throw py::error_already_set();
    return true;
}

// The deleted range is clipped at both the reported length and the real array, so asking for more
// than exists deletes only what is there.
bool document_delete(const Names& n, py::object self, py::object offset, py::object length) {
    const i64 o = vireo::clamp_int(offset), l = vireo::clamp_int(length);
    if (o < 0 || l <= 0) return false;
    const i64 size = doc_length(n, self);
    if (o >= size) return false;
    // Example: size 10, o 7, l 100 gives end 10; three bytes go.
    i64 end = l > size - o ? size : o + l;
    py::object arr = held_array(self);
    end = std::min(end, array_size(arr));
    if (!arr || end <= o) return false;
    if (PySequence_DelSlice(arr.ptr(), (Py_ssize_t)o, (Py_ssize_t)end) < 0)
        throw py::error_already_set();
    return true;
}

// The class object is recorded in Names so is_plain_document and the widget can test for and build
// QHexDocument instances.
void build_document(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QHexDocument", py::tuple(), py::str(" Document to edit bytes "));
    n->docClass = b.cls();
    b.def("__init__", "bytes: bytearray", document_set_bytes,
          "Holds the caller's bytearray itself (never a copy); raises TypeError for anything "
          "else.");
    b.def("setBytes", "bytes: bytearray", document_set_bytes,
          "Holds another bytearray (the caller's own); raises TypeError for anything else.");
    b.def("bytes", "", document_bytes, "The bytearray held: the caller's own object.");
    b.def("length", "", document_length, "Length of the held array, in bytes");
    b.def("read", "offset: int, length: int", vireo::with(n, document_read),
          "A copy of bytes [offset, offset + length) that exist (b'' past the end or for a "
          "negative offset); raises TypeError for non-int arguments.");
    b.def("write", "offset: int, data", vireo::with(n, document_write),
          "Overwrites bytes from `offset` with `data` (any bytes-like); False, changing "
          "nothing, when they do not all fit.  TypeError for a non-int offset or non-bytes "
          "data.");
    b.def("insert", "offset: int, data", vireo::with(n, document_insert),
          "Inserts `data` (any bytes-like) before byte `offset`, 0 to length inclusive; False "
          "when out of range.  TypeError as for write().");
    b.def("delete", "offset: int, length: int", vireo::with(n, document_delete),
          "Deletes up to `length` bytes from `offset`; False when nothing lies there.  "
          "TypeError for non-int arguments.");
    b.build();
}

// ---------------------------------------------------------------------------
// HexEditCommand
// ---------------------------------------------------------------------------

// One direction of a command: while the document holds `present` at
// `offset`, `replacement` goes there.
struct Edit {
    // For an undo, present is newData and replacement oldData; for a redo the reverse.
    i64 offset = 0;
    py::bytes present, replacement;
};

// The command's fields for an undo (newData -> oldData) or a redo; false for
// a value that is no well-formed command.
bool edit_of(py::handle cmd, bool undo, Edit& e) {
    // Missing fields read as None and fail the type checks below, so a half-built command is
    // refused rather than half applied.
    py::object offset = vireo::attr_or_none(cmd, field::offset);
    py::object oldData = vireo::attr_or_none(cmd, field::oldData);
    py::object newData = vireo::attr_or_none(cmd, field::newData);
    if (!PyLong_Check(offset.ptr()) || !PyBytes_Check(oldData.ptr()) ||
        !PyBytes_Check(newData.ptr()))
        return false;
    // The offset is clamped only into the i64 range; DocView::holds rejects a negative or
    // out-of-range one later.
    e.offset = vireo::clamp_int(offset);
    e.present = py::reinterpret_borrow<py::bytes>(undo ? newData : oldData);
    e.replacement = py::reinterpret_borrow<py::bytes>(undo ? oldData : newData);
    return true;
}

// Stores the three values as given; the types are checked only when the command is undone, redone
// or replayed by the widget.
void command_init(py::object self, py::object offset, py::object oldData, py::object newData) {
    self.attr(field::offset) = offset;
    self.attr(field::oldData) = oldData;
    self.attr(field::newData) = newData;
}

// Writes one side of the command back, only while the document still holds
// the other side there: bytes the caller has moved or changed are left alone.
void command_apply(const Names& n, py::object self, py::object doc, bool undo) {
    // A malformed command raises TypeError rather than being ignored, unlike history_step, which
    // just leaves it on its list.
    Edit e;
    if (!edit_of(self, undo, e))
        vireo::raise(PyExc_TypeError,
                     "a HexEditCommand needs offset: int, oldData: bytes and newData: bytes");
    const DocView view(n, doc);
    // The document is checked after the command, so a bad command is reported first when both are
    // wrong.
    if (!view.usable) vireo::type_error(doc, "doc", "a document (length, read, write)");
    // The write's own success flag is not checked: a refused write leaves the document unchanged
    // and the call still returns normally.
    if (view.holds(e.offset, e.present)) view.write(e.offset, e.replacement);
}

void command_undo(const Names& n, py::object self, py::object doc) {
    command_apply(n, self, doc, true);
}
void command_redo(const Names& n, py::object self, py::object doc) {
    command_apply(n, self, doc, false);
}

void build_command(py::module_ m, const NamesP& n) {
    // Passing None sets no docstring on HexEditCommand.
    vireo::ClassBuilder c(m, "HexEditCommand", py::tuple(), py::none());
    n->cmdClass = c.cls();
    c.def("__init__", "offset: int, oldData: bytes, newData: bytes", command_init,
          "One overwrite at byte `offset`: `oldData` replaced by `newData` (same length); "
          "raises TypeError for other types.");
    c.def("undo", "doc", vireo::with(n, command_undo),
          "Writes oldData back at offset, only while `doc` holds newData there; otherwise "
          "(bytes moved, changed or gone) does nothing.");
    c.def("redo", "doc", vireo::with(n, command_redo),
          "Writes newData at offset, only while `doc` holds oldData there; otherwise does "
          "nothing.");
    c.build();
}

// ---------------------------------------------------------------------------
// Widget state
// ---------------------------------------------------------------------------

struct Pos {
    // `stop` is the cursor stop within the byte: 0 before the high digit, 1 between, 2 after the
    // low digit.
    i64 byte = 0, stop = 0;
    bool operator==(const Pos& o) const { return byte == o.byte && stop == o.stop; }
    bool operator!=(const Pos& o) const { return !(*this == o); }
    // Lexicographic: (3, 2) < (4, 0), and (4, 0) < (4, 1).
    bool operator<(const Pos& o) const {
        return byte < o.byte || (byte == o.byte && stop < o.stop);
    }
};

// A position as stored (any integers; a non-integer counts as 0).
Pos raw_pos(py::handle self, bool cursor) {
    // int_attr with default 0: a non-integer or missing field reads as 0, so a stray value from
    // Python cannot stop a paint.
    Pos p;
    p.byte = vireo::int_attr(self, cursor ? field::cursorByte : field::anchorByte, 0);
    p.stop = vireo::int_attr(self, cursor ? field::cursorNibble : field::anchorNibble, 0);
    return p;
}
// The same, brought into the range the arithmetic needs (byte >= 0, stop 0..2).
Pos safe(Pos p) {
    // kMaxByte keeps byte * 3 + stop and byte * 2 + stop far from i64 overflow.
    p.byte = clampi(p.byte, 0, kMaxByte);
    p.stop = clampi(p.stop, 0, 2);
    return p;
}

// Geometry fields, validated.
//
// The hex column of a row, in characters of `cw` pixels: every byte's cell
// takes `k` (its two digits, then spaces), and one blank character follows
// every `g` bytes but at the row's end; the last cell's trailing space is not
// counted.  gapsBefore() is that grouping rule; everything placed in the
// column asks the members below.
struct Geo {
    // cw char width and lh line height in pixels, bpr bytes per row, k characters per byte cell, g
    // bytes per group, then the address column's digit count and pixel width and the pixel gap
    // before the ASCII column.
    i64 cw, lh, bpr, k, g, addrChars, addrViewWidth, spacing;
    // Blank characters left of byte `c`'s cell (0 <= c < bpr).
    i64 gapsBefore(i64 c) const { return c / g; }
    // True when a blank character follows byte `c`'s cell.
    bool gapAfter(i64 c) const { return c + 1 < bpr && gapsBefore(c + 1) != gapsBefore(c); }
    // Example: bpr 16, k 3, g 8 gives 16 * 3 - 1 + 1 = 48 characters, the one blank between the
    // two groups of eight bytes included.
    i64 rowChars() const { return bpr * k - 1 + gapsBefore(bpr - 1); }
    i64 rowWidth() const { return rowChars() * cw; }
    // Left edge of byte `c`'s cell, from the column's left edge.
    i64 cellX(i64 c) const { return (c * k + gapsBefore(c)) * cw; }
};
// Each field falls back to its default when missing or of the wrong type and is clamped to the
// bounds given, so a zero width or line height never reaches a division.
Geo geometry(py::handle self) {
    Geo g;
    g.cw = vireo::int_attr(self, field::charWidth, 8, 1, 1024);
    g.lh = vireo::int_attr(self, field::lineHeight, 20, 1, 4096);
    g.bpr = vireo::int_attr(self, field::bytesPerRow, 16, 1, 1024);
    // The lower bound 3 keeps room for the two digits and at least one space in every cell.
    g.k = vireo::int_attr(self, field::charactersPerByte, 3, 3, 16);
    g.g = vireo::int_attr(self, field::groupBytes, 8, 1, 1 << 20);
    g.addrChars = vireo::int_attr(self, field::addrChars, 8, 0, 32);
    // The defaults for the address width and spacing depend on the validated char width, so it is
    // read first.
    g.addrViewWidth = vireo::int_attr(self, field::addrViewWidth, 10 * g.cw, 0, 1 << 20);
    g.spacing = vireo::int_attr(self, field::hexAsciiSpacing, 2 * g.cw, 0, 1 << 20);
    return g;
}

// An empty document still has one row; 33 bytes at 16 per row give 2 + 1 = 3 rows.
i64 row_count(i64 size, i64 bpr) { return size == 0 ? 1 : size / bpr + (size % bpr != 0); }

// The value is clamped so an odd scroll bar cannot push row arithmetic out of range.
i64 scroll_value(py::handle bar) {
    return vireo::clamp_int(bar.attr("value")(), -kInt32Max, kInt32Max);
}
i64 viewport_height(py::handle self) {
    return vireo::clamp_int(self.attr("viewport")().attr("height")(), 0, kInt32Max);
}

struct Rows {
    i64 first, last;
};
// first is the scroll bar value; last is the row a full viewport reaches, but never past the last
// row: 200 px at lh 20 with first 5 gives last 15 unless the document ends earlier.
Rows visible_rows(py::handle self, const Geo& g, i64 size) {
    i64 rowsPerView = std::max<i64>(viewport_height(self) / g.lh, 1);
    i64 first = scroll_value(self.attr("verticalScrollBar")());
    i64 last = std::min(first + rowsPerView, row_count(size, g.bpr) - 1);
    return {first, last};
}

// Half-open nibble interval of the selection (from the validated positions).
struct Sel {
    // Nibble indices are byte * 2 + stop, so stop 2 of byte b and stop 0 of byte b + 1 are both 2b
    // + 2.
    bool any = false;
    i64 start = 0, end = 0;
    // True when nibble `at` lies in [start, end).
    bool nibble(i64 at) const { return any && start < at + 1 && end > at; }
    // True when either nibble of byte b (indices 2b and 2b + 1) lies in the interval.
    bool byte(i64 b) const { return any && start < 2 * b + 2 && end > 2 * b; }
};
// Cursor and anchor are compared as stored, before clamping, to decide whether any selection
// exists.
Sel selection_of(py::handle self) {
    Pos c = raw_pos(self, true), a = raw_pos(self, false);
    Sel s;
    if (c == a) return s;
    c = safe(c);
    a = safe(a);
    // Example: anchor (2, 1) and cursor (4, 0) give 5 and 8, selecting nibbles 5, 6 and 7: the low
    // digit of byte 2 and both digits of byte 3.
    i64 ci = c.byte * 2 + c.stop, ai = a.byte * 2 + a.stop;
    s.any = true;
    s.start = std::min(ai, ci);
    s.end = std::max(ai, ci);
    return s;
}

// A scheme colour; the light scheme's colour when the scheme has no proper one.
py::object scheme_color(const Names& n, py::handle scheme, const char* name) {
    // Checked per colour against the type of LIGHT's colours, so a scheme with one bad entry keeps
    // the rest of its own colours.
    py::object o = vireo::attr_or_none(scheme, name);
    if (vireo::has_type(o, n.QColorType)) return o;
    return n.LIGHT.attr(name);
}

// ---------------------------------------------------------------------------
// Construction and plain accessors
// ---------------------------------------------------------------------------

void set_monospace_font(const Names& n, py::object self) {
    // Works on a copy of the widget's font; fonts offering setFamilies get the whole MONOSPACE
    // list, others only its first name.
    py::object font = n.QFont(self.attr("font")());
    if (py::hasattr(font, "setFamilies"))
        font.attr("setFamilies")(n.MONOSPACE);
    else
        font.attr("setFamily")(n.MONOSPACE[py::int_(0)]);
    self.attr("setFont")(font);
}

void init_pane(const Names& n, py::object self, py::object parent) {
    // The base class is initialised first so that font(), fontMetrics() and the viewport exist for
    // the steps below.
    n.QAbstractScrollArea.attr("__init__")(self, parent);
    // The pane starts over a new empty bytearray of its own, wrapped in a plain QHexDocument.
    self.attr(field::doc) = n.docClass.get()(py::bytearray());
    self.attr(field::bytesPerRow) = 16;
    self.attr(field::scheme) = n.LIGHT;
    set_monospace_font(n, self);
    py::object fm = self.attr("fontMetrics")();
    // The advance of one space of the monospace font set just above gives the pixel width of every
    // character cell.
    const i64 cw = vireo::clamp_int(fm.attr("horizontalAdvance")(" "), 1, 1024);
    self.attr(field::charWidth) = cw;
    self.attr(field::addrChars) = 8;
    // Room for the eight address digits plus two more characters of margin.
    self.attr(field::addrViewWidth) = 8 * cw + 2 * cw;
    self.attr(field::charactersPerByte) = 3;
    self.attr(field::groupBytes) = 8;
    self.attr(field::hexAsciiSpacing) = 2 * cw;
    // Four pixels of leading are added above the font height; the clamp keeps the sum inside
    // geometry()'s 4096 limit.
    self.attr(field::lineHeight) = vireo::clamp_int(fm.attr("height")(), 0, 4092) + 4;
    for (const char* name :
         {field::cursorByte, field::cursorNibble, field::anchorByte, field::anchorNibble})
        self.attr(name) = 0;
    self.attr(field::cursorWidth) = 2;
    self.attr(field::cursorVisible) = true;
    // Parented to the widget; every 500 ms it calls _toggleCursorVisible through attribute lookup.
    py::object blink = n.QTimer(self);
    self.attr(field::blinkTimer) = blink;
    blink.attr("timeout").attr("connect")(
        vireo::method_slot(self, "_toggleCursorVisible", false));
    blink.attr("start")(500);
    self.attr("setFocusPolicy")(n.strongFocus);
    self.attr("setMouseTracking")(true);
    n.QScrollDelegate(self);
    // Called only after every geometry field above is set, since it reads them to size the scroll
    // bars.
    self.attr("_updateGlideTracks")();
    // A second timer drives auto-scrolling; it is started only by _startAutoScroll.
    py::object autoTimer = n.QTimer(self);
    self.attr(field::autoScrollTimer) = autoTimer;
    autoTimer.attr("timeout").attr("connect")(vireo::method_slot(self, "_doAutoScroll", false));
    self.attr(field::autoScrollStep) = 1;
    self.attr(field::autoScrollDirection) = 0;
    // A default QPoint, so do_auto_scroll has a point before any drag has left the viewport.
    self.attr(field::autoScrollCursorPos) = n.QPoint();
    self.attr(field::readOnly) = false;
    // Fresh, empty history lists owned by this instance.
    self.attr(field::undoStack) = py::list();
    self.attr(field::redoStack) = py::list();
}

// Reports the fields as stored, without clamping, so a value set from Python reads back unchanged.
py::tuple cursor_pos(py::object self) {
    const Pos p = raw_pos(self, true);
    return py::make_tuple(p.byte, p.stop);
}
py::tuple anchor_pos(py::object self) {
    const Pos p = raw_pos(self, false);
    return py::make_tuple(p.byte, p.stop);
}

// Moves the cursor (and the anchor unless keepAnchor), emitting the cursor
// signals.  The stop is first brought into 0..2; then the position is clamped
// to the document by its character index (byte * 3 + stop) the way the
// navigation keys clamp: before the start -> (0, 0), past the end ->
// (n - 1, 2), an empty document -> (0, 0).
void move_cursor_to(const Names& n, py::object self, i64 byte, i64 stop, bool keepAnchor) {
    // Clamping the byte to ±kMaxByte first keeps byte * 3 from overflowing for any integer from
    // Python.
    const i64 size = doc_of(n, self).length();
    i64 idx = clampi(byte, -kMaxByte, kMaxByte) * 3 + clampi(stop, 0, 2);
    // Example: size 10 gives maxIdx 29; byte 20, stop 1 gives idx 61, cut to 29, which is (9, 2).
    const i64 maxIdx = std::min<i64>(size, kMaxByte) * 3 - 1;
    // An empty document gives maxIdx -1, and the outer max brings the result up to (0, 0).
    idx = std::max<i64>(std::min(idx, maxIdx), 0);
    const Pos newCursor{idx / 3, idx % 3};

    const Pos oldCursor = raw_pos(self, true), oldAnchor = raw_pos(self, false);
    const Pos newAnchor = keepAnchor ? oldAnchor : newCursor;
    const bool cursorChanged = newCursor != oldCursor;
    // Asks hasSelection() through attribute lookup and compares it with the new state, so the
    // signal also fires when only an override's answer changes.
    bool selectionChanged = newAnchor != oldAnchor;
    if (!selectionChanged)
        selectionChanged =
            vireo::truthy(self.attr("hasSelection")()) != (newCursor != newAnchor);
    // Written as plain ints, replacing whatever types Python may have stored there.
    self.attr(field::cursorByte) = py::int_(newCursor.byte);
    self.attr(field::cursorNibble) = py::int_(newCursor.stop);
    self.attr(field::anchorByte) = py::int_(newAnchor.byte);
    self.attr(field::anchorNibble) = py::int_(newAnchor.stop);
    // Both signals are emitted after all four fields are written, so slots see a consistent cursor
    // and anchor.
    if (cursorChanged) emit(self, "cursorPositionChanged");
    if (selectionChanged) emit(self, "selectionChanged");
}

void set_cursor_pos(const Names& n, py::object self, py::object byte, py::object nibble,
                    py::object keepAnchor) {
    // PyNumber_Index accepts ints and objects with __index__, True included, but not 1.0, which
    // raises TypeError here.
    PyObject* idx = PyNumber_Index(nibble.ptr());
    if (!idx) {
        PyErr_Clear();
        vireo::type_error(nibble, "nibble", "an integer 0, 1 or 2");
    }
    py::object nib = py::reinterpret_steal<py::object>(idx);
    // The byte goes through clamp_int instead, and keepAnchor through truthiness.
    move_cursor_to(n, self, vireo::clamp_int(byte), vireo::clamp_int(nib),
                   vireo::truthy(keepAnchor));
}

// setCursorPos through attribute lookup, so an override applies.
void call_set_cursor(py::handle self, i64 byte, i64 stop, bool keepAnchor = false) {
    // Overrides of setCursorPos in Python subclasses are honoured by every internal cursor move
    // that goes through here.
    self.attr("setCursorPos")(byte, stop, py::bool_(keepAnchor));
}

// cursorPos() or anchorPos() through attribute lookup; an override must
// answer a pair of integers.
Pos call_pos(py::handle self, const char* which) {
    // The answer must be a tuple of exactly two ints; anything else raises TypeError naming the
    // method.
    py::object t = self.attr(which)();
    py::tuple tt = py::reinterpret_borrow<py::tuple>(t);
    if (!PyTuple_Check(t.ptr()) || tt.size() != 2 || !PyLong_Check(tt[0].ptr()) ||
        !PyLong_Check(tt[1].ptr()))
        vireo::raise(PyExc_TypeError, std::string(which) + "() must return a pair of integers");
    return Pos{vireo::clamp_int(tt[0]), vireo::clamp_int(tt[1])};
}

// Stored as given; draw_cursor reads it back through int_attr, clamped to 0..4096 with 2 as the
// fallback.
void set_cursor_width(py::object self, py::object width) { self.attr(field::cursorWidth) = width; }
py::object cursor_width(py::object self) { return self.attr(field::cursorWidth); }

void set_scheme(py::object self, py::object scheme) {
    self.attr(field::scheme) = scheme;
    update_viewport(self);
}
py::object pane_scheme(const Names& n, py::object self) {
    // A deep copy, so the caller cannot change the scheme in use by editing what it was given.
    return n.deepcopy(self.attr(field::scheme));
}

// Any value equal to one of the four counts is taken (16.0 is 16); the stored
// count is always a plain int.
void set_column_count(py::object self, py::object columns) {
    // Each candidate is compared with Python ==, so 16.0 matches 16 and a comparison that raises
    // propagates.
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
        vireo::check(false, "setColumnCount columns " + std::string(py::repr(columns)) +
                                " is not allowed: a row holds 8, 16, 32 or 64 bytes");
        return;  // under -O: refused all the same
    }
    // The stored value is the matched candidate, not the caller's object.
    self.attr(field::bytesPerRow) = py::int_(count);
    self.attr("_updateGlideTracks")();
    update_viewport(self);
}
py::object column_count(py::object self) { return self.attr(field::bytesPerRow); }

void set_bytes(py::object self, py::object bytes) {
    // The document itself swaps arrays; its own setBytes is looked up on the object, so a subclass
    // override runs.
    self.attr(field::doc).attr("setBytes")(bytes);
    // The history belongs to the bytes shown before: never replay it into
    // the new array.
    clear_list(vireo::list_attr(self, field::undoStack));
    clear_list(vireo::list_attr(self, field::redoStack));
    emit(self, "undoAvailable", false);
    emit(self, "redoAvailable", false);
    // Goes through setCursorPos, so the cursor signals fire when the position was elsewhere.
    call_set_cursor(self, 0, 0);
    self.attr("_updateGlideTracks")();
    update_viewport(self);
}
// Answers whatever the document's bytes() answers.
py::object pane_bytes(py::object self) { return self.attr(field::doc).attr("bytes")(); }
py::object is_read_only(py::object self) { return self.attr(field::readOnly); }
// Stored as given; readers take its truthiness through bool_attr, with false as the fallback.
void set_read_only(py::object self, py::object ro) { self.attr(field::readOnly) = ro; }

// ---------------------------------------------------------------------------
// Selection and rows
// ---------------------------------------------------------------------------

bool has_selection(py::object self) { return raw_pos(self, true) != raw_pos(self, false); }

// Reads the pair through the overridable anchorPos/cursorPos rather than the fields.
py::object nibble_selection(py::object self) {
    if (!vireo::truthy(self.attr("hasSelection")())) return py::none();
    auto nibbleOffset = [](Pos p) {
        // A negative byte or a stop outside 0..2 fails vireo::check; safe() then clamps what gets
        // past it.
        vireo::check(p.byte >= 0 && p.stop >= 0 && p.stop <= 2);
        return safe(p).byte * 2 + safe(p).stop;
    };
    const i64 a = nibbleOffset(call_pos(self, "anchorPos"));
    const i64 c = nibbleOffset(call_pos(self, "cursorPos"));
    // Example: anchor (5, 0) and cursor (3, 1) give 10 and 7, answered as (7, 10).
    return a <= c ? py::make_tuple(a, c) : py::make_tuple(c, a);
}

// The interval nibbleSelection() answers (through attribute lookup); false
// when there is none.
bool selected_interval(py::handle self, i64& start, i64& end) {
    // Whatever nibbleSelection answers must be None or an indexable pair; the two ends are clamped
    // only to the i64 range.
    py::object s = self.attr("nibbleSelection")();
    if (s.is_none()) return false;
    py::tuple t = py::reinterpret_borrow<py::tuple>(s);
    start = vireo::clamp_int(t[0]);
    end = vireo::clamp_int(t[1]);
    return true;
}

// Converts the half-open nibble interval to the bytes it touches.
py::object byte_selection(py::object self) {
    i64 s, e;
    if (!selected_interval(self, s, e)) return py::none();
    // Example: nibbles (3, 8) give byte 3 // 2 = 1 and (8 - 1) // 2 = 3, so (1, 3): the low digit
    // of byte 1 through byte 3.
    const i64 hi = (e - 1) >= 0 ? (e - 1) / 2 : 0;
    return py::make_tuple(s / 2, std::max<i64>(hi, 0));
}

// The nibble is a choice, compared by value: 1.0 and True are 1.
bool is_nibble_selected(py::object self, py::object byte, py::object nibble) {
    // low is set when nibble == 1; only then is 0 tried, and anything equal to neither fails the
    // check.
    const int low = PyObject_RichCompareBool(nibble.ptr(), py::int_(1).ptr(), Py_EQ);
    if (low < 0) throw py::error_already_set();
    if (!low) {
        const int high = PyObject_RichCompareBool(nibble.ptr(), py::int_(0).ptr(), Py_EQ);
        if (high < 0) throw py::error_already_set();
        vireo::check(high != 0, "isNibbleSelected nibble " + std::string(py::repr(nibble)) +
                                     " is not allowed: a byte has nibbles 0 (high) and 1 (low)");
    }
    i64 s, e;
    if (!selected_interval(self, s, e)) return false;
    // The byte is clamped before doubling so the nibble index cannot overflow.
    const i64 at = clampi(vireo::clamp_int(byte), -kMaxByte, kMaxByte) * 2 + (low ? 1 : 0);
    return s < at + 1 && e > at;
}

// Byte b spans nibble indices 2b and 2b + 1; any overlap with the interval counts.
bool is_byte_selected(py::object self, py::object byte) {
    i64 s, e;
    if (!selected_interval(self, s, e)) return false;
    // Same clamping as isNibbleSelected, so a huge or negative byte simply reads as unselected.
    const i64 x = clampi(vireo::clamp_int(byte), -kMaxByte, kMaxByte) * 2;
    return s < x + 2 && e > x;
}

// Counts rows from the document's current length, so a resized array is reflected at once.
i64 pane_row_count(const Names& n, py::object self) {
    return row_count(doc_of(n, self).length(), geometry(self).bpr);
}

// Both ends come from visible_rows, so last never passes the final row.
py::tuple visible_rows_range(const Names& n, py::object self) {
    const Rows r = visible_rows(self, geometry(self), doc_of(n, self).length());
    return py::make_tuple(r.first, r.last);
}

// Vertical range is in rows, horizontal in pixels: the scroll bar value is the first visible row.
void update_glide_tracks(const Names& n, py::object self) {
    const Geo g = geometry(self);
    const i64 rows = row_count(doc_of(n, self).length(), g.bpr);
    py::object vp = self.attr("viewport")();
    const i64 vh = vireo::clamp_int(vp.attr("height")(), 0, kInt32Max);
    const i64 vw = vireo::clamp_int(vp.attr("width")(), 0, kInt32Max);
    // Whole rows only: a 250 px viewport at lh 20 shows a page of 12 rows.
    const i64 pageRows = vh / g.lh;
    py::object vbar = self.attr("verticalScrollBar")();
    // Example: 100 rows and a 12-row page give range 0..88, so the last row sits at the bottom at
    // maximum.
    vbar.attr("setRange")(0, clampi(rows - pageRows, 0, kInt32Max));
    vbar.attr("setPageStep")(pageRows);
    // Address column, hex column, spacing, one cw per byte of ASCII, and two characters of margin:
    // with cw 8 and defaults, 80 + 384 + 16 + 128 + 16 = 624 pixels.
    const i64 contentWidth =
        g.addrViewWidth + g.rowWidth() + g.spacing + g.bpr * g.cw + 2 * g.cw;
    py::object hbar = self.attr("horizontalScrollBar")();
    hbar.attr("setRange")(0, clampi(contentWidth - vw, 0, kInt32Max));
    hbar.attr("setPageStep")(vw);
}

// The base class handles the resize first, then the ranges are recomputed for the new viewport
// size.
void resize_event(const Names& n, py::object self, py::object event) {
    n.QAbstractScrollArea.attr("resizeEvent")(self, event);
    self.attr("_updateGlideTracks")();
}

// ---------------------------------------------------------------------------
// Undo and redo
// ---------------------------------------------------------------------------

// Removes `item` itself (not whatever now stands where it stood) from `l`,
// searching from the top; false when it is no longer there.
bool remove_item(const py::list& l, py::handle item) {
    // Matches by object identity from the end, so an equal but distinct command elsewhere in the
    // list is not removed.
    for (Py_ssize_t i = PyList_GET_SIZE(l.ptr()) - 1; i >= 0; --i) {
        if (PyList_GET_ITEM(l.ptr(), i) != item.ptr()) continue;
        if (PySequence_DelItem(l.ptr(), i) < 0) throw py::error_already_set();
        return true;
    }
    return false;
}

// One step of the history: takes the top command of `from`, and applies it
// only while the document still holds what the command left there (its new
// bytes for an undo, its old ones for a redo); a command that no longer fits
// or whose bytes were moved or changed stays where it is and nothing is
// reported.  Python run during the checks (a document's or command's
// overrides) may change the lists: the command itself is removed, by
// identity, before it is applied; one already taken away is not applied.
void history_step(const Names& n, py::object self, bool undo) {
    // The list is fetched from the field each time, so one replaced from Python is the one used.
    py::list from = vireo::list_attr(self, undo ? field::undoStack : field::redoStack);
    const Py_ssize_t size = PyList_GET_SIZE(from.ptr());
    if (size == 0) return;
    py::object cmd = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(from.ptr(), size - 1));
    Edit e;
    // A top command of the wrong shape stops the step silently and stays on the list.
    if (!edit_of(cmd, undo, e)) return;
    const DocView doc = doc_of(n, self);
    // The check runs before removal, so a command whose bytes were changed stays on its list and
    // can be retried later.
    if (!doc.holds(e.offset, e.present)) return;
    // Document checks may run Python that changes the list; if this command is already gone,
    // nothing is applied.
    if (!remove_item(from, cmd)) return;

    // Called through attribute lookup, so a HexEditCommand subclass can override undo/redo; the
    // command rechecks the bytes itself before writing.
    cmd.attr(undo ? "undo" : "redo")(doc.obj);
    // The target list is fetched afresh, since the call above may have replaced it.
    vireo::list_attr(self, undo ? field::redoStack : field::undoStack).append(cmd);
    emit(self, "undoAvailable",
         PyList_GET_SIZE(vireo::list_attr(self, field::undoStack).ptr()) > 0);
    emit(self, "redoAvailable",
         PyList_GET_SIZE(vireo::list_attr(self, field::redoStack).ptr()) > 0);
    update_viewport(self);
    emit(self, "contentChanged");
    // The replaced bytes are then selected: offset 4 with two bytes puts the anchor at (4, 0) and
    // the cursor at (5, 2).
    const i64 len = (i64)PyBytes_GET_SIZE(e.replacement.ptr());
    call_set_cursor(self, e.offset, 0);
    call_set_cursor(self, e.offset + len - 1, 2, true);
}

void undo(const Names& n, py::object self) { history_step(n, self, true); }
void redo(const Names& n, py::object self) { history_step(n, self, false); }

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

const char kHexDigits[] = "0123456789ABCDEF";

// Text is drawn one string per row segment when every glyph of the font can
// be given an advance of exactly one cell (letter spacing absorbs the
// fraction); otherwise cell by cell.  Sets the painter's font; true for
// segments.
bool choose_font(const Names& n, py::handle self, py::handle p, const Geo& g) {
    // Compares the advance of the 95 printable ASCII characters with 95 spaces to tell a
    // monospaced font.
    py::object font = self.attr("font")();
    py::object fmF = n.QFontMetricsF(font);
    const double adv = fmF.attr("horizontalAdvance")(" ").cast<double>();
    std::string printable;
    for (int ch = 32; ch <= 126; ++ch) printable.push_back((char)ch);
    const double advAll = fmF.attr("horizontalAdvance")(printable).cast<double>();
    // Exact floating-point equality: any glyph with a different advance falls back to drawing cell
    // by cell.
    if (advAll == adv * 95.0 && adv > 0) {
        py::object spaced = n.QFont(font);
        // Absolute letter spacing of cw - adv stretches or shrinks each glyph's advance to exactly
        // one character cell of cw pixels.
        spaced.attr("setLetterSpacing")(n.absoluteSpacing, (double)g.cw - adv);
        py::object sm = n.QFontMetricsF(spaced);
        // Accepted only if the spaced font measures exactly 95 cells; otherwise the unspaced font
        // is set.
        if (sm.attr("horizontalAdvance")(printable).cast<double>() == 95.0 * (double)g.cw) {
            p.attr("setFont")(spaced);
            return true;
        }
    }
    p.attr("setFont")(font);
    return false;
}

// What every row of one paint shares.
struct RowPainter {
    // A copy of the validated geometry, taken once per paint.
    Geo g;
    // Bound painter methods, looked up once and called for every row.
    py::object fillRect, drawText, setPen;
    py::object caret, comment, normal, matched;
    // Pixel positions: xAddr is negative by the horizontal scroll, the others follow from the
    // geometry.
    i64 xAddr = 0, xHex = 0, xAscii = 0, vw = 0, descent = 0, bottomMargin = 0;
    // The cursor's byte as stored, not clamped: a negative or past-the-end value highlights no
    // row.
    i64 curByte = 0;
    Sel sel;
    bool segments = false;
    // Cleared and refilled per row to avoid building a new string each time.
    std::string hex, ascii;  // reused buffers

    void row(i64 r, i64 first, const std::string& data);
    void hex_column(i64 rowStart, i64 top, i64 base, const std::string& data);
    void ascii_column(i64 rowStart, i64 top, i64 base, const std::string& data);
};

void RowPainter::row(i64 r, i64 first, const std::string& data) {
    // y is the row's bottom edge: the first visible row ends at lh, the next at 2 lh.
    const i64 y = (r - first + 1) * g.lh;
    // The text baseline: lh 20, font height 16 and descent 4 give bottomMargin 2 and a baseline 6
    // px above the row's bottom.
    const i64 base = y - descent - bottomMargin;
    const i64 rowStart = r * g.bpr;
    // The band follows the cursor's byte as stored: a byte past the end
    // marks no painted row, nor does a negative one.
    if (curByte >= 0 && curByte / g.bpr == r) fillRect(0, y - g.lh, vw, g.lh, caret);
    setPen(comment);
    char addr[48];
    // Zero-padded upper-case hex of the row's first byte, addrChars digits wide: row 3 at 16 per
    // row reads 00000030.
    std::snprintf(addr, sizeof addr, "%0*llX", (int)g.addrChars, (unsigned long long)rowStart);
    // One character's margin inside the address column.
    drawText(xAddr + g.cw, base, py::str(addr));
    setPen(normal);
    hex_column(rowStart, y - g.lh, base, data);
    ascii_column(rowStart, y - g.lh, base, data);
}

// Selection fills per nibble (a fully selected byte in one rectangle), then
// the digits.
void RowPainter::hex_column(i64 rowStart, i64 top, i64 base, const std::string& data) {
    // `data` holds only the bytes that exist, so a short last row paints only its own cells.
    const i64 cnt = (i64)data.size();
    if (sel.any) {
        for (i64 c = 0; c < cnt; ++c) {
            const i64 i = rowStart + c;
            // Each digit is tested separately, so a selection that starts or ends mid-byte fills
            // half a cell.
            const bool hi = sel.nibble(2 * i), lo = sel.nibble(2 * i + 1);
            if (!hi && !lo) continue;
            // A low-only fill starts one cw in: byte 9 with defaults has cell edge (27 + 1) * 8 =
            // 224, so its low digit fills from 232.
            const i64 x = xHex + g.cellX(c) + (hi ? 0 : g.cw);
            // Whole-pixel rectangles: the integer overload fills exactly the
            // pixels the real-valued one would, without building a QRectF.
            fillRect(x, top, g.cw * ((hi && lo) ? 2 : 1), g.lh, matched);
        }
    }
    // One string for the row: each cell after the first is preceded by the previous cell's k - 2
    // spaces and, at group ends, one more blank, matching cellX.
    if (segments) {
        hex.clear();
        for (i64 c = 0; c < cnt; ++c) {
            const unsigned char v = (unsigned char)data[(size_t)c];
            if (c) {
                hex.append((size_t)(g.k - 2), ' ');
                // With defaults, byte 8 is preceded by two spaces: one from byte 7's cell and the
                // group blank.
                if (g.gapAfter(c - 1)) hex.push_back(' ');
            }
            hex.push_back(kHexDigits[v >> 4]);
            hex.push_back(kHexDigits[v & 15]);
        }
        if (cnt) drawText(xHex, base, py::str(hex));
        return;
    }
    // The fallback draws each pair of digits at its own cellX, so glyph widths cannot drift along
    // the row.
    char two[3] = {0, 0, 0};
    for (i64 c = 0; c < cnt; ++c) {
        const unsigned char v = (unsigned char)data[(size_t)c];
        two[0] = kHexDigits[v >> 4];
        two[1] = kHexDigits[v & 15];
        // py::str with an explicit length, so the trailing nul in `two` is not drawn.
        drawText(xHex + g.cellX(c), base, py::str(two, 2));
    }
}

// Runs of selected bytes filled, then the characters.
void RowPainter::ascii_column(i64 rowStart, i64 top, i64 base, const std::string& data) {
    // The ASCII column has one cw per byte and no group gaps.
    const i64 cnt = (i64)data.size();
    if (sel.any) {
        i64 c = 0;
        // Consecutive selected bytes are merged into one fill: bytes 3..6 selected give one
        // rectangle four cells wide.
        while (c < cnt) {
            if (!sel.byte(rowStart + c)) {
                ++c;
                continue;
            }
            i64 e = c;
            while (e < cnt && sel.byte(rowStart + e)) ++e;
            fillRect(xAscii + c * g.cw, top, (e - c) * g.cw, g.lh, matched);
            c = e;
        }
    }
    // Bytes outside 32..126 show as '.'; the string is built for both drawing modes.
    ascii.clear();
    for (i64 c = 0; c < cnt; ++c) {
        const unsigned char v = (unsigned char)data[(size_t)c];
        ascii.push_back(v >= 32 && v <= 126 ? (char)v : '.');
    }
    if (segments) {
        if (cnt) drawText(xAscii, base, py::str(ascii));
        return;
    }
    // Cell-by-cell fallback: each character drawn at its own cw offset.
    for (i64 c = 0; c < cnt; ++c) drawText(xAscii + c * g.cw, base, py::str(ascii.data() + c, 1));
}

// Colours, fonts and positions are gathered once, then each visible row is drawn, then the cursor
// through _drawCursor.
void paint_rows(const Names& n, py::object self, py::object vp, py::object p) {
    RowPainter rp;
    rp.g = geometry(self);
    const Geo& g = rp.g;
    py::object scheme = self.attr(field::scheme);
    py::object bg = scheme_color(n, scheme, "backgroundColor");
    rp.caret = scheme_color(n, scheme, "caretLineColor");
    rp.comment = scheme_color(n, scheme, "commentColor");
    rp.normal = scheme_color(n, scheme, "normalColor");
    rp.matched = scheme_color(n, scheme, "matchedColor");
    rp.fillRect = p.attr("fillRect");
    rp.drawText = p.attr("drawText");
    rp.setPen = p.attr("setPen");

    // Fills the widget's rect, not the viewport's, before anything else is drawn.
    rp.fillRect(self.attr("rect")(), bg);
    // Sets the painter's font and decides between segment and cell drawing for the whole paint.
    rp.segments = choose_font(n, self, p, g);

    const DocView doc = doc_of(n, self);
    const i64 size = doc.length();
    // The horizontal scroll value shifts all three columns left together.
    rp.xAddr = -scroll_value(self.attr("horizontalScrollBar")());
    rp.xHex = rp.xAddr + g.addrViewWidth;
    // The ASCII column starts after the full hex row width and the spacing, whatever the row's own
    // length.
    rp.xAscii = rp.xHex + g.rowWidth() + g.spacing;
    py::object fm = self.attr("fontMetrics")();
    const i64 fontHeight = vireo::clamp_int(fm.attr("height")(), 0, 1 << 20);
    // Rounds half the spare height; a line shorter than the font gives a negative margin, rounded
    // away from zero.
    rp.bottomMargin = (g.lh - fontHeight) >= 0 ? (g.lh - fontHeight) / 2
                                               : -((fontHeight - g.lh + 1) / 2);
    rp.descent = vireo::clamp_int(fm.attr("descent")(), 0, 1 << 20);
    rp.vw = vireo::clamp_int(vp.attr("width")(), 0, kInt32Max);
    // Taken raw so an out-of-range cursor highlights nothing instead of the clamped row.
    rp.curByte = raw_pos(self, true).byte;
    rp.sel = selection_of(self);

    // A negative scroll value is skipped over at the start; row positions are still counted from
    // rows.first.
    const Rows rows = visible_rows(self, g, size);
    for (i64 r = std::max<i64>(rows.first, 0); r <= rows.last; ++r)
        rp.row(r, rows.first, doc.read(r * g.bpr, g.bpr));
    // Goes through attribute lookup, passing the column positions computed here.
    self.attr("_drawCursor")(p, rp.xHex, rp.xAscii);
}

// The painter is ended whatever the paint does.
void paint_event(const Names& n, py::object self, py::object event) {
    // The painter draws on the viewport, the surface a QAbstractScrollArea paints its content on.
    py::object vp = self.attr("viewport")();
    py::object p = n.QPainter(vp);
    // closing calls p.end() after paint_rows, also when it raises, so the painter is not left
    // active.
    vireo::closing(p, "end", [&] { paint_rows(n, self, vp, p); });
}

void draw_cursor(const Names& n, py::object self, py::object p, py::object xHexArg,
                 py::object xAscii) {
    // Nothing is drawn without focus or while the blink has hidden the bar.
    if (!vireo::truthy(self.attr("hasFocus")())) return;
    if (!vireo::bool_attr(self, field::cursorVisible, false)) return;
    const i64 xHex = vireo::clamp_int(xHexArg, -kInt32Max, kInt32Max);
    const Geo g = geometry(self);
    const i64 size = doc_of(n, self).length();
    const Pos cur = safe(raw_pos(self, true));
    // The cursor is clamped into the document for drawing, so a stored byte past the end draws on
    // the last byte; an empty document draws at byte 0.
    const i64 off = size > 0 ? clampi(cur.byte, 0, size - 1) : 0;
    const i64 row = off / g.bpr, col = off % g.bpr;
    const Rows rows = visible_rows(self, g, size);
    if (row < rows.first || row > rows.last) return;
    // Stop s sits s characters into the cell: stop 2 of byte 0 with cw 8 is 16 px right of the
    // column start.
    const i64 x = xHex + g.cellX(col) + cur.stop * g.cw;
    const i64 y = (row - rows.first + 1) * g.lh;
    const i64 fh = vireo::clamp_int(self.attr("fontMetrics")().attr("height")(), 0, 1 << 20);
    const i64 width = vireo::int_attr(self, field::cursorWidth, 2, 0, 4096);
    py::object normal = scheme_color(n, self.attr(field::scheme), "normalColor");
    // The bar is font-height tall and centred in the row: top = row bottom - (lh + fh) / 2.
    p.attr("fillRect")(
        n.QRectF((double)x, (double)y - (double)(g.lh + fh) / 2.0, (double)width, (double)fh),
        normal);
}

void toggle_cursor_visible(py::object self) {
    // A missing or non-bool field counts as false, so the first toggle shows the bar.
    self.attr(field::cursorVisible) =
        py::bool_(!vireo::bool_attr(self, field::cursorVisible, false));
    // Without focus the bar is not drawn, so no repaint is needed.
    if (vireo::truthy(self.attr("hasFocus")())) update_viewport(self);
}

void focus_in_event(const Names& n, py::object self, py::object event) {
    // Shown at once on focus so the bar does not wait for the next blink.
    self.attr(field::cursorVisible) = true;
    update_viewport(self);
    n.QAbstractScrollArea.attr("focusInEvent")(self, event);
}

void focus_out_event(const Names& n, py::object self, py::object event) {
    // Hidden on focus loss; draw_cursor also checks focus, so the bar stays off.
    self.attr(field::cursorVisible) = false;
    update_viewport(self);
    n.QAbstractScrollArea.attr("focusOutEvent")(self, event);
}

// ---------------------------------------------------------------------------
// Hit testing and cursor visibility
// ---------------------------------------------------------------------------

py::tuple cursor_for_position(const Names& n, py::object self, py::object pos) {
    // Maps a viewport point to (byte, stop) by walking the hex column's cells and group gaps.
    const Geo g = geometry(self);
    const i64 size = doc_of(n, self).length();
    const i64 px = vireo::clamp_int(pos.attr("x")(), -kInt32Max, kInt32Max);
    const i64 py_ = vireo::clamp_int(pos.attr("y")(), -kInt32Max, kInt32Max);
    const Rows rows = visible_rows(self, g, size);
    // A point above the viewport counts as the first visible row; the row is then clamped to the
    // document's rows.
    i64 row = rows.first + std::max<i64>(py_, 0) / g.lh;
    row = std::max<i64>(std::min(row, row_count(size, g.bpr) - 1), 0);
    const i64 startByte = row * g.bpr;
    const i64 endByte = std::min(startByte + g.bpr, size);
    // Converts to content coordinates by adding back the horizontal scroll.
    const i64 xContent = px + scroll_value(self.attr("horizontalScrollBar")());
    const i64 lastByte = std::max<i64>(size - 1, 0);
    auto result = [](i64 b, i64 s) { return py::make_tuple(b, s); };
    // Left of the hex column (the address column) selects the row's first byte at stop 0.
    if (xContent < g.addrViewWidth) return result(startByte, 0);
    // Right of the hex column, the ASCII column included, selects stop 2 of the row's last
    // existing byte.
    if (xContent > g.addrViewWidth + g.rowWidth())
        return result(std::max<i64>(endByte - 1, 0), 2);
    const i64 relX = xContent - g.addrViewWidth;
    // Within a cell the stop is the character under the point, at most 2: with cw 8, 20 px into a
    // cell is stop 2.
    for (i64 c = 0; c < g.bpr; ++c) {
        const i64 edge = g.cellX(c);
        if (edge <= relX && relX < edge + g.k * g.cw)
            return result(std::min(lastByte, startByte + c),
                          std::min<i64>((relX - edge) / g.cw, 2));
        const i64 gap = edge + g.k * g.cw;
        if (g.gapAfter(c) && gap <= relX && relX < gap + g.cw) {
            // A click in the left half of a group gap stays at stop 2 of the byte before; the
            // right half goes to stop 0 of the next byte: cw 8, gap at 192, x 195 gives (7, 2), x
            // 197 gives (8, 0).
            if (2 * (relX - gap) < g.cw) return result(std::min(lastByte, startByte + c), 2);
            return result(std::min(lastByte, startByte + c + 1), 0);
        }
    }
    // A point past the last cell of a short row lands after its last byte.
    return result(std::max<i64>(endByte - 1, 0), 2);
}

// Scrolls only vertically; the horizontal scroll bar is left as it is.
void ensure_cursor_visible(const Names& n, py::object self) {
    const Geo g = geometry(self);
    const i64 size = doc_of(n, self).length();
    // Reads the cursor through cursorPos, so an override decides which row must be shown.
    const i64 row = safe(call_pos(self, "cursorPos")).byte / g.bpr;
    const Rows rows = visible_rows(self, g, size);
    // Scrolling up puts the row at the top; scrolling down puts it on the last visible row.
    py::object vbar = self.attr("verticalScrollBar")();
    if (row < rows.first)
        vbar.attr("setValue")(clampi(row, 0, kInt32Max));
    else if (row > rows.last)
        vbar.attr("setValue")(clampi(row - (rows.last - rows.first) + 1, 0, kInt32Max));
}

// ---------------------------------------------------------------------------
// Mouse and auto-scroll
// ---------------------------------------------------------------------------

// Places the cursor on the cell under `pos` (through the overridable methods).
void place_cursor(py::handle self, py::handle pos, bool keepAnchor) {
    // cursorForPosition's answer must be indexable; its two entries go straight to setCursorPos.
    py::object r = self.attr("cursorForPosition")(pos);
    py::tuple t = py::reinterpret_borrow<py::tuple>(r);
    self.attr("setCursorPos")(t[0], t[1], py::bool_(keepAnchor));
}

void mouse_press_event(const Names& n, py::object self, py::object event) {
    // Only a left press moves the cursor; every press still reaches the base class afterwards.
    if (vireo::enum_int(event.attr("button")()) == n.leftButton) {
        // Shift keeps the anchor, extending the selection to the clicked cell.
        const bool shift = (vireo::enum_int(event.attr("modifiers")()) & n.shiftMod) != 0;
        place_cursor(self, vireo::event_pos(event), shift);
        update_viewport(self);
    }
    n.QAbstractScrollArea.attr("mousePressEvent")(self, event);
}

void mouse_move_event(const Names& n, py::object self, py::object event) {
    // buttons() is a bitmask of held buttons, unlike button() in the press and release handlers.
    if ((vireo::enum_int(event.attr("buttons")()) & n.leftButton) != 0) {
        py::object pos = vireo::event_pos(event);
        place_cursor(self, pos, true);
        const i64 y = vireo::clamp_int(pos.attr("y")(), -kInt32Max, kInt32Max);
        const i64 bottom = viewport_height(self) - 1;
        // The viewport's valid rows run 0..height-1; a point outside them starts or updates
        // auto-scrolling.
        if (y < 0 || y > bottom) {
            self.attr(field::autoScrollCursorPos) = pos;
            // Negative distances scroll up: y -30 passes -30; y 230 with bottom 199 passes 31.
            self.attr("_startAutoScroll")(y < 0 ? y : y - bottom);
        } else {
            self.attr("_stopAutoScroll")();
        }
        update_viewport(self);
    }
    n.QAbstractScrollArea.attr("mouseMoveEvent")(self, event);
}

void mouse_release_event(const Names& n, py::object self, py::object event) {
    // Any other button's release leaves a running auto-scroll alone.
    if (vireo::enum_int(event.attr("button")()) == n.leftButton) self.attr("_stopAutoScroll")();
    n.QAbstractScrollArea.attr("mouseReleaseEvent")(self, event);
}

// The farther past the edge, the shorter the interval: 45 px at lh 20 gives 3 rows and 500 / 3 =
// 166 ms.
void start_auto_scroll(py::object self, py::object deltaPixels) {
    const i64 d = vireo::clamp_int(deltaPixels, -kMaxByte, kMaxByte);
    const i64 lh = vireo::int_attr(self, field::lineHeight, 20, 1, 4096);
    const i64 rows = (d < 0 ? -d : d) / lh + 1;
    self.attr(field::autoScrollDirection) = d < 0 ? -1 : 1;
    // Never under 5 ms: 3000 px at lh 20 gives 151 rows, 500 / 151 = 3, raised to 5.
    const i64 interval = std::max<i64>(5, 500 / rows);
    py::object timer = self.attr(field::autoScrollTimer);
    // The timer is restarted only when its interval changes, so moving the mouse while scrolling
    // does not reset the tick.
    if (!vireo::truthy(timer.attr("isActive")()))
        timer.attr("start")(interval);
    else if (vireo::clamp_int(timer.attr("interval")()) != interval)
        timer.attr("setInterval")(interval);
}

void stop_auto_scroll(py::object self) { self.attr(field::autoScrollTimer).attr("stop")(); }

// One tick: move the scroll bar, then re-place the cursor at the saved point so the selection
// grows with the scroll.
void do_auto_scroll(const Names& n, py::object self) {
    py::object bar = self.attr("verticalScrollBar")();
    const i64 step = vireo::int_attr(self, field::autoScrollStep, 1, -(1 << 20), 1 << 20);
    const i64 dir = vireo::int_attr(self, field::autoScrollDirection, 0, -(1 << 20), 1 << 20);
    const i64 lo = vireo::clamp_int(bar.attr("minimum")());
    const i64 hi = vireo::clamp_int(bar.attr("maximum")());
    // The new value is kept within the bar's range even when minimum exceeds maximum.
    bar.attr("setValue")(clampi(scroll_value(bar) + step * dir, lo, std::max(lo, hi)));
    py::object pos = vireo::attr_or_none(self, field::autoScrollCursorPos);
    // A non-QPoint in the field falls back to (0, 0).
    if (!vireo::has_type(pos, n.QPoint)) pos = n.QPoint();
    place_cursor(self, pos, true);
    update_viewport(self);
}

// ---------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------

void move_cursor_by_characters(const Names& n, py::object self, py::object delta,
                               py::object keepAnchor) {
    // Moves in stops, three per byte, then clamps to the document like setCursorPos.
    const Pos cur = safe(call_pos(self, "cursorPos"));
    const i64 size = std::min(doc_of(n, self).length(), kMaxByte);
    // The delta is bounded so cur * 3 + d stays far from overflow whatever integer is given.
    const i64 d = clampi(vireo::clamp_int(delta), -(kMaxByte * 4), kMaxByte * 4);
    // Example: size 10, cursor (9, 1), delta 5 gives 28 + 5 = 33, cut to 29, which is (9, 2); a
    // delta below -28 gives (0, 0).
    i64 target = std::max<i64>(std::min(cur.byte * 3 + cur.stop + d, size * 3 - 1), 0);
    call_set_cursor(self, target / 3, target % 3, vireo::truthy(keepAnchor));
    // Scrolls through the overridable method after the cursor has moved.
    self.attr("_ensureCursorVisible")();
    update_viewport(self);
}

// The stops a navigation key moves the cursor by; false for other keys.
bool navigation_delta(const Names& n, py::handle self, i64 key, bool ctrl, i64& delta) {
    // Must agree with the three stops per byte used by moveCursorByCharacters.
    const i64 k = 3;  // cursor stops per byte
    if (key == n.keyLeft || key == n.keyRight) {
        delta = key == n.keyLeft ? -1 : 1;
        return true;
    }
    const bool rowKey = key == n.keyUp || key == n.keyDown;
    const bool pageKey = key == n.keyPageUp || key == n.keyPageDown;
    const bool lineKey = key == n.keyHome || key == n.keyEnd;
    if (!rowKey && !pageKey && !lineKey) return false;
    const Geo g = geometry(self);
    const i64 r = g.bpr;
    if (rowKey) {
        // One row is bpr bytes of three stops: 48 with 16 per row.
        delta = key == n.keyUp ? -k * r : k * r;
    } else if (pageKey) {
        // A page is the whole rows the viewport shows, at least one.
        const i64 page = std::max<i64>(viewport_height(self) / g.lh, 1);
        delta = key == n.keyPageUp ? -k * r * page : k * r * page;
    } else {  // Home and End: the row's ends, with Ctrl the document's
        const Pos cur = safe(call_pos(self, "cursorPos"));
        // The cursor's distance in stops from its row's start: (18, 1) at 16 per row is 2 * 3 + 1
        // = 7.
        const i64 inRow = (cur.byte % r) * k + cur.stop;
        // Home goes to stop 0 of the row's first byte; End to stop 2 of the row's last byte; with
        // Ctrl, to the document's start, or well past its end, to be clamped to the last stop.
        if (key == n.keyHome)
            delta = ctrl ? -(k * cur.byte + cur.stop) : -inRow;
        else
            delta = ctrl ? k * std::min(doc_of(n, self).length(), kMaxByte) : (k * r - 1) - inRow;
    }
    return true;
}

// Backspace clears the selection's nibbles, or the nibble before the cursor.
void backspace(py::handle self) {
    // Undo and redo ignore read-only, but Backspace is refused.
    if (vireo::bool_attr(self, field::readOnly, false)) return;
    if (vireo::truthy(self.attr("hasSelection")())) {
        self.attr("clearNibblesOfSelection")();
        return;
    }
    // Without a selection, the nibble before the cursor is selected and cleared: stop 0 reaches
    // back to the previous byte's low digit.
    const Pos cur = safe(call_pos(self, "cursorPos"));
    if (cur.stop == 0 && cur.byte > 0)
        call_set_cursor(self, cur.byte - 1, 1, true);
    else
        self.attr("moveCursorByCharacters")(-1, py::bool_(true));
    self.attr("clearNibblesOfSelection")();
}

// The value of the hex digit a key event's text begins with; -1 for none.
int typed_digit(py::handle text) {
    // Only the first character matters: 'a' is upper-cased to 'A', giving 10.
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_GET_LENGTH(text.ptr()) == 0) return -1;
    py::object up = text.attr("upper")();
    if (!PyUnicode_Check(up.ptr()) || PyUnicode_GET_LENGTH(up.ptr()) == 0) return -1;
    const Py_UCS4 ch = PyUnicode_READ_CHAR(up.ptr(), 0);
    if (ch >= '0' && ch <= '9') return (int)(ch - '0');
    if (ch >= 'A' && ch <= 'F') return (int)(ch - 'A' + 10);
    return -1;
}

// Types a hex digit of the event's text; false when it carries none (or the
// editor takes no typing now).
bool type_key(const Names& n, py::handle self, py::handle event) {
    // A key carrying no text is left for the base class.
    py::object text = event.attr("text")();
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_GET_LENGTH(text.ptr()) == 0) return false;
    // Read-only and an empty document both refuse typing, so the key falls through to the base
    // class.
    if (vireo::bool_attr(self, field::readOnly, false) || doc_of(n, self).length() == 0)
        return false;
    const int value = typed_digit(text);
    if (value < 0) return false;
    // With a selection the digit fills every selected nibble; otherwise one nibble is typed at the
    // cursor.
    if (vireo::truthy(self.attr("hasSelection")()))
        self.attr("setNibblesOfSelection")(value);
    else
        self.attr("typeNibble")(value);
    return true;
}

// Undo, redo, navigation, Backspace, hex digits, in that order; any other
// key goes to the base class.
void key_press_event(const Names& n, py::object self, py::object event) {
    // Ctrl+Z and Ctrl+Shift+Z are checked first, so they never count as typing or navigation.
    const i64 key = vireo::enum_int(event.attr("key")());
    const i64 mods = vireo::enum_int(event.attr("modifiers")());
    const bool shift = (mods & n.shiftMod) != 0, ctrl = (mods & n.ctrlMod) != 0;
    if (ctrl && key == n.keyZ) {
        self.attr(shift ? "_redo" : "_undo")();
        return;
    }
    i64 delta = 0;
    // Shift extends the selection for every navigation key.
    if (navigation_delta(n, self, key, ctrl, delta)) {
        self.attr("moveCursorByCharacters")(delta, py::bool_(shift));
        return;
    }
    if (key == n.keyBackspace) {
        backspace(self);
        return;
    }
    // A key that is neither navigation nor a hex digit the pane accepts goes to the base class.
    if (type_key(n, self, event)) return;
    n.QAbstractScrollArea.attr("keyPressEvent")(self, event);
}

// ---------------------------------------------------------------------------
// Nibble editing
// ---------------------------------------------------------------------------

void record_edit(const Names& n, py::object self, i64 offset, const std::string& oldData,
                 const std::string& newData) {
    // Every edit gets a new command; the redo list is cleared because its commands assume the
    // bytes before this edit.
    py::object cmd = n.cmdClass.get()(py::int_(offset), py::bytes(oldData), py::bytes(newData));
    vireo::list_attr(self, field::undoStack).append(cmd);
    // Cleared in place, so references held elsewhere see the same empty list.
    clear_list(vireo::list_attr(self, field::redoStack));
    emit(self, "undoAvailable", true);
    emit(self, "redoAvailable", false);
    emit(self, "contentChanged");
}

// The low four bits of an arbitrary-size integer.
int low_nibble(py::handle v) {
    // Uses Python's & so any integer works: 0x1A gives 10 and -1 gives 15.
    py::object r = py::reinterpret_steal<py::object>(PyNumber_And(v.ptr(), py::int_(15).ptr()));
    if (!r) throw py::error_already_set();
    return (int)vireo::clamp_int(r, 0, 15);
}

void type_nibble(const Names& n, py::object self, py::object nibbleValue) {
    // Computed before any cursor movement, so a bad value raises before anything changes.
    const int value = low_nibble(nibbleValue);
    // A cursor at stop 2 first moves to stop 0 of the next byte and the loop reads the cursor
    // again through cursorPos; a second pass still at stop 2 ends with nothing typed.
    for (int pass = 0; pass < 2; ++pass) {
        Pos cur = safe(call_pos(self, "cursorPos"));
        const DocView doc = doc_of(n, self);
        const i64 size = doc.length();
        if (size == 0) return;
        if (cur.byte >= size)
            cur = Pos{size - 1, 2};  // a cursor left past the end types at the end
        // At stop 2 of the last byte, min(byte + 1, size - 1) is that same byte, so the digit
        // lands on its high nibble.
        if (cur.stop == 2) {
            call_set_cursor(self, std::min(cur.byte + 1, size - 1), 0);
            continue;  // type at stop 0 of that byte
        }
        // A document answering no byte here ends the call with nothing typed.
        const std::string old = doc.read(cur.byte, 1);
        if (old.size() != 1) return;
        const unsigned char o = (unsigned char)old[0];
        // Example: byte 0x3C with digit 0xA gives 0xAC at stop 0 and 0x3A at stop 1.
        const unsigned char v = cur.stop == 0 ? (unsigned char)((value << 4) | (o & 0x0F))
                                              : (unsigned char)((o & 0xF0) | value);
        // Typing the digit already there changes nothing and records no command, but the cursor
        // still advances.
        if (v != o) {
            const std::string nw(1, (char)v);
            // A refused write records nothing.
            if (doc.write(cur.byte, py::bytes(nw))) record_edit(n, self, cur.byte, old, nw);
        }
        // Stop 0 moves to stop 1; stop 1 moves on to stop 0 of the next byte, or stays on the last
        // byte.
        if (cur.stop == 0)
            call_set_cursor(self, cur.byte, 1);
        else
            call_set_cursor(self, std::min(cur.byte + 1, size - 1), 0);
        update_viewport(self);
        return;
    }
}

// Fills (set) or zeroes (clear) every selected nibble; one command for the range.
void edit_selection(const Names& n, py::object self, bool set, int value) {
    // The ends come from the overridable pair, swapped into document order.
    Pos start = safe(call_pos(self, "anchorPos")), end = safe(call_pos(self, "cursorPos"));
    if (end < start) std::swap(start, end);
    // Bytes touched: anchor (2, 1) and cursor (4, 0) give 2, bytes 2 and 3; stop 0 of the end byte
    // adds no byte.
    const i64 count = end.byte - start.byte + (end.stop > 0 ? 1 : 0);
    const DocView doc = doc_of(n, self);
    const std::string oldData = doc.read(start.byte, count);
    std::string newData = oldData;
    // The range is in stop indices (byte * 3 + stop), half-open: stop s of byte b is inside when
    // first <= 3b + s < stopAt.
    const i64 first = start.byte * 3 + start.stop, stopAt = end.byte * 3 + end.stop;
    for (i64 j = 0; j < (i64)newData.size(); ++j) {
        unsigned char x = (unsigned char)newData[(size_t)j];
        const i64 b = start.byte + j;
        for (i64 s = 0; s < 2; ++s) {
            const i64 ci = b * 3 + s;
            // Example: first 7, stopAt 12: byte 2's high digit (6) is skipped, its low (7) and
            // byte 3's digits (9, 10) change.
            if (ci < first || ci >= stopAt) continue;
            if (s == 0)
                x = set ? (unsigned char)((value << 4) | (x & 0x0F)) : (unsigned char)(x & 0x0F);
            else
                x = set ? (unsigned char)((x & 0xF0) | value) : (unsigned char)(x & 0xF0);
        }
        newData[(size_t)j] = (char)x;
    }
    // One command covers the whole range, so a single undo restores it; an unchanged range records
    // nothing.
    if (newData != oldData && doc.write(start.byte, py::bytes(newData)))
        record_edit(n, self, start.byte, oldData, newData);
    // Setting leaves the cursor at the selection's end; clearing, as Backspace does, at its start,
    // collapsing the selection either way.
    if (set)
        call_set_cursor(self, end.byte, end.stop);
    else
        call_set_cursor(self, start.byte, start.stop);
    update_viewport(self);
}

void set_nibbles_of_selection(const Names& n, py::object self, py::object nibbleValue) {
    // The value is reduced to its low four bits before any byte changes.
    edit_selection(n, self, true, low_nibble(nibbleValue));
}

void clear_nibbles_of_selection(const Names& n, py::object self) {
    edit_selection(n, self, false, 0);
}

// ---------------------------------------------------------------------------
// The class
// ---------------------------------------------------------------------------

void build_pane_signals(vireo::ClassBuilder& b, const Names& n) {
    // The bool signals carry the builtin type, so slots receive Python bools.
    py::object boolType = py::module_::import("builtins").attr("bool");
    b.attr("cursorPositionChanged", n.Signal());
    b.attr("selectionChanged", n.Signal());
    b.attr("redoAvailable", n.Signal(boolType));
    b.attr("undoAvailable", n.Signal(boolType));
    b.attr("contentChanged", n.Signal());
}

// Methods registered here appear on QBytePane under these names; internal calls that go through
// attribute lookup reach subclass overrides of them.
void build_pane_state(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("__init__", "parent=None", vireo::with(n, init_pane),
          "An empty editor over a new bytearray, light scheme, 16 bytes per row.");
    b.def("cursorPos", "", cursor_pos,
          "The cursor as (byte, stop): stop 0 before the high digit, 1 between the digits, 2 "
          "after the low digit.");
    b.def("anchorPos", "", anchor_pos, "The selection's anchor as (byte, stop).");
    b.def("setCursorPos", "byte: int, nibble, keepAnchor=False", vireo::with(n, set_cursor_pos),
          "Moves the cursor to stop `nibble` (0, 1 or 2) of byte `byte`, the anchor with it "
          "unless keepAnchor; clamped to the document (past the end: (n - 1, 2)).");
    b.def("setCursorWidth", "width: int", set_cursor_width,
          "Width of the cursor bar in pixels; raises TypeError for a non-int.");
    b.def("cursorWidth", "", cursor_width, "Width of the cursor bar in pixels.");
    b.def("setScheme", "scheme", set_scheme, "Stores the colour scheme itself and repaints.");
    b.def("scheme", "", vireo::with(n, pane_scheme), "A copy of the colour scheme in use.");
    b.def("setColumnCount", "columns", set_column_count,
          "Bytes per row: 8, 16, 32 or 64 (compared by value); AssertionError for others.");
    b.def("columnCount", "", column_count, "Bytes per row.");
    b.def("setBytes", "bytes: bytearray", set_bytes,
          "Shows and edits the caller's bytearray itself; empties both histories and puts the "
          "cursor at (0, 0).  TypeError for anything else.");
    b.def("bytes", "", pane_bytes, "The bytearray shown: the caller's own object.");
    b.def("isReadOnly", "", is_read_only, "Whether typing is refused.");
    b.def("setReadOnly", "ro", set_read_only, "Refuses typing (not undo/redo) while ro is true.");
}

void build_pane_selection(vireo::ClassBuilder& b, const NamesP& n) {
    b.def("hasSelection", "", has_selection, "True when cursor and anchor differ.");
    b.def("nibbleSelection", "", nibble_selection,
          "The selection as a half-open (start, end) of nibble indices (byte * 2 + stop), or "
          "None.");
    b.def("byteSelection", "", byte_selection,
          "The bytes touched by the selection as (lo, hi), both included, or None.");
    b.def("isNibbleSelected", "byte: int, nibble", is_nibble_selected,
          "Whether digit `nibble` (0 high, 1 low) of `byte` is selected; AssertionError for "
          "another nibble.");
    b.def("isByteSelected", "byte: int", is_byte_selected,
          "Whether either digit of `byte` is selected.");
    b.def("rowCount", "", vireo::with(n, pane_row_count), "Count of blocks/rows, at least 1 row");
    b.def("visibleRowsRange", "", vireo::with(n, visible_rows_range),
          "The rows in view as (first, last), both included.");
    b.def("_updateGlideTracks", "", vireo::with(n, update_glide_tracks),
          "Sets the scroll ranges: rows vertically, pixels horizontally.");
    b.def_handler("resizeEvent", "event: QResizeEvent", vireo::with(n, resize_event),
                  "Recomputes the scroll ranges for the new size.");
    b.def("_undo", "", vireo::with(n, undo),
          "Undoes the last edit while its bytes are still in place, and selects them.");
    b.def("_redo", "", vireo::with(n, redo),
          "Redoes the last undone edit while the bytes it restored are in place.");
}

void build_pane_view(vireo::ClassBuilder& b, const NamesP& n) {
    b.def_handler("paintEvent", "event: QPaintEvent", vireo::with(n, paint_event),
                  "Paints the address, hex and ASCII columns of the rows in view.");
    b.def("_drawCursor", "p, xHex: int, xAscii: int", vireo::with(n, draw_cursor),
          "Draws the cursor bar with painter `p`, the hex column at pixel xHex; TypeError for "
          "non-int positions.");
    b.def_handler("_toggleCursorVisible", "", toggle_cursor_visible,
                  "The blink: shows or hides the cursor bar.");
    b.def_handler("focusInEvent", "event: QFocusEvent", vireo::with(n, focus_in_event),
                  "Shows the cursor bar.");
    b.def_handler("focusOutEvent", "event: QFocusEvent", vireo::with(n, focus_out_event),
                  "Hides the cursor bar.");
    b.def("cursorForPosition", "pos", vireo::with(n, cursor_for_position),
          "The (byte, stop) under viewport point `pos`, within the document.");
    b.def("_ensureCursorVisible", "", vireo::with(n, ensure_cursor_visible),
          "Scrolls vertically until the cursor's row is in view.");
}

void build_pane_input(vireo::ClassBuilder& b, const NamesP& n) {
    b.def_handler("mousePressEvent", "event: QMouseEvent", vireo::with(n, mouse_press_event),
                  "A left click places the cursor; with Shift it extends the selection.");
    b.def_handler("mouseMoveEvent", "event: QMouseEvent", vireo::with(n, mouse_move_event),
                  "A left drag extends the selection, auto-scrolling past the top or bottom.");
    b.def_handler("mouseReleaseEvent", "event: QMouseEvent", vireo::with(n, mouse_release_event),
                  "Ends the drag's auto-scroll.");
    b.def("_startAutoScroll", "deltaPixels: int", start_auto_scroll,
          "Starts auto-scrolling; the farther the pointer is past the edge (deltaPixels), the "
          "faster it scrolls.");
    b.def("_stopAutoScroll", "", stop_auto_scroll, "Stops auto-scrolling.");
    b.def_handler("_doAutoScroll", "", vireo::with(n, do_auto_scroll),
                  "One auto-scroll tick: one row, the selection following the pointer.");
    b.def("moveCursorByCharacters", "delta: int, keepAnchor=False",
          vireo::with(n, move_cursor_by_characters),
          "Moves the cursor by `delta` stops (3 per byte), clamped to the document, and "
          "scrolls it into view.");
    b.def_handler("keyPressEvent", "event: QKeyEvent", vireo::with(n, key_press_event),
                  "Ctrl+Z / Ctrl+Shift+Z, arrows, Home/End, pages, Backspace and hex digits.");
    b.def("typeNibble", "nibbleValue: int", vireo::with(n, type_nibble),
          "Overwrites the nibble at the cursor with the low 4 bits of nibbleValue and "
          "advances.");
    b.def("setNibblesOfSelection", "nibbleValue: int", vireo::with(n, set_nibbles_of_selection),
          "Sets every selected nibble to the low 4 bits of nibbleValue (one undo step).");
    b.def("clearNibblesOfSelection", "", vireo::with(n, clear_nibbles_of_selection),
          "Zeroes every selected nibble (one undo step).");
}

// The base is the imported QAbstractScrollArea, so Qt's event dispatch reaches the handlers
// registered below.
void build_pane(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QBytePane", py::make_tuple(n->QAbstractScrollArea),
                          py::str("Hex/byte editor"));
    build_pane_signals(b, *n);
    build_pane_state(b, n);
    build_pane_selection(b, n);
    build_pane_view(b, n);
    build_pane_input(b, n);
    b.build();
}

// Each enum member is reduced to its integer once, so event handling never looks up Qt enums.
void load_keys(Names& n, py::object Qt) {
    py::object Key = Qt.attr("Key");
    auto key = [&](const char* name) { return vireo::enum_int(Key.attr(name)); };
    n.keyZ = key("Key_Z");
    n.keyLeft = key("Key_Left");
    n.keyRight = key("Key_Right");
    n.keyUp = key("Key_Up");
    n.keyDown = key("Key_Down");
    n.keyHome = key("Key_Home");
    n.keyEnd = key("Key_End");
    n.keyPageUp = key("Key_PageUp");
    n.keyPageDown = key("Key_PageDown");
    n.keyBackspace = key("Key_Backspace");
    n.shiftMod = vireo::enum_int(Qt.attr("KeyboardModifier").attr("ShiftModifier"));
    n.ctrlMod = vireo::enum_int(Qt.attr("KeyboardModifier").attr("ControlModifier"));
    n.leftButton = vireo::enum_int(Qt.attr("MouseButton").attr("LeftButton"));
    n.strongFocus = Qt.attr("FocusPolicy").attr("StrongFocus");
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    vireo::import_from(m, ".scheme", "QCodeScheme");
    n->LIGHT = vireo::import_from(m, ".scheme", "LIGHT");
    vireo::import_from(m, ".scheme", "DARK");
    n->QScrollDelegate = vireo::import_from(m, "..glidetrack", "QScrollDelegate");
    n->MONOSPACE = vireo::import_from(m, "..typefaces", "MONOSPACE");
    n->QAbstractScrollArea = vireo::import_from(m, "..qt", "QAbstractScrollArea");
    n->Signal = vireo::import_from(m, "..qt", "Signal");
    n->QPoint = vireo::import_from(m, "..qt", "QPoint");
    n->QTimer = vireo::import_from(m, "..qt", "QTimer");
    py::object Qt = vireo::import_from(m, "..qt", "Qt");
    n->QPainter = vireo::import_from(m, "..qt", "QPainter");
    vireo::import_from(m, "..qt", "QRect");
    n->QRectF = vireo::import_from(m, "..qt", "QRectF");
    n->QFont = vireo::import_from(m, "..qt", "QFont");
    n->QFontMetricsF = vireo::import_from(m, "..qt", "QFontMetricsF");
    // The colour type is taken from LIGHT's own background colour; scheme_color accepts only that
    // type.
    n->QColorType = py::type::of(n->LIGHT.attr("backgroundColor"));
    // copy.deepcopy, used by scheme() to hand out copies.
    n->deepcopy = py::module_::import("copy").attr("deepcopy");
    load_keys(*n, Qt);
    // The SpacingType member choose_font passes to setLetterSpacing.
    n->absoluteSpacing = n->QFont.attr("SpacingType").attr("AbsoluteSpacing");

    // The document and command classes are built first: the pane's __init__ and record_edit create
    // them through Names.
    build_document(m, n);
    build_command(m, n);
    build_pane(m, n);
}

}  // namespace

// Registers the module with its docstring and runs exec at import.
VIREO_MODULE(bytepane,
             "The hex editor: QBytePane over a QHexDocument, with HexEditCommand undo records.\n\n"
             "QBytePane signals: cursorPositionChanged() and selectionChanged() when the cursor "
             "or the selection moves; undoAvailable(bool) and redoAvailable(bool) with whether "
             "the undo / redo list is non-empty; contentChanged() after every edit, undo and "
             "redo.",
             exec)
