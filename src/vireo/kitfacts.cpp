// vireo.kitfacts: where the package keeps its resource folders.
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

void exec(py::module_ m) {
    // The module's own file as the interpreter loaded it; the package root
    // is its folder.
    py::object file = py::getattr(m, "__file__", py::none());
    vireo::ClassBuilder b(m, "VireoInfo");
    b.enumeration("LibraryLocation", {{"TranslationsPath", py::int_(1)}, {"FontsPath", py::int_(2)}});
    vireo::ClassRef cls = b.cls();
    b.staticmethod(
        "location",
        [cls, file](py::object loc) -> py::str {
            py::object L = cls.get().attr("LibraryLocation");
            const char* last = nullptr;
            if (loc.equal(L.attr("TranslationsPath")))
                last = "translations";
            else if (loc.equal(L.attr("FontsPath")))
                last = "fonts";
            if (!last || file.is_none()) return py::str("");
            py::object path = py::module_::import("os").attr("path");
            return path.attr("join")(path.attr("dirname")(file), "_rc", last);
        },
        py::arg("loc"));
    b.build();
}

}  // namespace

VIREO_MODULE(kitfacts, exec)
