# vireo.codeeditor._treesitter: small tree-sitter binding with the Python grammar
# (the runtime and the grammar compiled in).
include("${CMAKE_SOURCE_DIR}/cmake/treesitter.cmake")
vireo_use_treesitter(${VIREO_TARGET})
target_link_libraries(${VIREO_TARGET} PRIVATE vireo_tspy_grammar)
