#ifndef COMMANDS_SEARCHSUMMARY_H_
#define COMMANDS_SEARCHSUMMARY_H_

#include <ostream>

class NNEvaluator;
class Search;
struct TreePrintOptions;

namespace SearchSummary {

// Writes the lines that close a logged search: time taken, root visits, the evaluator's row and batch
// counts, the principal variation and the tree printed with the given options.
void print(std::ostream& out, const Search& search, const NNEvaluator& nnEval, double secondsTaken,
           const TreePrintOptions& options);

}  // namespace SearchSummary

#endif  // COMMANDS_SEARCHSUMMARY_H_
