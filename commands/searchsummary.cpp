/*
 * Streams the figures of a finished search as labelled lines, then has the search itself print its
 * PV and tree into the same stream.
 */
#include "commands/searchsummary.h"

#include "neuralnet/nneval.h"
#include "search/search.h"
#include "search/treeprintoptions.h"

void SearchSummary::print(std::ostream& out, const Search& search, const NNEvaluator& nnEval,
                          double secondsTaken, const TreePrintOptions& options) {
  out << "Time taken: " << secondsTaken << "\n";
  out << "Root visits: " << search.getRootVisits() << "\n";
  out << "NN rows: " << nnEval.numRowsProcessed() << "\n";
  out << "NN batches: " << nnEval.numBatchesProcessed() << "\n";
  out << "NN avg batch size: " << nnEval.meanBatchSize() << "\n";
  // The label and the line break are written here, the moves between them by the search.
  out << "PV: ";
  search.printPV(out, search.rootNode, 25);
  out << "\n";
  out << "Tree:\n";
  search.printTree(out, search.rootNode, options);
}
