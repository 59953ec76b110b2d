"""Panels and other extensions of the package's code editor."""
