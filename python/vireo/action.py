"""The package's action class.

``QAction`` is Qt's action under the package's name: it keeps Qt's action
interface (``objectName``, ``icon``, ``toolTip``, ``isEnabled``,
``isCheckable``, ``isChecked``, ``trigger`` and the ``changed()`` and
``toggled(bool)`` signals), which the package line edit's buttons mirror.
"""
from qtpy import QtWidgets

from ._errors import require_application

__all__ = ["QAction"]


class QAction(QtWidgets.QAction):
    """A Qt action; takes Qt's constructor arguments (icon, text, parent)."""

    def __init__(self, *args, **kwargs):
        require_application(self, gui=True)
        super().__init__(*args, **kwargs)
