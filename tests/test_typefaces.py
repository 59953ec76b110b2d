"""Platform rows of the font module, simulated by patching what the
interpreter reports and re-running the module body."""
import builtins
import os

import pytest

BASE_SANS = ["Sans Serif", "DejaVu Sans", "Bitstream Vera Sans", "Bitstream Charter",
             "Lucida Grande", "MS Shell Dlg 2", "Calibri", "Verdana", "Geneva", "Lucid",
             "Arial", "Helvetica", "Avant Garde", "Times", "sans-serif"]
BASE_MONO = ["JetBrains Mono", "Monospace", "DejaVu Sans Mono", "Consolas",
             "Bitstream Vera Sans Mono", "Andale Mono", "Liberation Mono", "Courier New",
             "Courier", "monospace", "Fixed", "Terminal"]
LSB = "/etc/lsb-release"


@pytest.fixture
def lsb(monkeypatch, tmp_path):
    """Points the module's /etc/lsb-release at a file or folder of the test's;
    records every touch of the path."""
    state = {"target": tmp_path / "absent", "touched": 0}
    real_isfile, real_open = os.path.isfile, builtins.open

    def redirect(path):
        if os.fspath(path) == LSB:
            state["touched"] += 1
            return state["target"]
        return path

    monkeypatch.setattr(os.path, "isfile", lambda p: real_isfile(redirect(p)))
    monkeypatch.setattr(builtins, "open", lambda p, *a, **k: real_open(redirect(p), *a, **k))

    def set_content(text=None, directory=False):
        target = tmp_path / "lsb-release"
        if directory:
            target.mkdir()
        elif text is not None:
            target.write_text(text)
        state["target"] = target if (directory or text is not None) else tmp_path / "absent"
        return state

    return set_content


def load(reimport, monkeypatch, platform):
    monkeypatch.setattr("sys.platform", platform)
    return reimport("vireo.typefaces")


ROWS = [
    # platform, lsb text, sans head, mono head, BIG, MEDIUM, SMALL, small delta, large delta
    ("win32", "DISTRIB_ID=Ubuntu", ["Microsoft YaHei UI"], [], 10, 10, 9, -1, -1),
    ("darwin", "DISTRIB_ID=Ubuntu", [], ["Menlo"], 11, 11, 11, 0, 0),
    ("linux", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04\n", ["Ubuntu"], ["Ubuntu Mono"],
     11, 11, 10, -1, -1),
    ("linux", None, [], [], 10, 9, 9, 0, -1),
    ("linux", "DISTRIB_ID=ubuntu\n", [], [], 10, 9, 9, 0, -1),
    ("freebsd13", "DISTRIB_ID=Ubuntu", [], [], 10, 9, 9, 0, -1),
]


@pytest.mark.parametrize("platform,text,sans,mono,big,medium,small,sd,ld", ROWS)
def test_platform_rows(reimport, monkeypatch, lsb, platform, text, sans, mono, big, medium,
                       small, sd, ld):
    lsb(text)
    t = load(reimport, monkeypatch, platform)
    assert t.SANS_SERIF == sans + BASE_SANS
    assert t.MONOSPACE == mono + BASE_MONO
    assert (t.BIG, t.MEDIUM, t.SMALL) == (big, medium, small)
    assert (t.DEFAULT_SMALL_DELTA, t.DEFAULT_LARGE_DELTA) == (sd, ld)


def test_lsb_directory_is_not_ubuntu(reimport, monkeypatch, lsb):
    lsb(directory=True)
    t = load(reimport, monkeypatch, "linux")
    assert t.is_ubuntu() is False
    assert t.SANS_SERIF == BASE_SANS


@pytest.mark.parametrize("platform", ["win32", "darwin"])
def test_is_ubuntu_elsewhere_never_touches_files(reimport, monkeypatch, lsb, platform):
    state = lsb("DISTRIB_ID=Ubuntu")
    t = load(reimport, monkeypatch, platform)
    assert t.is_ubuntu() is False
    assert state["touched"] == 0


def test_is_ubuntu_reads_afresh(reimport, monkeypatch, lsb):
    lsb("nothing here")
    t = load(reimport, monkeypatch, "linux")
    assert t.is_ubuntu() is False
    lsb("DISTRIB_DESCRIPTION=\"Ubuntu 22.04\"")
    assert t.is_ubuntu() is True
    assert t.SANS_SERIF == BASE_SANS  # fixed at import


def test_read_error_fails_the_import(reimport, monkeypatch, lsb):
    lsb("DISTRIB_ID=Ubuntu")

    def refuse(*a, **k):
        raise PermissionError("no read permission")

    monkeypatch.setattr(builtins, "open", refuse)
    with pytest.raises(PermissionError):
        load(reimport, monkeypatch, "linux")


def test_decode_error_passes_out(reimport, monkeypatch, lsb, tmp_path):
    state = lsb("x")
    (tmp_path / "lsb-release").write_bytes(b"\xff\xfe Ubuntu")
    t = load(reimport, monkeypatch, "win32")
    monkeypatch.setattr("sys.platform", "linux")
    real_open = builtins.open
    monkeypatch.setattr(builtins, "open",
                        lambda p, *a, **k: real_open(state["target"], encoding="ascii"))
    with pytest.raises(UnicodeDecodeError):
        t.is_ubuntu()


def test_lists_are_lists_of_str(reimport, monkeypatch, lsb):
    lsb(None)
    t = load(reimport, monkeypatch, "linux")
    assert type(t.SANS_SERIF) is list and type(t.MONOSPACE) is list
    assert all(type(x) is str for x in t.SANS_SERIF + t.MONOSPACE)
    assert all(type(v) is int for v in (t.BIG, t.MEDIUM, t.SMALL))
