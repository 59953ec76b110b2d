// QColorizer: attaching, switching, the scheme, and the scheduling of
// re-highlights (at once, deferred while busy, or as a batch).
#include "state.hpp"

namespace vireo::colorizer {

// A deep copy of a highlighter's scheme: a QCodeScheme field by field (each
// colour a new QColor), any other record by copy.deepcopy.  A record of the
// application's own that cannot be deep-copied (deepcopy raises) is given back
// itself: the application holds it already, and the highlighter reads it only.
py::object deep_copy_scheme(const Names& n, py::handle scheme) {
    py::object s = py::reinterpret_borrow<py::object>(scheme);
    if (s.is_none()) return s;
    if (!vireo::is_instance(s, n.QCodeScheme)) {
        try {
            return py::module_::import("copy").attr("deepcopy")(s);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception)) throw;
            return s;
        }
    }
    py::object fields = py::getattr(py::type::of(s), "__match_args__");
    py::list values;
    for (py::handle f : fields) {
        py::object v = s.attr(f);
        if (vireo::is_instance(v, n.QColor)) v = n.QColor(v);
        values.append(v);
    }
    return py::type::of(s)(*py::tuple(values));
}

// True once __init__ has given `self` its state (PyQt refuses attribute
// reads of a wrapper whose Qt base is not initialised yet: not initialised).
bool initialised(py::handle self) {
    try {
        return native_of(native_attr(self)) != nullptr;
    } catch (py::error_already_set&) {
        return false;
    }
}

// A second __init__ is refused (PySide2 refuses it too): it would build a
// second Qt object under the same wrapper and replace the native state.
void colorizer_init(const Names& n, py::object self, py::object scheme, py::object document) {
    if (initialised(self)) vireo::raise(PyExc_RuntimeError, "the highlighter cannot be initialised twice");
    // Any document that reports its edits will do, and any scheme: a
    // subclass reads of it what it reads.
    check_document(document, scheme);
    n.QObject.attr("__init__")(self);
    self.attr("_scheme") = scheme;
    self.attr("_document") = document;
    self.attr("_inReformating") = py::bool_(false);
    self.attr("_timedRehighlightCursorStart") = py::none();
    self.attr("_timedRehighlightCursorEnd") = py::none();
    // Qt reaches the highlighter through guarded slots that hold it weakly:
    // no error reaches Qt, and no connection keeps it alive.
    py::object timer = n.QTimer(self);
    self.attr("_timer") = timer;
    timer.attr("timeout").attr("connect")(
        vireo::method_slot(self, "_p_timedRehighlightCoroutine", false));
    // Changes that arrive while the document is being formatted wait on this
    // one timer, their spans merged.
    py::object retry = n.QTimer(self);
    retry.attr("setSingleShot")(true);
    retry.attr("timeout").attr("connect")(vireo::method_slot(self, "_p_retryRehighlight", false));
    self.attr("_p_retryTimer") = retry;
    self.attr("_p_retrySpan") = py::none();
    py::object holder = make_state(n);
    native_of(holder)->block = n.QTextBlock();
    reset_format_table(*native_of(holder), n);
    self.attr("_p_native") = holder;
    self.attr("_enabled") = py::bool_(true);
    py::object onChange = vireo::method_slot(self, "_p_onTextEditChanged");
    py::object onDestroyed = vireo::method_slot(self, "_p_unsetDocument");
    document.attr("textEditChanged").attr("connect")(onChange);
    document.attr("destroyed").attr("connect")(onDestroyed);
    // After the document's own receiver of Qt's contentsChange, which reports the edit first.
    py::object onContents = py::none();
    if (py::hasattr(document, "contentsChange")) {
        onContents = vireo::method_slot(self, "_p_onContentsChange");
        document.attr("contentsChange").attr("connect")(onContents);
    }
    self.attr("_p_slots") = py::make_tuple(onChange, onDestroyed, onContents);
    self.attr("_p_clearFormats")();
}

