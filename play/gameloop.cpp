/*
 * Plays one game from a start position to its end and returns the record of it. After optional
 * extra stones and a policy opening, each turn chooses a search budget, searches, collects
 * training targets from the tree, and only then moves the bots and the game's own board on
 * together. When the loop ends, the end history is saved before the game is scored, and the queued
 * side positions are searched last. A single Search may serve both colours, so steps applied to
 * both bots first test whether they differ.
 */
#include "play/gameloop.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "core/errors.h"
#include "game/assertedunreachable.h"
#include "neuralnet/nnpos.h"
#include "neuralnet/scorevalue.h"
#include "play/movesampling.h"
#include "play/play.h"
#include "play/sidepositions.h"
#include "play/trainingtargets.h"
#include "play/treepositions.h"
#include "play/turnbudget.h"
#include "search/search.h"

bool Play::shouldStop(const std::vector<std::atomic<bool>*>& stopConditions) {
  for(const std::atomic<bool>* flag : stopConditions)
    if(flag->load()) return true;
  return false;
}

// Logs the game's board and the bot's root board, so a mismatch between the two shows. The text is
// written before the consistency check, so it is kept even if that check throws.
void Play::throwIllegalMove(const Search* bot, Logger& logger, const Board& board, Loc loc) {
  std::ostringstream out;
  out << "Bot returned null location or illegal move!?!"
      << "\n";
  out << board << "\n";
  out << bot->getRootBoard() << "\n";
  out << "Pla: " << Board::colorName(bot->getRootPla()) << "\n";
  out << "Loc: " << Board::locToString(loc, bot->getRootBoard()) << "\n";
  logger.write(out.str());
  bot->getRootBoard().checkConsistency();
  throw asserted_unreachable();
}

// Call before makeMove, while the root is still the position that was searched.
void Play::logSearch(const Search* bot, Logger& logger, Loc loc) {
  std::ostringstream out;
  Board::print(out, bot->getRootBoard(), loc, &bot->getRootHist().moveHistory);
  out << "\n";
  out << "Root visits: " << bot->getRootVisits() << "\n";
  out << "PV: ";
  bot->printPV(out, bot->rootNode, 25);
  out << "\n";
  out << "Tree:\n";
  bot->printTree(out, bot->rootNode, TreePrintOptions().maxChildrenToShow(10));
  logger.write(out.str());
}

namespace {

// One game in progress: its position, bots and record.
struct GameState {
  // The game's own position. The bots hold theirs separately, so each move must be applied here
  // and to the bots.
  Board board;
  BoardHistory hist;
  Player pla;
  // References to the caller's specs, so a network switch is written back to them and outlasts
  // this game.
  PlayerSpec& botSpecB;
  PlayerSpec& botSpecW;
  // May be the same object as botW.
  Search* botB;
  Search* botW;
  Logger& logger;
  const FancyModes& fancyModes;
  Rand& gameRand;
  const NewNetProvider* newNetProvider;
  // Owned here until runGame releases it, so an exception during the game frees the partial
  // record.
  std::unique_ptr<FinishedGameData> gameData;

  GameState(const Board& b, Player p, const BoardHistory& h, PlayerSpec& specB, PlayerSpec& specW, Search* bB,
            Search* bW, Logger& lg, const FancyModes& fm, Rand& rand, const NewNetProvider* provider)
      : board(b),
        hist(h),
        pla(p),
        botSpecB(specB),
        botSpecW(specW),
        botB(bB),
        botW(bW),
        logger(lg),
        fancyModes(fm),
        gameRand(rand),
        newNetProvider(provider),
        gameData(new FinishedGameData()) {}

  Search* botFor(Player p) const { return p == P_BLACK ? botB : botW; }

  // Sometimes asks for a newer network; a draw is spent only when there is a provider.
  void checkForNewNet(int numMoves) {
    if(newNetProvider == nullptr || !*newNetProvider) return;
    // Asks about one time in ten.
    if(!(gameRand.nextDouble() < 0.1)) return;
    NNEvaluator* newNet = (*newNetProvider)();
    if(newNet == nullptr) return;
    botB->setEvaluator(newNet);
    if(botW != botB) botW->setEvaluator(newNet);
    botSpecB.nnEval = newNet;
    botSpecW.nnEval = newNet;
    // The record owns this entry. It is called after a move is applied: a switch after the first
    // move from an empty history stores 1, so turn 0 counts as played with the older network and
    // turn 1 with the new one.
    gameData->changedNeuralNets.push_back(new NetSwitchRecord(newNet->getModelName(), numMoves));
  }

