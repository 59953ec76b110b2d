# vireo.pagedeck: the classes are built in src/vireo/pagedeck.cpp; their
# parts are in src/vireo/pagedeck/.
target_sources(${VIREO_TARGET} PRIVATE
  "${CMAKE_SOURCE_DIR}/src/vireo/pagedeck/tab.cpp"
  "${CMAKE_SOURCE_DIR}/src/vireo/pagedeck/strip.cpp"
  "${CMAKE_SOURCE_DIR}/src/vireo/pagedeck/drag.cpp"
  "${CMAKE_SOURCE_DIR}/src/vireo/pagedeck/bar.cpp"
  "${CMAKE_SOURCE_DIR}/src/vireo/pagedeck/deck.cpp")
