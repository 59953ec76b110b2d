// vireo.kitfacts: where the package keeps its resource folders.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

// The folder of `loc` inside the package's `_rc` folder; "" for any other
// value, or when the module has no file.  The package root is the folder of
// the module's own file as the interpreter loaded it.
py::str location(const vireo::ClassRef& info, const py::object& file, py::object loc) {
    py::object L = info.get().attr("LibraryLocation");
    const char* last = nullptr;
    if (loc.equal(L.attr("TranslationsPath")))
        last = "translations";
    else if (loc.equal(L.attr("FontsPath")))
        last = "fonts";
    if (!last || file.is_none()) return py::str("");
    py::object path = py::module_::import("os").attr("path");
    return path.attr("join")(path.attr("dirname")(file), "_rc", last);
}

// VireoInfo is a namespace class without a docstring of its own.
void build_vireo_info(py::module_ m) {
    py::object file = vireo::attr_or_none(m, "__file__");
    vireo::ClassBuilder b(m, "VireoInfo");
    b.enumeration("LibraryLocation",
                  {{"TranslationsPath", py::int_(1)}, {"FontsPath", py::int_(2)}});
    vireo::ClassRef info = b.cls();
    b.def_static(
        "location", "loc", [info, file](py::object loc) { return location(info, file, loc); },
        "The absolute path of the package's translations or fonts folder for a "
        "LibraryLocation member; \"\" for any other value.");
    py::object cls = b.build();
    cls.attr("LibraryLocation").attr("__doc__") =
        py::str("The package's resource folders: TranslationsPath (1), FontsPath (2).");
}

void exec(py::module_ m) { build_vireo_info(m); }

}  // namespace

VIREO_MODULE(kitfacts,
             "VireoInfo.location(...): the package's translations and fonts folders.",
             exec)
