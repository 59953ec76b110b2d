// The block engine: recorded formats, their runs turned into a block's
// format ranges, and the loop that formats the blocks of a change.
#include "state.hpp"

namespace vireo::colorizer {

void reset_format_table(State& st, const Names& n) {
    st.fmts.clear();
    st.colours.clear();
    for (Run& r : st.rangeSet) r.idx = UINT32_MAX;  // the indices name other formats now
    st.fmts.push_back(n.QTextCharFormat());
}

// Index of a format equal to `fmt`, adding it when new.
uint32_t intern_format(State& st, const Names& n, const py::object& fmt) {
    if (st.fmts.empty()) reset_format_table(st, n);
    for (size_t i = 0; i < st.fmts.size(); ++i)
        if (st.fmts[i].ptr() == fmt.ptr()) return static_cast<uint32_t>(i);
    for (size_t i = 0; i < st.fmts.size(); ++i)
        if (py_equal(st.fmts[i], fmt)) return static_cast<uint32_t>(i);
    st.fmts.push_back(fmt);
    return static_cast<uint32_t>(st.fmts.size() - 1);
}

// A new plain QColor equal to `colour`, a QColor or an instance of a subclass
// (PySide2 makes neither a brush nor a copy of a subclass's instance); the
// base class's own methods read it, whatever the subclass overrides.
py::object plain_colour(const Names& n, const py::object& colour) {
    if (Py_TYPE(colour.ptr()) == reinterpret_cast<PyTypeObject*>(n.QColor.ptr())) return n.QColor(colour);
    if (!truthy(n.QColor.attr("isValid")(colour))) return n.QColor();
    return n.QColor.attr("fromRgbF")(*n.QColor.attr("getRgbF")(colour));
}

uint32_t colour_format(State& st, const Names& n, const py::object& colour) {
    if (st.fmts.empty()) reset_format_table(st, n);
    auto it = st.colours.find(colour.ptr());
    if (it != st.colours.end() && py_equal(it->second.snapshot, colour)) return it->second.index;
    py::object snapshot = plain_colour(n, colour);
    py::object fmt = n.QTextCharFormat();
    fmt.attr("setForeground")(snapshot);
    uint32_t idx = intern_format(st, n, fmt);
    st.colours[colour.ptr()] = State::ColourEntry{colour, snapshot, idx};
    return idx;
}

// The interned format at `idx` (the default one for an index a nested
// formatting loop made stale).
const py::object& format_at(const State& st, uint32_t idx) {
    return st.fmts[idx < st.fmts.size() ? idx : 0];
}

// Format index for setFormat's third argument; a TypeError for anything else.
uint32_t format_index(State& st, const Names& n, const py::object& arg) {
    if (vireo::is_instance(arg, n.QFont)) {
        py::object fmt = n.QTextCharFormat();
        fmt.attr("setFont")(arg);
        return intern_format(st, n, fmt);
    }
    if (vireo::is_instance(arg, n.QColor)) return colour_format(st, n, arg);
    if (vireo::is_instance(arg, n.QTextCharFormat)) return intern_format(st, n, arg);
    PyErr_SetNone(PyExc_TypeError);
    throw py::error_already_set();
}

// Records format `idx` for positions [start, start + count) of the current
// block, clipped to it; the end saturates, so a huge count reaches the end.
void record_format(State& st, int64_t start, int64_t count, uint32_t idx) {
    const int64_t n = static_cast<int64_t>(st.changes.size());
    if (start < 0 || start >= n) return;
    const int64_t end = std::min(vireo::add_sat(start, count), n);
    for (int64_t i = start; i < end; ++i) st.changes[static_cast<size_t>(i)] = idx;
}

void ensure_block_info(State& st) {
    if (st.infoValid) return;
    st.bpos = to_i64(call0(st.block, "position"));
    st.blen = to_i64(call0(st.block, "length"));
    st.bnum = -1;
    st.infoValid = true;
}

int64_t block_number(State& st) {
    ensure_block_info(st);
    if (st.bnum < 0) st.bnum = to_i64(call0(st.block, "blockNumber"));
    return st.bnum;
}

// Marks [s, s + l) of `doc` dirty with its layout's signals blocked: the
// layout drops the blocks' lines, so they are laid out again when a view next
// shows them, but no view is asked to repaint now.
void mark_dirty_quietly(py::handle doc, int64_t s, int64_t l) {
    py::object layout = doc.attr("documentLayout")();
    const bool was = truthy(layout.attr("blockSignals")(true));
    vireo::finally([&] { doc.attr("markContentsDirty")(s, l); },
                   [&] { layout.attr("blockSignals")(was); });
}

// The runs of st.changes, shifted around a pre-edit area of `preLen` units at `preStart`.
std::vector<Run> format_runs(const State& st, int64_t preStart, int64_t preLen) {
    std::vector<Run> runs;
    runs.reserve(16);
    const size_t n = st.changes.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && st.changes[i] == 0) ++i;
        if (i == n) break;
        size_t s = i;
        uint32_t f = st.changes[i];
        while (i < n && st.changes[i] == f) ++i;
        Run r{static_cast<int64_t>(s), static_cast<int64_t>(i - s), f};
        if (preLen != 0) {
            if (r.start >= preStart)
                r.start += preLen;
            else if (r.start + r.length >= preStart)
                r.length += preLen;
        }
        runs.push_back(r);
    }
    return runs;
}