  // Plays a random number of opening moves without a search. They are not recorded as turns,
  // because the record's start position is taken afterwards. An exponential draw of 1.0 on 19x19
  // gives floor(361 / 25), so 14 moves, and a small draw may give none.
  void playPolicyOpening(bool doEndGameIfAllPassAlive) {
    NNResultBuf buf;
    const int count =
        static_cast<int>(std::floor(gameRand.nextExponential() * board.x_size * board.y_size / 25.0));
    for(int i = 0; i < count; i++) {
      Loc loc = Play::getGameInitializationMove(botB, botW, board, hist, pla, buf, gameRand);
      hist.applyMove(board, loc, pla, nullptr);
      if(doEndGameIfAllPassAlive) hist.finishIfAreaDecided(board);
      pla = getOpp(pla);
      if(hist.isGameFinished) break;
    }
    if(hist.rules.scoringRule == Rules::TERRITORY && hist.encorePhase == 0) {
      // About one territory game in fifty is restarted from the current board in encore phase 1 or
      // 2, and the mode fields note it.
      if(gameRand.nextDouble() < 0.02) {
        int encorePhase = gameRand.nextInt(1, 2);
        hist.clear(board, pla, hist.rules, encorePhase);
        gameData->mode = 1;
        gameData->modeMeta1 = encorePhase;
        gameData->modeMeta2 = 0;
      }
    }
  }

  // The search of one turn within its budget; changed limits are set in place so that the tree survives.
  Loc searchTurn(Search* bot, const Play::TurnBudget& budget, std::vector<double>* recordUtilities) {
    if(!budget.limitsChanged) return bot->searchAndChooseMove(pla, &logger, recordUtilities);
    // A full copy, put back on both the normal and the throwing path, so one turn's limits do not
    // carry over to the next.
    const SearchParams saved = bot->searchParams;
    SearchParams& params = bot->searchParams;
    // A budget can only tighten the limits: with maxVisits 800, a budget of 100 gives 100, and one
    // of 1000 leaves 800.
    params.maxVisits = std::min(budget.maxVisits, params.maxVisits);
    params.maxPlayouts = std::min(budget.maxPlayouts, params.maxPlayouts);
    // A free cheap search drops the extra root exploration: no noise, a neutral policy
    // temperature, the root's first-play settings equal to those of the rest of the tree, and no
    // desired visits per child.
    if(budget.isFreeCheapSearch) {
      params.rootNoiseEnabled = false;
      params.rootPolicyTemperature = 1.0;
      params.rootFpuReductionMax = params.fpuReductionMax;
      params.rootFpuLossProp = params.fpuLossProp;
      params.rootDesiredPerChildVisitsCoeff = 0.0;
    }
    Loc loc;
    try {
      loc = bot->searchAndChooseMove(pla, &logger, recordUtilities);
    } catch(...) {
      bot->searchParams = saved;
      throw;
    }
    bot->searchParams = saved;
    return loc;
  }
};

// Appends the final value targets after those of the turns and builds the ownership map. Run it
// only after endHist has been copied, since scoring changes hist.
void recordFinalTargets(FinishedGameData& gameData, const Board& board, BoardHistory& hist, int dataPosLen) {
  ValueTargets finalTargets;
  Color area[Board::MAX_ARR_SIZE];
  // No result is neither a win nor a loss, and the empty area makes the ownership map all zeros.
  if(hist.isGameFinished && hist.isNoResult) {
    finalTargets.win = 0.0f;
    finalTargets.loss = 0.0f;
    finalTargets.noResult = 1.0f;
    finalTargets.score = 0.0f;
    for(int i = 0; i < Board::MAX_ARR_SIZE; i++)
      area[i] = C_EMPTY;
  } else {
    // Also scores a game that stopped at the move limit; the record's end history stays unfinished.
    hist.finishGameByScore(board, area);
    const double draw = gameData.drawEquivalentWinsForWhite;
    // Loss is the remainder, so the two sum to 1: a game with no winner and a draw value of 0.5
    // gives 0.5 each.
    finalTargets.win = static_cast<float>(ScoreValueMath::winValueOfWinner(hist.winner, draw));
    finalTargets.loss = 1.0f - finalTargets.win;
    finalTargets.noResult = 0.0f;
    finalTargets.score =
        static_cast<float>(ScoreValueMath::drawAdjustedScore(hist.finalWhiteMinusBlackScore, draw, hist));
  }
  gameData.whiteValueTargetsByTurn.push_back(finalTargets);

  // The record frees this array. Cells outside a smaller board keep the 0 written here.
  gameData.finalOwnership = new int8_t[dataPosLen * dataPosLen];
  for(int i = 0; i < dataPosLen * dataPosLen; i++)
    gameData.finalOwnership[i] = 0;
  for(int y = 0; y < board.y_size; y++) {
    for(int x = 0; x < board.x_size; x++) {
      // The area is indexed by board location and the map by data position. The two layouts
      // differ, so both indexes are computed from x and y.
      Loc loc = Board::locOf(x, y, board.x_size);
      int8_t owner = 0;
      if(area[loc] == C_BLACK)
        owner = -1;
      else if(area[loc] == C_WHITE)
        owner = 1;
      gameData.finalOwnership[NNPos::xyToPos(x, y, dataPosLen)] = owner;
    }
  }
  gameData.hasFullData = true;
  gameData.posLen = dataPosLen;
}

}  // namespace

