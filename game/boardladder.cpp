// Ladder reading: an iterative search over atari sequences with undo records and a hard node budget.

#include "game/board.h"

namespace {

// Decides whether a chain can be chased down by successive ataris, playing moves on the board
// itself and taking them back again. isLadderCaptured walks the move tree with an explicit stack,
// one LadderDepth per ply, while helpers list candidate moves, bound liberties and rank the
// attacker's choices. The caller's buf acts as a shared arena in which a ply's moves start where
// its parent's end. Moves are undone newest first, and ko_loc is put back on the way out.
// isLadderCapturedTwoLibs tries both attacking first moves and has the reader answer from the
// defender's side.
constexpr int LADDER_NODE_BUDGET = 25000;
// The depth limit is (xSize*ySize*3)/2; one more slot for the depth entered at the limit itself.
constexpr int MAX_LADDER_DEPTH = Board::MAX_LEN * Board::MAX_LEN * 3 / 2 + 1;

// LADDER_NONE doubles as "still undecided" for the current ply and "no deeper ply has reported" in
// pending.
enum LadderResult { LADDER_NONE, LADDER_CAPTURED, LADDER_ESCAPED };

struct LadderDepth {
  int moveIdx;  // -1 before the depth's moves are generated
  int listStart;
  int listLen;
  // Filled when the ply's move is played, and meaningful only while that move is on the board.
  Board::UndoRecord record;
};

}  // namespace

// Appends the last liberty of each enemy chain in atari touching the chain at loc, since capturing
// there can relieve it. The result counts only points new to buf from bufStart on, so two such
// chains sharing a liberty add one.
int Board::findAtariNeighbourLiberties(Loc loc, std::vector<Loc>& buf, int bufStart, int bufIdx) const {
  Player opp = getOpp(colors[loc]);
  // Heads already handled; a chain seen again only adds liberties already in buf, so overflow is harmless.
  Loc seen[32];
  int numSeen = 0;
  int numAdded = 0;
  Loc cur = loc;
  do {
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(cur + adj_offsets[i]);
      if(colors[adj] != opp || getNumLiberties(adj) != 1) continue;
      Loc head = chain_head[adj];
      bool already = false;
      for(int j = 0; j < numSeen; j++)
        already = already || seen[j] == head;
      if(already) continue;
      if(numSeen < 32) seen[numSeen++] = head;
      numAdded += findLiberties(adj, buf, bufStart, bufIdx + numAdded);
    }
    cur = next_in_chain[cur];
  } while(cur != loc);
  return numAdded;
}

bool Board::canCaptureAdjacentAtari(Loc loc) const {
  Player opp = getOpp(colors[loc]);
  Loc cur = loc;
  do {
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(cur + adj_offsets[i]);
      if(colors[adj] == opp && getNumLiberties(adj) == 1) return true;
    }
    cur = next_in_chain[cur];
  } while(cur != loc);
  return false;
}

void Board::libertyBoundsAfterPlay(Loc loc, Player pla, int& lower, int& upper) const {
  Player opp = getOpp(pla);
  int empties = 0;
  int ataris = 0;
  int atariStones = 0;
  int ownMax = 0;
  int ownSum = 0;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    Color c = colors[adj];
    if(c == C_EMPTY) {
      empties++;
    } else if(c == opp) {
      if(getNumLiberties(adj) == 1) {
        ataris++;
        atariStones += chain_data[chain_head[adj]].num_locs;
      }
    } else if(c == pla) {
      int extra = getNumLiberties(adj) - 1;
      if(extra > ownMax) ownMax = extra;
      ownSum += extra;
    }
  }
  // Each atari direction opens a distinct point. Empty neighbours may also be liberties of the
  // joined chain, so the larger figure is taken, not the sum: 1 atari, 2 empties and an own chain
  // with 4 liberties give 1 + max(2, 3) = 4.
  lower = ataris + (empties > ownMax ? empties : ownMax);
  // Counts overlaps twice and takes every captured stone as a liberty, so it may overshoot but not
  // fall short.
  upper = atariStones + ownSum + empties;
}

// Scores 1 for a neighbour stone whose chain has 2 liberties, 3 for 3 and 5 for 4. A chain
// touching loc on two sides counts twice, and one in atari adds nothing.
int Board::connectionValue(Loc loc, Player pla) const {
  int value = 0;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    if(colors[adj] == pla) {
      int libs = getNumLiberties(adj);
      if(libs >= 2) value += 2 * libs - 3;
    }
  }
  return value;
}

