// vireo.breadcrumb: a rich-text label that shows a path as a row of clickable
// crumbs and reports which crumb the user activated, with the value the
// application attached to it.
//
// What the label is asked to lay out is bounded: Qt's QLabel lays out and
// paints rich text in time that grows with the square of its lines once part
// of it is selected, and a label squeezed to a few pixels wraps every word
// onto a line of its own.  Long crumbs are shown shortened and long paths
// show their first crumb and their last ones; the crumbs keep their full
// texts and values, which a click reports.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "A label showing a path as underlined, clickable crumbs separated by small\n"
    "triangles.  ``crumbClicked(text, value)`` (str, object) tells which crumb was\n"
    "activated and the value given for it; ``textColor`` colours crumbs and\n"
    "separators.  Crumb texts are shown as plain text (markup characters are\n"
    "escaped), a crumb longer than 64 characters with its middle elided, and a\n"
    "path of more than 16 crumbs as its first crumb, an ellipsis and its last 15.\n"
    "The sequences given are kept and read at each click: a click on a crumb that\n"
    "they no longer hold (shortened since) does nothing.";

const char* const kLengthError = "texts and userData must have the same length";

// At most this many characters of a crumb are shown (the middle is elided).
constexpr Py_ssize_t kMaxCrumbChars = 64;
// At most this many crumbs are shown: the first one and the last ones.
constexpr Py_ssize_t kMaxShownCrumbs = 16;

struct Names {
    py::object QLabel, QColor, linkFormat, richText, browserInteraction, pyint;
};
using NamesP = std::shared_ptr<const Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* texts = "_texts";
constexpr const char* userData = "_userData";
constexpr const char* color = "_color";
}  // namespace field

// A crumb's text as shown: its string form, at most kMaxCrumbChars characters
// (the middle replaced by an ellipsis), with the HTML markup characters
// escaped so that '<', '>' and '&' appear as typed and a crumb can never
// carry a link.
py::str shown_crumb(py::handle text) {
    py::str s(text);
    const Py_ssize_t len = py::len(s);
    if (len > kMaxCrumbChars) {
        const Py_ssize_t head = (kMaxCrumbChars - 1) / 2, tail = kMaxCrumbChars - 1 - head;
        s = py::str("").attr("join")(
            py::make_tuple(s[py::slice(0, head, 1)], py::str(u8"\u2026"),
                           s[py::slice(len - tail, len, 1)]));
    }
    py::object e = s.attr("replace")("&", "&amp;");
    e = e.attr("replace")("<", "&lt;");
    e = e.attr("replace")(">", "&gt;");
    return py::reinterpret_borrow<py::str>(e);
}

// The first crumb after the ones left out of a long path of `count` crumbs
// (1 when none is left out): the crumbs shown, and linked, are 0 and
// firstTail .. count-1.
Py_ssize_t first_tail(Py_ssize_t count) {
    return count > kMaxShownCrumbs ? count - (kMaxShownCrumbs - 1) : 1;
}

// Crumbs are read by position, as activation reads them.
py::str build_html(py::object self) {
    py::str colour = self.attr(field::color).attr("name")();
    py::str separator = py::str("").attr("join")(
        py::make_tuple("<span style='color:", colour, "'> &#9656; </span>"));
    py::object texts = self.attr(field::texts);
    const Py_ssize_t count = static_cast<Py_ssize_t>(py::len(texts));
    const Py_ssize_t firstTail = first_tail(count);
    py::list crumbs;
    for (Py_ssize_t i = 0; i < count; i = i == 0 ? firstTail : i + 1) {
        if (i == firstTail && firstTail > 1)
            crumbs.append(py::str("").attr("join")(
                py::make_tuple("<span style='color:", colour, "'> &#8230; </span>")));
        crumbs.append(py::str("").attr("join")(py::make_tuple(
            "<a style='color:", colour, ";text-decoration:underline;outline:none;' href=\"#",
            py::str(std::to_string(i)), "\"> ", shown_crumb(texts[py::int_(i)]), " </a>")));
    }
    return separator.attr("join")(crumbs);
}

