// vireo.layout: the package's box layouts and pixel metrics.
//
// QHBox(*items, margins=..., spacing=...) and QVBox(...) are Qt box layouts
// filled in one call; the module constants are the integer pixel metrics the
// package's widgets and style sheet use.
#include <vireo/py.hpp>

#include <climits>

namespace py = pybind11;

namespace {

struct Metric {
    const char* name;
    int value;
};

const Metric kMetrics[] = {
    {"MARGIN_SMALL", 4},
    {"MARGIN_MEDIUM", 8},
    {"MARGIN_LARGE", 12},
    {"SPACING_EXTREME_SMALL", 2},
    {"SPACING_SMALL", 4},
    {"SPACING_MEDIUM", 8},
    {"SPACING_LARGE", 12},
    {"PADDING_EXTREME_SMALL", 2},
    {"PADDING_SMALL", 4},
    {"PADDING_MEDIUM", 8},
    {"PADDING_LARGE", 16},
    {"BORDER_THIN_LINE_WIDTH", 1},
    {"BORDER_WINDOW_RADIUS", 8},
    {"BORDER_TIP_RADIUS", 4},
};

// A pixel count: an exact, non-negative int that fits Qt's int.
int pixels(py::handle v, const char* arg) {
    int64_t n = vireo::arg_int64(v, arg);
    vireo::check(n >= 0 && n <= INT_MAX, std::string("'") + arg +
                                             "' must be a pixel count from 0 to 2147483647");
    return static_cast<int>(n < 0 ? 0 : (n > INT_MAX ? INT_MAX : n));
}

void buildBox(py::module_ m, const char* name, py::object Base, py::object QWidget,
              py::object QLayout, py::object QLayoutItem, const char* direction) {
    vireo::ClassBuilder b(m, name, py::make_tuple(Base),
                          py::str(std::string("A ") + direction +
                                  " box layout: `" + name +
                                  "(*items, margins=..., spacing=...)`.  Items (widgets, "
                                  "layouts or layout items) are added in the order given; "
                                  "`margins` is one int or (left, top, right, bottom); "
                                  "`spacing` the gap in pixels.  Without `margins` the box has "
                                  "none; without `spacing` it keeps Qt's default."));
    std::string cls = name;
    b.method("__init__", [Base, QWidget, QLayout, QLayoutItem, cls](py::args args,
                                                                     py::kwargs kwargs) {
        if (args.size() < 1) vireo::raise(PyExc_TypeError, cls + ".__init__() needs self");
        py::object self = args[0];
        py::object margins = py::none(), spacing = py::none();
        for (auto item : kwargs) {
            std::string key = py::str(item.first);
            if (key == "margins")
                margins = py::reinterpret_borrow<py::object>(item.second);
            else if (key == "spacing")
                spacing = py::reinterpret_borrow<py::object>(item.second);
            else
                vireo::raise(PyExc_TypeError,
                             cls + "() got an unexpected keyword argument '" + key + "'");
        }
        // Everything is checked before the layout is built.
        int m4[4] = {0, 0, 0, 0};
        if (!margins.is_none()) {
            if (PyLong_CheckExact(margins.ptr())) {
                int v = pixels(margins, "margins");
                for (int& x : m4) x = v;
            } else if (PyTuple_CheckExact(margins.ptr()) || PyList_CheckExact(margins.ptr())) {
                py::sequence seq = py::reinterpret_borrow<py::sequence>(margins);
                if (seq.size() != 4)
                    vireo::raise(PyExc_ValueError,
                                 "'margins' must hold 4 values (left, top, right, bottom), not " +
                                     std::to_string(seq.size()));
                for (size_t i = 0; i < 4; ++i) m4[i] = pixels(seq[i], "margins");
            } else {
                vireo::type_error(margins, "margins", "int or a tuple of four ints");
            }
        }
        int sp = spacing.is_none() ? 0 : pixels(spacing, "spacing");
        std::vector<int> kinds;  // 0 widget, 1 layout, 2 layout item
        for (size_t i = 1; i < args.size(); ++i) {
            py::handle it = args[i];
            if (py::isinstance(it, QWidget))
                kinds.push_back(0);
            else if (py::isinstance(it, QLayout))
                kinds.push_back(1);
            else if (py::isinstance(it, QLayoutItem))
                kinds.push_back(2);
            else
                vireo::raise(PyExc_TypeError, cls + "() item " + std::to_string(i - 1) +
                                                  " must be a QWidget, QLayout or QLayoutItem, "
                                                  "not " + vireo::type_name(it));
        }
        Base.attr("__init__")(self);
        // Without `margins` a box has none: boxes nest and sit in fixed-height
        // rows (tab strips, button rows) where the style's window margins
        // would push their items out.
        self.attr("setContentsMargins")(m4[0], m4[1], m4[2], m4[3]);
        if (!spacing.is_none()) self.attr("setSpacing")(sp);
        for (size_t i = 1; i < args.size(); ++i) {
            const char* add = kinds[i - 1] == 0 ? "addWidget"
                              : kinds[i - 1] == 1 ? "addLayout"
                                                  : "addItem";
            self.attr(add)(args[i]);
        }
    });
    b.build();
}

void exec(py::module_ m) {
    py::object QHBoxLayout = vireo::import_from(m, ".qt", "QHBoxLayout");
    py::object QVBoxLayout = vireo::import_from(m, ".qt", "QVBoxLayout");
    py::object QWidget = vireo::import_from(m, ".qt", "QWidget");
    py::object QLayout = vireo::import_from(m, ".qt", "QLayout");
    py::object QLayoutItem = vireo::import_from(m, ".qt", "QLayoutItem");

    for (const Metric& metric : kMetrics) m.attr(metric.name) = py::int_(metric.value);
    buildBox(m, "QHBox", QHBoxLayout, QWidget, QLayout, QLayoutItem, "horizontal");
    buildBox(m, "QVBox", QVBoxLayout, QWidget, QLayout, QLayoutItem, "vertical");
}

}  // namespace

VIREO_MODULE(layout, exec)
