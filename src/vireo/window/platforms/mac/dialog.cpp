// vireo.window.platforms.mac.dialog: QDialogEx, the package's dialog, its
// content merged with the title-bar area and its title shown by the package's
// own title bar (framebody.hpp), whose button box it can hide.
#include <vireo/framebody.hpp>

namespace {

void exec(pybind11::module_ m) {
    vireo::frame::exec_frame(
        m, "QDialog", "QDialogEx",
        "A dialog whose content takes in the native title-bar area; its title is shown by its "
        "own QTitleBar over the top edge, whose button box it can show or hide.",
        true);
}

}  // namespace

VIREO_MODULE(dialog, "QDialogEx: the package's dialog, titled by its own title bar.", exec)
