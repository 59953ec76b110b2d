/* The tree-sitter runtime as every module that drives tree-sitter compiles it:
 * the runtime's amalgamated source, plus what the package needs to know of a
 * parse in progress that the runtime's API does not tell. */
#include "lib.c"

#include <stddef.h>

#include "tsresume.h"

/* A parse stopped through its progress callback goes on where it stopped at
 * the next parse call.  While the parse stack has a single version, the
 * resumed parse makes exactly the moves an unbroken one makes; with several
 * (ambiguous input, error recovery) the resumed parse visits them in another
 * order and can end in another tree.  The callback is handed the parser's
 * own parse state, which is how the parser is found from it. */
bool vireo_ts_parse_resumes_exactly(const TSParseState *state) {
  const TSParser *parser =
      (const TSParser *)((const char *)state - offsetof(TSParser, parse_state));
  return ts_stack_version_count(parser->stack) <= 1;
}
