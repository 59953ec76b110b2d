# vireo.codeeditor.colorizer: drives tree-sitter through its C API; parsers,
# trees and the Python language come from vireo.codeeditor._treesitter.
include("${CMAKE_SOURCE_DIR}/cmake/treesitter.cmake")
vireo_use_treesitter(${VIREO_TARGET})
