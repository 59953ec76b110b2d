// vireo.document: the package's plain-text document, QTextDocumentEx, which
// reports every edit made inside its change-recording scope as a
// QTextEditChange record through its textEditChanged signal.
//
// Offsets are Qt document positions (UTF-16 code units, one unit per block
// boundary); points are (block number, column) with the column counted in
// UTF-16 units from the start of the block.  Columns are never taken from
// columnNumber(): that counts from the start of the visual line (wrapping,
// U+2028), and during the contents-change notification the edited block's
// layout is still the old one.
//
// Each document keeps its text as UTF-16 units in C++ (a TextMirror: chunks
// that know their block ends), updated from every contentsChange, inside a
// scope or not.  An edit is measured on it: the start, the old end and the
// removed text on the mirror before it is updated, the added text read once
// from Qt.  So every record describes its own edit, however many a scope
// holds, and a scope costs what its edit costs: nothing is copied when it
// opens.  The mirror is read anew from the document when it cannot be
// trusted: after a notification that does not fit it (a hand-made call of the
// slot), or after edits Qt did not notify, which the document's revision()
// reveals (made while its signals were blocked, or while a notification was
// being delivered).
#include <vireo/py.hpp>
#include <vireo/utf16.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

const char* const kFields[] = {"startCharacter", "oldEndCharacter", "newEndCharacter",
                               "startPoint",     "oldEndPoint",     "newEndPoint",
                               "removedText",    "addedText"};

// Marks the error that refuses a nested scope, so that the enclosing scope
// lets it through instead of dropping it like an error of its body.
const char* const kNestingMark = "_vireo_nested_scope";

// The capsule holding a document's mirror (kept in field::mirror).
const char* const kMirrorCapsule = "vireo.document.TextMirror";

struct Names {
    py::object QTextDocument, QPlainTextDocumentLayout, QTextOption, QFont, QTextCursor;
    py::object KeepAnchor, QTextEditChange, Scope, Exception;
    // Qt's own operations, called unbound so that an override cannot stand in.
    py::object characterCount, revision, toRawText, findBlock, blockNumber, blockPosition;
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
// the change-recording scope
constexpr const char* document = "_document";
constexpr const char* state = "_state";  // kNew, kOpen or kClosed
// QTextDocumentEx, and the scope open on it
constexpr const char* inComparison = "_inComparison";
constexpr const char* mirror = "_mirror";  // the text mirror's holder
}  // namespace field

// ---- QTextEditChange --------------------------------------------------------

using O = py::object;

// The generated __init__ has checked the types (exact int, tuple, str).
void change_init(O self, O startCharacter, O oldEndCharacter, O newEndCharacter, O startPoint,
                 O oldEndPoint, O newEndPoint, O removedText, O addedText) {
    const O v[] = {startCharacter, oldEndCharacter, newEndCharacter, startPoint,
                   oldEndPoint,    newEndPoint,     removedText,     addedText};
    for (int i = 0; i < 8; ++i) self.attr(kFields[i]) = v[i];
}

// Joined as Python text: a field may hold any object, whatever its repr contains.
py::object change_repr(O self) {
    py::list parts;
    parts.append(py::str("<"));
    parts.append(py::type::of(self).attr("__name__"));
    parts.append(py::str("("));
    for (int i = 0; i < 8; ++i) {
        parts.append(py::str(std::string(i ? ", " : "") + kFields[i] + "="));
        parts.append(py::repr(self.attr(kFields[i])));
    }
    parts.append(py::str(")>"));
    return py::str("").attr("join")(parts);
}

