// Benson-style pass-alive area: which chains can never be captured and which regions they own for certain.

#include "game/board.h"

namespace {

// Regions hold an empty point each and are pairwise separated, so at most every other point starts one.
constexpr int MAX_REGIONS = (Board::MAX_POINTS + 1) / 2;

// A connected group of empty points and opponent stones walled off by one player's chains. Regions
// are rebuilt for each colour, so the same empty point lies in a different region in each run.
struct Region {
  Loc start;
  bool containsOpp;
  bool disqualified;
  int internalSpaces;
  int numVital;
  // Heads of chains that touch every point examined so far that has to be touched. Four slots
  // suffice, since candidates come from the start's four neighbours and are only removed
  // afterwards.
  Loc vitalHeads[4];
};

}  // namespace

// C_EMPTY in the result means settled for neither side. Stones are added last and only on
// unclaimed points, so a stone inside enemy-owned area keeps the enemy's colour and counts as
// dead.
void Board::computeArea(Color* result, bool nonPassAliveStones, bool safeBigTerritories,
                        bool unsafeBigTerritories, bool multiStoneSuicideLegal) const {
  for(int i = 0; i < MAX_ARR_SIZE; i++)
    result[i] = C_EMPTY;
  computeAreaForPlayer(P_BLACK, safeBigTerritories, unsafeBigTerritories, multiStoneSuicideLegal, result);
  computeAreaForPlayer(P_WHITE, safeBigTerritories, unsafeBigTerritories, multiStoneSuicideLegal, result);

  if(nonPassAliveStones) {
    for(int y = 0; y < y_size; y++) {
      for(int x = 0; x < x_size; x++) {
        Loc loc = locOf(x, y, x_size);
        if(result[loc] == C_EMPTY) result[loc] = colors[loc];
      }
    }
  }
}

