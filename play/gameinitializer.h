#ifndef PLAY_GAMEINITIALIZER_H_
#define PLAY_GAMEINITIALIZER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/configparser.h"
#include "core/rand.h"
#include "game/board.h"
#include "game/boardhistory.h"
#include "play/handicapandkomi.h"
#include "play/initialposition.h"
#include "search/searchparams.h"

// Draws the board size, rules, komi and extra black stones of every new game from the configured
// distributions, or continues a supplied position with a freshly spread komi. Shared by all game threads
// of a command: each set-up holds the initializer's mutex, so the draws of one game are consecutive.
class GameInitializer {
 public:
  // Draws from a generator seeded from the clock and the process.
  explicit GameInitializer(ConfigParser& cfg);
  // Draws from a generator seeded with this text, for reproducible games.
  GameInitializer(ConfigParser& cfg, const std::string& randSeed);
  ~GameInitializer();

  GameInitializer(const GameInitializer&) = delete;
  GameInitializer& operator=(const GameInitializer&) = delete;

  // A new game, and for self-play a spread of params.noResultUtilityForWhite and
  // params.drawEquivalentWinsForWhite. initialPosition may be null.
  void createGame(Board& board, Player& pla, BoardHistory& hist, HandicapAndKomi& extraBlackAndKomi,
                  SearchParams& params, const InitialPosition* initialPosition);
  // The same without spreading search parameters; raises StringError when the configuration asks for it.
  void createGame(Board& board, Player& pla, BoardHistory& hist, HandicapAndKomi& extraBlackAndKomi,
                  const InitialPosition* initialPosition);

  // The largest board size that can be drawn (one with a positive weight).
  int getMaxBoardSize() const;
  // Raises StringError when a board size that can be drawn does not fit in dataPosLen x dataPosLen, so that
  // a command refuses at start-up what its training data could not hold.
  void checkBoardSizesFit(int dataPosLen) const;

 private:
  std::mutex createGameMutex;
  Rand rand;

  std::vector<std::string> allowedKoRuleStrs;
  std::vector<std::string> allowedScoringRuleStrs;
  std::vector<bool> allowedMultiStoneSuicideLegals;

  std::vector<int> allowedKoRules;
  std::vector<int> allowedScoringRules;
  std::vector<int> allowedBSizes;
  std::vector<double> allowedBSizeRelProbs;

  float komiMean;
  float komiStdev;
  double komiAllowIntegerProb;
  double handicapProb;
  double komiBigStdevProb;
  float komiBigStdev;

  double noResultStdev;
  double drawRandRadius;

  void initShared(ConfigParser& cfg);
  void loadSettings(ConfigParser& cfg);
  void createGameLocked(Board& board, Player& pla, BoardHistory& hist, HandicapAndKomi& extraBlackAndKomi,
                        const InitialPosition* initialPosition);
};

#endif  // PLAY_GAMEINITIALIZER_H_
