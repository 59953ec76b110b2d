// vireo.codeeditor.colorizer: the block-format highlighting engine (QColorizer),
// the tree-sitter highlighter (QTreeSitterColorizer) and the Python-source
// highlighter (PythonColorizer).
//
// The per-character work is C++: formats recorded with setFormat are kept as
// indices into a small table of interned QTextCharFormat objects, runs are
// built in C++ and only the resulting format ranges cross into Qt.  Syntax
// trees are handled through the tree-sitter C API; the parser, tree and
// language objects come from the package's binding `_treesitter`, whose
// objects are unwrapped through their `_capsule` attribute.
//
// Each highlighter keeps its C++ state in a small garbage-collected object
// (attribute `_p_native`).  Every operation holds that object for as long as
// it runs, so a hook that drops or replaces it cannot free the state under
// the operation; the block loop then refuses to go on.
//
// This file builds the classes; the parts they are made of are in the folder
// colorizer/ beside it (see colorizer/state.hpp for what they share).
#include "colorizer/state.hpp"

namespace vireo::colorizer {

// Registers the methods that decide when and how much gets highlighted. Handlers wrapped by
// vireo::with(n, ...) take the shared name table as their first argument, as timed_rehighlight and
// reformat_blocks_method in batches.cpp show. Bare handlers such as set_enabled or destroy take
// none.
void def_scheduling(ClassBuilder& b, const NamesP& n) {
    b.def("setEnabled", "enable", set_enabled,
          "Switches highlighting on (the whole document is highlighted again) or off (every "
          "format range is removed) by the truth of `enable`; the same state does nothing.");
    b.def("isEnabled", "", is_enabled, "True while highlighting is switched on.");
    b.def("scheme", "", vireo::with(n, scheme),
          "A deep copy of the colour scheme (copy.deepcopy for a record that is no QCodeScheme; "
          "one that cannot be deep-copied is given back itself).");
    b.def("setScheme", "scheme", set_scheme,
          "Stores the scheme itself (no copy, any record: a subclass reads what it reads) and "
          "highlights the whole document again.");
    // Example: a document of 30000 characters is formatted in this call. One of 120000 characters
    // exceeds HIGHLIGHT_BATCH_CHARACTERS, so it goes to timed batch ticks that format ten blocks
    // each, and 2000 blocks then take about 200 ticks.
    b.def("rehighlight", "", vireo::with(n, rehighlight),
          "Highlights the whole document again: at once up to HIGHLIGHT_BATCH_CHARACTERS "
          "characters, as a timed batch above.  A hook's error propagates.");
    // A deferred change is not lost. Its span waits for _p_retryRehighlight, which highlights
    // everything the deferred changes touched together.
    b.def("rehighlightBlocks", "from_: int, charsRemoved: int, charsAdded: int",
          vireo::with(n, rehighlight_blocks),
          "Highlights the blocks a change touched (positions in UTF-16 units): at once, as a "
          "batch when longer than HIGHLIGHT_BATCH_CHARACTERS, or 100 ms later while busy.");
    b.def("destroy", "", destroy,
          "Detaches from the document; the formats last set stay.  A second call does nothing.");
    // This slot receives the name table; `obj` only fits the signal's argument.
    b.def("_p_unsetDocument", "obj=None", vireo::with(n, unset_document),
          "Forgets the document (slot of its destroyed signal; `obj` is ignored).");
    b.def("_p_onTextEditChanged", "change", on_text_edit_changed,
          "Slot of the document's textEditChanged: contentChanged(change), then the blocks "
          "the change touched are highlighted.");
    b.def("_p_onContentsChange", "position, charsRemoved, charsAdded", on_contents_change,
          "Slot of the document's contentsChange: an edit inside a change-recording scope that the "
          "document did not report (it put back the text it replaced) has its blocks highlighted "
          "again, as Qt made them anew.");
    b.def("_p_clearFormats", "", vireo::with(n, clear_formats),
          "Removes the format ranges of every block; nothing without a document.");
    // The batch timer calls this. When the highlighter can no longer format, the tick stops
    // `_timer` instead of formatting. While the tree's re-parse is still running, the tick does
    // nothing and waits for the next one. Blocks that a view shows ahead of the batch are
    // formatted before the next chunk.
    b.def("_p_timedRehighlightCoroutine", "", vireo::with(n, timed_rehighlight),
          "Batch tick: highlights the next ten blocks; the last chunk, or a failing one, ends "
          "the batch.");
    b.def("_p_retryRehighlight", "", retry_rehighlight,
          "Highlights the span of the changes deferred while the document was busy.");
}

// Registers the per-block protocol. The block loop sets the current block and calls highlightBlock
// with its text. The hook's setFormat calls fill _formatChanges, and _p_applyFormatChanges then
// turns those into the block's format ranges.
void def_formatting(ClassBuilder& b, const NamesP& n) {
    // Only the setter needs the name table; the getter reads the state alone.
    b.def_property("_formatChanges", format_changes, vireo::with(n, set_format_changes),
                   "The formats recorded for the block being formatted, one per position; "
                   "empty outside the block loop.");
    b.def_property("_currentBlock", vireo::with(n, current_block), vireo::with(n, set_current_block),
                   "The block being formatted (after a loop, the last one formatted).");
    // This is a read-only property. QTreeSitterColorizer registers its own syntaxTree, which takes
    // its place in that class.
    b.def_property("syntaxTree", no_syntax_tree, "The syntax tree: None here; subclasses give theirs.");
    // Both hooks raise here, so QColorizer is only usable through a subclass. QTreeSitterColorizer
    // overrides contentChanged, and PythonColorizer overrides highlightBlock.
    b.def("contentChanged", "change", base_content_changed,
          "Hook called with every edit record before it is highlighted; raises "
          "NotImplementedError here.");
    b.def("highlightBlock", "blockText: str", base_highlight_block,
          "Hook called once per block to format, with the block's text; raises "
          "NotImplementedError here.");
    // Example: in a block of length 8, setFormat(5, 10, color) records the colour for positions 5,
    // 6 and 7 only.
    b.def("setFormat", "start: int, count: int, colorOrFontOrFormat", vireo::with(n, set_format),
          "Records a QColor (foreground), QFont or QTextCharFormat for positions [start, start + "
          "count) of the current block, clipped to it; TypeError for another format value.");
    b.def("currentBlock", "", vireo::with(n, current_block), "The block being formatted.");
    // `noPropagation` is keyword-only. The batch chunks in batches.cpp pass it true, so a chunk
    // formats just its own blocks and lets later chunks reach the rest.
    b.def("_p_reformatBlocks", "from_: int, charsRemoved: int, charsAdded: int, *, noPropagation",
          vireo::with(n, reformat_blocks_method),
          "The block loop: formats the blocks a change touched, and on while blocks change "
          "unless `noPropagation`.");
    // This returns False without touching anything when there is no current block, the block is
    // invalid, or the document is gone. Otherwise the spans it marks dirty are flushed once, after
    // all ranges are set.
    b.def("_p_applyFormatChanges", "", vireo::with(n, apply_format_changes_method),
          "Sets the current block's format ranges from the recorded formats; True when set.");
}

// QColorizer derives from QObject. exec stores the built class in the name table before
// QTreeSitterColorizer is built on it.
py::object build_qcolorizer(py::module_ m, const NamesP& n) {
    ClassBuilder b(m, "QColorizer", py::make_tuple(n->QObject),
                   py::str("Highlighting engine that keeps the character formats of a document's blocks "
                           "up to date, at once for short changes and in timed batches for long ones."));
    // Example: with this threshold, a 50000-character document is formatted at once, and a
    // 50001-character one is formatted in batches.
    b.attr("HIGHLIGHT_BATCH_CHARACTERS", py::int_(50000));
    b.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL", py::int_(5));
    // The text is not highlighted during construction; callers start it with rehighlight() or
    // setEnabled.
    b.def("__init__", "scheme, document", vireo::with(n, colorizer_init),
          "Attaches to a QTextDocumentEx and clears its formats; the text is highlighted only "
          "by rehighlight() or by switching on.  The scheme is kept as given (any record).  "
          "Raises TypeError for a document that reports no edits.");
    def_formatting(b, n);
    def_scheduling(b, n);
    return b.build();
}

// `blankProg` is compiled once in exec and shared as a class attribute.
py::object build_tree_sitter_colorizer(py::module_ m, const NamesP& n, py::object blankProg) {
    ClassBuilder b(m, "QTreeSitterColorizer", py::make_tuple(n->QColorizer),
                   py::str("\n    Syntax highlighter based on tree sitter\n    "));
    b.attr("BLANK_PROG", blankProg);
    b.attr("BLANK_ALPHA_FACTOR", py::float_(0.31));
    // Example: if the document's last three re-parses each took at most PARSE_QUICK_MS (1 ms) of
    // CPU, contentChanged waits up to 10 ms for the next one. After one slower parse it returns at
    // once, and _p_resumeParse collects the result later.
    b.attr("PARSE_BUDGET_MS", py::int_(10));
    b.attr("PARSE_QUICK_MS", py::int_(1));
    b.attr("PARSE_GIVE_UP_MS", py::int_(30000));
    // A check from scratch starts only after 300 ms without an edit, so a burst of typing triggers
    // at most one check after it ends.
    b.attr("PAUSE_CHECK_MS", py::int_(300));
    b.def("__init__", "parser, scheme, document", vireo::with(n, tree_init),
          "Attaches to the document and parses it with `parser` (a _treesitter Parser set to a "
          "language); TypeError for another parser.");
    // This replaces the base class's property, which always gives None.
    b.def_property("syntaxTree", syntax_tree, "The current syntax tree (a _treesitter Tree).");
    b.def("contentChanged", "change", vireo::with(n, tree_content_changed),
          "Applies an edit record to the syntax tree and re-parses incrementally on a syntax "
          "worker thread, waiting for it up to PARSE_BUDGET_MS while the document's last three "
          "re-parses each took at most PARSE_QUICK_MS of the worker's CPU time, else not at all; "
          "a longer parse goes on meanwhile.  Once no edit has come for PAUSE_CHECK_MS, a tree with "
          "errors is checked by a parse from scratch, and the lines where the two differ are "
          "formatted again.  A subclass that overrides `read` has it called in this thread "
          "only: it re-parses here, for up to PARSE_BUDGET_MS a tick, and each check (of a "
          "re-parse with errors near the edit, and at the pause) reads the whole text through "
          "`read` here in such ticks, then parses it from scratch on the worker: a check costs "
          "this thread one call of `read` a line of the text, spread over ticks.");
    // These are three cumulative totals. Trees freed on the worker are not counted here.
    b.def_property("_p_treeSitterSeconds", tree_sitter_seconds,
                   "Seconds spent inside tree-sitter so far, as (parsing, changed ranges, freeing "
                   "replaced trees in this thread): the re-parses and checks run on the syntax "
                   "worker count too, the trees it frees do not; for benchmarks.");
    b.def_property("_p_checksStarted", checks_started,
                   "Parses from scratch this highlighter has started to check its re-parses (an int), "
                   "for tests.");
    b.def("isParsing", "", is_parsing,
          "True while a re-parse goes on after the edit returned (syntaxTree is then the edited "
          "old tree), or a check by a parse from scratch (of a re-parse with errors near the edit, "
          "or at the pause after the edits, PAUSE_CHECK_MS, of a tree with errors anywhere).");
    // This runs as a tick, so a parse that did not finish within contentChanged's wait is picked
    // up later. Formatting covers only what the finished parts changed, not the whole document.
    b.def("_p_resumeParse", "", vireo::with(n, resume_parse),
          "Parse tick: takes the worker's finished re-parse or check (or goes on with a re-parse "
          "made here, or with the reading of a check's text through an overridden `read`, for up "
          "to PARSE_BUDGET_MS), then formats what the finished parts changed.");
    b.def("_p_checkAtPause", "", vireo::with(n, check_at_pause),
          "Pause tick (no edit for PAUSE_CHECK_MS): a tree with errors that no parse from scratch "
          "has given or confirmed since its last edit is checked by one on the syntax worker "
          "(an overridden `read` reads the text in ticks first), once a parse still running is "
          "over; where they differ, the fresh tree replaces it and those lines are formatted "
          "again.");
    // The syntax worker is shared by the whole process, so these static methods report or hold
    // jobs across every highlighter, not just one instance.
    b.def_static("_p_runningChecks", "", running_checks,
                 "Number of syntax jobs (re-parses and their checks) queued or running on the "
                 "syntax worker's threads, in the whole process (an int), for tests.");
    b.def_static("_p_syntaxThreads", "", syntax_threads,
                 "Number of the syntax worker's threads, in the whole process (an int; 0 before "
                 "the first is needed), for tests.");
    // The two holds are independent. Holding checks lets a test watch a re-parse finish while its
    // check stays queued; holding re-parses does the reverse.
    b.def_static("_p_holdChecks", "hold", hold_checks,
                 "While `hold` is true the syntax worker leaves the checks of re-parses with errors "
                 "in its queue (re-parses still run), for tests.");
    b.def_static("_p_holdReparses", "hold", hold_reparses,
                 "While `hold` is true the syntax worker leaves re-parses in its queue (checks still "
                 "run), for tests.");
    // The third item reports how finely a comparison was split up, so tests can see that work was
    // shared out.
    b.def_static("_p_compareTrees", "old, checked, fresh", compare_trees,
                 "What a check finds of the parse from scratch `fresh` against the re-parse's tree "
                 "`checked` and the tree `old` the text was formatted from (three _treesitter Trees): "
                 "((from, to) positions where fresh gives other nodes than checked, or None; the "
                 "same against old; the most parts a comparison was shared out in), for tests.");
    // The parser reads through the C++ callback unless a subclass overrides `read`.
    b.def("read", "bytes: int, point", tree_read,
          "The parser's read callback: block `point[0]` and a line feed, UTF-16-LE, from byte "
          "column `point[1]` on; None past the text.  `bytes` is not used.  A subclass may "
          "override it (bytes or None for the text from byte `bytes`, at `point`); its parses "
          "then call it in this thread only (see contentChanged).");
    return b.build();
}

// PythonColorizer builds on QTreeSitterColorizer, which must already be in the name table.
py::object build_python_colorizer(py::module_ m, const NamesP& n) {
    ClassBuilder b(m, "PythonColorizer", py::make_tuple(n->QTreeSitterColorizer),
                   py::str("Highlights Python source in the scheme's colours from a tree-sitter "
                           "syntax tree."));
    // The parser comes from `_treesitter.python_parser`, imported into the name table by exec.
    b.def("__init__", "scheme, document", vireo::with(n, python_init),
          "Attaches to the document with its own Python parser; keyword and builtin name sets "
          "come from the running interpreter.  The scheme is any record whose definitionColor, "
          "keywordColor, builtinColor, normalColor, numberColor, stringColor and commentColor "
          "are QColor values (a QCodeScheme is one), read at each formatting; TypeError for "
          "another.");
    // Unlike the base setScheme, which stores any record, this version checks all seven colours
    // first. A bad scheme therefore leaves the old one and the current formats in place.
    b.def("setScheme", "scheme", vireo::with(n, python_set_scheme),
          "Stores the scheme itself (no copy) and highlights the whole document again; raises "
          "TypeError, changing nothing, for a scheme without the seven QColor values.");
    b.def("highlightBlock", "blockText: str", vireo::with(n, python_highlight_block),
          "Colours the current block's keywords, names, numbers, strings and comments.");
    // This is a running count, so a test reads it before and after a call to measure that call's
    // lookups.
    b.def_property("_p_lookupMoves", lookup_moves,
                   "Syntax-tree cursor moves made by the node lookups of highlightBlock so far "
                   "(an int): the cost of the lookups, for tests.");
    return b.build();
}

// Fills the shared name table and then builds the classes in dependency order. Each class is
// stored in the table before the next one derives from it, and method lookups are taken only after
// their class exists.
void exec(py::module_ m) {
    auto n = std::make_shared<Names>();
    // "..qt" and the other module paths are relative to this module's package, so the Qt binding
    // is whatever that sibling module exports.
    n->QObject = vireo::import_from(m, "..qt", "QObject");
    n->QTimer = vireo::import_from(m, "..qt", "QTimer");
    n->QTextCharFormat = vireo::import_from(m, "..qt", "QTextCharFormat");
    n->QTextBlock = vireo::import_from(m, "..qt", "QTextBlock");
    n->QColor = vireo::import_from(m, "..qt", "QColor");
    n->QFont = vireo::import_from(m, "..qt", "QFont");
    py::object QTextLayout = vireo::import_from(m, "..qt", "QTextLayout");
    n->QTextDocumentCursor = vireo::import_from(m, "..caretkit", "QTextDocumentCursor");
    n->QTextCursor = vireo::import_from(m, "..qt", "QTextCursor");
    py::object QTextEditChange = vireo::import_from(m, "..document", "QTextEditChange");
    py::object QTextDocumentEx = vireo::import_from(m, "..document", "QTextDocumentEx");
    py::object QCodeScheme = vireo::import_from(m, ".scheme", "QCodeScheme");
    n->QCodeScheme = QCodeScheme;
    n->Tree = vireo::import_from(m, "._treesitter", "Tree");
    n->python_parser = vireo::import_from(m, "._treesitter", "python_parser");
    n->FormatRange = QTextLayout.attr("FormatRange");
    // This is the End value of the cursor class's MoveOperation enum.
    n->End = n->QTextDocumentCursor.attr("MoveOperation").attr("End");
    n->QApplication = vireo::import_from(m, "..qt", "QApplication");
    n->QPoint = vireo::import_from(m, "..qt", "QPoint");
    // scan_views uses this tuple to pick plain and rich text editors among all of the
    // application's widgets.
    n->textViews = py::make_tuple(vireo::import_from(m, "..qt", "QPlainTextEdit"),
                                  vireo::import_from(m, "..qt", "QTextEdit"));
    // This is the type of the per-highlighter native object (`_p_native`). It is made before any
    // class whose methods create one.
    n->stateType = make_state_type();
    // These re-exports make the document and scheme classes importable from this module too.
    m.attr("QTextEditChange") = QTextEditChange;
    m.attr("QTextDocumentEx") = QTextDocumentEx;
    m.attr("QCodeScheme") = QCodeScheme;
    m.attr("QTextDocumentCursor") = n->QTextDocumentCursor;
    // This pattern matches each run of whitespace and is compiled once for every highlighter.
    py::object blankProg = py::module_::import("re").attr("compile")(py::str("\\s+"));

    n->QColorizer = build_qcolorizer(m, n);
    n->QTreeSitterColorizer = build_tree_sitter_colorizer(m, n, blankProg);
    // Taken from the built class, so this is the base `read` that a subclass's override would
    // replace.
    n->treeRead = py::getattr(n->QTreeSitterColorizer, "read");
    py::object PythonColorizer = build_python_colorizer(m, n);
    // Likewise, this is PythonColorizer's own highlightBlock, looked up once the class exists.
    n->pyHighlight = py::getattr(PythonColorizer, "highlightBlock");
}

}  // namespace vireo::colorizer

// Registers the module under the name colorizer, with exec filling it at import.
VIREO_MODULE(colorizer,
             "The highlighters: the block-format engine QColorizer, QTreeSitterColorizer and "
             "PythonColorizer.",
             vireo::colorizer::exec)