void Board::computeAreaForPlayer(Player pla, bool safeBigTerritories, bool unsafeBigTerritories,
                                 bool multiStoneSuicideLegal, Color* result) const {
  const Player opp = getOpp(pla);

  int16_t regionIdxOf[MAX_ARR_SIZE];
  Loc nextInRegion[MAX_ARR_SIZE];
  for(int i = 0; i < MAX_ARR_SIZE; i++)
    regionIdxOf[i] = -1;
  Region regions[MAX_REGIONS];
  int numRegions = 0;
  Loc fillStack[MAX_POINTS];

  auto isAdjacentToOwnChain = [&](Loc loc, Loc head) {
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
      if(colors[adj] == pla && chain_head[adj] == head) return true;
    }
    return false;
  };

  bool hasPla = false;
  for(int y = 0; y < y_size; y++) {
    for(int x = 0; x < x_size; x++) {
      Loc start = locOf(x, y, x_size);
      if(regionIdxOf[start] != -1) continue;
      if(colors[start] != C_EMPTY) {
        if(colors[start] == pla) hasPla = true;
        continue;
      }

      int16_t regionIdx = static_cast<int16_t>(numRegions++);
      Region& region = regions[regionIdx];
      region.start = start;
      region.containsOpp = false;
      region.disqualified = false;
      region.internalSpaces = 0;
      region.numVital = 0;
      for(int i = 0; i < 4; i++) {
        Loc adj = static_cast<Loc>(start + adj_offsets[i]);
        if(colors[adj] != pla) continue;
        Loc head = chain_head[adj];
        bool listed = false;
        for(int j = 0; j < region.numVital; j++)
          listed = listed || region.vitalHeads[j] == head;
        if(!listed) region.vitalHeads[region.numVital++] = head;
      }

      // Depth first over empty points and opponent stones; members form a circular list from the start.
      int stackSize = 0;
      Loc last = start;
      regionIdxOf[start] = regionIdx;
      // A list of one, pointing to itself. Later points go in after last, whose successor is
      // always the start: adding b to a gives a, b, a.
      nextInRegion[start] = start;
      fillStack[stackSize++] = start;
      while(stackSize > 0) {
        Loc loc = fillStack[--stackSize];
        bool isEmpty = colors[loc] == C_EMPTY;
        if(!isEmpty) region.containsOpp = true;
        if(region.internalSpaces < 2 && !touchesPlayer(loc, pla)) region.internalSpaces++;
        // The start needs no test, as the candidates are its own neighbours. Opponent stones
        // matter only when multi-stone suicide is legal, since the opponent could then empty those
        // points again by removing its own stones.
        if(loc != start && (isEmpty || multiStoneSuicideLegal)) {
          int kept = 0;
          for(int j = 0; j < region.numVital; j++) {
            if(isAdjacentToOwnChain(loc, region.vitalHeads[j]))
              region.vitalHeads[kept++] = region.vitalHeads[j];
          }
          region.numVital = kept;
        }
        for(int i = 3; i >= 0; i--) {
          Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
          Color c = colors[adj];
          if((c == C_EMPTY || c == opp) && regionIdxOf[adj] == -1) {
            regionIdxOf[adj] = regionIdx;
            nextInRegion[adj] = nextInRegion[last];
            nextInRegion[last] = adj;
            last = adj;
            fillStack[stackSize++] = adj;
          }
        }
      }
    }
  }

  // Chains of pla by head; elimination repeats until stable, each pass deciding on the counts at its start.
  bool isHead[MAX_ARR_SIZE];
  bool eliminated[MAX_ARR_SIZE];
  int16_t vitalCount[MAX_ARR_SIZE];
  for(int i = 0; i < MAX_ARR_SIZE; i++) {
    isHead[i] = colors[i] == pla && chain_head[i] == i;
    eliminated[i] = false;
  }

  while(true) {
    for(int i = 0; i < MAX_ARR_SIZE; i++)
      vitalCount[i] = 0;
    for(int r = 0; r < numRegions; r++) {
      if(regions[r].disqualified) continue;
      for(int j = 0; j < regions[r].numVital; j++)
        vitalCount[regions[r].vitalHeads[j]]++;
    }
    bool anyEliminated = false;
    for(int head = 0; head < MAX_ARR_SIZE; head++) {
      // A chain with two one-point eyes has count 2 and stays. With one eye it has 1 and goes, and
      // losing its regions may drop a neighbour from 2 to 1 in the next pass. Each pass but the
      // last removes a chain, so the loop ends.
      if(!isHead[head] || eliminated[head] || vitalCount[head] >= 2) continue;
      eliminated[head] = true;
      anyEliminated = true;
      Loc cur = static_cast<Loc>(head);
      do {
        for(int i = 0; i < 4; i++) {
          Loc adj = static_cast<Loc>(cur + adj_offsets[i]);
          // The wall of such a region can be broken, so it may support no other chain either. The
          // -1 test skips opponent stones that no flood from an empty point reached.
          if((colors[adj] == C_EMPTY || colors[adj] == opp) && regionIdxOf[adj] != -1)
            regions[regionIdxOf[adj]].disqualified = true;
        }
        cur = next_in_chain[cur];
      } while(cur != head);
    }
    if(!anyEliminated) break;
  }

  for(int head = 0; head < MAX_ARR_SIZE; head++) {
    if(!isHead[head] || eliminated[head]) continue;
    Loc cur = static_cast<Loc>(head);
    do {
      result[cur] = pla;
      cur = next_in_chain[cur];
    } while(cur != head);
  }

  // On an empty board the single region has no opponent stones and no chain to disqualify it, so
  // without this return each colour would claim it all under safeBigTerritories.
  if(!hasPla) return;
  for(int r = 0; r < numRegions; r++) {
    const Region& region = regions[r];
    // Not disqualified means that every bordering chain survived. Fewer than two untouched points
    // leave the opponent no room for two eyes, so even its stones inside are taken; a larger
    // region must be free of them.
    bool owned =
        !region.disqualified && (region.internalSpaces < 2 || (safeBigTerritories && !region.containsOpp));
    if(owned) {
      Loc cur = region.start;
      do {
        result[cur] = pla;
        cur = nextInRegion[cur];
      } while(cur != region.start);
    } else if(unsafeBigTerritories && !region.containsOpp) {
      Loc cur = region.start;
      do {
        // This weaker claim gives way to earlier ones: Black's run comes first, so an eye of a
        // dead white group in black-owned area stays black. Owned regions overwrite whatever is
        // there.
        if(result[cur] == C_EMPTY) result[cur] = pla;
        cur = nextInRegion[cur];
      } while(cur != region.start);
    }
  }
}

// Tells whether a stone at loc would join two different chains of pla, at least one of them not
// pass-alive. The area must be computed with nonPassAliveStones false, or no neighbouring stone
// would read as C_EMPTY.
bool Board::isNonPassAliveSelfConnection(Loc loc, Player pla, const Color* area) const {
  if(colors[loc] != C_EMPTY || area[loc] == pla) return false;
  Loc weakHead = NULL_LOC;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    if(colors[adj] == pla && area[adj] == C_EMPTY) {
      weakHead = chain_head[adj];
      break;
    }
  }
  if(weakHead == NULL_LOC) return false;
  // Comparing with one weak chain is enough: if the neighbours have two different heads, at least
  // one differs from weakHead.
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    if(colors[adj] == pla && chain_head[adj] != weakHead) return true;
  }
  return false;
}