py::object build_edit_change(py::module_ m, const py::object& Tuple) {
    vireo::ClassBuilder b(m, "QTextEditChange", py::tuple(),
                          py::str("Edit change where LSP server needs"));
    b.def("__init__",
          "startCharacter: int, oldEndCharacter: int, newEndCharacter: int, "
          "startPoint: tuple, oldEndPoint: tuple, newEndPoint: tuple, "
          "removedText: str, addedText: str",
          change_init,
          "One edit: offsets (UTF-16 units) where it starts and where its old and new text "
          "end, the same as (block, column) points, and the removed and added text.  Raises "
          "TypeError for a field of another type (exact int, tuple, str).");
    b.def("__repr__", "", change_repr, "The record with every field, as `<Name(field=...)>`.");
    py::object cls = b.build();
    // Points are shown as pairs of ints; the check only asks for a tuple.
    py::object builtins = py::module_::import("builtins");
    py::object pair = Tuple[py::make_tuple(builtins.attr("int"), builtins.attr("int"))];
    py::dict annotations;
    for (int i = 0; i < 8; ++i)
        annotations[kFields[i]] =
            i < 3 ? builtins.attr("int") : i < 6 ? pair : builtins.attr("str");
    cls.attr("__init__").attr("__annotations__") = annotations;
    return cls;
}

// ---- UTF-16 text --------------------------------------------------------------

// Block boundaries as the mirror holds them: a line feed where Qt has a
// paragraph separator (U+2029; the document never holds a line feed of its
// own), and Qt's frame marks, which also end a block.
bool is_block_end(char16_t c) { return c == u'\n' || c == 0xFDD0 || c == 0xFDD1; }

// Appends the UTF-16 units of the str `s`, a paragraph separator turned into a
// line feed (as the package cursor's selectedText gives it).  True when one was.
bool append_units(std::u16string& out, PyObject* s) {
    const size_t from = out.size();
    vireo::append_utf16(out, s);
    if (PyUnicode_KIND(s) == PyUnicode_1BYTE_KIND) return false;
    bool replaced = false;
    for (size_t i = from; i < out.size(); ++i) {
        if (out[i] == 0x2029) {
            out[i] = u'\n';
            replaced = true;
        }
    }
    return replaced;
}

// The str of UTF-16 units: a surrogate pair is one character, a lone
// surrogate stays a code point of its own (as the bindings give Qt's text).
py::str str_of_units(const std::u16string& u) {
    int order = PY_BIG_ENDIAN ? 1 : -1;  // the units' own order, and no byte-order mark read
    PyObject* s = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(u.data()),
                                        static_cast<Py_ssize_t>(u.size() * 2), "surrogatepass",
                                        &order);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// ---- the mirror -----------------------------------------------------------------

// A (block number, column) point.
struct Point {
    int64_t block = 0, column = 0;
    bool operator==(const Point& o) const { return block == o.block && column == o.column; }
    py::tuple tuple() const { return py::make_tuple(block, column); }
};

// The point `units` further on from `from`.
Point advance(Point from, const std::u16string& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (is_block_end(units[i])) {
            ++from.block;
            from.column = 0;
        } else {
            ++from.column;
        }
    }
    return from;
}

size_t count_block_ends(const char16_t* from, const char16_t* to) {
    return static_cast<size_t>(std::count_if(from, to, is_block_end));
}

// Text as UTF-16 units in chunks of a few thousand, each knowing how many
// block ends it holds: an edit rewrites the chunk it falls in (and joins or
// splits chunks now and then), and a point is counted from the chunks before
// it and the one it is in, wherever it is; so both cost what the edit holds,
// not what the document holds.  Chunks are walked from the last one used, so
// a run of edits near each other finds its chunk at once.
class ChunkText {
   public:
    size_t size() const { return size_; }

    void assign(const std::u16string& text) {
        chunks_.clear();
        for (size_t i = 0; i < text.size(); i += kChunk)
            chunks_.push_back(chunk(text.substr(i, kChunk)));
        if (chunks_.empty()) chunks_.emplace_back();
        size_ = text.size();
        hint_ = {};
    }

