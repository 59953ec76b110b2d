// The parser's text: UTF-16 with a gap at the last edit, spans of it that
// follow later edits, and the edits handed from one copy to another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vireo::colorizer {

// UTF-16 text with a gap at the last edit: an edit moves only the text
// between the previous edit and this one, never the whole document.
struct GapText {
    std::vector<char16_t> buf;
    size_t gapStart = 0, gapEnd = 0;

    size_t size() const { return buf.size() - (gapEnd - gapStart); }
    // The text, in one piece.
    std::u16string whole() const {
        std::u16string out;
        out.reserve(size());
        out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(gapStart));
        out.append(buf.begin() + static_cast<std::ptrdiff_t>(gapEnd), buf.end());
        return out;
    }
    void clear() {
        buf.clear();
        buf.shrink_to_fit();
        gapStart = gapEnd = 0;
    }
    void assign(const std::u16string& text) {
        size_t spare = 4096 + text.size() / 16;
        buf.assign(text.size() + spare, u'\0');
        std::copy(text.begin(), text.end(), buf.begin());
        gapStart = text.size();
        gapEnd = buf.size();
    }
    void move_gap(size_t p) {
        if (p < gapStart) {
            size_t n = gapStart - p;
            std::copy_backward(buf.begin() + static_cast<std::ptrdiff_t>(p),
                               buf.begin() + static_cast<std::ptrdiff_t>(gapStart),
                               buf.begin() + static_cast<std::ptrdiff_t>(gapEnd));
            gapStart -= n;
            gapEnd -= n;
        } else if (p > gapStart) {
            size_t n = p - gapStart;
            std::copy(buf.begin() + static_cast<std::ptrdiff_t>(gapEnd),
                      buf.begin() + static_cast<std::ptrdiff_t>(gapEnd + n),
                      buf.begin() + static_cast<std::ptrdiff_t>(gapStart));
            gapStart += n;
            gapEnd += n;
        }
    }
    // Replaces `count` units at `pos` (both within the text) by `text`.
    void replace(size_t pos, size_t count, const std::u16string& text) {
        move_gap(pos);
        gapEnd += count;
        if (gapEnd - gapStart < text.size()) {
            size_t tail = buf.size() - gapEnd;
            size_t spare = text.size() + 4096 + size() / 16;
            std::vector<char16_t> grown(gapStart + spare + tail);
            std::copy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(gapStart), grown.begin());
            std::copy(buf.begin() + static_cast<std::ptrdiff_t>(gapEnd), buf.end(),
                      grown.end() - static_cast<std::ptrdiff_t>(tail));
            buf.swap(grown);
            gapEnd = buf.size() - tail;
        }
        std::copy(text.begin(), text.end(), buf.begin() + static_cast<std::ptrdiff_t>(gapStart));
        gapStart += text.size();
    }
    // The contiguous run of text from `pos` on (pos < size()).  A run never
    // ends between the two halves of a surrogate pair: the gap moves out of
    // the way first.
    const char16_t* chunk(size_t pos, size_t* len) {
        if (pos < gapStart) {
            if (gapEnd < buf.size() && (buf[gapStart - 1] & 0xFC00) == 0xD800) move_gap(size());
            if (pos < gapStart) {
                *len = gapStart - pos;
                return buf.data() + pos;
            }
        }
        *len = size() - pos;
        return buf.data() + gapEnd + (pos - gapStart);
    }
};

// A span of document positions that follows the edits made after it was noted.
struct StaleSpan {
    bool any = false;
    int64_t from = 0, to = 0;
    void add(int64_t a, int64_t b) {
        from = any ? std::min(from, a) : a;
        to = any ? std::max(to, b) : b;
        any = true;
    }
    // Moves the span with an edit that replaced [start, oldEnd) by [start, newEnd).
    void follow(int64_t start, int64_t oldEnd, int64_t newEnd) {
        if (!any) return;
        auto map = [&](int64_t p, int64_t inside) {
            return p <= start ? p : p >= oldEnd ? p + (newEnd - oldEnd) : inside;
        };
        from = map(from, start);
        to = std::max(from, map(to, newEnd));
    }
};

// An edit of the parser's text: `count` units at `pos` replaced by `text`.
struct TextEdit {
    size_t pos, count;
    std::u16string text;
};

}  // namespace vireo::colorizer
