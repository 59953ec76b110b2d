// vireo.askform: the package input dialog.
//
//   BaseAskForm  a QDialogEx holding one QFieldBoxEx, `edit`; Return with a
//                non-empty, acceptable text confirms, Escape cancels
//   QAskForm     the blocking helpers getText, getInt and getDouble: each
//                builds a form, runs it, destroys it (with its validator and
//                the field's completion menu) and returns (value, ok)
//
// The field lies below the title bar, which the form's top margin leaves
// free.  Numbers are read back as Python reads them (int(), float()), which
// may refuse a text that the validator's locale accepts.
#include <vireo/py.hpp>

#include <vireo/oneshotdialog.hpp>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Names the module body imports, and values derived from them.
struct Names {
    py::object QDialogEx, QDialog, QFieldBoxEx, QIntValidator, QDoubleValidator, QVBox;
    py::module_ layout;
    py::object Accepted, StandardNotation, isdeleted, dialog_exec, pyint, pyfloat;
};
using NamesP = std::shared_ptr<Names>;

// The instance fields, by the names Python code sees.
namespace field {
constexpr const char* p_edit = "_p_edit";
constexpr const char* titleBar = "_titleBar";            // QDialogEx's
constexpr const char* completerMenu = "_completerMenu";  // QFieldBoxEx's
}  // namespace field

// Reads a padding constant from the layout module at each call, through vireo::arg_int64 with the
// bounds 0 and INT_MAX / 4, and returns it as an int.
int metric(const Names& n, const char* name) {
    return static_cast<int>(vireo::arg_int64(n.layout.attr(name), name, 0, INT_MAX / 4));
}

// ---- BaseAskForm --------------------------------------------------------------------

void form_init(const Names& n, py::object self, py::object parent, py::object text,
               py::object validator) {
    // QDialogEx's own initialiser runs first, because the title bar whose height sets the top
    // margin below is read from the instance only after it.
    n.QDialogEx.attr("__init__")(self, parent);
    // A None title becomes an empty title.
    self.attr("setWindowTitle")(text.is_none() ? py::str("") : py::str(text));
    py::object edit = n.QFieldBoxEx(self);
    // The field is kept on the instance under `_p_edit`, which the `edit` property and form_accept
    // read back.
    self.attr(field::p_edit) = edit;
    if (!validator.is_none()) edit.attr("setValidator")(validator);
    // Return goes through the instance's accept, so an override applies. Qt emits returnPressed
    // only when the validator finds the text Acceptable, and form_accept adds the non-empty check.
    edit.attr("returnPressed").attr("connect")(vireo::method_slot(self, "accept", false));
    const int large = metric(n, "PADDING_LARGE");
    // The top margin clears the title bar. For example, PADDING_MEDIUM 8 and a title bar 30 pixels
    // high give a top margin of 38, while the other three sides use PADDING_LARGE.
    const int top = metric(n, "PADDING_MEDIUM") +
                    static_cast<int>(vireo::to_i64(self.attr(field::titleBar).attr("height")()));
    self.attr("setLayout")(
        n.QVBox(edit, py::arg("margins") = py::make_tuple(large, top, large, large)));
}

py::object edit_of(py::object self) { return self.attr(field::p_edit); }

// An empty field (or one that is gone) keeps the form open.
void form_accept(const Names& n, py::object self) {
    // attr_or_none yields None for a form whose initialiser never stored the field, and alive()
    // then refuses it, so accepting such a form does nothing.
    py::object edit = vireo::attr_or_none(self, field::p_edit);
    if (!vireo::alive(n.isdeleted, edit)) return;
    // An empty field keeps the dialog open, so Return on an empty field leaves the run going.
    if (py::len(edit.attr("text")()) == 0) return;
    // Calls QDialog's accept directly on the instance, which ends the run with the Accepted code.
    n.QDialog.attr("accept")(self);
}

py::object form_exec(const Names& n, py::object self) {
    // modal_run runs this setup and then blocks in dialog_exec. The setup shows the form before
    // turning off resizing and the button box.
    return vireo::oneshot::modal_run(self, n.dialog_exec, [&] {
        self.attr("show")();
        self.attr("setResizable")(false);
        self.attr("setButtonBoxVisible")(false);
    });
}

// Goes through the instance's exec, so an override of exec also applies to exec_.
py::object form_exec_(py::object self) { return self.attr("exec")(); }

