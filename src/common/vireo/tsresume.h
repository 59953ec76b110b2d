/* What the package's build of the tree-sitter runtime tells of a parse in
 * progress beyond its API (tsruntime.c). */
#ifndef VIREO_TSRESUME_H
#define VIREO_TSRESUME_H

#include <stdbool.h>

#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* For a progress callback's `state`: true when stopping the parse here and
 * calling parse again gives the tree an unbroken parse would have given. */
bool vireo_ts_parse_resumes_exactly(const TSParseState *state);

#ifdef __cplusplus
}
#endif

#endif
