// The run of a dialog that a blocking class-level helper (QAlertPanel.question,
// QAskForm.getText, ...) builds for one call: the dialog is modal from its
// first frame, and whatever the run does, the dialog and what goes with it
// are destroyed before the helper returns, so nothing stays behind as a
// hidden child of the caller's parent or as a top-level widget.  They are destroyed the way Qt destroys them (a deferred
// deletion, delivered at once), which every binding's wrappers follow.
#pragma once

#include <vireo/py.hpp>

#include <vector>

namespace vireo {
namespace oneshot {
namespace py = pybind11;

// Qt's own blocking run of a dialog: QDialog.exec, or exec_ where the
// binding has no other name for it (PySide2).
inline py::object dialog_exec(py::handle QDialog) {
    return py::hasattr(QDialog, "exec") ? QDialog.attr("exec") : QDialog.attr("exec_");
}

// A dialog's run: `show_steps()` (which shows the dialog), then Qt's
// blocking `exec` of `dialog`, whose result is returned.  Qt applies a
// window's modality when it shows the window, and Qt's exec() asks for it only
// after the steps have shown the dialog already; so the run makes a dialog
// that is not modal application-modal first (as exec() would), and the window
// behind takes no input from the dialog's first frame.  The modality is put
// back afterwards, also when a step fails.
template <class F>
py::object modal_run(py::object dialog, py::handle exec, F&& show_steps) {
    py::object Modality = py::module_::import("qtpy.QtCore").attr("Qt").attr("WindowModality");
    py::object was = dialog.attr("windowModality")();
    if (vireo::enum_int(was) == vireo::enum_int(Modality.attr("NonModal")))
        dialog.attr("setWindowModality")(Modality.attr("ApplicationModal"));
    return vireo::finally(
        [&]() -> py::object {
            show_steps();
            return exec(dialog);
        },
        [&] { dialog.attr("setWindowModality")(was); });
}

// Destroys each live object of `objects` now, in order.
inline void destroy_now(const std::vector<py::object>& objects) {
    py::module_ QtCore = py::module_::import("qtpy.QtCore");
    py::object send = QtCore.attr("QCoreApplication").attr("sendPostedEvents");
    py::object deferred = QtCore.attr("QEvent").attr("Type").attr("DeferredDelete");
    py::object isdeleted = vireo::deleted_test();
    for (const py::object& o : objects)
        if (vireo::alive(isdeleted, o)) o.attr("deleteLater")();
    for (const py::object& o : objects)
        if (vireo::alive(isdeleted, o)) send(o, deferred);
}

// Runs `body()` and returns its result; `dialog` and then `extras` are
// destroyed afterwards, also when `body` fails (its error propagates).
template <class F>
py::object run_once(py::object dialog, std::vector<py::object> extras, F&& body) {
    std::vector<py::object> all{dialog};
    all.insert(all.end(), extras.begin(), extras.end());
    return vireo::finally([&]() -> py::object { return body(); }, [&] { destroy_now(all); });
}

}  // namespace oneshot
}  // namespace vireo
