/*
 * Creates and searches positions that branch off the game. During play, a random fork from the
 * current turn goes into the pending list; later each entry is searched, given its targets and
 * stored in the game data. A searched entry may spawn a further one, which is appended to the same
 * list and handled by the same loop. Targets are read from the bot's search tree, so they must be
 * collected before that bot is given another position.
 */
#include "play/sidepositions.h"

#include "core/errors.h"
#include "play/gameloop.h"
#include "play/movesampling.h"
#include "play/trainingtargets.h"
#include "play/treepositions.h"
#include "search/search.h"

void Play::maybeForkSidePosition(const FancyModes& fancyModes, FinishedGameData* gameData, const Board& board,
                                 const BoardHistory& hist, Player pla, const Search* bot, Loc chosenLoc,
                                 Rand& gameRand, PendingSidePositions& pending, Loc& forkLocOut) {
  forkLocOut = Board::NULL_LOC;
  // Tested before the draw, so a disabled feature consumes no random number.
  if(!(fancyModes.forkSidePositionProb > 0)) return;
  if(!(fancyModes.forkSidePositionProb > gameRand.nextDouble())) return;
  if(bot->rootNode == nullptr) return;
  std::shared_ptr<NNOutput> rootOutput;
  {
    // The lock covers only the copying of the shared pointer; that copy keeps the output alive for
    // the sampling below.
    std::lock_guard<std::mutex> lock(bot->mutexPool->getMutex(bot->rootNode->lockIdx));
    rootOutput = bot->rootNode->nnOutput;
  }
  if(rootOutput == nullptr) return;

  Loc forkLoc = sampleForkMove(*rootOutput, board, hist, pla, gameRand, chosenLoc);
  if(forkLoc == Board::NULL_LOC) return;
  // Reported even when the move ends the game and nothing is added to pending.
  forkLocOut = forkLoc;
  // Board and history are copied, so the fork's moves leave the running game untouched.
  std::unique_ptr<SidePosition> sp(
      new SidePosition(board, hist, pla, static_cast<int32_t>(gameData->changedNeuralNets.size())));
  sp->hist.applyMove(sp->board, forkLoc, sp->pla, nullptr);
  sp->pla = getOpp(sp->pla);
  if(!sp->hist.isGameFinished) pending.push_back(std::move(sp));
}

void Play::searchSidePositions(PendingSidePositions& pending, FinishedGameData* gameData, Search* botB,
                               Search* botW, const FancyModes& fancyModes, Rand& gameRand, Logger& logger,
                               std::vector<double>* recordUtilities,
                               const std::vector<std::atomic<bool>*>& stopConditions,
                               const std::function<void()>& afterEach) {
  NNResultBuf nnResultBuf;
  std::vector<Loc> locsBuf;
  std::vector<double> valuesBuf;
  // By index and taking each entry out first: branches are appended while the list is walked.
  for(size_t i = 0; i < pending.size(); i++) {
    std::unique_ptr<SidePosition> sp = std::move(pending[i]);
    // The entry has already been moved into sp, so skipping it frees it. The loop runs on and
    // drops the remaining entries the same way.
    if(shouldStop(stopConditions)) continue;

    Search* bot = sp->pla == P_BLACK ? botB : botW;
    bot->setPosition(sp->pla, sp->board, sp->hist);
    Loc loc = bot->searchAndChooseMove(sp->pla, &logger, recordUtilities);

    collectPolicyTarget(sp->policyTarget, bot, bot->rootNode, locsBuf, valuesBuf);
    collectValueTargets(sp->whiteValueTargets, bot, bot->rootNode, recordUtilities);
    sp->targetWeight = 1.0f;
    sp->unreducedNumVisits = bot->numRootVisits();
    sp->numNetChangesWhenRecorded = static_cast<int32_t>(gameData->changedNeuralNets.size());
    // From here gameData holds the raw pointer and sp no longer frees it; recorded stays in use
    // below for the tree positions and the branch.
    SidePosition* recorded = sp.release();
    gameData->sidePositions.push_back(recorded);

    if(fancyModes.recordTreePositions && fancyModes.recordTreeTargetWeight > 0.0f) {
      if(fancyModes.recordTreeTargetWeight > 1.0f)
        throw StringError("fancyModes.recordTreeTargetWeight > 1.0f");
      recordTreePositions(gameData, recorded->board, recorded->hist, recorded->pla, bot,
                          fancyModes.recordTreeThreshold, fancyModes.recordTreeTargetWeight,
                          static_cast<int>(gameData->changedNeuralNets.size()), locsBuf, valuesBuf,
                          Board::NULL_LOC, Board::NULL_LOC);
    }

    // A quarter of the searched entries try to branch: the bot's chosen move, then a reply drawn
    // by sampleForkMove. Each entry adds at most one more, so a fork leads to at most 4/3 searches
    // on average and the growing list still runs out.
    if(gameRand.nextDouble() < 0.25) {
      if(loc == Board::NULL_LOC || !recorded->hist.isLegal(recorded->board, loc, recorded->pla))
        throwIllegalMove(bot, logger, recorded->board, loc);
      std::unique_ptr<SidePosition> branch(
          new SidePosition(recorded->board, recorded->hist, recorded->pla,
                           static_cast<int32_t>(gameData->changedNeuralNets.size())));
      branch->hist.applyMove(branch->board, loc, branch->pla, nullptr);
      branch->pla = getOpp(branch->pla);
      if(!branch->hist.isGameFinished) {
        Search* nextBot = branch->pla == P_BLACK ? botB : botW;
        // The reply comes from a bare network evaluation by the bot now to move, without a search.
        // No move is banned, since no reply has been chosen yet.
        nextBot->nnEvaluator->evaluate(branch->board, branch->hist, branch->pla,
                                       nextBot->searchParams.drawEquivalentWinsForWhite, nnResultBuf, nullptr,
                                       false, false);
        std::shared_ptr<NNOutput> nnOutput = nnResultBuf.result;
        Loc m =
            sampleForkMove(*nnOutput, branch->board, branch->hist, branch->pla, gameRand, Board::NULL_LOC);
        if(m != Board::NULL_LOC) {
          branch->hist.applyMove(branch->board, m, branch->pla, nullptr);
          branch->pla = getOpp(branch->pla);
          if(!branch->hist.isGameFinished) pending.push_back(std::move(branch));
        }
      }
    }
    afterEach();
  }
  pending.clear();
}
