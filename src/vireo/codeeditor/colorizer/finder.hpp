// Descendant lookup with memory: the node lookups of a block's colouring
// resume from the path to the last answer instead of starting at the root.
#pragma once

#include <tree_sitter/api.h>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vireo::colorizer {

namespace py = pybind11;

// Gives the same node as ts_node_descendant_for_byte_range(root, s, e) for
// queries whose start never decreases, without rescanning from the root: the
// path to the last answer is kept and the scan resumes from it.  A query that
// goes backwards, or a new tree, starts again from the root.
//
// path[0] is the root.  Below it a tree cursor walks the top-level node that
// holds the query (path[1] is the cursor's own root).  The root's children
// are walked by a cursor of their own, `top`, which stays on the last
// top-level answer: a query further on steps on from there (constant time a
// step), and one far ahead or behind is looked up from the root by
// tree-sitter's descent, which passes a hidden run of statements as a whole.
// Nothing here walks siblings through the node interface: in tree-sitter
// 0.25 each of its sibling steps looks the parent up again from the root, so
// a walk over the flat children of an error root (thousands, when a stray
// quote turns a module into one ERROR node) would be quadratic.
struct Finder {
    py::object treeRef;
    const TSTree* tree = nullptr;
    uint64_t generation = 0;
    bool live = false;       // set up on `tree`
    TSTreeCursor cur{};
    bool cursorOn = false;   // `cur` stands on path.back() (path has two nodes or more)
    std::vector<TSNode> path;
    uint32_t lastStart = 0;
    // The last answer was path[size - 2]: path.back() (where the cursor
    // stands) is the child at which the scan stopped, the first one after the
    // gap the query fell in.  Keeping it lets the next query in the same node
    // go on from there instead of from its first child.
    bool gapTail = false;

    // Checkpoint: the state after the first query of the last block, so that
    // formatting that block again (a batch chunk starts on the block the
    // previous one ended on) does not start from the root.
    TSTreeCursor ckCur{};
    bool ckOn = false, ckLive = false;
    std::vector<TSNode> ckPath;
    uint32_t ckStart = 0;
    bool ckGapTail = false;

    // The root's cursor: on a top-level child (topOn), the first one that
    // ends past the range [topFrom, topFrom + 2) of the query that put it
    // there, so every child before it ends before any later query.
    TSTreeCursor top{};
    bool topOn = false;     // `top` stands on a child of the root of `tree`
    bool topMade = false;   // `top` holds memory (deleted in clear())
    uint32_t topFrom = 0, topTo = 0;
    // Steps `top` takes on before a query is looked up from the root instead.
    static constexpr int kTopWalk = 16;

    ~Finder() { clear(); }
    void drop_top() {
        if (topMade) ts_tree_cursor_delete(&top);
        topMade = topOn = false;
    }
    void drop_cursor() {
        if (cursorOn) ts_tree_cursor_delete(&cur);
        cursorOn = false;
    }
    void drop_checkpoint() {
        if (ckOn) ts_tree_cursor_delete(&ckCur);
        ckOn = ckLive = false;
        ckPath.clear();
    }
    void checkpoint() {
        drop_checkpoint();
        if (!live) return;
        if (cursorOn) ckCur = ts_tree_cursor_copy(&cur);
        ckOn = cursorOn;
        ckLive = true;
        ckPath = path;
        ckStart = lastStart;
        ckGapTail = gapTail;
    }
    bool restore(uint32_t s) {
        if (!ckLive || !live || s < ckStart) return false;
        drop_cursor();
        if (ckOn) cur = ts_tree_cursor_copy(&ckCur);
        cursorOn = ckOn;
        path = ckPath;
        lastStart = ckStart;
        gapTail = ckGapTail;
        return true;
    }
    void clear() {
        drop_checkpoint();
        drop_cursor();
        drop_top();
        live = false;
        path.clear();
        gapTail = false;
        tree = nullptr;
        treeRef = py::object();
    }
    void reset(const py::object& ref, const TSTree* t, uint64_t gen) {
        drop_checkpoint();
        drop_cursor();
        topOn = false;  // (its memory is kept for the next walk)
        live = true;
        path.assign(1, ts_tree_root_node(t));
        gapTail = false;
        treeRef = ref;
        tree = t;
        generation = gen;
        lastStart = 0;
    }
    static bool ends_ok(TSNode n, uint32_t s, uint32_t e) {
        uint32_t end = ts_node_end_byte(n);
        return end >= e && end > s;
    }
    // What node `c`, whose end reaches the range, decides.  1: it also starts
    // at or before the range start (descend into it); 0: it starts after the
    // range start (stop; `breakStart` is its start).
    int decide(TSNode c, uint32_t s) {
        uint32_t cs = ts_node_start_byte(c);
        if (cs <= s) return 1;
        breakStart = cs;
        return 0;
    }
    // The first node from path.back() on (it and its next siblings) whose end
    // reaches the range decides; -1 when no sibling is left.  The cursor
    // stands on path.back(), below the top level.
    int scan_from(uint32_t s, uint32_t e) {
        for (;;) {
            TSNode c = path.back();
            if (ends_ok(c, s, e)) return decide(c, s);
            ++moves;
            if (!ts_tree_cursor_goto_next_sibling(&cur)) return -1;
            path.back() = ts_tree_cursor_current_node(&cur);
        }
    }
    // Puts `top` on the root's first child that tree-sitter's descent finds
    // for `s` (true).  That descent does not come back out of a hidden node
    // that ends past `s` without a visible child there (error recovery makes
    // such nodes): it then finds none (false) and `top` is left on the root.
    bool top_descend(TSTreeCursor& c, uint32_t s) {
        ++moves;
        return ts_tree_cursor_goto_first_child_for_byte(&c, s) >= 0;
    }
    // The same at the top level: the root's first child whose end reaches
    // the range decides; the cursor is set on it.  With no such child the
    // path is the root alone.
    int scan_top_level(uint32_t s, uint32_t e) {
        ++moves;
        path.resize(1);
        drop_cursor();
        // Steps `top` may take on before a query far ahead is looked up from
        // the root; none once that lookup has been made.
        int walk = -1;
        if (topOn && s >= topFrom && e >= topTo) {
            walk = kTopWalk;
        } else {
            if (topMade) ts_tree_cursor_reset(&top, path[0]);
            else top = ts_tree_cursor_new(path[0]);
            topMade = true;
            topOn = top_descend(top, s) || ts_tree_cursor_goto_first_child(&top);
            if (!topOn) return -1;
        }
        TSNode c = ts_tree_cursor_current_node(&top);
        while (!ends_ok(c, s, e)) {
            if (walk == 0) {
                // Far ahead: from the root, unless the descent finds nothing;
                // then `top` steps on from where it is (every child it passed
                // ends before the range).
                walk = -1;
                TSTreeCursor from = ts_tree_cursor_new(path[0]);
                if (top_descend(from, s)) std::swap(top, from);
                ts_tree_cursor_delete(&from);
                c = ts_tree_cursor_current_node(&top);
                continue;
            }
            if (walk > 0) --walk;
            ++moves;
            if (!ts_tree_cursor_goto_next_sibling(&top)) {
                // No child ends past the range; `top` stays on the last one.
                topFrom = s;
                topTo = e;
                return -1;
            }
            c = ts_tree_cursor_current_node(&top);
        }
        topFrom = s;
        topTo = e;
        cur = ts_tree_cursor_new(c);
        cursorOn = true;
        path.push_back(c);
        return decide(c, s);
    }
    uint32_t breakStart = UINT32_MAX;
    uint64_t moves = 0;  // cursor moves made by every lookup so far
    // After find(): every query [s', s' + 2) with s <= s' and s' + 2 <= limit
    // gives the same node (it lies in the gap before the node's next child).
    uint32_t limit = 0;

