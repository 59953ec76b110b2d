"""The package's Qt namespace: qtpy's QtCore, QtGui and QtWidgets with Signal and Property.

Every name of the three modules, with ``Signal`` and ``Property`` for declaring
signals and Qt properties."""

from qtpy.QtCore import *  # noqa: F401,F403
from qtpy.QtGui import *  # noqa: F401,F403
from qtpy.QtWidgets import *  # noqa: F401,F403
from qtpy.QtCore import Signal, Property, Slot, Qt  # noqa: F401

from . import _lifetime  # noqa: F401,E402  (its exit function runs before the binding's)