// Sets the fields, then shows the new html; on failure the old fields stay.
void show_with(py::object self, const char* f1, py::object v1, const char* f2, py::object v2) {
    py::object old1 = self.attr(f1), old2 = f2 ? self.attr(f2) : py::object();
    self.attr(f1) = v1;
    if (f2) self.attr(f2) = v2;
    py::object html;
    try {
        html = vireo::call(self, "_buildHtml");
    } catch (py::error_already_set&) {
        self.attr(f1) = old1;
        if (f2) self.attr(f2) = old2;
        throw;
    }
    self.attr("setText")(html);
}

const char* const kTextsExpected = "a sequence of crumb texts";
const char* const kUserDataExpected = "a sequence of one value per crumb";

// Reads position `i` of `seq` as activation will; a sequence that cannot
// give it (a mapping-like class that takes keys, say) is refused here, with
// what it raised as the cause.
void check_readable(py::handle seq, Py_ssize_t i, const char* arg, const char* expected) {
    PyObject* item = PyObject_GetItem(seq.ptr(), py::int_(i).ptr());
    if (item) {
        Py_DECREF(item);
        return;
    }
    if (!PyErr_ExceptionMatches(PyExc_LookupError) && !PyErr_ExceptionMatches(PyExc_TypeError))
        throw py::error_already_set();
    const std::string msg = std::string("argument '") + arg + "' must be " + expected +
                            ", not " + vireo::type_name(seq) + " (position " +
                            std::to_string(i) + " cannot be read)";
    py::raise_from(PyExc_TypeError, msg.c_str());
    throw py::error_already_set();
}

// Both arguments must be sequences read by position (activation reads them
// so, from Qt's handler) of the same length; every crumb that gets a link is
// read in both now, so that a click on it does not fail later.
void check_crumbs(py::handle texts, py::handle userData) {
    const Py_ssize_t crumbs = vireo::arg_sequence(texts, "texts", kTextsExpected);
    if (crumbs != vireo::arg_sequence(userData, "userData", kUserDataExpected))
        vireo::raise(PyExc_ValueError, kLengthError);
    for (Py_ssize_t i = 0; i < crumbs; i = i == 0 ? first_tail(crumbs) : i + 1) {
        check_readable(texts, i, "texts", kTextsExpected);
        check_readable(userData, i, "userData", kUserDataExpected);
    }
}

// True when `link` is a crumb's link ("#<position>") and the stored
// sequences no longer hold that position: the caller shortened the lists it
// gave after the last set(), and the label still shows the crumb until the
// next one.  Anything it cannot tell is false (and no error is left set).
bool links_a_gone_crumb(const Names& n, py::handle self, py::handle link) {
    try {
        if (!PyUnicode_CheckExact(link.ptr()) || n.linkFormat.attr("fullmatch")(link).is_none())
            return false;
        const int64_t position =
            vireo::clamp_int(n.pyint(link[py::slice(1, PY_SSIZE_T_MAX, 1)]));
        for (const char* f : {field::texts, field::userData}) {
            const Py_ssize_t len = PyObject_Length(vireo::attr_or_none(self, f).ptr());
            if (len < 0) throw py::error_already_set();
            if (position >= len) return true;
        }
    } catch (py::error_already_set&) {  // the error is dropped with it
    } catch (const std::exception&) {
    }
    return false;
}

// Qt's link activation: _activate (through the instance, so overrides apply),
// except for a crumb that is gone.
py::object activation_slot(const NamesP& n, py::handle self) {
    return vireo::weak_slot(self, "_activate", [n](py::object obj, py::args args) {
        if (args.size() == 1 && links_a_gone_crumb(*n, obj, args[0])) return;
        obj.attr("_activate")(*args);
    });
}

void init(const NamesP& np, py::object self, py::object texts, py::object userData,
          py::object parent) {
    const Names& n = *np;
    check_crumbs(texts, userData);
    n.QLabel.attr("__init__")(self, parent);
    self.attr("setWordWrap")(true);
    self.attr("setTextFormat")(n.richText);
    self.attr("setTextInteractionFlags")(n.browserInteraction);
    self.attr("linkActivated").attr("connect")(activation_slot(np, self));
    self.attr(field::color) = n.QColor(0, 0, 0);
    self.attr(field::texts) = texts;
    self.attr(field::userData) = userData;
    vireo::call(self, "set", texts, userData);
}

