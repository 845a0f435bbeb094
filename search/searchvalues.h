#ifndef SEARCH_SEARCHVALUES_H_
#define SEARCH_SEARCHVALUES_H_

// The summarised values of one node, White's point of view.
struct SearchValues {
  double winValue;
  double lossValue;
  double noResultValue;
  double staticScoreValue;
  double dynamicScoreValue;
  double expectedScore;
  double expectedScoreStdev;
  double winLossValue;

  SearchValues()
      : winValue(0.0),
        lossValue(0.0),
        noResultValue(0.0),
        staticScoreValue(0.0),
        dynamicScoreValue(0.0),
        expectedScore(0.0),
        expectedScoreStdev(0.0),
        winLossValue(0.0) {}
};

#endif  // SEARCH_SEARCHVALUES_H_