    // Units [pos, pos + n); the caller keeps the range inside the text.
    std::u16string slice(size_t pos, size_t n) const {
        std::u16string out;
        out.reserve(n);
        const Spot at = locate(pos);
        size_t offset = pos - at.start;
        for (size_t i = at.chunk; n > 0 && i < chunks_.size(); ++i, offset = 0) {
            const std::u16string& units = chunks_[i].units;
            const size_t take = std::min(n, units.size() - offset);
            out.append(units, offset, take);
            n -= take;
        }
        return out;
    }

    std::u16string text() const { return slice(0, size_); }

    // The (block, column) point of `pos`, which the caller keeps inside the text.
    Point point(size_t pos) const {
        const Spot at = locate(pos);
        const std::u16string& units = chunks_[at.chunk].units;
        const size_t offset = pos - at.start;
        const char16_t* base = units.data();
        Point p{static_cast<int64_t>(at.blocks + count_block_ends(base, base + offset)), 0};
        size_t back = offset;  // back to the block end before `pos`, if in this chunk
        while (back > 0 && !is_block_end(units[back - 1])) --back;
        size_t column = offset - back;
        for (size_t i = at.chunk; back == 0 && i-- > 0;) {  // then in the chunks before
            const std::u16string& before = chunks_[i].units;
            back = chunks_[i].ends ? before.size() : 0;  // a chunk without one is passed whole
            while (back > 0 && !is_block_end(before[back - 1])) --back;
            column += before.size() - back;
        }
        p.column = static_cast<int64_t>(column);
        return p;
    }

    // Replaces units [pos, pos + removed) with `units`; the caller keeps the
    // range inside the text.
    void replace(size_t pos, size_t removed, const std::u16string& units) {
        const Spot at = locate(pos);
        const size_t offset = pos - at.start;
        size_t last = at.chunk, end = offset + removed;  // where the removal ends
        while (end > chunks_[last].units.size() && last + 1 < chunks_.size()) {
            end -= chunks_[last].units.size();
            ++last;
        }
        Chunk& first = chunks_[at.chunk];
        end = std::min(end, chunks_[last].units.size());
        if (last == at.chunk) {
            const char16_t* gone = first.units.data() + offset;
            first.ends -= count_block_ends(gone, first.units.data() + end);
            first.units.replace(offset, end - offset, units);
            first.ends += count_block_ends(units.data(), units.data() + units.size());
        } else {
            first.units.replace(offset, std::u16string::npos, units);
            first.units.append(chunks_[last].units, end, std::u16string::npos);
            first = chunk(std::move(first.units));
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(at.chunk + 1),
                          chunks_.begin() + static_cast<std::ptrdiff_t>(last + 1));
        }
        size_ = size_ - removed + units.size();
        rebalance(at.chunk);
    }

   private:
    static constexpr size_t kChunk = 4096;
    struct Chunk {
        std::u16string units;
        size_t ends = 0;  // block ends among the units
    };
    // A chunk, the position it starts at and the block ends before it.
    struct Spot {
        size_t chunk = 0, start = 0, blocks = 0;
    };
    std::vector<Chunk> chunks_ = std::vector<Chunk>(1);  // never none
    size_t size_ = 0;
    mutable Spot hint_;  // the last chunk found

    static Chunk chunk(std::u16string units) {
        const size_t ends = count_block_ends(units.data(), units.data() + units.size());
        return {std::move(units), ends};
    }

    // The chunk holding `pos`; the text's end is in the last chunk.
    Spot locate(size_t pos) const {
        Spot at = hint_;
        while (pos < at.start) {
            const Chunk& c = chunks_[--at.chunk];
            at.start -= c.units.size();
            at.blocks -= c.ends;
        }
        while (at.chunk + 1 < chunks_.size() && pos >= at.start + chunks_[at.chunk].units.size()) {
            const Chunk& c = chunks_[at.chunk++];
            at.start += c.units.size();
            at.blocks += c.ends;
        }
        return hint_ = at;
    }

    // Splits chunk `i` when it grew long, joins it to a neighbour when it
    // shrank short.
    void rebalance(size_t i) {
        std::u16string& units = chunks_[i].units;
        if (units.size() > 2 * kChunk) {
            std::vector<Chunk> rest;
            for (size_t k = kChunk; k < units.size(); k += kChunk)
                rest.push_back(chunk(units.substr(k, kChunk)));
            units.resize(kChunk);
            chunks_[i] = chunk(std::move(units));
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           std::make_move_iterator(rest.begin()),
                           std::make_move_iterator(rest.end()));
        } else if (units.size() < kChunk / 4 && chunks_.size() > 1) {
            const size_t first = i + 1 < chunks_.size() ? i : i - 1;
            chunks_[first].units.append(chunks_[first + 1].units);
            chunks_[first].ends += chunks_[first + 1].ends;
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first + 1));
            if (chunks_[first].units.size() > 2 * kChunk) rebalance(first);
        } else {
            return;
        }
        hint_ = {};
    }
};

