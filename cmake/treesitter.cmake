# tree-sitter: the C runtime and the Python grammar's generated C sources,
# both fetched with `npm pack` into the build tree at configure time and
# checked against pinned hashes.  Nothing of either is committed.
#
# The runtime comes from the npm package `tree-sitter` (the Node binding),
# which carries it as one amalgamated C file, vendor/tree-sitter/lib/src/lib.c.
# Debian's libtree-sitter 0.20.7 is not used: it corrupts the heap on deeply
# nested input (70 000 '(').  Runtime 0.25.1 accepts grammars of ABI 13 to 15;
# the grammar is tree-sitter-python 0.25.0, its newest release (ABI 15).
include_guard(GLOBAL)

set(VIREO_TSRT_VERSION "0.25.1")
set(VIREO_TSRT_SHA512 "9ab70476462d1dfacad40e9fb373ba171901a344228395d45ea1e1c54390bb46e63e8d34405e17692c7879da5acdd1f0c674828e518a1a022a59d68de1dbd32c")
set(VIREO_TSRT_SHA1 "f0ecf2797ca542a44e38384682dd1250647f25f5")

set(VIREO_TSPY_VERSION "0.25.0")
set(VIREO_TSPY_SHA512 "782989c7acd06b7e46c5a0ad403fb05c73a162a07110bf9ba7bd56fecddf70332ed3a32bb739155d1e37edd46b0ab6eb0dbc8bb940c9a4083272cee772780b5f")
set(VIREO_TSPY_SHA1 "c1c460915cb883feb2d9ecefeb98b3794eba85f5")

# True in `out` when `file` has both pinned hashes.
function(_vireo_npm_verify file sha512 sha1 out)
  file(SHA512 "${file}" h512)
  file(SHA1 "${file}" h1)
  if(h512 STREQUAL sha512 AND h1 STREQUAL sha1)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Fetches npm package `name`@`version` with `npm pack` into
# <build>/_deps/<name>-<version>/, refuses it unless it has the pinned SHA-512
# and SHA-1, and unpacks the members matching the PATTERNS (globs below
# `package/`); each of the REQUIRE paths (relative to `package/`) must then
# exist.  Sets `out_dir` to the unpacked `package` folder.  Runs the fetch only
# when the folder is missing or was unpacked from another tarball.
function(vireo_npm_fetch name version out_dir)
  cmake_parse_arguments(ARG "" "SHA512;SHA1" "PATTERNS;REQUIRE" ${ARGN})
  set(dir "${CMAKE_BINARY_DIR}/_deps/${name}-${version}")
  set(tgz "${dir}/${name}-${version}.tgz")
  set(stamp "${dir}/.verified")
  set(${out_dir} "${dir}/package" PARENT_SCOPE)

  set(fresh FALSE)
  if(EXISTS "${stamp}")
    file(READ "${stamp}" stamped)
    string(STRIP "${stamped}" stamped)
    if(stamped STREQUAL ARG_SHA512)
      set(fresh TRUE)
      foreach(rel IN LISTS ARG_REQUIRE)
        if(NOT EXISTS "${dir}/package/${rel}")
          set(fresh FALSE)
        endif()
      endforeach()
    endif()
  endif()
  if(fresh)
    return()
  endif()

  file(MAKE_DIRECTORY "${dir}")
  set(ok FALSE)
  if(EXISTS "${tgz}")
    _vireo_npm_verify("${tgz}" "${ARG_SHA512}" "${ARG_SHA1}" ok)
  endif()
  if(NOT ok)
    find_program(VIREO_NPM npm)
    if(NOT VIREO_NPM)
      message(FATAL_ERROR "npm is needed to fetch ${name}@${version} "
                          "(apt-get install npm; scripts/setup.sh does it)")
    endif()
    message(STATUS "Fetching ${name}@${version} with npm pack")
    file(REMOVE "${tgz}")
    execute_process(
      COMMAND "${VIREO_NPM}" pack "${name}@${version}" --silent
      WORKING_DIRECTORY "${dir}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${tgz}")
      message(FATAL_ERROR "npm pack ${name}@${version} failed (${rc}):\n${out}\n${err}")
    endif()
    _vireo_npm_verify("${tgz}" "${ARG_SHA512}" "${ARG_SHA1}" ok)
    if(NOT ok)
      file(REMOVE "${tgz}")
      message(FATAL_ERROR "${name}-${version}.tgz does not match its pinned SHA-512/SHA-1 "
                          "checksums; refusing to build with it")
    endif()
  endif()

  file(REMOVE "${stamp}")
  file(REMOVE_RECURSE "${dir}/package")
  set(patterns "package/LICENSE")
  foreach(p IN LISTS ARG_PATTERNS)
    list(APPEND patterns "package/${p}")
  endforeach()
  file(ARCHIVE_EXTRACT INPUT "${tgz}" DESTINATION "${dir}" PATTERNS ${patterns})
  foreach(rel IN LISTS ARG_REQUIRE)
    if(NOT EXISTS "${dir}/package/${rel}")
      message(FATAL_ERROR "${name}-${version}.tgz holds no ${rel}")
    endif()
  endforeach()
  file(WRITE "${stamp}" "${ARG_SHA512}\n")
