// vireo.window.platforms.mac.window: QWindowEx, the package's top-level
// window, its content merged with the title-bar area and its title shown by
// the package's own title bar (framebody.hpp).
#include <vireo/framebody.hpp>

namespace {

void exec(pybind11::module_ m) {
    vireo::frame::exec_frame(
        m, "QWidget", "QWindowEx",
        "A window whose content takes in the native title-bar area; its title is shown by its "
        "own QTitleBar over the top edge.  Given a parent it is a child widget.",
        false);
}

}  // namespace

VIREO_MODULE(window,
             "QWindowEx: the package's top-level window, titled by its own title bar.",
             exec)