// Turns the recorded formats of the current block into its layout's format
// ranges; true when the ranges were set.
bool apply_format_changes(State& st, const Names& n, DirtySpans& dirty) {
    py::object block = st.block;
    py::object layout = call0(block, "layout");
    if (layout.is_none()) return false;
    py::object preText = call0(layout, "preeditAreaText");
    int64_t preLen = PyUnicode_Check(preText.ptr()) ? utf16_len(preText.ptr()) : 0;
    int64_t preStart = 0;
    bool changed = false;
    py::list kept;
    if (preLen != 0) {
        // Ranges within the pre-edit area stay; the others are replaced.
        preStart = to_i64(call0(layout, "preeditAreaPosition"));
        py::list old = call0(layout, "formats");
        for (py::handle r : old) {
            int64_t s = to_i64(r.attr("start")), l = to_i64(r.attr("length"));
            bool outside = s < preStart || s + l > preStart + preLen;
            if (!outside) kept.append(r);
        }
        if (py::len(kept) < py::len(old)) changed = true;
    }
    const std::vector<Run> runs = format_runs(st, preStart, preLen);
    if (preLen == 0 && runs.empty()) {
        // Only then does it matter whether the block had ranges before.
        py::object old = call0(layout, "formats");
        if (py::len(old) > 0) changed = true;
    }
    if (!runs.empty()) changed = true;
    if (!changed) return false;

    py::list ranges = preLen != 0 ? kept : py::list();
    while (st.rangePool.size() < runs.size()) {
        st.rangePool.push_back(n.FormatRange());
        st.rangeSet.push_back(Run{-1, -1, UINT32_MAX});
    }
    for (size_t j = 0; j < runs.size(); ++j) {
        const py::object& r = st.rangePool[j];
        Run& was = st.rangeSet[j];
        const Run& now = runs[j];
        if (was.start != now.start) set_attr(r, interned("start"), py::int_(now.start));
        if (was.length != now.length) set_attr(r, interned("length"), py::int_(now.length));
        if (was.idx != now.idx) set_attr(r, interned("format"), format_at(st, now.idx));
        was = now;
        ranges.append(r);
    }
    call(layout, "setFormats", ranges);
    ensure_block_info(st);
    dirty.add(st.bpos, st.blen);
    return true;
}

// The end of the run of blocks a change touched: one position further when
// anything was removed; the document's end when that lies past it.
int64_t change_end(py::handle doc, int64_t from, int64_t removed, int64_t added) {
    py::object lastBlock =
        call(doc, "findBlock", py::int_(vireo::add_sat(vireo::add_sat(from, added), removed > 0 ? 1 : 0)));
    if (truthy(call0(lastBlock, "isValid")))
        return to_i64(call0(lastBlock, "position")) + to_i64(call0(lastBlock, "length"));
    return to_i64(call0(doc, "characterCount"));
}

