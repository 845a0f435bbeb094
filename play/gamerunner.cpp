/*
 * Runs one game from set-up to finished record. The constructors read the settings and build the
 * game initializer that later games share. A run then draws a start position, builds one or two
 * searches from the resulting parameters, hands them to the move loop and asks for a forked start
 * from the result. Apart from the initializer and the settings, a run works on its own locals,
 * with randomness seeded from the game index.
 */
#include "play/gamerunner.h"

#include <memory>

#include "play/forkedstart.h"
#include "search/search.h"

GameRunner::GameRunner(ConfigParser& cfg, const std::string& seedBase, bool selfPlay, const FancyModes& modes)
    : forSelfPlay(selfPlay), searchRandSeedBase(seedBase), fancyModes(modes), gameInit(nullptr) {
  loadSettings(cfg);
  gameInit = new GameInitializer(cfg);
}

GameRunner::GameRunner(ConfigParser& cfg, const std::string& seedBase, bool selfPlay, const FancyModes& modes,
                       const std::string& gameInitRandSeed)
    : forSelfPlay(selfPlay), searchRandSeedBase(seedBase), fancyModes(modes), gameInit(nullptr) {
  loadSettings(cfg);
  gameInit = new GameInitializer(cfg, gameInitRandSeed);
}

GameRunner::~GameRunner() { delete gameInit; }

void GameRunner::loadSettings(ConfigParser& cfg) {
  logSearchInfo = cfg.getBool("logSearchInfo");
  logMoves = cfg.getBool("logMoves");
  maxMovesPerGame = cfg.getInt("maxMovesPerGame", 1, 1 << 30);
  clearBotBeforeSearch = cfg.contains("clearBotBeforeSearch") ? cfg.getBool("clearBotBeforeSearch") : false;
}

FinishedGameData* GameRunner::runGame(int64_t gameIdx, const PlayerSpec& botSpecBIn,
                                      const PlayerSpec& botSpecWIn, const InitialPosition* initialPosition,
                                      InitialPosition** forkedStartOut, Logger& logger, int dataPosLen,
                                      const std::vector<std::atomic<bool>*>& stopConditions,
                                      const NewNetProvider* newNetProvider) {
  // Copies: a network switch changes them without touching the caller's.
  PlayerSpec botSpecB = botSpecBIn;
  PlayerSpec botSpecW = botSpecWIn;
  // Cleared before anything can throw or return early, so the caller never reads a stale pointer.
  if(forkedStartOut != nullptr) *forkedStartOut = nullptr;

  Board board;
  Player pla = P_BLACK;
  BoardHistory hist;
  HandicapAndKomi extraBlackAndKomi;
  // Set-up comes before the searches are built because in self-play it may alter the search
  // parameters they are constructed with. Otherwise each bot keeps the parameters of its own spec.
  if(forSelfPlay) {
    // Both colours play with Black's spread of the search parameters.
    SearchParams params = botSpecB.baseParams;
    gameInit->createGame(board, pla, hist, extraBlackAndKomi, params, initialPosition);
    botSpecB.baseParams = params;
    botSpecW.baseParams = params;
  } else {
    gameInit->createGame(board, pla, hist, extraBlackAndKomi, initialPosition);
  }

  const bool sameBot = botSpecB.botIdx == botSpecW.botIdx;
  // A single search playing both colours is cleared before every move whatever the setting, so
  // neither side starts from the tree built for the other.
  const bool clearBot = sameBot || clearBotBeforeSearch;

  // The index makes the seed differ between games: with base "x", game 7 searches with "x:7" and
  // draws its game choices from "x:7:forGameRand".
  const std::string seed = searchRandSeedBase + ":" + std::to_string(gameIdx);
  Rand gameRand(seed + ":" + "forGameRand");

  bool doEndGameIfAllPassAlive = true;
  // About 2% of self-play games are played on past the all-pass-alive point. Other games don't
  // make this draw.
  if(forSelfPlay) doEndGameIfAllPassAlive = gameRand.nextDouble() < 0.98;
  const bool recordFullData = forSelfPlay;

  std::unique_ptr<Search> botB;
  std::unique_ptr<Search> botW;
  if(sameBot) {
    botB.reset(new Search(botSpecB.baseParams, botSpecB.nnEval, seed));
  } else {
    botB.reset(new Search(botSpecB.baseParams, botSpecB.nnEval, seed + "@B"));
    botW.reset(new Search(botSpecW.baseParams, botSpecW.nnEval, seed + "@W"));
  }
  Search* botWPtr = sameBot ? botB.get() : botW.get();

  // Held by a smart pointer so that the record is freed when the game is dropped below or a later
  // step throws. Policy initialization is allowed only when no initial position was given.
  std::unique_ptr<FinishedGameData> gameData(Play::runGame(
      board, pla, hist, extraBlackAndKomi, botSpecB, botSpecW, botB.get(), botWPtr, doEndGameIfAllPassAlive,
      clearBot, logger, logSearchInfo, logMoves, maxMovesPerGame, stopConditions, fancyModes, recordFullData,
      dataPosLen, initialPosition == nullptr, gameRand, newNetProvider));
  if(initialPosition != nullptr) gameData->modeMeta2 = 1;

  // A stopped game is dropped whole, with no forked start offered from it.
  if(Play::shouldStop(stopConditions)) return nullptr;

  // Needs botB still alive, and the record stays owned here until the release.
  Play::offerForkedStart(gameData.get(), forkedStartOut, fancyModes, gameRand, botB.get(), logger);
  return gameData.release();
}
