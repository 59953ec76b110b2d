"""The private tree-sitter binding: objects made by __new__ alone, parsers
re-entered from their read callback, errors raised by the callback, and
nodes that outlive edits of their tree."""
import ctypes

import pytest

from vireo.codeeditor import _treesitter as ts

SRC = b"def f(x):\n    return [x, (1, 2)]\n" * 20


@pytest.fixture
def parser():
    return ts.python_parser()


def reader(data, step=7):
    return lambda off, pt: data[off:off + step] or None


# Arguments for each method of the binding's classes; a method missing here
# fails test_every_method_refuses_an_uninitialised_object.
ARGS = {
    "descendant_for_byte_range": (0, 1),
    "named_descendant_for_byte_range": (0, 1),
    "first_child_for_byte": (0,),
    "edit": (0, 1, 1, (0, 0), (0, 1), (0, 1)),
    "changed_ranges": "tree",
    "parse": (b"x\n",),
    "__eq__": "self",
}


def members(cls):
    out = []
    for name, value in vars(cls).items():
        if name.startswith("__") and name not in ("__eq__", "__hash__"):
            continue
        if name in ("_from_capsule",):
            continue
        out.append((cls.__name__, name, isinstance(value, property)))
    return out


MEMBERS = [m for cls in (ts.Node, ts.Tree, ts.Parser, ts.Language) for m in members(cls)]


@pytest.mark.parametrize("cls_name, name, is_property", MEMBERS,
                         ids=["%s.%s" % m[:2] for m in MEMBERS])
def test_every_method_refuses_an_uninitialised_object(parser, cls_name, name, is_property):
    cls = getattr(ts, cls_name)
    blank = cls.__new__(cls)
    with pytest.raises(TypeError, match="uninitialised " + cls_name):
        if is_property:
            getattr(blank, name)
        else:
            args = ARGS.get(name, ())
            if args == "tree":
                args = (parser.parse(b"x\n"),)
            elif args == "self":
                args = (blank,)
            getattr(blank, name)(*args)
    if is_property and vars(cls)[name].fset is not None:
        with pytest.raises(TypeError, match="uninitialised " + cls_name):
            setattr(blank, name, ts.language())


@pytest.mark.parametrize("use", [
    lambda p, t, n: ts.Parser(ts.Language.__new__(ts.Language)),
    lambda p, t, n: setattr(p, "language", ts.Language.__new__(ts.Language)),
    lambda p, t, n: p.parse(b"x", ts.Tree.__new__(ts.Tree)),
    lambda p, t, n: t.changed_ranges(ts.Tree.__new__(ts.Tree)),
    lambda p, t, n: n == ts.Node.__new__(ts.Node),
], ids=["Parser(language)", "language=", "parse(old_tree)", "changed_ranges", "eq"])
def test_an_uninitialised_argument_is_refused(parser, use):
    tree = parser.parse(SRC)
    with pytest.raises(TypeError, match="uninitialised"):
        use(parser, tree, tree.root_node)


def test_uninitialised_objects_still_print_and_can_be_initialised():
    assert repr(ts.Node.__new__(ts.Node)) == "<Node (uninitialised)>"
    p = ts.Parser.__new__(ts.Parser)
    p.__init__(ts.language())
    assert p.parse(b"x\n").root_node.type == "module"
    p.__init__(None)    # a second __init__ leaves the parser as it was
    assert p.language is not None
    with pytest.raises(TypeError, match="a Node object is required"):
        ts.Node.sexp(object())


REENTRY = {
    "reset": lambda p: p.reset(),
    "parse bytes": lambda p: p.parse(b"y = 2\n"),
    "parse callback": lambda p: p.parse(reader(b"y = 2\n")),
    "set language": lambda p: setattr(p, "language", ts.language()),
}


@pytest.mark.parametrize("action", REENTRY.values(), ids=REENTRY.keys())
def test_a_read_callback_cannot_re_enter_its_parser(parser, action):
    calls = []

    def read(off, pt):
        calls.append(off)
        action(parser)
        return SRC[off:off + 7] or None
    with pytest.raises(RuntimeError, match="while the parser is parsing"):
        parser.parse(read)
    assert calls == [0]     # the read stopped at the error
    # the parser is idle again and whole
    assert parser.parse(SRC).root_node.sexp() == ts.python_parser().parse(SRC).root_node.sexp()
    parser.reset()
    parser.language = ts.language()