// The caller owns the returned record. Pass the same pointer as botB and botW for one shared
// search; the specs may come back with a newer network.
FinishedGameData* Play::runGame(const Board& startBoard, Player startPla, const BoardHistory& startHist,
                                const HandicapAndKomi& extraBlackAndKomi, PlayerSpec& botSpecB,
                                PlayerSpec& botSpecW, Search* botB, Search* botW,
                                bool doEndGameIfAllPassAlive, bool clearBotBeforeSearch, Logger& logger,
                                bool logSearchInfo, bool logMoves, int maxMovesPerGame,
                                const std::vector<std::atomic<bool>*>& stopConditions,
                                const FancyModes& fancyModes, bool recordFullData, int dataPosLen,
                                bool allowPolicyInit, Rand& gameRand, const NewNetProvider* newNetProvider) {
  // Refused before any search is spent, since the ownership map is dataPosLen on a side and could
  // not hold the board.
  if(recordFullData && (startBoard.x_size > dataPosLen || startBoard.y_size > dataPosLen))
    throw StringError("Play::runGame: board of size " + std::to_string(startBoard.x_size) + "x" +
                      std::to_string(startBoard.y_size) + " does not fit in the training data's " +
                      std::to_string(dataPosLen) + "x" + std::to_string(dataPosLen));

  GameState game(startBoard, startPla, startHist, botSpecB, botSpecW, botB, botW, logger, fancyModes,
                 gameRand, newNetProvider);
  FinishedGameData& gameData = *game.gameData;

  if(extraBlackAndKomi.extraBlack > 0) {
    // Drawn only when there are extra stones, so other games use no random number here.
    double u = gameRand.nextDouble();
    bool adjustKomi = !(fancyModes.noCompensateKomiProb > u);
    placeExtraBlackStones(botB, logger, extraBlackAndKomi, game.board, game.hist, 1.0, gameRand, adjustKomi,
                          fancyModes.komiEstimateVisits);
    game.pla = P_BLACK;
  }

  gameData.bName = botSpecB.botName;
  gameData.wName = botSpecW.botName;
  gameData.bIdx = botSpecB.botIdx;
  gameData.wIdx = botSpecW.botIdx;
  // Two separate statements fix which draw becomes which half; C++ leaves the evaluation order of
  // function arguments unspecified.
  uint64_t hashLow = gameRand.nextUInt64();
  uint64_t hashHigh = gameRand.nextUInt64();
  gameData.gameHash = Hash128(hashLow, hashHigh);
  gameData.drawEquivalentWinsForWhite = botSpecB.baseParams.drawEquivalentWinsForWhite;
  gameData.numExtraBlack = extraBlackAndKomi.extraBlack;
  // Set before the policy opening, which may overwrite the mode fields.
  gameData.mode = 0;
  gameData.modeMeta1 = 0;
  gameData.modeMeta2 = 0;

  std::unique_ptr<std::vector<double>> recordUtilities;
  // Stays null without full recording, and the searches are then given a null pointer.
  if(recordFullData) recordUtilities.reset(new std::vector<double>(256, 0.0));

  if(fancyModes.initGamesWithPolicy && allowPolicyInit) game.playPolicyOpening(doEndGameIfAllPassAlive);

  // Taken after the extra stones and the opening, so the recorded turns begin here.
  gameData.startBoard = game.board;
  gameData.startHist = game.hist;
  gameData.startPla = game.pla;
  // The bots get the position only now, since the steps above may have changed the board, the komi
  // and the player to move.
  botB->setPosition(game.pla, game.board, game.hist);
  if(botW != botB) botW->setPosition(game.pla, game.board, game.hist);

  std::vector<double> winLossHistory;
  PendingSidePositions pendingSidePositions;
  std::vector<Loc> locsBuf;
  std::vector<double> valuesBuf;
  // Tells a stop request apart from reaching the move limit, which leaves the game unfinished as
  // well but is still scored.
  bool stoppedByFlag = false;

  // The limit counts turns of this loop, not opening moves or moves already in the start history.
  for(int turn = 0; turn < maxMovesPerGame; turn++) {
    if(doEndGameIfAllPassAlive) game.hist.finishIfAreaDecided(game.board);
    if(game.hist.isGameFinished) break;
    if(shouldStop(stopConditions)) {
      stoppedByFlag = true;
      break;
    }

    const Player pla = game.pla;
    Search* bot = game.botFor(pla);
    TurnBudget budget = chooseTurnBudget(fancyModes, bot->searchParams, winLossHistory, gameRand);
    // A free cheap search keeps the existing tree even when clearing is asked for.
    if(clearBotBeforeSearch && !budget.isFreeCheapSearch) bot->clearSearch();

    Loc loc = game.searchTurn(bot, budget, recordUtilities.get());
    if(loc == Board::NULL_LOC || !bot->isLegal(loc, pla)) throwIllegalMove(bot, logger, game.board, loc);

    if(logSearchInfo) logSearch(bot, logger, loc);
    if(logMoves)
      logger.write("Move " + std::to_string(game.hist.moveHistory.size()) +
                   " made: " + Board::locToString(loc, game.board));

    // Targets are read from the tree of the search just made, so this block must come before
    // makeMove moves the root.
    if(recordFullData) {
      std::unique_ptr<std::vector<PolicyTargetEntry>> policyTarget(new std::vector<PolicyTargetEntry>());
      collectPolicyTarget(*policyTarget, bot, bot->rootNode, locsBuf, valuesBuf);
      // The record takes over the vector only once push_back has succeeded; if it throws, the
      // unique_ptr still frees the vector.
      gameData.policyTargetsByTurn.push_back(TurnPolicyTargets(policyTarget.get(), bot->numRootVisits()));
      policyTarget.release();
      gameData.targetWeightByTurn.push_back(budget.targetWeight);
      ValueTargets valueTargets;
      collectValueTargets(valueTargets, bot, bot->rootNode, recordUtilities.get());
      gameData.whiteValueTargetsByTurn.push_back(valueTargets);

      // Starts null and is handed from the fork step to the tree recording, along with the move
      // actually played.
      Loc forkLoc = Board::NULL_LOC;
      maybeForkSidePosition(fancyModes, &gameData, game.board, game.hist, pla, bot, loc, gameRand,
                            pendingSidePositions, forkLoc);

      if(fancyModes.recordTreePositions && fancyModes.recordTreeTargetWeight > 0.0f) {
        if(fancyModes.recordTreeTargetWeight > 1.0f)
          throw StringError("fancyModes.recordTreeTargetWeight > 1.0f");
        recordTreePositions(&gameData, game.board, game.hist, pla, bot, fancyModes.recordTreeThreshold,
                            fancyModes.recordTreeTargetWeight,
                            static_cast<int>(gameData.changedNeuralNets.size()), locsBuf, valuesBuf, loc,
                            forkLoc);
      }
    }

    // One entry per turn, read before the root moves on. With both options off nothing is stored.
    if(fancyModes.allowResignation || fancyModes.reduceVisits)
      winLossHistory.push_back(bot->rootValuesChecked().winLossValue);

    // The bot that did not search must follow the game too. A shared bot is moved once, or the
    // move would be played twice.
    botB->makeMove(loc, pla);
    if(botW != botB) botW->makeMove(loc, pla);
    game.hist.applyMove(game.board, loc, pla, nullptr);

    // Decided after the move is applied, so the resigning player's last move stays in the history
    // and the opponent wins.
    if(shouldResign(fancyModes, winLossHistory, pla)) game.hist.finishByResignation(getOpp(pla));

    game.checkForNewNet(static_cast<int>(game.hist.moveHistory.size()));
    game.pla = getOpp(pla);
  }

  // Copied before recordFinalTargets scores the game, so a game cut off at the move limit stays
  // unfinished in the record.
  gameData.endHist = game.hist;
  // Also true when a stop flag ended the game.
  gameData.hitTurnLimit = !game.hist.isGameFinished;

  // A stopped game has no result to learn from: nothing more is searched or scored.
  if(stoppedByFlag) return game.gameData.release();

  if(recordFullData) {
    // The final targets come from scoring the board, which could contradict a result decided by
    // resignation.
    if(game.hist.isResignation)
      throw StringError("Recording full data currently incompatible with resignation");
    recordFinalTargets(gameData, game.board, game.hist, dataPosLen);
    // Network switches during the side searches are stored with this fixed move count, so the
    // turns of the finished game still count as played before them.
    const int endMoves = static_cast<int>(gameData.endHist.moveHistory.size());
    searchSidePositions(pendingSidePositions, &gameData, botB, botW, fancyModes, gameRand, logger,
                        recordUtilities.get(), stopConditions, [&]() { game.checkForNewNet(endMoves); });
  }
  return game.gameData.release();
}