// One edit of an open scope, kept to give back the text the scope opened on.
struct Edit {
    size_t pos;
    std::u16string removed;
    size_t added;
};

// What a document keeps in step with its own edits, and its open scope.
struct TextMirror {
    ChunkText text;  // the document's text, a line feed per block boundary
    bool trusted = true;  // false: to be read anew from the document
    int64_t revision = -1;  // the document's revision() when the text last matched it
    bool open = false;    // a change-recording scope is open
    std::vector<Edit> log;  // that scope's edits, until the copy below is made
    py::object old;         // the copy that _old gave out, if it was read
};

void free_mirror(PyObject* capsule) {
    delete static_cast<TextMirror*>(PyCapsule_GetPointer(capsule, kMirrorCapsule));
}

py::object make_mirror() {
    auto mirror = std::make_unique<TextMirror>();
    PyObject* cap = PyCapsule_New(mirror.get(), kMirrorCapsule, free_mirror);
    if (!cap) throw py::error_already_set();
    mirror.release();
    return py::reinterpret_steal<py::object>(cap);
}

// The mirror in `holder`, or null for anything else.
TextMirror* mirror_in(py::handle holder) {
    if (!holder || !PyCapsule_IsValid(holder.ptr(), kMirrorCapsule)) return nullptr;
    return static_cast<TextMirror*>(PyCapsule_GetPointer(holder.ptr(), kMirrorCapsule));
}

// A document's mirror, held alive while this lives.
struct MirrorRef {
    py::object holder;
    TextMirror* m;
    TextMirror* operator->() const { return m; }
};

MirrorRef mirror_of(py::handle doc) {
    py::object holder = doc.attr(field::mirror);
    TextMirror* m = mirror_in(holder);
    if (!m)
        vireo::raise(PyExc_TypeError, std::string("the document's ") + field::mirror +
                                          " is not its text mirror (was it replaced?)");
    return {holder, m};
}

// ---- reading the document -------------------------------------------------------

// The last position of `doc`: its length without the final block end.
int64_t last_position(const Names& n, py::handle doc) {
    return std::max<int64_t>(0, vireo::to_i64(n.characterCount(doc)) - 1);
}

// The text of [start, end) of `doc` in `units` (appended) and as a str, both
// with a line feed per block boundary.  `last` is the document's last position.
py::str read_range(const Names& n, py::handle doc, int64_t start, int64_t end, int64_t last,
                   std::u16string& units) {
    if (end <= start) return py::str("");
    py::object text;
    if (start == 0 && end == last) {  // the whole text: Qt's raw text is the faster way
        text = n.toRawText(doc);
    } else {
        py::object cursor = n.QTextCursor(doc);
        cursor.attr("setPosition")(start);
        cursor.attr("setPosition")(end, n.KeepAnchor);
        text = cursor.attr("selectedText")();
    }
    if (!PyUnicode_Check(text.ptr()))
        vireo::raise(PyExc_TypeError, "Qt's text must be a str, not " + vireo::type_name(text));
    const size_t from = units.size();
    if (!append_units(units, text.ptr())) return py::str(text);
    return str_of_units(units.substr(from));
}

