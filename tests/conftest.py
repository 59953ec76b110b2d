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
