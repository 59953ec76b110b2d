"""The hex document over a caller's bytearray, and the overwrite command."""
import sys

import pytest

from vireo.codeeditor.bytepane import HexEditCommand, QHexDocument

BIG = sys.maxsize
HUGE = 2 ** 200


def ten():
    return bytearray(b"0123456789")


def test_document_shares_the_callers_array():
    a = ten()
    d = QHexDocument(a)
    assert d.bytes() is a
    assert d.write(2, b"xy") is True
    assert a == bytearray(b"01xy456789")
    a.extend(b"ab")  # a change made by the holder is seen at the next call
    assert d.length() == 12
    assert d.read(10, 5) == b"ab"
    b = bytearray(b"zz")
    d.setBytes(b)
    assert d.bytes() is b and d.length() == 2
    assert QHexDocument.__doc__ == " Document to edit bytes "
    assert QHexDocument.length.__doc__.strip().endswith("in bytes")


def test_read_returns_an_independent_copy():
    a = ten()
    d = QHexDocument(a)
    r = d.read(0, 3)
    assert type(r) is bytes
    a[0] = 0x41
    assert r == b"012"


@pytest.mark.parametrize("offset,length,expected", [
    (9, 10, b"9"), (2, 0, b""), (-1, 5, b""), (10, 1, b""), (0, 10, b"0123456789"),
    (5, BIG, b"56789"), (5, HUGE, b"56789"), (BIG, 1, b""), (-HUGE, HUGE, b""), (3, -1, b""),
])
def test_read(offset, length, expected):
    assert QHexDocument(ten()).read(offset, length) == expected


@pytest.mark.parametrize("offset,data,ok,after", [
    (9, b"ab", False, b"0123456789"),
    (10, b"", True, b"0123456789"),
    (8, b"ab", True, b"01234567ab"),
    (-1, b"a", False, b"0123456789"),
    (11, b"", False, b"0123456789"),
    (BIG, b"a", False, b"0123456789"),
    (HUGE, b"", False, b"0123456789"),
    (0, bytearray(b"AB"), True, b"AB23456789"),   # data is any byte sequence
    (0, memoryview(b"CD"), True, b"CD23456789"),
])
def test_write(offset, data, ok, after):
    a = ten()
    assert QHexDocument(a).write(offset, data) is ok
    assert a == after and len(a) == 10


def test_write_of_the_array_into_itself():
    a = ten()
    assert QHexDocument(a).write(0, a) is True
    assert a == ten()


@pytest.mark.parametrize("offset,ok,after", [
    (10, True, b"0123456789ab"), (0, True, b"ab0123456789"),
    (11, False, b"0123456789"), (-1, False, b"0123456789"), (BIG, False, b"0123456789"),
    (HUGE, False, b"0123456789"),
])
def test_insert(offset, ok, after):
    a = ten()
    assert QHexDocument(a).insert(offset, b"ab") is ok
    assert a == after


@pytest.mark.parametrize("offset,length,ok,after", [
    (8, 100, True, b"01234567"), (10, 1, False, b"0123456789"), (0, 0, False, b"0123456789"),
    (-1, 3, False, b"0123456789"), (5, BIG, True, b"01234"), (5, HUGE, True, b"01234"),
    (0, 1, True, b"123456789"),
])
def test_delete(offset, length, ok, after):
    a = ten()
    assert QHexDocument(a).delete(offset, length) is ok
    assert a == after


def test_empty_document():
    a = bytearray()
    d = QHexDocument(a)
    assert d.length() == 0
    assert d.read(0, 1) == b""
    assert d.write(0, b"") is True
    assert d.write(0, b"x") is False
    assert d.delete(0, 1) is False
    assert d.insert(0, b"ab") is True and d.length() == 2 and a == b"ab"


@pytest.mark.parametrize("call", [
    lambda: QHexDocument(b"abc"),
    lambda: QHexDocument("abc"),
    lambda: QHexDocument(bytearray()).setBytes(b"x"),
    lambda: QHexDocument(bytearray()).read(True, 1),
    lambda: QHexDocument(bytearray()).read(0, 1.0),
    lambda: QHexDocument(bytearray()).write("0", b""),
    lambda: QHexDocument(bytearray()).insert(None, b""),
    lambda: QHexDocument(bytearray()).delete(0, False),
    lambda: HexEditCommand(True, b"", b""),
    lambda: HexEditCommand(0, bytearray(b"a"), b"a"),
    lambda: HexEditCommand(0, b"a", "a"),
])
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_type_error_names_the_argument():
    with pytest.raises(TypeError, match="bytes"):
        QHexDocument(b"abc")
    with pytest.raises(TypeError, match="offset"):
        QHexDocument(bytearray()).read(1.5, 1)
    with pytest.raises(TypeError, match="oldData"):
        HexEditCommand(0, bytearray(), b"")


def test_setbytes_refusal_keeps_the_array():
    a = ten()
    d = QHexDocument(a)
    with pytest.raises(TypeError):
        d.setBytes(b"x")
    assert d.bytes() is a


def test_command_undo_redo():
    a = ten()
    d = QHexDocument(a)
    c = HexEditCommand(3, b"3", b"X")
    assert (c.offset, c.oldData, c.newData) == (3, b"3", b"X")
    assert HexEditCommand.__doc__ is None
    c.redo(d)
    assert a == b"012X456789"
    c.redo(d)
    assert a == b"012X456789"
    assert c.undo(d) is None
    assert a == ten()


def test_command_that_no_longer_fits_does_nothing():
    a = ten()
    d = QHexDocument(a)
    c = HexEditCommand(8, b"89", b"xy")
    del a[9:]
    c.redo(d)
    c.undo(d)
    assert a == b"012345678"


def test_subclass_length_is_used():
    class Short(QHexDocument):
        def length(self):
            return 4

    d = Short(ten())
    assert d.read(0, 100) == b"0123"
    assert d.write(3, b"ab") is False
    assert d.write(2, b"ab") is True


@pytest.mark.parametrize("content,after_undo,after_redo", [
    (b"0123456789", b"0123456789", b"012X456789"),   # old byte there: only redo applies
    (b"012X456789", b"0123456789", b"012X456789"),   # new byte there: only undo applies
    (b"12X456789", b"12X456789", b"12X456789"),      # moved by the caller: neither
    (b"012", b"012", b"012"),                        # no longer fits: neither
])
def test_command_applies_only_over_its_own_bytes(content, after_undo, after_redo):
    for method, expected in (("undo", after_undo), ("redo", after_redo)):
        a = bytearray(content)
        getattr(HexEditCommand(3, b"3", b"X"), method)(QHexDocument(a))
        assert a == expected, method


def test_malformed_command_or_document_raises():
    c = HexEditCommand(3, b"3", b"X")
    with pytest.raises(TypeError, match="doc"):
        c.undo(object())
    c.offset = "3"
    with pytest.raises(TypeError):
        c.redo(QHexDocument(ten()))
