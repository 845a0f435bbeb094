/*
 * Reads the game distributions from the configuration once, checks them, and then draws one game
 * set-up per call. Both createGame overloads take the mutex and go through createGameLocked, which
 * either continues a supplied position or builds an empty board with drawn size, rules and komi.
 * The generator is shared between threads, so it is used only under that lock. One overload also
 * spreads two search parameters from the same generator.
 */
#include "play/gameinitializer.h"

#include <algorithm>

#include "core/errors.h"
#include "core/global.h"
#include "game/rules.h"
#include "play/komidraw.h"
#include "search/search.h"

GameInitializer::GameInitializer(ConfigParser& cfg) : createGameMutex(), rand() { initShared(cfg); }

GameInitializer::GameInitializer(ConfigParser& cfg, const std::string& randSeed)
    : createGameMutex(), rand(randSeed) {
  initShared(cfg);
}

GameInitializer::~GameInitializer() {}

// Both spread keys are optional; a missing one gives 0, which turns its spread off.
void GameInitializer::initShared(ConfigParser& cfg) {
  loadSettings(cfg);
  noResultStdev = cfg.contains("noResultStdev") ? cfg.getDouble("noResultStdev", 0.0, 1.0) : 0.0;
  drawRandRadius = cfg.contains("drawRandRadius") ? cfg.getDouble("drawRandRadius", 0.0, 1.0) : 0.0;
}

// Bad lists are refused here with IOError, so the drawing code can index them without checks of
// its own.
void GameInitializer::loadSettings(ConfigParser& cfg) {
  allowedKoRuleStrs = cfg.getStrings("koRules", Rules::validKoRuleNames());
  allowedScoringRuleStrs = cfg.getStrings("scoringRules", Rules::validScoringRuleNames());
  allowedMultiStoneSuicideLegals = cfg.getBools("multiStoneSuicideLegals");

  // Cleared before parsing because the loops below append.
  allowedKoRules.clear();
  allowedScoringRules.clear();
  for(const std::string& s : allowedKoRuleStrs)
    allowedKoRules.push_back(Rules::parseKoRule(s));
  for(const std::string& s : allowedScoringRuleStrs)
    allowedScoringRules.push_back(Rules::parseScoringRule(s));

  // The draws pick an index below the list's size, which needs at least one entry.
  if(allowedKoRules.empty()) throw IOError("koRules must have at least one value in " + cfg.getFileName());
  if(allowedScoringRules.empty())
    throw IOError("scoringRules must have at least one value in " + cfg.getFileName());
  if(allowedMultiStoneSuicideLegals.empty())
    throw IOError("multiStoneSuicideLegals must have at least one value in " + cfg.getFileName());

  allowedBSizes = cfg.getInts("bSizes", 2, 37);
  allowedBSizeRelProbs = cfg.getDoubles("bSizeRelProbs", 0.0, 1e100);
  komiMean = cfg.getFloat("komiMean", -60.0f, 60.0f);
  komiStdev = cfg.getFloat("komiStdev", 0.0f, 60.0f);
  komiAllowIntegerProb = cfg.getDouble("komiAllowIntegerProb", 0.0, 1.0);
  handicapProb = cfg.getDouble("handicapProb", 0.0, 1.0);
  komiBigStdevProb = cfg.getDouble("komiBigStdevProb", 0.0, 1.0);
  komiBigStdev = cfg.getFloat("komiBigStdev", 0.0f, 60.0f);

  if(allowedBSizes.empty()) throw IOError("bSizes must have at least one value in " + cfg.getFileName());
  // The two lists are read in parallel: the weight at index i belongs to the size at index i.
  if(allowedBSizes.size() != allowedBSizeRelProbs.size())
    throw IOError("bSizes and bSizeRelProbs must have same number of values in " + cfg.getFileName());
  // With every weight 0 no size could ever be drawn.
  double totalWeight = 0.0;
  for(double w : allowedBSizeRelProbs)
    totalWeight += w;
  // Written as a negation so that a NaN sum is refused too.
  if(!(totalWeight > 0.0)) throw IOError("bSizeRelProbs must have a positive value in " + cfg.getFileName());
}

// Sizes with weight 0 are passed over: sizes 9 and 19 with weights 1 and 0 give 9.
int GameInitializer::getMaxBoardSize() const {
  int maxSize = 0;
  for(size_t i = 0; i < allowedBSizes.size(); i++)
    if(allowedBSizeRelProbs[i] > 0.0) maxSize = std::max(maxSize, allowedBSizes[i]);
  return maxSize;
}

void GameInitializer::checkBoardSizesFit(int dataPosLen) const {
  int maxSize = getMaxBoardSize();
  if(maxSize > dataPosLen)
    throw StringError("GameInitializer: board size " + Global::intToString(maxSize) +
                      " in bSizes is larger than the training data's posLen " +
                      Global::intToString(dataPosLen));
}

