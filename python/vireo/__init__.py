"""vireo: Qt desktop user-interface components, built as C++ extension modules."""
