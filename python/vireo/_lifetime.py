"""Lifetimes of Qt objects as the package's Python stand-ins see them."""

__all__ = []


def alive(obj):
    """False when the Qt object behind the wrapper `obj` is gone (a wrapper can outlive
    it: deleteLater, or a parent that took it along), whichever binding made it."""
    try:
        obj.objectName()
    except RuntimeError:
        return False
    return True
