"""The window, dialog and main-window bases the package's windows derive from.

``QDialogEx`` and ``QWindowEx`` are the package's own (title bar drawn by the
package, content merged with the title-bar area) on every platform, so their
behaviour is the same everywhere; ``QShellFrameEx`` is the main-window base of
``vireo.shellframe``.  The dialog and window are imported on first use, so
importing this package loads no extension module.
"""
from .._errors import require_application
from ..qt import QMainWindow

__all__ = ["QDialogEx", "QWindowEx", "QShellFrameEx"]


class QShellFrameEx(QMainWindow):
    """Main-window base of the shell frame: a top-level Qt main window, built
    without arguments."""

    def __init__(self):
        require_application(self)
        super().__init__()


def __getattr__(name):
    if name == "QDialogEx":
        from .platforms.mac.dialog import QDialogEx
        return QDialogEx
    if name == "QWindowEx":
        from .platforms.mac.window import QWindowEx
        return QWindowEx
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
