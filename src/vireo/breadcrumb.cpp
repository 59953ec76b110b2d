// vireo.breadcrumb: a rich-text label that shows a path as a row of clickable
// crumbs and reports which crumb the user activated, with the value the
// application attached to it.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

const char* const kDoc =
    "A label showing a path as underlined, clickable crumbs separated by small\n"
    "triangles.  ``crumbClicked(text, value)`` tells which crumb was activated\n"
    "and the value given for it; ``textColor`` colours crumbs and separators.\n"
    "Crumb texts are shown as plain text (markup characters are escaped).";

const char* const kLengthError = "texts and userData must have the same length";

// Crumb text as shown: its string form with the HTML markup characters escaped,
// so that '<', '>' and '&' appear as typed and a crumb can never carry a link.
py::str escaped(py::handle text) {
    py::object s = py::str(text);
    s = s.attr("replace")("&", "&amp;");
    s = s.attr("replace")("<", "&lt;");
    s = s.attr("replace")(">", "&gt;");
    return py::reinterpret_borrow<py::str>(s);
}

py::str build_html(py::handle self) {
    py::str colour = self.attr("_color").attr("name")();
    py::str separator = py::str("").attr("join")(
        py::make_tuple("<span style='color:", colour, "'> &#9656; </span>"));
    py::list crumbs;
    size_t i = 0;
    for (py::handle text : self.attr("_texts")) {
        crumbs.append(py::str("").attr("join")(py::make_tuple(
            "<a style='color:", colour, ";text-decoration:underline;outline:none;' href=\"#",
            py::str(std::to_string(i)), "\"> ", escaped(text), " </a>")));
        ++i;
    }
    return separator.attr("join")(crumbs);
}

// The receiver of the label's linkActivated signal: calls `_activate` (through
// attribute lookup, so overrides apply) and reports a failing activation
// instead of raising it into Qt.  It holds the label weakly, so the connection
// does not keep the label alive.
py::object activation_slot(py::handle self) {
    py::object ref = py::module_::import("weakref").attr("ref")(self);
    return vireo::slot<py::object>("_activate", [ref](py::object link) {
        py::object label = ref();
        if (label.is_none()) return;
        vireo::call(label, "_activate", link);
    });
}

void exec(py::module_ m) {
    py::module_ re = py::module_::import("re");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    py::object Qt = vireo::import_from(m, ".qt", "Qt");
    py::object QColor = vireo::import_from(m, ".qt", "QColor");
    py::object Property = vireo::import_from(m, ".qt", "Property");
    py::object QLabel = vireo::import_from(m, ".label", "QLabel");

    py::object builtins = py::module_::import("builtins");
    py::object pyint = builtins.attr("int");
    py::object linkFormat = re.attr("compile")(R"(#\d+)");
    py::object richText = Qt.attr("TextFormat").attr("RichText");
    py::object browserInteraction =
        Qt.attr("TextInteractionFlag").attr("TextBrowserInteraction");

    vireo::ClassBuilder b(m, "QBreadcrumbLabel", py::make_tuple(QLabel), py::str(kDoc));

    b.attr("crumbClicked", Signal(builtins.attr("str"), builtins.attr("object")));

    // The Qt property is written by Qt itself (setProperty, style sheets): its
    // accessors go through the methods (overrides apply) and report errors
    // instead of letting them reach Qt.
    b.qproperty(
        Property, "textColor", QColor,
        [QColor](py::object self) -> py::object {
            try {
                return vireo::call(self, "getTextColor");
            } catch (py::error_already_set& e) {
                vireo::report_error(e);
            }
            return QColor();
        },
        [](py::object self, py::object colour) {
            try {
                vireo::call(self, "setTextColor", colour);
            } catch (py::error_already_set& e) {
                vireo::report_error(e);
            }
        });

    b.method(
        "__init__",
        [QLabel, QColor, richText, browserInteraction](py::object self, py::object texts,
                                                       py::object userData, py::object parent) {
            if (py::len(texts) != py::len(userData)) vireo::raise(PyExc_ValueError, kLengthError);
            QLabel.attr("__init__")(self, parent);
            self.attr("setWordWrap")(true);
            self.attr("setTextFormat")(richText);
            self.attr("setTextInteractionFlags")(browserInteraction);
            self.attr("linkActivated").attr("connect")(activation_slot(self));
            self.attr("_color") = QColor(0, 0, 0);
            self.attr("_texts") = texts;
            self.attr("_userData") = userData;
            vireo::call(self, "set", texts, userData);
        },
        py::arg("self"), py::arg("texts"), py::arg("userData"), py::arg("parent") = py::none());

    b.method("set", [](py::object self, py::object texts, py::object userData) {
            if (py::len(texts) != py::len(userData)) vireo::raise(PyExc_ValueError, kLengthError);
            py::object oldTexts = self.attr("_texts");
            py::object oldData = self.attr("_userData");
            self.attr("_texts") = texts;
            self.attr("_userData") = userData;
            py::object html;
            try {
                html = vireo::call(self, "_buildHtml");
            } catch (py::error_already_set&) {
                // A crumb that cannot be shown: keep the previous crumbs.
                self.attr("_texts") = oldTexts;
                self.attr("_userData") = oldData;
                throw;
            }
            self.attr("setText")(html);
        }, py::arg("self"), py::arg("texts"), py::arg("userData"));

    b.method("_buildHtml", [](py::object self) { return build_html(self); }, py::arg("self"));

    b.method("_activate", [linkFormat, pyint](py::object self, py::object link) {
            py::str text = vireo::arg_str(link, "link");
            vireo::check(!linkFormat.attr("match")(text).is_none(), "hyperlink format error");
            py::object position = pyint(text[py::slice(1, PY_SSIZE_T_MAX, 1)]);
            py::object crumb = self.attr("_texts")[position];
            py::object value = self.attr("_userData")[position];
            // The signal declares a text: a crumb given as another value is
            // reported by its string form, as it is shown.
            py::str crumbText(crumb);
            self.attr("crumbClicked").attr("emit")(crumbText, value);
        }, py::arg("self"), py::arg("link"));

    b.method("getTextColor", [](py::object self) { return self.attr("_color"); }, py::arg("self"));

    b.method("setTextColor", [QColor](py::object self, py::object textColor) {
            if (!py::isinstance(textColor, QColor))
                vireo::raise(PyExc_TypeError,
                             std::string("argument 'textColor' must be QColor, not ") +
                                 vireo::type_name(textColor));
            py::object oldColour = self.attr("_color");
            self.attr("_color") = textColor;
            py::object html;
            try {
                html = vireo::call(self, "_buildHtml");
            } catch (py::error_already_set&) {
                self.attr("_color") = oldColour;
                throw;
            }
            self.attr("setText")(html);
        }, py::arg("self"), py::arg("textColor"));

    b.build();
}

}  // namespace

VIREO_MODULE(breadcrumb, exec)