// The caller must hold createGameMutex, since this draws from the shared generator. The order of
// the draws is part of what a seed reproduces, so reordering them changes the games of an existing
// seed.
void GameInitializer::createGameLocked(Board& board, Player& pla, BoardHistory& hist,
                                       HandicapAndKomi& extraBlackAndKomi,
                                       const InitialPosition* initialPosition) {
  if(initialPosition != nullptr) {
    // Assigned by value, so the supplied position itself is not changed and stays with its owner.
    board = initialPosition->board;
    hist = initialPosition->hist;
    pla = initialPosition->pla;
    // The position goes on with a freshly spread komi and never gets extra stones.
    extraBlackAndKomi =
        Play::drawKomiAndHandicap(hist.rules.komi, komiStdev, komiAllowIntegerProb, 0.0, komiBigStdevProb,
                                  komiBigStdev, std::min(board.x_size, board.y_size), rand);
    // Puts the drawn komi into the history as well; otherwise the game would be scored with the
    // old komi while extraBlackAndKomi reports the new one.
    hist.changeKomi(extraBlackAndKomi.komi);
    return;
  }

  // The draw yields an index, which then selects the board size.
  int bSize = allowedBSizes[Search::chooseIndexByWeight(rand, allowedBSizeRelProbs.data(),
                                                        static_cast<int>(allowedBSizeRelProbs.size()))];
  Rules rules;
  rules.koRule = allowedKoRules[rand.nextUInt(static_cast<uint32_t>(allowedKoRules.size()))];
  rules.scoringRule = allowedScoringRules[rand.nextUInt(static_cast<uint32_t>(allowedScoringRules.size()))];
  rules.multiStoneSuicideLegal = allowedMultiStoneSuicideLegals[rand.nextUInt(
      static_cast<uint32_t>(allowedMultiStoneSuicideLegals.size()))];

  extraBlackAndKomi = Play::drawKomiAndHandicap(komiMean, komiStdev, komiAllowIntegerProb, handicapProb,
                                                komiBigStdevProb, komiBigStdev, bSize, rand);
  // Must be set before hist.clear below, which receives these rules.
  rules.komi = extraBlackAndKomi.komi;

  board = Board(bSize, bSize);
  pla = P_BLACK;
  hist.clear(board, pla, rules, 0);
}

// The lock is held through the parameter spreads too, as they draw from the same generator. The
// spreads are centred on the incoming params and written back into them, so pass fresh base
// parameters for each game; reusing the result would let the values wander.
void GameInitializer::createGame(Board& board, Player& pla, BoardHistory& hist,
                                 HandicapAndKomi& extraBlackAndKomi, SearchParams& params,
                                 const InitialPosition* initialPosition) {
  std::lock_guard<std::mutex> lock(createGameMutex);
  createGameLocked(board, pla, hist, extraBlackAndKomi, initialPosition);

  if(noResultStdev > 1e-30) {
    // Redraws start from the saved base, not from the rejected value.
    double base = params.noResultUtilityForWhite;
    do {
      params.noResultUtilityForWhite = Play::nextGaussianTruncated(rand, 3.0) * noResultStdev + base;
    } while(params.noResultUtilityForWhite < -1.0 || params.noResultUtilityForWhite > 1.0);
  }
  if(drawRandRadius > 1e-30) {
    double base = params.drawEquivalentWinsForWhite;
    // With the base inside [0,1] some draws land in range, so the loop below can end. A base of
    // 0.5 with a radius of 0.2 gives values from 0.3 to 0.7, while a base of 0.9 has its draws
    // above 1 rejected and repeated.
    if(!(base >= 0.0 && base <= 1.0))
      throw StringError("GameInitializer: params.drawEquivalentWinsForWhite not within [0,1]: " +
                        Global::doubleToString(base));
    do {
      params.drawEquivalentWinsForWhite = (2.0 * rand.nextDouble() - 1.0) * drawRandRadius + base;
    } while(params.drawEquivalentWinsForWhite < 0.0 || params.drawEquivalentWinsForWhite > 1.0);
  }
}

void GameInitializer::createGame(Board& board, Player& pla, BoardHistory& hist,
                                 HandicapAndKomi& extraBlackAndKomi, const InitialPosition* initialPosition) {
  std::lock_guard<std::mutex> lock(createGameMutex);
  createGameLocked(board, pla, hist, extraBlackAndKomi, initialPosition);
  // Checked after the set-up, so the output arguments are already filled when this raises.
  if(noResultStdev != 0.0 || drawRandRadius != 0.0)
    throw StringError(
        "GameInitializer::createGame called in a mode that doesn't support specifying noResultStdev or "
        "drawRandRadius");
}
