// vireo.typefaces: font-family preference lists and point sizes, fixed for
// the running platform when the module is imported.
//
// The platform name and /etc/lsb-release are read through the interpreter
// (sys.platform, os.path.isfile, open) at call time, so the choice follows
// whatever the interpreter reports.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

// Reads the platform once at import to build two font-family preference lists and three point
// sizes, then stores them and two size differences as module attributes. Darwin, win32, Ubuntu
// Linux and every other platform each get their own sizes, and the first three also put a platform
// font at the front of a list. The Ubuntu test reads sys.platform and /etc/lsb-release through the
// interpreter, and is also exported as a plain Python function that repeats the check on every
// call.
const char* const kLsbRelease = "/etc/lsb-release";

std::string platform_name() { return py::str(py::module_::import("sys").attr("platform")); }

bool is_ubuntu() {
    // A prefix test: "linux" or "linux2" pass, and any other platform returns False before the
    // file is touched.
    if (platform_name().rfind("linux", 0) != 0) return false;
    py::object isfile = py::module_::import("os").attr("path").attr("isfile");
    if (!vireo::truthy(isfile(kLsbRelease))) return false;
    py::object f = py::module_::import("builtins").attr("open")(kLsbRelease);
    py::object text;
    vireo::closing(f, "close", [&] { text = f.attr("read")(); });
    return vireo::truthy(text.attr("__contains__")("Ubuntu"));
}

// A module function `name()` without parameters, as a generated Python
// function (inspect.signature and help() read it) that calls `impl`.
py::object module_function(py::module_ m, const char* name, py::cpp_function impl,
                           const char* doc) {
    // The generated function looks up builtins and the C++ callable in these globals, and its
    // __name__ makes it report as belonging to this module.
    py::dict globals;
    globals["__builtins__"] = py::module_::import("builtins");
    globals["__name__"] = m.attr("__name__");
    globals["__vireo_impl"] = impl;
    py::object f = vireo::ClassBuilder::compile_function(
        m.attr("__name__"), name, name,
        "def " + std::string(name) + "():\n    return __vireo_impl()\n", globals);
    f.attr("__doc__") = py::str(doc);
    return f;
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
    // Each platform font is inserted at index 0, so it is tried before every generic entry.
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
    // Both deltas are negative or zero, e.g. win32 gives 9 - 10 = -1 for each, and the fallback
    // branch gives 0 and -1.
    m.attr("DEFAULT_SMALL_DELTA") = small - medium;
    m.attr("DEFAULT_LARGE_DELTA") = small - big;
    // Only this attribute is re-evaluated at each call; the lists and sizes above stay as they
    // were at import.
    m.attr("is_ubuntu") = module_function(
        m, "is_ubuntu", py::cpp_function(is_ubuntu, py::name("is_ubuntu")),
        "True on Linux when /etc/lsb-release exists and mentions \"Ubuntu\"; read afresh at "
        "each call.  Errors reading the file propagate (OSError, UnicodeDecodeError).");
}

}  // namespace

VIREO_MODULE(typefaces,
             "Font-family preference lists and point sizes for the running platform.",
             exec)
