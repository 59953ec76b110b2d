# vireo.codeeditor.colorizer: drives tree-sitter through its C API (its own copy
# of the runtime); parsers, trees and the Python language come from
# vireo.codeeditor._treesitter.
include("${CMAKE_SOURCE_DIR}/cmake/treesitter.cmake")
vireo_use_treesitter(${VIREO_TARGET})