// The point of `pos` in `doc`, from Qt's block map.
Point qt_point(const Names& n, py::handle doc, int64_t pos) {
    py::object block = n.findBlock(doc, pos);
    return {vireo::to_i64(n.blockNumber(block)), pos - vireo::to_i64(n.blockPosition(block))};
}

int64_t revision(const Names& n, py::handle doc) { return vireo::to_i64(n.revision(doc)); }

// Reads the whole text anew.
void reload(const Names& n, py::handle doc, TextMirror& m) {
    std::u16string units;
    const int64_t last = last_position(n, doc);
    read_range(n, doc, 0, last, last, units);
    m.text.assign(units);
    m.trusted = true;
    m.revision = revision(n, doc);
}

// Reads the text anew unless the mirror followed every edit: Qt moves the
// revision on for each edit, also for those it does not notify (made while the
// document's signals were blocked, or while a notification was delivered).
void resync(const Names& n, py::handle doc, TextMirror& m) {
    if (!m.trusted || m.revision != revision(n, doc) ||
        static_cast<int64_t>(m.text.size()) != last_position(n, doc))
        reload(n, doc, m);
}

// ---- measuring an edit ------------------------------------------------------

// One notification of Qt's contentsChange, its ranges kept inside the text
// before the edit (the mirror) and after it (the document): Qt's counts can
// reach past the end (setPlainText reports the whole old text plus one).
struct Notice {
    int64_t oldStart, oldEnd, newStart, newEnd;
    int64_t rev;           // the document's revision() with the edit made
    std::u16string added;  // the document's units of [newStart, newEnd)
    py::str addedText;
    bool fits;  // the edit turns the mirror's text into the document's

    // `known` is the revision the mirror's text matched.  Qt moves the
    // revision on by one for each notified edit (by none for the second
    // notification of a setPlainText or clear); a larger step means edits it
    // did not notify came first, which no length check can be sure to see.
    Notice(const Names& n, py::handle doc, const ChunkText& before, bool trusted, int64_t known,
           int64_t pos, int64_t removed, int64_t added_) {
        rev = revision(n, doc);
        trusted = trusted && rev - known >= 0 && rev - known <= 1;
        const int64_t oldLast = static_cast<int64_t>(before.size());
        const int64_t newLast = last_position(n, doc);
        oldStart = std::clamp<int64_t>(pos, 0, oldLast);
        oldEnd = oldStart + std::clamp<int64_t>(removed, 0, oldLast - oldStart);
        newStart = std::clamp<int64_t>(pos, 0, newLast);
        newEnd = newStart + std::clamp<int64_t>(added_, 0, newLast - newStart);
        addedText = read_range(n, doc, newStart, newEnd, newLast, added);
        fits = trusted && oldStart == newStart &&
               oldLast - (oldEnd - oldStart) + (newEnd - newStart) == newLast &&
               static_cast<int64_t>(added.size()) == newEnd - newStart;
    }
};

// True while an open scope logs its edits: until _old has made its copy.
bool logging(const TextMirror& m) { return m.open && !m.old; }

// Reads the text anew; an open scope logs it as one edit of the whole text.
void reread(const Names& n, py::handle doc, TextMirror& m) {
    const bool log = logging(m);
    std::u16string before = log ? m.text.text() : std::u16string();
    reload(n, doc, m);
    if (log) m.log.push_back({0, std::move(before), m.text.size()});
}

// Brings the mirror to the document's text after notice `e`, logging the
// edit while a scope is open.  `removed` is the mirror's [oldStart, oldEnd).
void follow(const Names& n, py::handle doc, TextMirror& m, const Notice& e,
            std::u16string removed) {
    if (!e.fits) return reread(n, doc, m);
    const size_t pos = static_cast<size_t>(e.oldStart);
    if (logging(m)) m.log.push_back({pos, std::move(removed), e.added.size()});
    m.text.replace(pos, static_cast<size_t>(e.oldEnd - e.oldStart), e.added);
    m.trusted = true;
    m.revision = e.rev;
}