def test_another_parser_may_run_inside_a_read_callback(parser):
    other = ts.python_parser()
    inner = []

    def read(off, pt):
        inner.append(other.parse(b"y = 2\n").root_node.type)
        return SRC[off:off + 64] or None
    assert parser.parse(read).root_node.sexp() == parser.parse(SRC).root_node.sexp()
    assert set(inner) == {"module"}


@pytest.mark.parametrize("error", [KeyError("k"), SystemExit(3), KeyboardInterrupt(), MemoryError()],
                         ids=lambda e: type(e).__name__)
def test_any_error_of_the_read_callback_ends_the_read_and_is_raised_after_the_parse(parser, error):
    calls = []

    def read(off, pt):
        calls.append(off)
        if len(calls) == 3:
            raise error
        return SRC[off:off + 7]
    with pytest.raises(type(error)):
        parser.parse(read, None, "utf8")
    assert len(calls) == 3
    assert parser.parse(reader(SRC)).root_node.child_count == 20


def test_the_read_callback_may_edit_or_drop_the_old_tree(parser):
    old = parser.parse(SRC)
    new = b"def g" + SRC[5:]
    old.edit(4, 5, 5, (0, 4), (0, 5), (0, 5))
    holder = [old]

    def read(off, pt):
        if holder:
            holder[0].edit(0, 40, 3, (0, 0), (1, 20), (0, 3))   # nonsense for this parse
            holder.clear()
        return new[off:off + 9] or None
    del old
    tree = parser.parse(read, holder[0])
    assert tree.root_node.sexp() == parser.parse(new).root_node.sexp()


def test_the_parser_capsule_carries_its_busy_flag(parser):
    get_context = ctypes.pythonapi.PyCapsule_GetContext
    get_context.restype, get_context.argtypes = ctypes.c_void_p, [ctypes.py_object]
    flag = ctypes.c_bool.from_address(get_context(parser._capsule))
    seen = []
    parser.parse(lambda off, pt: seen.append(flag.value) or (SRC[off:off + 50] or None))
    assert seen and all(seen) and not flag.value


def test_nodes_keep_the_tree_they_were_taken_from(parser):
    # A node taken before an edit still describes the tree it came from,
    # even when the copy that shared its memory is gone (tree-sitter would
    # otherwise read freed memory here).
    tree = parser.parse(SRC)
    root = tree.root_node
    second = root.children[1]
    before = (second.start_byte, second.end_byte, second.sexp())
    shared = tree.copy()
    tree.edit(0, 0, 5, (0, 0), (0, 0), (0, 5))
    del shared
    assert (second.start_byte, second.end_byte, second.sexp()) == before
    assert second.parent == root and root == root.children[0].parent
    assert tree.root_node.children[1].start_byte == before[0] + 5
    assert tree.root_node != root


@pytest.mark.parametrize("args", [
    (5, 4, 5, (0, 5), (0, 4), (0, 5)),
    (5, 5, 4, (0, 5), (0, 5), (0, 4)),
    (5, 6, 6, (1, 0), (0, 6), (1, 1)),
    (5, 6, 6, (0, 5), (0, 6), (0, 4)),
    (5, 6, 6, (0, 5), (0, 6, 1), (0, 6)),
])
def test_an_edit_ending_before_it_starts_is_refused(parser, args):
    tree = parser.parse(SRC)
    with pytest.raises(ValueError):
        tree.edit(*args)


def test_an_incremental_parse_agrees_with_a_fresh_one_in_error_recovery(parser):
    # Found by bench/treesitter_incremental_check.py: with the 0.23.6 grammar
    # (either runtime) the re-parse left `elif` out of the error that a fresh
    # parse put it in, so a highlighter following edits coloured differently
    # from one opened on the same text.
    text = (b"        # if multiple actions match, the option string was ambiguous\n"
            b"        if len(option_tuples) > 1:\n"
            b"            options = ', '.join([option_string\n"
            b"                for action, option_string, explicit_arg in option_tuples])\n"
            b"        # so return the parsed action\n"
            b"        elif len(option_tuples) == 1:\n")
    new = text[:60] + b"," + text[80:]      # 'mbiguous\n        if ' -> ','
    old = parser.parse(text)
    old.edit(60, 80, 61, (0, 60), (1, 11), (0, 61))
    assert parser.parse(new, old).root_node.sexp() == parser.parse(new).root_node.sexp()