endfunction()

vireo_npm_fetch(tree-sitter "${VIREO_TSRT_VERSION}" VIREO_TSRT_PACKAGE
  SHA512 "${VIREO_TSRT_SHA512}" SHA1 "${VIREO_TSRT_SHA1}"
  PATTERNS "vendor/tree-sitter/lib/*"
  REQUIRE "vendor/tree-sitter/lib/src/lib.c" "vendor/tree-sitter/lib/include/tree_sitter/api.h")
vireo_npm_fetch(tree-sitter-python "${VIREO_TSPY_VERSION}" VIREO_TSPY_PACKAGE
  SHA512 "${VIREO_TSPY_SHA512}" SHA1 "${VIREO_TSPY_SHA1}"
  PATTERNS "src/*"
  REQUIRE "src/parser.c" "src/scanner.c")
set(VIREO_TSRT_LIB "${VIREO_TSRT_PACKAGE}/vendor/tree-sitter/lib")
set(VIREO_TSPY_SRC "${VIREO_TSPY_PACKAGE}/src")

# Foreign C code: built as its authors build it, without our warnings; its
# symbols stay inside each module (TREE_SITTER_HIDE_SYMBOLS, hidden visibility).
function(_vireo_foreign_c target)
  set_target_properties(${target} PROPERTIES
    C_STANDARD 11 POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
  target_compile_definitions(${target} PRIVATE TREE_SITTER_HIDE_SYMBOLS)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W0 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -w)
  endif()
endfunction()

# The runtime as an object library: every module that links it gets its own
# copy of the objects (modules share no library, only the C data structures
# handed over through capsules, which both copies lay out alike).
if(NOT TARGET vireo_ts_runtime)
  add_library(vireo_ts_runtime OBJECT "${VIREO_TSRT_LIB}/src/lib.c")
  _vireo_foreign_c(vireo_ts_runtime)
  target_include_directories(vireo_ts_runtime PRIVATE "${VIREO_TSRT_LIB}/src"
                                              PUBLIC "${VIREO_TSRT_LIB}/include")
  target_compile_definitions(vireo_ts_runtime PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE
                                              PUBLIC TREE_SITTER_HIDE_SYMBOLS)
endif()

# The generated Python grammar, for the modules that need the language itself.
if(NOT TARGET vireo_tspy_grammar)
  add_library(vireo_tspy_grammar OBJECT "${VIREO_TSPY_SRC}/parser.c" "${VIREO_TSPY_SRC}/scanner.c")
  _vireo_foreign_c(vireo_tspy_grammar)
  target_include_directories(vireo_tspy_grammar PRIVATE "${VIREO_TSPY_SRC}")
endif()

# Compiles the tree-sitter runtime into `target` and puts its API header on
# the include path (<tree_sitter/api.h>).
function(vireo_use_treesitter target)
  target_link_libraries(${target} PRIVATE vireo_ts_runtime)
endfunction()