// Qt's contentsChange, also outside a scope (the mirror follows every edit).
// Inside one, the record is measured: the start and the old end on the text
// before the edit (the mirror), the new end on the document.  The mirror is
// brought up to date before the record is emitted.  A receiver may edit the
// document again; Qt sends no notification for that edit (one is being
// delivered), so it is not reported and the text is read anew.
void contents_changed(const Names& n, O self, O position, O charsRemoved, O charsAdded) {
    MirrorRef ref = mirror_of(self);
    TextMirror& m = *ref.m;
    const bool trusted = m.trusted;
    m.trusted = false;  // until the edit is followed: an error on the way leaves it to be reread
    Notice e(n, self, m.text, trusted, m.revision, vireo::to_i64(position),
             vireo::to_i64(charsRemoved), vireo::to_i64(charsAdded));
    if (!m.open) return follow(n, self, m, e, std::u16string());
    std::u16string removed =
        m.text.slice(static_cast<size_t>(e.oldStart), static_cast<size_t>(e.oldEnd - e.oldStart));
    const Point start = m.text.point(static_cast<size_t>(e.oldStart));
    const Point oldEnd = advance(start, removed);
    const Point newEnd = e.fits ? advance(start, e.added) : qt_point(n, self, e.newEnd);
    const bool same = e.oldEnd == e.newEnd && oldEnd == newEnd && removed == e.added;
    py::str removedText = same ? py::str("") : str_of_units(removed);
    follow(n, self, m, e, std::move(removed));
    if (same) return;  // a change of formats only
    py::object record = n.QTextEditChange(e.oldStart, e.oldEnd, e.newEnd, start.tuple(),
                                          oldEnd.tuple(), newEnd.tuple(), removedText,
                                          e.addedText);
    self.attr("textEditChanged").attr("emit")(record);
    if (m.revision != revision(n, self)) reread(n, self, m);  // a receiver edited it
}

// ---- the change-recording scope: a one-use context manager ----------------

constexpr int kNew = 0, kOpen = 1, kClosed = 2;  // a scope's states

void scope_init(O self, O document) {
    self.attr(field::document) = document;
    self.attr(field::mirror) = py::none();
    self.attr(field::state) = py::int_(kNew);
}

[[noreturn]] void refuse_nested_scope() {
    py::object err = py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(
        "a change-recording scope is already open on this document: scopes do not "
        "nest (setPlainText opens one of its own, so call it outside any scope)");
    err.attr(kNestingMark) = py::bool_(true);
    PyErr_SetObject(PyExc_RuntimeError, err.ptr());
    throw py::error_already_set();
}

// Opens the scope: nothing is copied; the mirror is only checked against the
// document's length (and read anew if it disagrees).  If that fails the
// document stays idle.
py::object scope_enter(const Names& n, O self) {
    if (vireo::to_i64(self.attr(field::state)) != kNew)
        vireo::raise(PyExc_RuntimeError,
                     "a change-recording scope can be entered only once; call "
                     "recordDocumentForContentsChangeComparison() again for a new one");
    self.attr(field::state) = py::int_(kClosed);
    py::object doc = self.attr(field::document);
    MirrorRef ref = mirror_of(doc);
    if (ref->open) refuse_nested_scope();
    resync(n, doc, *ref.m);
    ref->open = true;
    ref->log.clear();
    ref->old = py::object();
    // The scope closes the mirror it opened, whatever becomes of the attribute.
    self.attr(field::mirror) = ref.holder;
    doc.attr(field::inComparison) = py::bool_(true);
    self.attr(field::state) = py::int_(kOpen);
    return py::none();
}

