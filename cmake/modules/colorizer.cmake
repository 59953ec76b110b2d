# vireo.codeeditor.colorizer: drives tree-sitter through its C API (its own copy
# of the runtime); parsers, trees and the Python language come from
# vireo.codeeditor._treesitter.  Its parts are in src/vireo/codeeditor/colorizer/.
include("${CMAKE_SOURCE_DIR}/cmake/treesitter.cmake")
vireo_use_treesitter(${VIREO_TARGET})
set(_vireo_colorizer_dir "${CMAKE_SOURCE_DIR}/src/vireo/codeeditor/colorizer")
target_sources(${VIREO_TARGET} PRIVATE
  "${_vireo_colorizer_dir}/state.cpp"      # the state's holder
  "${_vireo_colorizer_dir}/formats.cpp"    # the block engine
  "${_vireo_colorizer_dir}/engine.cpp"     # QColorizer's scheduling
  "${_vireo_colorizer_dir}/batches.cpp"    # timed batches and the views they repaint
  "${_vireo_colorizer_dir}/syntax.cpp"     # tree-sitter glue
  "${_vireo_colorizer_dir}/worker.cpp"     # the syntax worker thread
  "${_vireo_colorizer_dir}/reparse.cpp"    # re-parses and their checks
  "${_vireo_colorizer_dir}/python.cpp")    # PythonColorizer's colouring