    // The visible parent of the last answer (null for the root): the node
    // above it on the path.
    TSNode answer_parent() const {
        const size_t i = path.size() - (gapTail ? 2 : 1);
        return i > 0 && i < path.size() ? path[i - 1] : TSNode{};
    }

    TSNode done() {
        TSNode n = gapTail ? path[path.size() - 2] : path.back();
        limit = std::min(breakStart, ts_node_end_byte(n));
        return n;
    }

    TSNode find(const py::object& ref, const TSTree* t, uint64_t gen, uint32_t s, uint32_t e) {
        if (!live || t != tree || gen != generation || ref.ptr() != treeRef.ptr())
            reset(ref, t, gen);
        else if (s < lastStart && !restore(s))
            reset(ref, t, gen);
        lastStart = s;
        breakStart = UINT32_MAX;
        if (gapTail) {
            // Still in the gap before the kept child: the same answer.
            TSNode c = path.back(), p = path[path.size() - 2];
            uint32_t cs = ts_node_start_byte(c);
            if (s < cs && ts_node_start_byte(p) <= s && ends_ok(p, s, e)) {
                breakStart = cs;
                return done();
            }
            gapTail = false;
        }
        size_t k = path.size() - 1;
        while (k > 0 && !(ts_node_start_byte(path[k]) <= s && ends_ok(path[k], s, e))) --k;
        if (k == 0 && path.size() > 1) {
            // Past the top-level node: the root's children are scanned anew.
            const int found = scan_top_level(s, e);
            if (found == 0) gapTail = true;
            if (found != 1) return done();
        } else if (k + 1 < path.size()) {
            while (path.size() > k + 2) {
                ++moves;
                ts_tree_cursor_goto_parent(&cur);
                path.pop_back();
            }
            // The cursor stands on the old path's child of path[k], which no
            // longer reaches the range; its earlier siblings end before it.
            int found = -1;
            ++moves;
            if (ts_tree_cursor_goto_next_sibling(&cur)) {
                path.back() = ts_tree_cursor_current_node(&cur);
                found = scan_from(s, e);
            }
            if (found != 1) {
                gapTail = true;
                return done();
            }
        }
        descend(s, e);
        return done();
    }

    // Goes down from path.back() while a child holds the range.  Each level
    // starts at the first child that ends past the range start, found by
    // tree-sitter's own walk: it passes a hidden subtree that ends before the
    // range (a long run of statements in a module or class body) as a whole
    // instead of child by child.
    void descend(uint32_t s, uint32_t e) {
        if (path.size() == 1) {
            const int found = scan_top_level(s, e);
            if (found == 0) gapTail = true;
            if (found != 1) return;
        }
        for (;;) {
            ++moves;
            if (ts_tree_cursor_goto_first_child_for_byte(&cur, s) < 0) {
                // No child found that way (a leaf, or no visible child ends
                // past the start): the plain scan from the first child.
                ++moves;
                if (!ts_tree_cursor_goto_first_child(&cur)) return;
            }
            path.push_back(ts_tree_cursor_current_node(&cur));
            // The children skipped end at or before `s`: none of them holds
            // the range, so the scan goes on from here as it would have.
            if (scan_from(s, e) != 1) {
                gapTail = true;
                return;
            }
        }
    }
};

}  // namespace vireo::colorizer
