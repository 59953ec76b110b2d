// Names of the capsules through which vireo.codeeditor._treesitter hands its
// tree-sitter objects (parser, tree, language) to the highlighter module.
// Both modules include this header, so the names cannot drift apart.
#pragma once

namespace vireo {
namespace ts {
constexpr const char* kLanguageCapsule = "vireo.treesitter.TSLanguage";
constexpr const char* kParserCapsule = "vireo.treesitter.TSParser";
constexpr const char* kTreeCapsule = "vireo.treesitter.TSTree";
}  // namespace ts
}  // namespace vireo