py::list format_changes(py::object self) {
    StateRef st = state_of(self);
    py::list out;
    for (uint32_t i : st->changes) out.append(format_at(*st, i));
    return out;
}

void set_format_changes(const Names& n, py::object self, py::object value) {
    StateRef st = state_of(self);
    std::vector<uint32_t> v;
    for (py::handle f : value) {
        if (!vireo::is_instance(f, n.QTextCharFormat))
            vireo::raise(PyExc_TypeError, "_formatChanges holds QTextCharFormat entries only");
        v.push_back(intern_format(*st, n, py::reinterpret_borrow<py::object>(f)));
    }
    st->changes = std::move(v);
}

py::object current_block(const Names& n, py::object self) {
    StateRef st = state_of(self);
    return st->block ? st->block : n.QTextBlock();
}

void set_current_block(const Names& n, py::object self, py::object block) {
    if (!vireo::is_instance(block, n.QTextBlock))
        vireo::type_error(block, "_currentBlock", "QTextBlock");
    StateRef st = state_of(self);
    st->block = block;
    st->infoValid = false;
}

py::object no_syntax_tree(py::object) { return py::none(); }

[[noreturn]] void not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

void base_content_changed(py::object, py::object) { not_implemented(); }

void base_highlight_block(py::object, py::object) { not_implemented(); }

// Switching compares truth values: `==` of some values (PySide2's
// QByteArray) is not safe to call.  The truth value is what is stored.
void set_enabled(py::object self, py::object enable) {
    const bool on = truthy(enable);
    if (on == truthy(self.attr("_enabled"))) return;
    self.attr("_enabled") = py::bool_(on);
    if (on)
        self.attr("rehighlight")();
    else
        self.attr("_p_clearFormats")();
}

py::object is_enabled(py::object self) { return self.attr("_enabled"); }

py::object scheme(const Names& n, py::object self) { return deep_copy_scheme(n, self.attr("_scheme")); }

void set_scheme(py::object self, py::object scheme) {
    self.attr("_scheme") = scheme;
    self.attr("rehighlight")();
}

bool can_format(py::handle self) {
    return truthy(attr0(self, "_enabled")) && !attr0(self, "_document").is_none();
}