bool Board::isEyeShape(Loc loc, Player pla) const {
  if(colors[loc] != C_EMPTY) return false;
  bool touchesWall = false;
  for(int i = 0; i < 4; i++) {
    Color c = colors[loc + adj_offsets[i]];
    if(c == C_WALL)
      touchesWall = true;
    else if(c != pla)
      return false;
  }
  Player opp = getOpp(pla);
  int oppDiagonals = 0;
  for(int i = 4; i < 8; i++) {
    if(colors[loc + adj_offsets[i]] == opp) oppDiagonals++;
  }
  // At the edge one enemy diagonal spoils the eye; away from it, two are needed.
  return touchesWall ? oppDiagonals == 0 : oppDiagonals < 2;
}

bool Board::isLadderCaptured(Loc loc, bool defenderFirst, std::vector<Loc>& buf) {
  if(loc < 0 || loc >= MAX_ARR_SIZE) return false;
  if(colors[loc] != C_BLACK && colors[loc] != C_WHITE) return false;
  int startLibs = getNumLiberties(loc);
  if(startLibs > 2 || (defenderFirst && startLibs > 1)) return false;

  const Loc savedKoLoc = ko_loc;
  // A ko ban met on the defender's turn is read as an escape below, so one left over from before
  // the search must not end it at depth 0.
  if(defenderFirst) ko_loc = NULL_LOC;

  const Player defender = colors[loc];
  const Player attacker = getOpp(defender);
  const int depthLimit = (x_size * y_size * 3) / 2;
  int numNodes = 0;

  LadderDepth stack[MAX_LADDER_DEPTH];
  int depth = 0;
  stack[0].moveIdx = -1;
  LadderResult pending = LADDER_NONE;  // result handed back by depth + 1

  while(true) {
    LadderResult depthResult = LADDER_NONE;
    // With defenderFirst the defender moves at depths 0, 2, 4; otherwise at 1, 3, 5.
    const bool defenderToMove = ((depth % 2) == 0) == defenderFirst;
    LadderDepth& cur = stack[depth];

    if(depth >= depthLimit) {
      depthResult = LADDER_CAPTURED;
    } else if(numNodes >= LADDER_NODE_BUDGET) {
      // The moves of the shallower plies are still on the board, so they come off newest first.
      // Running out of budget reports "not captured".
      for(int d = depth - 1; d >= 0; d--)
        undo(stack[d].record);
      ko_loc = savedKoLoc;
      return false;
    } else if(pending != LADDER_NONE) {
      // One move that succeeds for its player settles the ply; a failed one just advances to the
      // next candidate.
      if(defenderToMove && pending == LADDER_ESCAPED) depthResult = LADDER_ESCAPED;
      if(!defenderToMove && pending == LADDER_CAPTURED) depthResult = LADDER_CAPTURED;
      pending = LADDER_NONE;
      if(depthResult == LADDER_NONE) cur.moveIdx++;
    } else if(cur.moveIdx == -1) {
      const int libs = getNumLiberties(loc);
      const int listStart = depth == 0 ? 0 : stack[depth - 1].listStart + stack[depth - 1].listLen;
      if(defenderToMove) {
        // Below depth 0 a ko ban here means the attacker has just taken a ko, which the search
        // counts as an escape instead of reading on.
        if(libs >= 2 || ko_loc != NULL_LOC) {
          depthResult = LADDER_ESCAPED;
        } else {
          int n = findAtariNeighbourLiberties(loc, buf, listStart, listStart);
          n += findLiberties(loc, buf, listStart, listStart + n);
          int lower = 0;
          int upper = 0;
          if(n > 0) libertyBoundsAfterPlay(buf[listStart + n - 1], defender, lower, upper);
          if(n == 0) {
            depthResult = LADDER_CAPTURED;  // cannot happen on a consistent board: a chain has a liberty
          } else if(lower >= 3) {
            depthResult = LADDER_ESCAPED;
          } else if(n == 1 && upper <= 1) {
            // The sole candidate is the chain's own last liberty, and filling it leaves at most
            // one, so the attacker can capture next.
            depthResult = LADDER_CAPTURED;
          } else {
            cur.listStart = listStart;
            cur.listLen = n;
            cur.moveIdx = 0;
          }
        }
      } else {
        if(libs <= 1) {
          depthResult = LADDER_CAPTURED;
        } else if(libs >= 3) {
          depthResult = LADDER_ESCAPED;
        } else {
          findLiberties(loc, buf, listStart, listStart);
          const Loc p0 = buf[listStart];
          const Loc p1 = buf[listStart + 1];
          const int e0 = countEmptyNeighbours(p0);
          const int e1 = countEmptyNeighbours(p1);
          cur.listStart = listStart;
          cur.listLen = 2;
          cur.moveIdx = 0;
          // Both liberties are ko captures for the attacker, neither gives the defender three
          // liberties when filled, and no neighbour can be taken, so the chain counts as captured
          // without further reading.
          if(e0 == 0 && e1 == 0 && wouldBeKoCapture(p0, attacker) && wouldBeKoCapture(p1, attacker) &&
             getNumLibertiesAfterPlay(p0, defender, 3) <= 2 &&
             getNumLibertiesAfterPlay(p1, defender, 3) <= 2 && !canCaptureAdjacentAtari(loc)) {
            depthResult = LADDER_CAPTURED;
          } else if(!areAdjacent(p0, p1, x_size) && (e0 >= 3 || e1 >= 3)) {
            if(e0 >= 3 && e1 >= 3) {
              depthResult = LADDER_ESCAPED;
            } else {
              // Filling a point with three empty neighbours would give the defender at least three
              // liberties, so the attacker has to take it now. Two such points cannot both be
              // stopped. Adjacent liberties are excluded because a stone on one removes an empty
              // neighbour of the other.
              buf[listStart] = e0 >= 3 ? p0 : p1;
              cur.listLen = 1;
            }
          } else {
            const int v0 = 2 * e0 + connectionValue(p0, defender);
            const int v1 = 2 * e1 + connectionValue(p1, defender);
            // The point worth more to the defender is tried first: with connection value 1 on
            // both, 1 and 2 empty neighbours score 3 and 5, so p1 moves to the front.
            if(v1 > v0) {
              buf[listStart] = p1;
              buf[listStart + 1] = p0;
            }
          }
        }
      }
    }

    if(depthResult == LADDER_NONE) {
      // Try the depth's moves from moveIdx on; an illegal one fails for its player.
      const Player mover = defenderToMove ? defender : attacker;
      bool entered = false;
      while(cur.moveIdx < cur.listLen) {
        Loc move = buf[cur.listStart + cur.moveIdx];
        if(isLegal(move, mover, false)) {
          cur.record = playWithUndo(move, mover);
          numNodes++;
          depth++;
          stack[depth].moveIdx = -1;
          entered = true;
          break;
        }
        cur.moveIdx++;
      }
      if(entered) continue;
      depthResult = defenderToMove ? LADDER_CAPTURED : LADDER_ESCAPED;
    }

    if(depth == 0) {
      // The undo calls bring back the ko_loc the search started with, which may be the cleared
      // one, so the caller's value is restored separately.
      ko_loc = savedKoLoc;
      return depthResult == LADDER_CAPTURED;
    }
    depth--;
    undo(stack[depth].record);
    pending = depthResult;
  }
}

