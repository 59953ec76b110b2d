// Timed batches: ten blocks a tick, repainting only the views that show
// what a tick formatted.
#include "state.hpp"

namespace vireo::colorizer {

constexpr int kViewScanTicks = 50;  // a quarter of a second of batch ticks or more

// True when `view` is a live text view showing `doc`.  Visibility is asked
// first: a hidden editor can still point to a document that is gone (Qt does
// not forget it), and asking it for that document would crash; a shown one
// cannot, Qt paints it from its document.  A view deleted meanwhile, or a
// document() that fails, is no view of it.
bool shows(py::handle view, py::handle doc) {
    try {
        return truthy(view.attr("isVisible")()) && view.attr("document")().ptr() == doc.ptr();
    } catch (py::error_already_set&) {
        return false;
    }
}

// The span of `doc` that a view shows: from the block at its viewport's top
// to the end of the block at its bottom; false when it shows none.
bool shown_span(const Names& n, py::handle view, Span& span) {
    py::object viewport = view.attr("viewport")();
    const int64_t height = to_i64(viewport.attr("height")());
    if (height <= 0) return false;
    py::object top = view.attr("cursorForPosition")(n.QPoint(0, 0)).attr("block")();
    py::object bottom = view.attr("cursorForPosition")(n.QPoint(0, height - 1)).attr("block")();
    if (!truthy(top.attr("isValid")()) || !truthy(bottom.attr("isValid")())) return false;
    span = Span{to_i64(top.attr("position")()),
                to_i64(bottom.attr("position")()) + to_i64(bottom.attr("length")())};
    return true;
}

// The span a shown view shows; the whole document when that cannot be told
// (one of the view's methods fails): its blocks are then marked dirty, as
// every block was before views were looked for.
bool view_span(const Names& n, py::handle view, Span& span) {
    try {
        return shown_span(n, view, span);
    } catch (py::error_already_set&) {
        span = Span{0, INT64_MAX};
        return true;
    }
}

// The span a shown view shows, measured again only when its scroll, its
// viewport's size or the document's length changed since it was last measured.
bool cached_view_span(const Names& n, State::ShownSpan& c, py::handle view, int64_t chars, Span& span) {
    int64_t scroll, width, height;
    try {
        scroll = to_i64(call0(call0(view, "verticalScrollBar"), "value"));
        py::object viewport = call0(view, "viewport");
        width = to_i64(call0(viewport, "width"));
        height = to_i64(call0(viewport, "height"));
    } catch (py::error_already_set&) {
        c = State::ShownSpan();
        return view_span(n, view, span);
    }
    if (c.scroll != scroll || c.width != width || c.height != height || c.chars != chars) {
        c.any = view_span(n, view, c.span);
        c.scroll = scroll;
        c.width = width;
        c.height = height;
        c.chars = chars;
    }
    span = c.span;
    return c.any;
}

// Looks for the application's shown plain and rich text editors of `doc`.
// During a batch, one found anew may show blocks that got formats without a
// repaint since it was shown: with `repaintNew`, its span is marked dirty.
void scan_views(const Names& n, State& st, py::handle doc, bool repaintNew) {
    std::vector<py::object> found;
    if (!n.QApplication.attr("instance")().is_none()) {
        for (py::handle w : n.QApplication.attr("allWidgets")()) {
            if (!vireo::is_instance(w, n.textViews) || !shows(w, doc)) continue;
            PyObject* ref = PyWeakref_NewRef(w.ptr(), nullptr);
            if (!ref) {  // a view that takes no weak reference is passed over
                PyErr_Clear();
                continue;
            }
            found.push_back(py::reinterpret_steal<py::object>(ref));
        }
    }
    if (repaintNew) {
        for (const py::object& ref : found) {
            py::object view = ref();
            const bool known = std::any_of(st.views.begin(), st.views.end(),
                                           [&](const py::object& old) { return old().ptr() == view.ptr(); });
            Span span;
            if (known || !view_span(n, view, span)) continue;
            const int64_t end = std::min(span.to, to_i64(doc.attr("characterCount")()));
            OwnMarking own(&st);
            if (end > span.from) doc.attr("markContentsDirty")(span.from, end - span.from);
        }
    }
    st.views = std::move(found);
    st.shown.assign(st.views.size(), State::ShownSpan());
}

// The spans of the document that its views show now (looking for the views
// every kViewScanTicks calls).
std::vector<Span> visible_spans(const Names& n, State& st, py::handle doc) {
    if (st.viewScanIn-- <= 0) {
        scan_views(n, st, doc, st.viewsScanned);
        st.viewsScanned = true;
        st.viewScanIn = kViewScanTicks;
    }
    std::vector<Span> spans;
    const int64_t chars = to_i64(call0(doc, "characterCount"));
    for (size_t i = 0; i < st.views.size(); ++i) {
        py::object view = st.views[i]();
        if (view.is_none()) {
            // Gone, or a view Qt made (a dialog's editor) whose wrapper Python
            // did not keep: it may still show the document, so every block
            // repaints until the next look, as without the views.
            spans.assign(1, Span{0, INT64_MAX});
            return spans;
        }
        Span span;
        if (shows(view, doc) && cached_view_span(n, st.shown[i], view, chars, span)) spans.push_back(span);
    }
    return spans;
}

// Formats the next chunk of a batch: ten blocks on from the start cursor
// (as QTextCursor.movePosition(NextBlock, n=10) moves, without its laying
// out of every block it passes); true when it was the last chunk.
bool format_chunk(const Names& n, py::handle self, py::handle doc, py::handle cursor,
                  py::handle endCursor, const std::vector<Span>& visible) {
    const int64_t from = to_i64(call0(cursor, "position"));
    const int64_t number = to_i64(call0(call(doc, "findBlock", py::int_(from)), "blockNumber"));
    py::object block = call(doc, "findBlockByNumber", py::int_(number + 10));
    int64_t moved = 10;
    if (!truthy(call0(block, "isValid"))) {
        block = call0(doc, "lastBlock");
        moved = to_i64(call0(block, "blockNumber")) - number;
    }
    // The cursor takes the place of one made on the landing block: moving it
    // with setPosition would lay that block out to find the cursor's x.
    if (moved > 0) call(cursor, "swap", n.QTextCursor(block));
    const bool success = moved == 10;
    const int64_t to = to_i64(call0(cursor, "position"));
    if (success) reformat_blocks(n, self, from, 0, to - from, true, &visible);
    if (success && !truthy(call0(cursor, "atEnd")) && to < to_i64(call0(endCursor, "position"))) return false;
    reformat_blocks(n, self, from, 0, to_i64(call0(endCursor, "position")) - from, true, &visible);
    return true;
}

// The most a tick formats ahead of the batch for a view: a screenful of
// long lines.  (A view whose span cannot be told counts as showing the whole
// document; that is left to the batch's pace.)
constexpr int64_t kShownAheadMost = 20000;

// Formats, ahead of the batch, the blocks a view shows that the batch has yet
// to reach and has not formatted for a view already: what the user looks at
// takes its colours first (the batch formats them again when it gets there).
// A view whose top the batch has reached is left to it.  True when it
// formatted any.
bool format_shown_ahead(const Names& n, py::handle self, State& st, py::handle cursor, py::handle endCursor,
                        const std::vector<Span>& visible) {
    const int64_t from = to_i64(call0(cursor, "position"));
    const int64_t end = to_i64(call0(endCursor, "position"));
    bool any = false;
    for (const Span& v : visible) {
        const int64_t s = v.from, e = std::min(v.to, end + 1);
        if (s <= from || e <= s || e - s > kShownAheadMost || st.shownAhead.covers(s, e)) continue;
        reformat_blocks(n, self, s, 0, e - 1 - s, true, &visible);
        st.shownAhead.add(s, e);
        any = true;
    }
    return any;
}

// One batch tick: the blocks a view shows ahead of the batch first, else the
// next chunk.  A failing chunk ends the batch, as a failing full
// re-highlight does: a batch never retries a failure.
void timed_rehighlight(const Names& n, py::object self) {
    if (!can_format(self)) {
        self.attr("_timer").attr("stop")();
        return;
    }
    // A batch formats from the tree its re-parse is about to give, never from
    // the one it replaces: while that parse runs, ticks wait.  (The check of
    // a re-parse with errors rarely replaces its tree, and what it changes is
    // formatted again: a batch does not wait for it.)
    if (const State* own = native_of(native_attr(self)))
        if (reparsing(*own)) return;
    py::object doc = attr0(self, "_document");
    py::object cursor = attr0(self, "_timedRehighlightCursorStart");
    py::object endCursor = attr0(self, "_timedRehighlightCursorEnd");
    if (cursor.is_none() || endCursor.is_none()) {
        end_batch(self);
        return;
    }
    // No edit block around the chunk: closing one would emit the
    // document's contentsChanged at every tick although no text changed.
    set_attr(self, interned("_inReformating"), Py_True);
    StateRef st = state_of(self);
    // A chunk whose hook failed ends the batch, as its last chunk does.
    bool last = true;
    vireo::finally(
        [&] {
            const std::vector<Span> visible = visible_spans(n, *st, doc);
            if (format_shown_ahead(n, self, *st, cursor, endCursor, visible))
                last = false;
            else
                last = format_chunk(n, self, doc, cursor, endCursor, visible);
        },
        [&] {
            if (last) end_batch(self);
        });
    if (!last) return;
    // A view shown since the last look gets its repaint now.
    if (!st->detached) scan_views(n, *st, doc, true);
}

void reformat_blocks_method(const Names& n, py::object self, py::object from_, py::object removed_,
                            py::object added_, py::object noPropagation) {
    reformat_blocks(n, self, vireo::clamp_int(from_), vireo::clamp_int(removed_),
                    vireo::clamp_int(added_), truthy(noPropagation));
}

bool apply_format_changes_method(const Names& n, py::object self) {
    StateRef st = state_of(self);
    if (!st->block || !truthy(st->block.attr("isValid")())) return false;
    DirtySpans dirty;
    dirty.doc = self.attr("_document");
    dirty.st = &*st;
    if (dirty.doc.is_none()) return false;
    bool r = apply_format_changes(*st, n, dirty);
    dirty.flush();
    return r;
}

}  // namespace vireo::colorizer