// Clean-up runs whole; a failure in it is raised afterwards and then replaces
// the body's error.  Ordinary errors of the body are dropped; others
// (KeyboardInterrupt, SystemExit, ...) and a refused nested scope pass.
bool scope_exit(const Names& n, O self, O type, O value, O tb) {
    if (vireo::to_i64(self.attr(field::state)) != kOpen) return false;
    self.attr(field::state) = py::int_(kClosed);
    py::object doc = self.attr(field::document);
    py::object holder = self.attr(field::mirror);
    self.attr(field::mirror) = py::none();
    TextMirror* m = mirror_in(holder);
    py::object old;
    if (m) {
        old = std::move(m->old);
        m->old = py::object();
        m->open = false;
        std::vector<Edit>().swap(m->log);  // nothing of the scope outlives it
    }
    std::unique_ptr<py::error_already_set> failure;
    auto step = [&](auto&& f) {
        try {
            f();
        } catch (py::error_already_set& e) {
            if (!failure) failure = std::make_unique<py::error_already_set>(std::move(e));
        }
    };
    if (old) step([&] { old.attr("deleteLater")(); });
    step([&] { doc.attr(field::inComparison) = py::bool_(false); });
    old = py::object();
    if (failure) throw std::move(*failure);
    if (type.is_none()) return false;
    int ordinary = PyObject_IsSubclass(type.ptr(), n.Exception.ptr());
    if (ordinary < 0) throw py::error_already_set();
    if (!ordinary) return false;
    return !py::hasattr(value, kNestingMark);
}

py::object build_scope(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "_ChangeRecordingScope", py::tuple(),
                          py::str("One change-recording scope of a QTextDocumentEx."));
    b.def("__init__", "document", scope_init, "A scope of `document`, not yet open.");
    b.def("__enter__", "", vireo::with(n, scope_enter),
          "Starts recording (nothing is copied); raises RuntimeError when entered twice or "
          "inside another scope of the same document.");
    b.def("__exit__", "type, value, tb", vireo::with(n, scope_exit),
          "Stops recording and releases the copy `_old` gave out, if any; drops an ordinary "
          "error of the body.");
    return b.build(false);
}

// ---- QTextDocumentEx ---------------------------------------------------------

// Qt crashes on a document's font and layout without a QGuiApplication.
void document_init(const Names& n, O self, O parent) {
    vireo::require_application_for(self, vireo::AppNeeds::Gui);
    n.QTextDocument.attr("__init__")(self, parent);
    self.attr("setDocumentLayout")(n.QPlainTextDocumentLayout(self));
    self.attr("setDefaultTextOption")(n.QTextOption());
    self.attr("setDefaultFont")(n.QFont());
    self.attr(field::inComparison) = py::bool_(false);
    self.attr(field::mirror) = make_mirror();  // the new document is empty, as the mirror
    // Holds the document weakly (no cycle) and reports errors instead of
    // letting them reach Qt.
    self.attr("contentsChange").attr("connect")(vireo::method_slot(self, "_contentsChanged"));
}

py::object record_scope(const Names& n, O self) { return n.Scope(self); }

void set_plain_text(const Names& n, O self, O text) {
    py::object scope = self.attr("recordDocumentForContentsChangeComparison")();
    scope.attr("__enter__")();
    try {
        n.QTextDocument.attr("setPlainText")(self, text);
    } catch (py::error_already_set& e) {
        py::object type = e.type(), value = e.value(), tb = e.trace();
        if (!vireo::truthy(scope.attr("__exit__")(type, value, tb))) throw;
        return;
    }
    scope.attr("__exit__")(py::none(), py::none(), py::none());
}

