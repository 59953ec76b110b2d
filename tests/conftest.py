import importlib
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
if BUILD not in sys.path:
    sys.path.insert(0, BUILD)

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")


@pytest.fixture
def reimport():
    """Re-runs a module body: drops it from sys.modules and imports it anew.
    The original module object is put back afterwards."""
    saved = {}

    def _reimport(name):
        if name not in saved:
            saved[name] = sys.modules.get(name)
        sys.modules.pop(name, None)
        return importlib.import_module(name)

    yield _reimport
    for name, module in saved.items():
        if module is None:
            sys.modules.pop(name, None)
        else:
            sys.modules[name] = module


@pytest.fixture(autouse=True)
def _parses_in_one_go(request, monkeypatch):
    """An edit waits at most PARSE_BUDGET_MS (10 ms) for its re-parse, which then
    goes on while the event loop runs; on a loaded machine any parse can run out of
    it, and a test that looks at the tree right after an edit would see the old one.  Outside the tests
    of the budget itself, parses run to their end."""
    if request.module.__name__ in ("test_colorizer_budget", "test_colorizer_hostile"):
        return
    colorizer = sys.modules.get("vireo.codeeditor.colorizer")
    if colorizer is not None:
        monkeypatch.setattr(colorizer.QTreeSitterColorizer, "PARSE_BUDGET_MS", 10**6)