// Needs exactly two liberties. workingMoves is rewritten only when the result is true; on false it
// keeps its earlier contents.
bool Board::isLadderCapturedTwoLibs(Loc loc, std::vector<Loc>& buf, std::vector<Loc>& workingMoves) {
  if(loc < 0 || loc >= MAX_ARR_SIZE) return false;
  if(colors[loc] != C_BLACK && colors[loc] != C_WHITE) return false;
  if(getNumLiberties(loc) != 2) return false;

  findLiberties(loc, buf, 0, 0);
  // The ladder reader below reuses buf, so the two liberties are copied out first.
  const Loc p0 = buf[0];
  const Loc p1 = buf[1];
  const Player attacker = getOpp(colors[loc]);

  bool works0 = false;
  bool works1 = false;
  if(isLegal(p0, attacker, false)) {
    UndoRecord record = playWithUndo(p0, attacker);
    works0 = isLadderCaptured(loc, true, buf);
    undo(record);
  }
  if(isLegal(p1, attacker, false)) {
    UndoRecord record = playWithUndo(p1, attacker);
    works1 = isLadderCaptured(loc, true, buf);
    undo(record);
  }
  if(!works0 && !works1) return false;
  workingMoves.clear();
  if(works0) workingMoves.push_back(p0);
  if(works1) workingMoves.push_back(p1);
  return true;
}