void start_batch(py::handle self, py::object start, py::object end) {
    StateRef st = state_of(self);
    st->viewScanIn = 0;  // the views are looked for at the first tick
    st->viewsScanned = false;
    st->shownAhead.clear();
    self.attr("_timedRehighlightCursorStart") = std::move(start);
    self.attr("_timedRehighlightCursorEnd") = std::move(end);
    self.attr("_timer").attr("start")(self.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL"));
}

// Ends a batch: the timer stops, the cursors go, changes are handled at once again.
void end_batch(py::handle self) {
    if (State* st = native_of(native_attr(self))) st->shownAhead.clear();
    self.attr("_timer").attr("stop")();
    self.attr("_timedRehighlightCursorStart") = py::none();
    self.attr("_timedRehighlightCursorEnd") = py::none();
    self.attr("_inReformating") = py::bool_(false);
}

void rehighlight(const Names& n, py::object self) {
    if (!can_format(self)) return;
    py::object doc = self.attr("_document");
    py::object cursor = n.QTextDocumentCursor(doc);
    if (to_i64(doc.attr("characterCount")()) > to_i64(self.attr("HIGHLIGHT_BATCH_CHARACTERS"))) {
        py::object end = n.QTextDocumentCursor(doc);
        end.attr("movePosition")(n.End);
        start_batch(self, cursor, end);
        return;
    }
    self.attr("_inReformating") = py::bool_(true);
    // Whatever a hook raises, the edit block is closed and the flag
    // cleared: an open edit block would silence the document and a set
    // flag would defer every later change for ever.
    vireo::finally(
        [&] {
            cursor.attr("beginEditBlock")();
            vireo::closing(cursor, "endEditBlock", [&] {
                int64_t from = to_i64(cursor.attr("position")());
                cursor.attr("movePosition")(n.End);
                int64_t to = to_i64(cursor.attr("position")());
                reformat_blocks(n, self, from, 0, to - from, false);
            });
        },
        [&] { self.attr("_inReformating") = py::bool_(false); });
}

py::object cursor_at(const Names& n, py::handle doc, int64_t pos) {
    py::object c = n.QTextDocumentCursor(doc);
    c.attr("setPosition")(pos);
    return c;
}

// Defers the span [from, to) of a change until the document is no longer
// being formatted: one pending retry, whose span grows to cover every change
// deferred meanwhile (its cursors move with the text).
void defer_change(const Names& n, py::handle self, py::handle doc, int64_t from, int64_t to) {
    const int64_t last = std::max<int64_t>(0, to_i64(doc.attr("characterCount")()) - 1);
    from = std::min(from, last);
    to = std::min(std::max(to, from), last);
    py::object span = self.attr("_p_retrySpan");
    if (PyTuple_CheckExact(span.ptr()) && py::len(span) == 2) {
        from = std::min(from, to_i64(span[py::int_(0)].attr("position")()));
        to = std::max(to, to_i64(span[py::int_(1)].attr("position")()));
    }
    self.attr("_p_retrySpan") = py::make_tuple(cursor_at(n, doc, from), cursor_at(n, doc, to));
    py::object timer = self.attr("_p_retryTimer");
    if (!truthy(timer.attr("isActive")())) timer.attr("start")(100);
}

void retry_rehighlight(py::object self) {
    py::object span = self.attr("_p_retrySpan");
    self.attr("_p_retrySpan") = py::none();
    if (!PyTuple_CheckExact(span.ptr()) || py::len(span) != 2) return;
    int64_t from = to_i64(span[py::int_(0)].attr("position")());
    int64_t to = to_i64(span[py::int_(1)].attr("position")());
    self.attr("rehighlightBlocks")(py::int_(from), py::int_(0), py::int_(std::max<int64_t>(0, to - from)));
}

// True while a batch runs and none of its work is under way: its cursors
// move with the text, so a change is formatted at once, the batch going on
// where it was.  (Inside a formatting loop, or while the whole document is
// formatted at once, a change waits for the retry.)
bool between_batch_ticks(py::handle self) {
    const State* st = native_of(native_attr(self));
    return st && st->formatting == 0 && !attr0(self, "_timedRehighlightCursorStart").is_none() &&
           !attr0(self, "_timedRehighlightCursorEnd").is_none() && truthy(call0(attr0(self, "_timer"), "isActive"));
}

// A long change becomes a batch from the start of its first block; a batch
// that has not started yet is widened, never replaced: the span of the
// earlier change stays in it.
void batch_change(const Names& n, py::handle self, py::handle doc, py::object block,
                  int64_t blockPos, int64_t endPos) {
    py::object oldStart = self.attr("_timedRehighlightCursorStart");
    py::object oldEnd = self.attr("_timedRehighlightCursorEnd");
    if (!oldStart.is_none() && !oldEnd.is_none()) {
        int64_t os = to_i64(oldStart.attr("position")());
        int64_t oe = to_i64(oldEnd.attr("position")());
        if (os < blockPos) {
            py::object ob = doc.attr("findBlock")(os);
            blockPos = truthy(ob.attr("isValid")()) ? to_i64(ob.attr("position")()) : 0;
            block = doc.attr("findBlock")(blockPos);
        }
        endPos = std::max(endPos, oe);
    }
    start_batch(self, n.QTextDocumentCursor(block), cursor_at(n, doc, endPos));
}

void rehighlight_blocks(const Names& n, py::object self, py::object from_, py::object removed_,
                        py::object added_) {
    const int64_t from = vireo::clamp_int(from_);
    const int64_t removed = vireo::clamp_int(removed_);
    const int64_t added = vireo::clamp_int(added_);
    if (!can_format(self)) return;
    py::object doc = self.attr("_document");
    py::object block = doc.attr("findBlock")(from);
    if (!truthy(block.attr("isValid")())) return;
    if (truthy(self.attr("_inReformating")) && !between_batch_ticks(self)) {
        defer_change(n, self, doc, from, vireo::add_sat(vireo::add_sat(from, added), removed > 0 ? 1 : 0));
        return;
    }
    const int64_t endPosition = change_end(doc, from, removed, added);
    const int64_t blockPos = to_i64(block.attr("position")());
    if (endPosition - blockPos > to_i64(self.attr("HIGHLIGHT_BATCH_CHARACTERS"))) {
        batch_change(n, self, doc, block, blockPos, endPosition - 1);
        return;
    }
    reformat_blocks(n, self, from, removed, added, false);
}

void set_format(const Names& n, py::object self, py::object start, py::object count, py::object fmt) {
    StateRef st = state_of(self);
    uint32_t idx = format_index(*st, n, fmt);
    record_format(*st, vireo::clamp_int(start), vireo::clamp_int(count), idx);
}

void destroy(py::object self) {
    py::object doc = self.attr("_document");
    if (doc.is_none()) return;
    py::object slots = py::getattr(self, "_p_slots", py::none());
    if (PyTuple_CheckExact(slots.ptr()) && py::len(slots) == 3) {
        const char* const signals[] = {"textEditChanged", "destroyed", "contentsChange"};
        for (int i = 0; i < 3; ++i) {
            if (slots[py::int_(i)].is_none()) continue;
            try {
                doc.attr(signals[i]).attr("disconnect")(slots[py::int_(i)]);
            } catch (py::error_already_set&) {  // already gone with the document
            }
        }
        self.attr("_p_slots") = py::none();
    }
    self.attr("_p_unsetDocument")();
}

// Forgets the document: nothing may point into it any more.  Works on a
// highlighter whose native state is gone too.
void unset_document(const Names& n, py::object self, py::object) {
    py::object holder = native_attr(self);
    if (State* st = native_of(holder)) {
        st->detached = true;
        st->block = n.QTextBlock();
        st->infoValid = false;
        st->pending.abandon();
        st->mirror.clear();
        st->mirrorValid = false;
        st->session.reset();
    }
    self.attr("_document") = py::none();
    self.attr("_enabled") = py::bool_(false);
    self.attr("_inReformating") = py::bool_(false);
    self.attr("_timedRehighlightCursorStart") = py::none();
    self.attr("_timedRehighlightCursorEnd") = py::none();
    self.attr("_p_retrySpan") = py::none();
}

void rehighlight_span(py::handle self, int64_t from, int64_t removed, int64_t added) {
    self.attr("rehighlightBlocks")(py::int_(from), py::int_(removed), py::int_(added));
}

// Formats what the syntax tree's updates noted to format again, with the
// change at `start` (`removed` units replaced by `added`) when there is one:
// the noted places that meet the change with it, first, and the others each
// on its own, so that two places far apart are not formatted as all that
// lies between them.
void rehighlight_noted(py::handle self, State& st, bool change, int64_t start, int64_t removed, int64_t added) {
    std::vector<Span> noted;
    noted.swap(st.reformat.spans);
    std::vector<Span> apart;
    Span joined{start, vireo::add_sat(start, added)};
    for (const Span& s : noted) {
        if (change && s.from <= joined.to && joined.from <= s.to)
            joined = Span{std::min(joined.from, s.from), std::max(joined.to, s.to)};
        else
            apart.push_back(s);
    }
    if (change) {
        removed = removed > 0 ? std::max<int64_t>(1, removed - (start - joined.from)) : 0;
        rehighlight_span(self, joined.from, removed, joined.to - joined.from);
    }
    for (const Span& s : apart) rehighlight_span(self, s.from, 0, std::max<int64_t>(0, s.to - s.from));
}

void on_text_edit_changed(py::object self, py::object change) {
    StateRef st = state_of(self);
    st->noticed = true;
    st->reformat.clear();
    self.attr("contentChanged")(change);
    int64_t start = to_i64(change.attr("startCharacter"));
    int64_t oldEnd = to_i64(change.attr("oldEndCharacter"));
    int64_t newEnd = to_i64(change.attr("newEndCharacter"));
    st->shownAhead.follow(start, oldEnd, newEnd);
    // The changed blocks are formatted from the edited old tree while the
    // re-parse runs: formatted again once it lands.  (Blocks formatted
    // meanwhile for other reasons have the same nodes in that tree and the
    // one the re-parse started from: what the new tree changes there, its
    // changed ranges name.)
    if (reparsing(*st)) st->stale.add(start, vireo::add_sat(newEnd, 1));
    // Lengths in UTF-16 units, the unit of the offsets.
    rehighlight_noted(self, *st, true, start, std::max<int64_t>(0, oldEnd - start), std::max<int64_t>(0, newEnd - start));
}

// Qt's contentsChange, after the document's own receiver.  Inside a
// change-recording scope the document reports every edit but one that puts
// back the text it replaces ("nothing differs"), yet Qt makes the blocks
// such an edit spans anew: a line break selected and replaced by Return, or
// pasted over itself, leaves the formats of the line after it on the blank
// line before.  The syntax tree still fits the text; those blocks are
// formatted again.  The notifications the document reported, and those of
// the highlighter's own markContentsDirty, are passed over.
void on_contents_change(py::object self, py::object position, py::object removed, py::object added) {
    State* st = native_of(native_attr(self));
    if (!st || st->detached || st->marking > 0 || st->formatting > 0) return;
    if (st->noticed) {
        st->noticed = false;
        return;
    }
    py::object doc = attr0(self, "_document");
    if (doc.is_none() || !truthy(py::getattr(doc, "_inComparison", py::bool_(false)))) return;
    // (Within one block the formats keep their places; clearing an empty
    // document, which Qt notifies as one character removed, makes no block.)
    const int64_t from = vireo::clamp_int(position);
    const int64_t r = vireo::clamp_int(removed), a = vireo::clamp_int(added);
    if (from < 0 || r <= 0 || a <= 0) return;
    const int64_t first = to_i64(call0(call(doc, "findBlock", py::int_(from)), "blockNumber"));
    const int64_t last = to_i64(call0(call(doc, "findBlock", py::int_(vireo::add_sat(from, a))), "blockNumber"));
    if (first == last && first >= 0) return;
    self.attr("rehighlightBlocks")(py::int_(from), py::int_(r), py::int_(a));
}

// Removes every block's format ranges inside one edit block and marks the
// cleared blocks dirty, so they are laid out and painted again.  The edit
// block opens at the first block that has ranges: Qt counts even an empty
// edit block as a revision of the document, after which a QTextDocumentEx
// reads its whole text anew at the next recorded edit.
// True when `block` has format ranges.  The layout wrapper goes before the
// block's (PySide2 ties the one to the other).
bool has_formats(py::handle block) {
    py::object layout = block.attr("layout")();
    return !layout.is_none() && py::len(layout.attr("formats")()) > 0;
}

void clear_formats(const Names& n, py::object self) {
    py::object doc = self.attr("_document");
    if (doc.is_none()) return;
    OwnMarking own(native_of(native_attr(self)));  // (the edit block passes the marking on as it closes)
    py::object block = doc.attr("begin")();
    while (truthy(block.attr("isValid")()) && !has_formats(block)) block = block.attr("next")();
    if (!truthy(block.attr("isValid")())) return;
    py::object cursor = n.QTextDocumentCursor(doc);
    cursor.attr("beginEditBlock")();
    vireo::closing(cursor, "endEditBlock", [&] {
        int64_t dirtyFrom = -1, dirtyTo = -1;
        for (; truthy(block.attr("isValid")()); block = block.attr("next")()) {
            if (!has_formats(block)) continue;
            block.attr("layout")().attr("clearFormats")();
            int64_t p = to_i64(block.attr("position")());
            int64_t l = to_i64(block.attr("length")());
            if (dirtyFrom < 0) dirtyFrom = p;
            dirtyTo = p + l;
        }
        if (dirtyFrom >= 0) doc.attr("markContentsDirty")(dirtyFrom, dirtyTo - dirtyFrom);
    });
}

}  // namespace vireo::colorizer
