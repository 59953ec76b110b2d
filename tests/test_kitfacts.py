import enum
import os

import pytest

import vireo.kitfacts as kitfacts
from vireo.kitfacts import VireoInfo

L = VireoInfo.LibraryLocation


def test_enumeration():
    assert issubclass(L, enum.Enum)
    assert [m.name for m in L] == ["TranslationsPath", "FontsPath"]
    assert [m.value for m in L] == [1, 2]
    assert L.TranslationsPath != 1 and L.FontsPath != 2


@pytest.mark.parametrize("loc,last", [(L.TranslationsPath, "translations"),
                                      (L.FontsPath, "fonts")])
def test_locations(loc, last):
    path = VireoInfo.location(loc)
    assert type(path) is str
    package_dir = os.path.dirname(kitfacts.__file__)
    assert path == os.path.join(package_dir, "_rc", last)
    assert not path.endswith(os.sep)
    assert os.path.isabs(path)
    assert os.sep == "/" and "\\" not in path
    # the folders ship with the package
    assert os.path.isdir(path)


@pytest.mark.parametrize("value", [1, 2, None, "fonts", L])
def test_other_values_give_empty_text(value):
    assert VireoInfo.location(value) == ""


def test_called_through_an_instance_and_by_keyword():
    assert VireoInfo().location(L.FontsPath) == VireoInfo.location(loc=L.FontsPath)
    assert VireoInfo.__doc__ is None