// Creates the bots for a single game and frees them on return. Specs with the same botIdx share
// one Search and therefore one tree, built from Black's parameters and network.
FinishedGameData* Play::runGame(const Board& startBoard, Player startPla, const BoardHistory& startHist,
                                const HandicapAndKomi& extraBlackAndKomi, PlayerSpec& botSpecB,
                                PlayerSpec& botSpecW, const std::string& searchRandSeed,
                                bool doEndGameIfAllPassAlive, bool clearBotBeforeSearch, Logger& logger,
                                bool logSearchInfo, bool logMoves, int maxMovesPerGame,
                                const std::vector<std::atomic<bool>*>& stopConditions,
                                const FancyModes& fancyModes, bool recordFullData, int dataPosLen,
                                bool allowPolicyInit, Rand& gameRand, const NewNetProvider* newNetProvider) {
  std::unique_ptr<Search> botB;
  std::unique_ptr<Search> botW;
  if(botSpecB.botIdx == botSpecW.botIdx) {
    botB.reset(new Search(botSpecB.baseParams, botSpecB.nnEval, searchRandSeed));
  } else {
    // The suffixes give the two bots different random seeds.
    botB.reset(new Search(botSpecB.baseParams, botSpecB.nnEval, searchRandSeed + "@B"));
    botW.reset(new Search(botSpecW.baseParams, botSpecW.nnEval, searchRandSeed + "@W"));
  }
  // Points at botB when there is no separate White bot, which is how the main overload recognises
  // a shared search.
  Search* w = botW ? botW.get() : botB.get();
  return runGame(startBoard, startPla, startHist, extraBlackAndKomi, botSpecB, botSpecW, botB.get(), w,
                 doEndGameIfAllPassAlive, clearBotBeforeSearch, logger, logSearchInfo, logMoves,
                 maxMovesPerGame, stopConditions, fancyModes, recordFullData, dataPosLen, allowPolicyInit,
                 gameRand, newNetProvider);
}
