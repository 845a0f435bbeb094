#ifndef PLAY_GAMERUNNER_H_
#define PLAY_GAMERUNNER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/configparser.h"
#include "core/logger.h"
#include "play/fancymodes.h"
#include "play/finishedgamedata.h"
#include "play/gameinitializer.h"
#include "play/gameloop.h"
#include "play/initialposition.h"
#include "play/playerspec.h"

// Plays complete games for the training-loop commands: sets each game up, builds its bots, plays it and
// hands out its record. One runner serves all game threads of a command.
class GameRunner {
 public:
  // Reads logSearchInfo, logMoves, maxMovesPerGame and clearBotBeforeSearch, and the game set-up keys.
  GameRunner(ConfigParser& cfg, const std::string& searchRandSeedBase, bool forSelfPlay,
             const FancyModes& fancyModes);
  // The same with the game set-up drawn from a generator seeded with gameInitRandSeed (reproducible runs).
  GameRunner(ConfigParser& cfg, const std::string& searchRandSeedBase, bool forSelfPlay,
             const FancyModes& fancyModes, const std::string& gameInitRandSeed);
  ~GameRunner();
  GameRunner(const GameRunner&) = delete;
  GameRunner& operator=(const GameRunner&) = delete;

  // Plays game gameIdx and returns its record, owned by the caller, or null when a stop flag ended it (the
  // game is then discarded whole). initialPosition may be null; forkedStartOut, when given, receives a
  // position for a later game (owned by the caller) or null. newNetProvider may be null. Thread-safe.
  FinishedGameData* runGame(int64_t gameIdx, const PlayerSpec& botSpecB, const PlayerSpec& botSpecW,
                            const InitialPosition* initialPosition, InitialPosition** forkedStartOut,
                            Logger& logger, int dataPosLen,
                            const std::vector<std::atomic<bool>*>& stopConditions,
                            const NewNetProvider* newNetProvider);

  GameInitializer* getGameInitializer() const { return gameInit; }

 private:
  bool logSearchInfo;
  bool logMoves;
  bool forSelfPlay;
  int32_t maxMovesPerGame;
  bool clearBotBeforeSearch;
  std::string searchRandSeedBase;
  FancyModes fancyModes;
  GameInitializer* gameInit;  // owned

  void loadSettings(ConfigParser& cfg);
};

#endif  // PLAY_GAMERUNNER_H_