py::object build_form(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(
        m, "BaseAskForm", py::make_tuple(n->QDialogEx),
        py::str("A dialog asking for one line of text in its field `edit` (a QFieldBoxEx): "
                "Return with a non-empty text the validator accepts confirms, Escape cancels."));
    b.def("__init__",
          "parent: QWidget | None = None, text: str | None = None, "
          "validator: QValidator | None = None",
          vireo::with(n, form_init),
          "A form titled `text` (None: no title) whose field is checked by `validator`; "
          "TypeError for a `text` that is no str.");
    b.def_property("edit", edit_of, "The form's line edit (a QFieldBoxEx).");
    b.def_handler("accept", "", vireo::with(n, form_accept),
                  "Accepts the form, ending its run, unless the field is empty.");
    b.def("exec", "", vireo::with(n, form_exec),
          "Shows the form modal, not resizable and without title-bar buttons, and blocks "
          "until it is accepted or rejected; returns the dialog code.");
    b.def("exec_", "", form_exec_, "Runs exec() and returns its dialog code.");
    return b.build();
}

// ---- QAskForm -----------------------------------------------------------------------

// Runs `form` with the field starting at `text` (unless None), after
// `prepare(form)`; the accepted text, or None when the form was cancelled.
// The form, its validator and the field's completion menu are destroyed
// before this returns, also when something fails.
py::object ask(const Names& n, py::object form, py::object text,
               const std::function<void(py::object)>& prepare = nullptr) {
    // Holds the extra objects that run_once destroys together with the form.
    std::vector<py::object> extras;
    py::object edit = vireo::attr_or_none(form, "edit");
    // QFieldBoxEx's completion menu is read before the run. A field without one adds nothing to
    // destroy.
    py::object menu = vireo::attr_or_none(edit, field::completerMenu);
    if (!menu.is_none()) extras.push_back(menu);
    return vireo::oneshot::run_once(form, extras, [&]() -> py::object {
        // prepare runs before the start text is set and before exec, so getInt and getDouble have
        // their validator in place for the whole run.
        if (prepare) prepare(form);
        if (!text.is_none()) edit.attr("setText")(text);
        py::object code = form.attr("exec")();
        // Both codes are compared as ints, so an enum member and a plain int with the same value
        // match. Any code other than Accepted counts as cancelled.
        if (vireo::enum_int(code) != vireo::enum_int(n.Accepted)) return py::none();
        return edit.attr("text")();
    });
}

// `convert(text)`, or None when Python refuses the text.
py::object convert(py::handle convert, py::handle text) {
    try {
        // Only ValueError turns into None; every other exception propagates. For example,
        // float("1,5") raises ValueError, so the result is None.
        return convert(text);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::none();
    }
}

py::tuple answer(py::object value) {
    // ok is derived from the value alone, so a refused or cancelled answer gives (None, False).
    const bool ok = !value.is_none();
    return py::make_tuple(value, py::bool_(ok));
}

py::tuple get_text(const Names& n, py::object Form, py::object parent, py::object title,
                   py::object text, py::object validator) {
    // The application check comes before any widget is built, so a missing application raises
    // without creating a form.
    vireo::require_application("QAskForm.getText()", vireo::AppNeeds::Widgets);
    return answer(ask(n, Form(parent, title, validator), text));
}

int qt_int(py::handle v, const char* arg) {
    const int64_t i = vireo::arg_int64(v, arg);
    // Python ints outside the 32-bit range are refused here. For example, 2**31 raises with the
    // message below.
    vireo::check(i >= INT_MIN && i <= INT_MAX,
                 std::string("'") + arg + "' must be from -2147483648 to 2147483647");
    return vireo::to_qt_int(i);
}

py::tuple get_int(const Names& n, py::object Form, py::object parent, py::object title,
                  py::object value, py::object lo, py::object hi) {
    vireo::require_application("QAskForm.getInt()", vireo::AppNeeds::Widgets);
    // Both bounds are checked before any form is built, so a bad bound raises without opening a
    // dialog.
    const int bottom = qt_int(lo, "min_"), top = qt_int(hi, "max_");
    // The start text is str(value), and value itself is not type-checked. For example, 5 becomes
    // "5".
    py::object start = value.is_none() ? py::object(py::none()) : py::str(value);
    py::object text = ask(n, Form(parent, title), start, [&](py::object form) {
        // The validator is parented to the form and limits the field to bottom..top.
        form.attr("edit").attr("setValidator")(n.QIntValidator(bottom, top, form));
    });
    return answer(text.is_none() ? text : convert(n.pyint, text));
}