// A crumb that cannot be shown keeps the previous crumbs.
void set(py::object self, py::object texts, py::object userData) {
    check_crumbs(texts, userData);
    show_with(self, field::texts, texts, field::userData, userData);
}

void activate(const Names& n, py::object self, py::object link) {
    vireo::check(!n.linkFormat.attr("match")(link).is_none(), "hyperlink format error");
    py::object position = n.pyint(link[py::slice(1, PY_SSIZE_T_MAX, 1)]);
    py::object crumb = self.attr(field::texts)[position];
    py::object value = self.attr(field::userData)[position];
    // The signal declares a text: a crumb given as another value is reported
    // by its string form, as it is shown.
    self.attr("crumbClicked").attr("emit")(py::str(crumb), value);
}

py::object get_text_color(py::object self) { return self.attr(field::color); }

void set_text_color(py::object self, py::object textColor) {
    show_with(self, field::color, textColor, nullptr, py::object());
}

// The Qt property goes through the methods, so overrides apply; only a
// QColor is taken (Qt itself hands its writer nothing else).
py::object as_text_color(const Names& n, py::handle value) {
    if (!vireo::is_instance(value, n.QColor)) vireo::type_error(value, "textColor", "QColor");
    return py::reinterpret_borrow<py::object>(value);
}

void build_label(py::module_ m, const NamesP& n, const py::object& Signal) {
    vireo::ClassBuilder b(m, "QBreadcrumbLabel", py::make_tuple(n->QLabel), py::str(kDoc));
    py::object builtins = py::module_::import("builtins");
    b.attr("crumbClicked", Signal(builtins.attr("str"), builtins.attr("object")));
    b.def_qproperty_checked(
        "textColor", n->QColor, [n](py::handle v) { return as_text_color(*n, v); },
        [](py::object self) { return vireo::call(self, "getTextColor"); },
        [](py::object self, py::object v) { vireo::call(self, "setTextColor", v); }, n->QColor(),
        "Colour of crumbs and separators (a QColor; its alpha is not used).  Assigning "
        "another type raises TypeError.");
    b.def("__init__", "texts, userData, parent: QWidget | None = None",
          [n](py::object self, py::object texts, py::object userData, py::object parent) {
              init(n, self, texts, userData, parent);
          },
          "Crumbs `texts` (any values, shown by their string form) with one value each in "
          "`userData`, both sequences read by position (kept, not copied); raises TypeError "
          "when either is no such sequence (a mapping, a set, an iterator, a value without a "
          "length) and ValueError when the lengths differ.");
    b.def("set", "texts, userData", set,
          "Replaces the crumbs and their values; raises TypeError and ValueError as the "
          "constructor does, and keeps the previous crumbs when one cannot be shown.");
    b.def("_buildHtml", "", build_html, "The label's HTML for the current crumbs and colour.");
    b.def("_activate", "link: str", vireo::with(n, activate),
          "Emits crumbClicked for link '#<index>'; raises AssertionError for another link "
          "and IndexError for an index past the crumbs.");
    b.def("getTextColor", "", get_text_color, "The crumbs' colour (a QColor).");
    b.def("setTextColor", "textColor: QColor", set_text_color,
          "Colours crumbs and separators; raises TypeError for a value that is no QColor.");
    b.build();
}

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    py::module_ re = py::module_::import("re");
    auto n = std::make_shared<Names>();
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    py::object Qt = vireo::import_from(m, ".qt", "Qt");
    n->QColor = vireo::import_from(m, ".qt", "QColor");
    vireo::import_from(m, ".qt", "Property");
    n->QLabel = vireo::import_from(m, ".label", "QLabel");

    n->pyint = py::module_::import("builtins").attr("int");
    n->linkFormat = re.attr("compile")(R"(#\d+)");
    n->richText = Qt.attr("TextFormat").attr("RichText");
    n->browserInteraction = Qt.attr("TextInteractionFlag").attr("TextBrowserInteraction");
    build_label(m, n, Signal);
}

}  // namespace

VIREO_MODULE(breadcrumb, "QBreadcrumbLabel: a path shown as clickable crumbs.", exec)
