"""Code-editor components of vireo."""