// Formats one block through the hook; true when the loop must go on past
// the change (ranges set or user state changed).
bool format_block(const Names& n, py::handle self, const StateRef& st, py::handle block,
                  const py::object& text, bool builtinHook, bool noPropagation, DirtySpans& dirty) {
    // With propagation off the user states cannot change what is formatted,
    // and the built-in hook never changes one: they are not read then.
    const bool states = !noPropagation && !builtinHook;
    int64_t stateBefore = states ? to_i64(call0(block, "userState")) : 0;
    if (builtinHook) {
        highlight_python(n, self, *st, text, true);
    } else {
        PyObject* args[2] = {self.ptr(), text.ptr()};
        PyObject* r = PyObject_VectorcallMethod(interned("highlightBlock"), args,
                                                2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        if (!r) throw py::error_already_set();
        Py_DECREF(r);
    }
    if (!st.current(self)) state_replaced();
    if (st->detached) return false;
    // The hook may have replaced _currentBlock: apply to the block it names.
    if (st->block.ptr() != block.ptr()) ensure_block_info(*st);
    bool applied = apply_format_changes(*st, n, dirty);
    int64_t stateAfter = states ? to_i64(call0(block, "userState")) : 0;
    return applied || stateAfter != stateBefore;
}

// The per-block loop: formats the blocks from the one holding `from` through
// the change's end, and on while blocks change (unless `noPropagation`).
// With `dirtyOnly` set, only the blocks within those spans make views repaint.
void reformat_blocks(const Names& n, py::handle self, int64_t from, int64_t removed,
                     int64_t added, bool noPropagation, const std::vector<Span>* dirtyOnly) {
    StateRef st = state_of(self);
    py::object doc = attr0(self, "_document");
    if (doc.is_none()) return;
    py::object block = call(doc, "findBlock", py::int_(from));
    if (!truthy(call0(block, "isValid"))) return;
    const int64_t endPosition = change_end(doc, from, removed, added);

    if (st->fmts.empty() || st->fmts.size() > 256) reset_format_table(*st, n);
    st->loopEpoch++;
    st->loopReads = State::LoopReads();
    py::object hookImpl = attr0(py::type::of(self), "highlightBlock");
    const bool builtinHook = n.pyHighlight && hookImpl.ptr() == n.pyHighlight.ptr();
    DirtySpans dirty;
    dirty.doc = doc;
    dirty.st = &*st;
    dirty.only = dirtyOnly;
    bool propagate = false;
    int64_t nextNumber = -1;
    // The built-in hook runs no Python code that could edit the document: each
    // block starts where the one before ended.  A hook of a subclass might.
    int64_t nextPos = -1;
    const int64_t chars = builtinHook ? to_i64(call0(doc, "characterCount")) : 0;
    // Blocks formatted before a hook failed still get their repaint.
    ++st->formatting;
    vireo::finally(
        [&] {
            while (nextPos >= 0 ? nextPos < chars : truthy(call0(block, "isValid"))) {
                const int64_t pos = nextPos >= 0 ? nextPos : to_i64(call0(block, "position"));
                if (!(pos < endPosition || (propagate && !noPropagation))) break;
                // A block's length is its text's and its separator's.
                py::object text = call0(block, "text");
                const int64_t len = builtinHook && PyUnicode_Check(text.ptr())
                                        ? utf16_len(text.ptr()) + 1
                                        : to_i64(call0(block, "length"));
                st->block = block;
                st->infoValid = true;
                st->bpos = pos;
                st->blen = len;
                st->bnum = nextNumber;  // -1 until some hook asked for a block number
                st->changes.assign(static_cast<size_t>(std::max<int64_t>(len, 0)), 0u);
                propagate = format_block(n, self, st, block, text, builtinHook, noPropagation, dirty);
                if (st->detached) {
                    // The hook detached the highlighter (or the document is gone):
                    // nothing of that document may be touched any more.
                    dirty.doc = py::object();
                    break;
                }
                const bool same = st->block.ptr() == block.ptr();
                nextNumber = (same && st->bnum >= 0) ? st->bnum + 1 : -1;
                nextPos = (same && builtinHook) ? pos + len : -1;
                block = call0(block, "next");
            }
            st->changes.clear();
            st->loopReads = State::LoopReads();
        },
        [&] {
            --st->formatting;
            dirty.flush();
        });
}

}  // namespace vireo::colorizer