py::tuple get_double(const Names& n, py::object Form, py::object parent, py::object title,
                     py::object value, py::object lo, py::object hi, py::object decimals) {
    vireo::require_application("QAskForm.getDouble()", vireo::AppNeeds::Widgets);
    // Only float instances pass. PyFloat_Check also admits float subclasses, but an int such as 3
    // raises TypeError.
    if (!value.is_none() && !PyFloat_Check(value.ptr()))
        vireo::type_error(value, "value", "float or None");
    const int places = qt_int(decimals, "decimals");
    py::object start = value.is_none() ? py::object(py::none())
                                       : n.pyfloat.attr("__repr__")(value);
    py::object text = ask(n, Form(parent, title), start, [&](py::object form) {
        py::object validator = n.QDoubleValidator(lo, hi, places, form);
        // Standard notation keeps exponent forms such as "1e5" from being Acceptable in the field.
        validator.attr("setNotation")(n.StandardNotation);
        form.attr("edit").attr("setValidator")(validator);
    });
    // Unlike getText and getInt, a cancelled getDouble hands back the caller's value with False.
    if (text.is_none()) return py::make_tuple(value, py::bool_(false));
    return answer(convert(n.pyfloat, text));
}

void build_helpers(py::module_ m, const NamesP& n, py::object Form) {
    vireo::ClassBuilder b(m, "QAskForm", py::tuple(),
                          py::str("Blocking input dialogs: getText, getInt and getDouble build "
                                  "a BaseAskForm, run it and destroy it."));
    // Each static method captures the shared Names and the form class by value, so both stay alive
    // as long as the QAskForm class does.
    b.def_static(
        "getText",
        "parent: QWidget | None, title: str | None, text: str | None = None, "
        "validator: QValidator | None = None",
        [n, Form](py::object parent, py::object title, py::object text, py::object validator) {
            return get_text(*n, Form, parent, title, text, validator);
        },
        "Asks for a line of text, the field starting at `text`; (text, True) when confirmed, "
        "(None, False) when cancelled.");
    b.def_static(
        "getInt",
        "parent: QWidget | None, title: str | None, value: int | None = None, "
        "min_: int = -2147483648, max_: int = 2147483647",
        [n, Form](py::object parent, py::object title, py::object value, py::object lo,
                  py::object hi) { return get_int(*n, Form, parent, title, value, lo, hi); },
        "Asks for an integer from min_ to max_; (int, True) when confirmed, (None, False) when "
        "cancelled or when int() refuses the accepted text.");
    b.def_static(
        "getDouble",
        "parent: QWidget | None, title: str | None, value: object = None, "
        "min_: float = -1e100, max_: float = 1e100, decimals: int = 2",
        [n, Form](py::object parent, py::object title, py::object value, py::object lo,
                  py::object hi, py::object decimals) {
            return get_double(*n, Form, parent, title, value, lo, hi, decimals);
        },
        "Asks for a number (`value` a float or None); (float, True) when confirmed, (None, "
        "False) when float() refuses the accepted text (a locale's decimal comma), (value, "
        "False) when cancelled.");
    b.build();
}

// ---- module body --------------------------------------------------------------------

void exec(py::module_ m) {
    // The module body's imports, in its order (one that fails stops the import
    // there, naming what is missing); a name dropped here is imported for that
    // order alone.
    auto n = std::make_shared<Names>();
    n->QFieldBoxEx = vireo::import_from(m, ".fieldbox", "QFieldBoxEx");
    n->QDialogEx = vireo::import_from(m, ".window", "QDialogEx");
    vireo::import_from(m, ".qt", "QWidget");
    n->QIntValidator = vireo::import_from(m, ".qt", "QIntValidator");
    n->QDoubleValidator = vireo::import_from(m, ".qt", "QDoubleValidator");
    n->QDialog = vireo::import_from(m, ".qt", "QDialog");
    n->QVBox = vireo::import_from(m, ".layout", "QVBox");
    vireo::import_from(m, ".layout", "PADDING_LARGE");
    vireo::import_from(m, ".layout", "PADDING_MEDIUM");
    // The whole layout module is kept so that metric reads the padding constants at each form's
    // construction rather than once at import.
    n->layout = vireo::import_module(m, ".layout");
    n->Accepted = n->QDialogEx.attr("DialogCode").attr("Accepted");
    n->StandardNotation = n->QDoubleValidator.attr("Notation").attr("StandardNotation");
    n->isdeleted = vireo::deleted_test();
    // The blocking call used by modal_run is derived from QDialog, the same class whose accept
    // form_accept calls.
    n->dialog_exec = vireo::oneshot::dialog_exec(n->QDialog);
    py::module_ builtins = py::module_::import("builtins");
    n->pyint = builtins.attr("int");
    n->pyfloat = builtins.attr("float");
    // BaseAskForm is built first because every helper constructs its forms through the class
    // object it returns.
    build_helpers(m, n, build_form(m, n));
}

}  // namespace

VIREO_MODULE(askform,
             "The input dialog BaseAskForm and QAskForm's modal getText, getInt and getDouble "
             "helpers.",
             exec)
