// vireo.layout: the package's box layouts and pixel metrics.
//
// QHBox(*items, margins=..., spacing=...) and QVBox(...) are Qt box layouts
// filled in one call; the module constants are the integer pixel metrics the
// package's widgets and style sheet use.
#include <vireo/py.hpp>

#include <array>
#include <climits>
#include <memory>
#include <string>
#include <vector>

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

// Names imported once by the module body.
struct Names {
    py::object QWidget, QLayout, QLayoutItem;
};
using NamesP = std::shared_ptr<const Names>;

// `margins`: None (no margins), one int for all four sides, or a tuple or
// list of four ints (left, top, right, bottom).
std::array<int, 4> box_margins(py::handle margins) {
    std::array<int, 4> out = {0, 0, 0, 0};
    if (margins.is_none()) return out;
    if (PyLong_CheckExact(margins.ptr())) {
        out.fill(pixels(margins, "margins"));
    } else if (PyTuple_CheckExact(margins.ptr()) || PyList_CheckExact(margins.ptr())) {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(margins);
        if (seq.size() != 4)
            vireo::raise(PyExc_ValueError,
                         "'margins' must hold 4 values (left, top, right, bottom), not " +
                             std::to_string(seq.size()));
        for (size_t i = 0; i < 4; ++i) out[i] = pixels(seq[i], "margins");
    } else {
        vireo::type_error(margins, "margins", "int or a tuple of four ints");
    }
    return out;
}

// The box's method that adds `item`; TypeError for anything but a widget,
// a layout or a layout item.
const char* add_method(const Names& n, const std::string& cls, py::handle item, size_t index) {
    if (vireo::is_instance(item, n.QWidget)) return "addWidget";
    if (vireo::is_instance(item, n.QLayout)) return "addLayout";
    if (vireo::is_instance(item, n.QLayoutItem)) return "addItem";
    vireo::raise(PyExc_TypeError, cls + "() item " + std::to_string(index) +
                                      " must be a QWidget, QLayout or QLayoutItem, not " +
                                      vireo::type_name(item));
}

// Everything is checked before the layout is built.
void box_init(const Names& n, const py::object& Base, const std::string& cls, py::object self,
              py::object margins, py::object spacing, py::args items) {
    const std::array<int, 4> m4 = box_margins(margins);
    const int sp = spacing.is_none() ? 0 : pixels(spacing, "spacing");
    std::vector<const char*> adds;
    for (size_t i = 0; i < items.size(); ++i) adds.push_back(add_method(n, cls, items[i], i));
    Base.attr("__init__")(self);
    // Without `margins` a box has none: boxes nest and sit in fixed-height
    // rows (tab strips, button rows) where the style's window margins would
    // push their items out.
    self.attr("setContentsMargins")(m4[0], m4[1], m4[2], m4[3]);
    if (!spacing.is_none()) self.attr("setSpacing")(sp);
    for (size_t i = 0; i < items.size(); ++i) self.attr(adds[i])(items[i]);
}

// QHBox or QVBox: the two classes differ only in their Qt base.
void build_box(py::module_ m, const NamesP& n, const char* name, py::object Base,
               const char* direction) {
    vireo::ClassBuilder b(m, name, py::make_tuple(Base),
                          py::str(std::string("A ") + direction + " box layout: `" + name +
                                  "(*items, margins=..., spacing=...)`.  Items (widgets, "
                                  "layouts or layout items) are added in the order given; "
                                  "`margins` is one int or (left, top, right, bottom); "
                                  "`spacing` the gap in pixels.  Without `margins` the box has "
                                  "none; without `spacing` it keeps Qt's default."));
    std::string cls = name;
    b.def(
        "__init__", "*items, margins=None, spacing: int | None = None",
        [n, Base, cls](py::object self, py::object margins, py::object spacing, py::args items) {
            box_init(*n, Base, cls, self, margins, spacing, items);
        },
        "A box holding `items` in order.  Raises TypeError for another item or a non-int "
        "pixel count, ValueError for margins of other than 4 values, AssertionError for "
        "counts outside 0..2147483647.");
    b.build();
}

void exec(py::module_ m) {
    py::object QHBoxLayout = vireo::import_from(m, ".qt", "QHBoxLayout");
    py::object QVBoxLayout = vireo::import_from(m, ".qt", "QVBoxLayout");
    auto n = std::make_shared<Names>();
    n->QWidget = vireo::import_from(m, ".qt", "QWidget");
    n->QLayout = vireo::import_from(m, ".qt", "QLayout");
    n->QLayoutItem = vireo::import_from(m, ".qt", "QLayoutItem");

    for (const Metric& metric : kMetrics) m.attr(metric.name) = py::int_(metric.value);
    build_box(m, n, "QHBox", QHBoxLayout, "horizontal");
    build_box(m, n, "QVBox", QVBoxLayout, "vertical");
}

}  // namespace

VIREO_MODULE(layout,
             "QHBox and QVBox, box layouts filled in one call, and the package's pixel metrics.",
             exec)
