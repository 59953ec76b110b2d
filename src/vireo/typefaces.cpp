// vireo.typefaces: font-family preference lists and point sizes, fixed for
// the running platform when the module is imported.
//
// The platform name and /etc/lsb-release are read through the interpreter
// (sys.platform, os.path.isfile, open) at call time, so the choice follows
// whatever the interpreter reports.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

const char* const kLsbRelease = "/etc/lsb-release";

std::string platform_name() { return py::str(py::module_::import("sys").attr("platform")); }

bool is_ubuntu() {
    if (platform_name().rfind("linux", 0) != 0) return false;
    py::object isfile = py::module_::import("os").attr("path").attr("isfile");
    if (!py::bool_(isfile(kLsbRelease))) return false;
    py::object open = py::module_::import("builtins").attr("open");
    py::object f = open(kLsbRelease);
    py::object text;
    try {
        text = f.attr("read")();
    } catch (py::error_already_set&) {
        // close what was opened, keep the read error
        try {
            f.attr("close")();
        } catch (py::error_already_set&) {
        }
        throw;
    }
    f.attr("close")();
    return py::bool_(text.attr("__contains__")("Ubuntu"));
}

py::list families(std::initializer_list<const char*> items) {
    py::list l;
    for (const char* s : items) l.append(py::str(s));
    return l;
}

void exec(py::module_ m) {
    py::list sans = families({"Sans Serif", "DejaVu Sans", "Bitstream Vera Sans",
                              "Bitstream Charter", "Lucida Grande", "MS Shell Dlg 2", "Calibri",
                              "Verdana", "Geneva", "Lucid", "Arial", "Helvetica", "Avant Garde",
                              "Times", "sans-serif"});
    py::list mono = families({"JetBrains Mono", "Monospace", "DejaVu Sans Mono", "Consolas",
                              "Bitstream Vera Sans Mono", "Andale Mono", "Liberation Mono",
                              "Courier New", "Courier", "monospace", "Fixed", "Terminal"});
    int big, medium, small;
    const std::string platform = platform_name();
    if (platform == "darwin") {
        mono.insert(0, py::str("Menlo"));
        big = medium = small = 11;
    } else if (platform == "win32") {
        sans.insert(0, py::str("Microsoft YaHei UI"));
        big = 10, medium = 10, small = 9;
    } else if (is_ubuntu()) {
        sans.insert(0, py::str("Ubuntu"));
        mono.insert(0, py::str("Ubuntu Mono"));
        big = 11, medium = 11, small = 10;
    } else {
        big = 10, medium = 9, small = 9;
    }
    m.attr("SANS_SERIF") = sans;
    m.attr("MONOSPACE") = mono;
    m.attr("BIG") = big;
    m.attr("MEDIUM") = medium;
    m.attr("SMALL") = small;
    m.attr("DEFAULT_SMALL_DELTA") = small - medium;
    m.attr("DEFAULT_LARGE_DELTA") = small - big;
    m.attr("is_ubuntu") = vireo::function("is_ubuntu", []() { return is_ubuntu(); });
    m.attr("is_ubuntu").attr("__module__") = m.attr("__name__");
}

}  // namespace

VIREO_MODULE(typefaces, exec)
