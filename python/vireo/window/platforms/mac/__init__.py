"""The package's own window flavour: a title bar drawn by the package over the content.

The content area is merged with the title-bar area."""
