"""The package's own window flavour: title bar drawn by the package over a
content area merged with the title-bar area."""
