// The holder of a highlighter's C++ state (a garbage-collected object in
// its `_p_native` attribute), and a pending parse let go of.
#include "state.hpp"

namespace vireo::colorizer {

void PendingParse::abandon() {
    if (running && parser) ts_parser_reset(parser);
    running = false;
    parser = nullptr;
    lease.reset();
    if (job) {
        job->cancelled.store(true, std::memory_order_relaxed);
        // A job of the parent process, in a forked child: the parent's worker
        // may have held its locks at the fork, so it is left as it is.
        if (job->forkGeneration != fork_generation()) new std::shared_ptr<SyntaxJob>(std::move(job));
        job.reset();
    }
    old.reset();
    checked.reset();
    payload.readMethod = py::object();
    payload.lastBytes = py::object();
    payload.error = nullptr;
    reading = false;
    std::u16string().swap(readText);
    readByte = 0;
    readPoint = TSPoint{0, 0};
    readLanguage = nullptr;
    spentMs = 0;
}

// The holder: a garbage-collected Python object owning one State.
struct StateObject {
    PyObject_HEAD State* st;
};

State* detach_state(PyObject* self) {
    auto* so = reinterpret_cast<StateObject*>(self);
    State* st = so->st;
    so->st = nullptr;
    return st;
}

int state_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    State* st = reinterpret_cast<StateObject*>(self)->st;
    if (!st) return 0;
    int r = 0;
    each_object(*st, [&](py::object& o) {
        if (!r && o) r = visit(o.ptr(), arg);
    });
    return r;
}

// The state goes as a whole: whatever runs while its objects are released
// finds the holder empty, never half cleared.
int state_clear(PyObject* self) {
    delete detach_state(self);
    return 0;
}

void state_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    delete detach_state(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

py::object make_state_type() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(state_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(state_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(state_clear)},
        {Py_tp_doc, const_cast<char*>("A highlighter's native state.")},
        {0, nullptr}};
    static PyType_Spec spec = {"vireo.codeeditor.colorizer._NativeState", sizeof(StateObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC |
                                   Py_TPFLAGS_DISALLOW_INSTANTIATION,
                               slots};
    PyObject* tp = PyType_FromSpec(&spec);
    if (!tp) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(tp);
}

py::object make_state(const Names& n) {
    auto* tp = reinterpret_cast<PyTypeObject*>(n.stateType.ptr());
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) throw py::error_already_set();
    py::object holder = py::reinterpret_steal<py::object>(o);
    reinterpret_cast<StateObject*>(o)->st = new State();
    return holder;
}

// The State of a holder, or null for anything else (or a cleared holder).
State* native_of(py::handle holder) {
    if (!holder || Py_TYPE(holder.ptr())->tp_dealloc != state_dealloc) return nullptr;
    return reinterpret_cast<StateObject*>(holder.ptr())->st;
}

py::object native_attr(py::handle self) {
    static PyObject* name = PyUnicode_InternFromString("_p_native");
    PyObject* h = PyObject_GetAttr(self.ptr(), name);
    if (!h) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return py::none();
    }
    return py::reinterpret_steal<py::object>(h);
}

StateRef state_of(py::handle self) {
    py::object holder = native_attr(self);
    State* st = native_of(holder);
    if (!st)
        vireo::raise(PyExc_RuntimeError,
                     "the highlighter's native state is missing (was its __init__ called?)");
    return StateRef(holder, st);
}

[[noreturn]] void state_replaced() {
    vireo::raise(PyExc_RuntimeError,
                 "the highlighter's native state was replaced while it was formatting");
}

}  // namespace vireo::colorizer