// `_old`: None outside a scope; inside one, a plain Qt document (no parent)
// holding the text the scope opened on, made when first read by undoing the
// scope's edits on the mirror, then kept unchanged until the scope closes.
py::object old_copy(const Names& n, O self) {
    MirrorRef ref = mirror_of(self);
    TextMirror& m = *ref.m;
    if (!m.open) return py::none();
    if (m.old) return m.old;
    std::u16string text = m.text.text();
    for (auto it = m.log.rbegin(); it != m.log.rend(); ++it)
        text.replace(std::min(it->pos, text.size()), it->added, it->removed);
    py::object copy = n.QTextDocument();
    n.QTextDocument.attr("setDefaultFont")(copy, n.QTextDocument.attr("defaultFont")(self));
    n.QTextDocument.attr("setDefaultTextOption")(
        copy, n.QTextDocument.attr("defaultTextOption")(self));
    n.QTextDocument.attr("setPlainText")(copy, str_of_units(text));
    m.old = copy;
    std::vector<Edit>().swap(m.log);  // the copy holds what the log was kept for
    return copy;
}

void build_document(py::module_ m, const NamesP& n, const py::object& Signal) {
    vireo::ClassBuilder b(
        m, "QTextDocumentEx", py::make_tuple(n->QTextDocument),
        py::str("Plain-text document that reports the edits made inside its change-recording "
                "scope: textEditChanged carries one QTextEditChange per edit."));
    b.attr("textEditChanged", Signal(n->QTextEditChange));
    b.def("__init__", "parent: QObject | None = None", vireo::with(n, document_init),
          "A plain-text document (plain-text layout, default font and text option); raises "
          "RuntimeError before a QApplication exists.");
    b.def("recordDocumentForContentsChangeComparison", "", vireo::with(n, record_scope),
          "A one-use context manager: each edit made while it is open is emitted as a "
          "QTextEditChange.  Scopes do not nest (RuntimeError); errors of the body are dropped.");
    b.def("setPlainText", "text: str", vireo::with(n, set_plain_text),
          "Replaces the text inside a scope of its own, so the replacement is reported; "
          "raises RuntimeError inside an open scope.");
    b.def("_contentsChanged", "position: int, charsRemoved: int, charsAdded: int",
          vireo::with(n, contents_changed),
          "Receives contentsChange: keeps the text mirror in step and, inside a scope, emits "
          "the edit's record (positions in UTF-16 units, counts past the end stop at the end).");
    b.def_property("_old", vireo::with(n, old_copy),
                   "None outside a scope; inside one, a QTextDocument holding the text as the "
                   "scope opened, deleted (deleteLater) when the scope closes.");
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    vireo::import_from(m, "contextlib", "contextmanager");
    py::object Tuple = vireo::import_from(m, "typing", "Tuple");
    py::module_ QtGui = py::module_::import("qtpy.QtGui");
    auto n = std::make_shared<Names>();
    n->QTextOption = vireo::import_from(m, ".qt", "QTextOption");
    n->QFont = vireo::import_from(m, ".qt", "QFont");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->QPlainTextDocumentLayout = vireo::import_from(m, ".qt", "QPlainTextDocumentLayout");
    vireo::import_from(m, ".qt", "QObject");
    vireo::import_from(m, ".caretkit", "QTextDocumentCursor");
    n->QTextDocument = QtGui.attr("QTextDocument");
    n->QTextCursor = QtGui.attr("QTextCursor");
    n->KeepAnchor = n->QTextCursor.attr("MoveMode").attr("KeepAnchor");
    n->characterCount = n->QTextDocument.attr("characterCount");
    n->revision = n->QTextDocument.attr("revision");
    n->toRawText = n->QTextDocument.attr("toRawText");
    n->findBlock = n->QTextDocument.attr("findBlock");
    py::object QTextBlock = QtGui.attr("QTextBlock");
    n->blockNumber = QTextBlock.attr("blockNumber");
    n->blockPosition = QTextBlock.attr("position");
    n->Exception = py::reinterpret_borrow<py::object>(PyExc_Exception);

    n->QTextEditChange = build_edit_change(m, Tuple);
    n->Scope = build_scope(m, n);
    build_document(m, n, Signal);
}

}  // namespace

VIREO_MODULE(document,
             "QTextDocumentEx, the plain-text document that reports its edits as "
             "QTextEditChange records.",
             exec)
