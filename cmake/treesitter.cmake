# tree-sitter runtime (Debian libtree-sitter-dev, ABI 13-14) and the Python
# grammar's generated C sources, fetched with npm into the build tree.
include_guard(GLOBAL)

find_path(VIREO_TS_INCLUDE_DIR tree_sitter/api.h REQUIRED)
find_library(VIREO_TS_LIBRARY NAMES tree-sitter REQUIRED)

# The grammar package is pinned: 0.23.6 is the last release generated for
# LANGUAGE_VERSION 14 (0.25 needs ABI 15, which the runtime refuses).
set(VIREO_TSPY_VERSION "0.23.6")
set(VIREO_TSPY_SHA512 "c8833dcf4a31288c53edb02d3ce860a1597a8135e59a5221b9eee58854f8a013c5fe585aec76b8750052f3602fea130c459a159c5248f0cea62fe4b05a82c3dc")
set(VIREO_TSPY_SHA1 "807e50c415a761c613614f902432f563e85b51b6")
set(VIREO_TSPY_DIR "${CMAKE_BINARY_DIR}/_deps/tree-sitter-python-${VIREO_TSPY_VERSION}")
set(VIREO_TSPY_TGZ "${VIREO_TSPY_DIR}/tree-sitter-python-${VIREO_TSPY_VERSION}.tgz")
set(VIREO_TSPY_SRC "${VIREO_TSPY_DIR}/package/src")

function(_vireo_tspy_verify out)
  file(SHA512 "${VIREO_TSPY_TGZ}" h512)
  file(SHA1 "${VIREO_TSPY_TGZ}" h1)
  if(h512 STREQUAL VIREO_TSPY_SHA512 AND h1 STREQUAL VIREO_TSPY_SHA1)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(NOT EXISTS "${VIREO_TSPY_SRC}/parser.c" OR NOT EXISTS "${VIREO_TSPY_DIR}/.verified")
  file(MAKE_DIRECTORY "${VIREO_TSPY_DIR}")
  set(ok FALSE)
  if(EXISTS "${VIREO_TSPY_TGZ}")
    _vireo_tspy_verify(ok)
  endif()
  if(NOT ok)
    find_program(VIREO_NPM npm)
    if(NOT VIREO_NPM)
      message(FATAL_ERROR "npm is needed to fetch tree-sitter-python@${VIREO_TSPY_VERSION} "
                          "(apt-get install npm; scripts/setup.sh does it)")
    endif()
    message(STATUS "Fetching tree-sitter-python@${VIREO_TSPY_VERSION} with npm pack")
    file(REMOVE "${VIREO_TSPY_TGZ}")
    execute_process(
      COMMAND "${VIREO_NPM}" pack "tree-sitter-python@${VIREO_TSPY_VERSION}" --silent
      WORKING_DIRECTORY "${VIREO_TSPY_DIR}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${VIREO_TSPY_TGZ}")
      message(FATAL_ERROR "npm pack tree-sitter-python@${VIREO_TSPY_VERSION} failed (${rc}):\n${out}\n${err}")
    endif()
    _vireo_tspy_verify(ok)
    if(NOT ok)
      file(REMOVE "${VIREO_TSPY_TGZ}")
      message(FATAL_ERROR "tree-sitter-python-${VIREO_TSPY_VERSION}.tgz does not match its pinned "
                          "SHA-512/SHA-1 checksums; refusing to build with it")
    endif()
  endif()
  file(REMOVE_RECURSE "${VIREO_TSPY_DIR}/package")
  file(ARCHIVE_EXTRACT INPUT "${VIREO_TSPY_TGZ}" DESTINATION "${VIREO_TSPY_DIR}"
       PATTERNS "package/src/*" "package/LICENSE")
  if(NOT EXISTS "${VIREO_TSPY_SRC}/parser.c" OR NOT EXISTS "${VIREO_TSPY_SRC}/scanner.c")
    message(FATAL_ERROR "tree-sitter-python-${VIREO_TSPY_VERSION}.tgz holds no src/parser.c or src/scanner.c")
  endif()
  file(WRITE "${VIREO_TSPY_DIR}/.verified" "${VIREO_TSPY_SHA512}\n")
endif()

# The generated grammar as a static library of position-independent C code,
# compiled into every module that needs the Python language.
if(NOT TARGET vireo_tspy_grammar)
  add_library(vireo_tspy_grammar STATIC "${VIREO_TSPY_SRC}/parser.c" "${VIREO_TSPY_SRC}/scanner.c")
  target_include_directories(vireo_tspy_grammar PRIVATE "${VIREO_TSPY_SRC}")
  set_target_properties(vireo_tspy_grammar PROPERTIES
    C_STANDARD 11 POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
  if(NOT MSVC)
    target_compile_options(vireo_tspy_grammar PRIVATE -w)
  endif()
endif()

function(vireo_use_treesitter target)
  target_include_directories(${target} PRIVATE "${VIREO_TS_INCLUDE_DIR}")
  target_link_libraries(${target} PRIVATE "${VIREO_TS_LIBRARY}")
endfunction()
