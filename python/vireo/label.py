"""The package's label widget.

``QLabel`` is Qt's label with the package's name on it: constructed with the
parent widget (or None) as its one positional argument, it keeps Qt's label
behaviour (``setWordWrap``, ``setTextFormat``, ``setTextInteractionFlags``,
``setText`` and the ``linkActivated(str)`` signal carrying the link's href).
Widgets of the package derive from it so that style sheets and applications
can tell them apart from plain Qt labels.
"""
from qtpy import QtWidgets

from ._errors import require_application

__all__ = ["QLabel"]


class QLabel(QtWidgets.QLabel):
    """A Qt label; takes the parent widget (or None) first, like Qt's."""

    def __init__(self, parent=None, *args, **kwargs):
        require_application(self)
        super().__init__(parent, *args, **kwargs)
