// Legality, playing, capturing, undoing and setting up stones, and the look-ahead queries.

#include "game/board.h"

// Keeps stones, chains, liberty counts, the position hash, the empty-point list, capture counts
// and the ko point in step as moves are made and taken back. A chain is a circular list through
// next_in_chain, and its totals live in chain_data at its head. playUnchecked merges friendly
// chains and removes dead ones; playWithUndo first notes what will be captured, so that undo can
// refill those holes and split or shrink the mover's chain. Records must be undone in reverse
// order of play. The queries here answer questions about a move without changing the board.
bool Board::isIllegalSuicide(Loc loc, Player pla, bool multiStoneSuicideLegal) const {
  Player opp = getOpp(pla);
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    Color c = colors[adj];
    if(c == C_EMPTY) return false;
    if(c == pla) {
      // The point itself is one liberty of the neighbouring chain, so a second one survives the
      // move. With multi-stone suicide allowed, joining any own stone is enough, while a lone
      // stone without liberties stays illegal.
      if(multiStoneSuicideLegal || getNumLiberties(adj) > 1) return false;
    } else if(c == opp) {
      if(getNumLiberties(adj) == 1) return false;
    }
  }
  return true;
}

bool Board::isSuicide(Loc loc, Player pla) const {
  if(loc == PASS_LOC) return false;
  // Passing false makes this report suicide of any size, whatever the rules in force allow.
  return isIllegalSuicide(loc, pla, false);
}

bool Board::isLegal(Loc loc, Player pla, bool multiStoneSuicideLegal) const {
  if(pla != P_BLACK && pla != P_WHITE) return false;
  if(loc == PASS_LOC) return true;
  return loc >= 0 && loc < MAX_ARR_SIZE && colors[loc] == C_EMPTY && !isKoBanned(loc) &&
         !isIllegalSuicide(loc, pla, multiStoneSuicideLegal);
}

// Same test as isLegal without the ko ban, for callers that treat ko separately.
bool Board::isLegalApartFromKo(Loc loc, Player pla, bool multiStoneSuicideLegal) const {
  if(pla != P_BLACK && pla != P_WHITE) return false;
  if(loc == PASS_LOC) return true;
  return loc >= 0 && loc < MAX_ARR_SIZE && colors[loc] == C_EMPTY &&
         !isIllegalSuicide(loc, pla, multiStoneSuicideLegal);
}

// True when the mover's stone would stand alone among enemy stones and walls and take exactly one
// stone, the shape in which playUnchecked sets a ko.
bool Board::wouldBeKoCapture(Loc loc, Player pla) const {
  if(colors[loc] != C_EMPTY) return false;
  Player opp = getOpp(pla);
  Loc capturable = NULL_LOC;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    Color c = colors[adj];
    if(c == C_WALL) continue;
    if(c != opp) return false;
    if(getNumLiberties(adj) == 1) {
      // A second neighbour in atari rules out a single-stone capture, even if both belong to the
      // same chain.
      if(capturable != NULL_LOC) return false;
      capturable = adj;
    }
  }
  if(capturable == NULL_LOC) return false;
  return chain_data[chain_head[capturable]].num_locs == 1;
}

int Board::countEmptyNeighbours(Loc loc) const {
  int n = 0;
  for(int i = 0; i < 4; i++) {
    if(colors[loc + adj_offsets[i]] == C_EMPTY) n++;
  }
  return n;
}

bool Board::touchesPlayer(Loc loc, Player pla) const {
  for(int i = 0; i < 4; i++) {
    if(colors[loc + adj_offsets[i]] == pla) return true;
  }
  return false;
}

// head must be the chain's actual head, because it is compared with chain_head directly.
bool Board::isAdjacentToChain(Loc loc, Loc head) const {
  Color c = colors[head];
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    if(colors[adj] == c && chain_head[adj] == head) return true;
  }
  return false;
}

// Counts the liberties a stone at loc would have after captures and joins, without playing it.
// Counting stops at cap, so a result equal to cap means "at least cap"; 0 means the move would be
// suicide.
int Board::getNumLibertiesAfterPlay(Loc loc, Player pla, int cap) const {
  Player opp = getOpp(pla);
  Loc libs[MAX_POINTS];
  int numLibs = 0;
  Loc capturedHeads[4];
  int numCaptured = 0;
  Loc ownHeads[4];
  int numOwn = 0;

  // Adds a point unless already counted; true when the cap is reached.
  auto addLib = [&](Loc lib) {
    for(int j = 0; j < numLibs; j++) {
      if(libs[j] == lib) return false;
    }
    libs[numLibs++] = lib;
    return numLibs >= cap;
  };
  auto isCaptured = [&](Loc l) {
    Loc h = chain_head[l];
    for(int j = 0; j < numCaptured; j++) {
      if(capturedHeads[j] == h) return true;
    }
    return false;
  };

  if(cap <= 0) return cap;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    Color c = colors[adj];
    if(c == C_EMPTY) {
      if(addLib(adj)) return cap;
    } else if(c == opp) {
      if(getNumLiberties(adj) == 1) {
        // The captured chains must all be known before the own chains are walked, since any of
        // their stones may open a liberty there.
        if(!isCaptured(adj)) capturedHeads[numCaptured++] = chain_head[adj];
        if(addLib(adj)) return cap;
      }
    } else if(c == pla) {
      Loc h = chain_head[adj];
      bool seen = false;
      for(int j = 0; j < numOwn; j++)
        seen = seen || ownHeads[j] == h;
      if(!seen) ownHeads[numOwn++] = h;
    }
  }

  for(int k = 0; k < numOwn; k++) {
    Loc cur = ownHeads[k];
    do {
      for(int i = 0; i < 4; i++) {
        Loc adj = static_cast<Loc>(cur + adj_offsets[i]);
        // loc is still empty on the board but will be occupied by the new stone.
        if(adj == loc) continue;
        Color c = colors[adj];
        if(c == C_EMPTY || (c == opp && isCaptured(adj))) {
          if(addLib(adj)) return cap;
        }
      }
      cur = next_in_chain[cur];
    } while(cur != ownHeads[k]);
  }
  return numLibs;
}

// Hashes are combined by XOR, so adding and removing a stone are the same operation. The result is
// the hash playUnchecked would leave, with captures and suicide included.
Hash128 Board::posHashAfterMove(Loc loc, Player pla) const {
  if(loc == PASS_LOC) return pos_hash;
  Player opp = getOpp(pla);
  Hash128 hash = pos_hash ^ ZOBRIST_BOARD_HASH[loc][pla];

  Loc seenHeads[4];
  int numSeen = 0;
  // Tests and records in one step, so a chain touching loc on two sides is XORed out once; a
  // second pass would put it back.
  auto seenBefore = [&](Loc h) {
    for(int j = 0; j < numSeen; j++) {
      if(seenHeads[j] == h) return true;
    }
    seenHeads[numSeen++] = h;
    return false;
  };

  bool suicide = true;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    Color c = colors[adj];
    if(c == C_EMPTY) {
      suicide = false;
    } else if(c == pla) {
      if(getNumLiberties(adj) > 1) suicide = false;
    } else if(c == opp) {
      if(getNumLiberties(adj) == 1) {
        suicide = false;
        if(!seenBefore(chain_head[adj])) {
          Loc cur = adj;
          do {
            hash ^= ZOBRIST_BOARD_HASH[cur][opp];
            cur = next_in_chain[cur];
          } while(cur != adj);
        }
      }
    }
  }

  // Nothing was captured and no liberty remains, so each adjacent own chain goes, and then the new
  // stone. For a lone stone the hash ends where it began.
  if(suicide) {
    numSeen = 0;
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
      if(colors[adj] == pla && getNumLiberties(adj) == 1 && !seenBefore(chain_head[adj])) {
        Loc cur = adj;
        do {
          hash ^= ZOBRIST_BOARD_HASH[cur][pla];
          cur = next_in_chain[cur];
        } while(cur != adj);
      }
    }
    hash ^= ZOBRIST_BOARD_HASH[loc][pla];
  }
  return hash;
}

// Appends the chain's liberties at bufIdx, skipping points already present from bufStart on, and
// returns how many were added. Entries before bufStart are neither checked nor changed.
int Board::findLiberties(Loc loc, std::vector<Loc>& buf, int bufStart, int bufIdx) const {
  int numFound = 0;
  Loc cur = loc;
  do {
    for(int i = 0; i < 4; i++) {
      Loc lib = static_cast<Loc>(cur + adj_offsets[i]);
      if(colors[lib] != C_EMPTY) continue;
      bool present = false;
      for(int j = bufStart; j < bufIdx; j++) {
        if(buf[j] == lib) {
          present = true;
          break;
        }
      }
      if(present) continue;
      // The added 64 lets even an empty buffer grow.
      if(bufIdx >= static_cast<int>(buf.size())) buf.resize(buf.size() * 3 / 2 + 64);
      buf[bufIdx++] = lib;
      numFound++;
    }
    cur = next_in_chain[cur];
  } while(cur != loc);
  return numFound;
}

// Requires an empty point or a pass and does no legality check. Captures are settled before the
// mover's own liberties are tested, so a stone that takes its last attackers stays on the board.
void Board::playUnchecked(Loc loc, Player pla) {
  if(loc == PASS_LOC) {
    ko_loc = NULL_LOC;
    return;
  }
  Player opp = getOpp(pla);

  colors[loc] = pla;
  pos_hash ^= ZOBRIST_BOARD_HASH[loc][pla];
  chain_data[loc].owner = pla;
  chain_data[loc].num_locs = 1;
  // The stone begins as a chain of one with its empty neighbours as liberties; merges and captures
  // in the loop below correct the count.
  chain_data[loc].num_liberties = static_cast<int16_t>(countEmptyNeighbours(loc));
  next_in_chain[loc] = loc;
  chain_head[loc] = loc;
  empty_list.remove(loc);

  int numCaptured = 0;
  Loc lastCapture = NULL_LOC;
  Loc oppHeadsSeen[4];
  int numOppSeen = 0;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    Color c = colors[adj];
    if(c == pla) {
      // After a merge both heads agree, so a chain touching the stone on several sides is joined
      // once.
      if(chain_head[adj] != chain_head[loc]) {
        // The new stone occupies one liberty of the neighbour, which has to go before mergeChains
        // builds on that count.
        chain_data[chain_head[adj]].num_liberties--;
        mergeChains(adj, loc);
      }
    } else if(c == opp) {
      Loc head = chain_head[adj];
      bool seen = false;
      for(int j = 0; j < numOppSeen; j++)
        seen = seen || oppHeadsSeen[j] == head;
      // An enemy chain touching on two sides still loses just one liberty.
      if(seen) continue;
      oppHeadsSeen[numOppSeen++] = head;
      chain_data[head].num_liberties--;
      if(chain_data[head].num_liberties == 0) {
        numCaptured += removeChain(adj);
        lastCapture = adj;
      }
    }
  }

  const ChainData& own = chain_data[chain_head[loc]];
  // One stone taken by a lone stone with a single liberty could be retaken at once, so the
  // captured point is banned.
  if(numCaptured == 1 && own.num_locs == 1 && own.num_liberties == 1)
    ko_loc = lastCapture;
  else
    ko_loc = NULL_LOC;

  if(pla == P_BLACK)
    num_white_captures += numCaptured;
  else
    num_black_captures += numCaptured;

  // The counters are named after the colour of the stones taken, so a black suicide adds to
  // num_black_captures.
  if(own.num_liberties == 0) {
    int numSuicided = own.num_locs;
    removeChain(loc);
    if(pla == P_BLACK)
      num_black_captures += numSuicided;
    else
      num_white_captures += numSuicided;
  }
}

bool Board::tryPlayMove(Loc loc, Player pla, bool multiStoneSuicideLegal) {
  if(!isLegal(loc, pla, multiStoneSuicideLegal)) return false;
  playUnchecked(loc, pla);
  return true;
}

// Must look at the neighbours before playing: afterwards the captured stones are gone. Bit i of
// capDirs marks an enemy chain in atari in direction i, so captures towards directions 0 and 2
// give 1 + 4 = 5.
Board::UndoRecord Board::playWithUndo(Loc loc, Player pla) {
  UndoRecord record;
  record.pla = pla;
  record.loc = loc;
  record.ko_loc = ko_loc;
  record.capDirs = 0;
  if(loc != PASS_LOC) {
    Player opp = getOpp(pla);
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
      if(colors[adj] == opp && getNumLiberties(adj) == 1) record.capDirs |= static_cast<uint8_t>(1 << i);
    }
    if(record.capDirs == 0 && isSuicide(loc, pla)) record.capDirs = UndoRecord::SUICIDE_CAP_DIRS;
  }
  playUnchecked(loc, pla);
  return record;
}

// The chains must be distinct, with the point that joined them already removed from their
// liberties. The larger one keeps its head, so fewer stones are relabelled.
void Board::mergeChains(Loc a, Loc b) {
  Loc aHead = chain_head[a];
  Loc bHead = chain_head[b];
  Loc largeHead = aHead;
  Loc smallHead = bHead;
  if(chain_data[aHead].num_locs < chain_data[bHead].num_locs) {
    largeHead = bHead;
    smallHead = aHead;
  }

  chain_data[largeHead].num_locs =
      static_cast<int16_t>(chain_data[largeHead].num_locs + chain_data[smallHead].num_locs);

  int numNewLibs = 0;
  Loc cur = smallHead;
  Loc last = smallHead;
  do {
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(cur + adj_offsets[i]);
      // Each stone is relabelled after its liberties are counted, so a point shared with an
      // earlier stone already touches largeHead and is not counted again.
      if(colors[adj] == C_EMPTY && !isAdjacentToChain(adj, largeHead)) numNewLibs++;
    }
    chain_head[cur] = largeHead;
    last = cur;
    cur = next_in_chain[cur];
  } while(cur != smallHead);
  chain_data[largeHead].num_liberties =
      static_cast<int16_t>(chain_data[largeHead].num_liberties + numNewLibs);

  // Splices the two circles: A-B and C-D with heads A and C become A, C, D, B and back to A.
  next_in_chain[last] = next_in_chain[largeHead];
  next_in_chain[largeHead] = smallHead;
}

// Applies delta once per chain, however many of its stones touch loc.
void Board::changeLibertiesOfAdjacentChains(Loc loc, Color color, int delta) {
  Loc seen[4];
  int numSeen = 0;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    if(colors[adj] != color) continue;
    Loc head = chain_head[adj];
    bool already = false;
    for(int j = 0; j < numSeen; j++)
      already = already || seen[j] == head;
    if(already) continue;
    seen[numSeen++] = head;
    chain_data[head].num_liberties = static_cast<int16_t>(chain_data[head].num_liberties + delta);
  }
}

// Clears the stones and gives their neighbours the liberties back. Links and heads stay as they
// were, which lets the walk continue; capture counts and ko are left to the caller.
int Board::removeChain(Loc loc) {
  int numRemoved = 0;
  Color color = colors[loc];
  Color opp = getOpp(color);
  Loc cur = loc;
  do {
    pos_hash ^= ZOBRIST_BOARD_HASH[cur][color];
    colors[cur] = C_EMPTY;
    empty_list.add(cur);
    changeLibertiesOfAdjacentChains(cur, opp, +1);
    numRemoved++;
    cur = next_in_chain[cur];
  } while(cur != loc);
  return numRemoved;
}

// Lifts the whole chain and replays the rest, which re-forms one or more chains. Every remaining
// part touches loc or a stone still to be replayed, so no replayed stone runs out of liberties.
void Board::removeSingleStone(Loc loc) {
  Color color = colors[loc];
  Loc stones[MAX_POINTS];
  int numStones = 0;
  Loc cur = loc;
  do {
    stones[numStones++] = cur;
    cur = next_in_chain[cur];
  } while(cur != loc);

  removeChain(loc);
  for(int i = 0; i < numStones; i++) {
    if(stones[i] != loc) playUnchecked(stones[i], color);
  }
}

bool Board::setStone(Loc loc, Color color) {
  // Colours are signed: negative values are as invalid as the wall and above.
  if(loc < 0 || loc >= MAX_ARR_SIZE || colors[loc] == C_WALL) return false;
  if(color != C_EMPTY && color != C_BLACK && color != C_WHITE) return false;

  if(color != colors[loc]) {
    if(colors[loc] != C_EMPTY) {
      removeSingleStone(loc);
      // When one colour replaces another, a stone that would be suicide is not placed and the
      // point stays empty.
      if(color != C_EMPTY && !isSuicide(loc, color)) playUnchecked(loc, color);
    } else {
      playUnchecked(loc, color);
    }
  }
  // Setup stones leave no ko behind, not even one playUnchecked has just set.
  ko_loc = NULL_LOC;
  return true;
}

// Flood fills, depth first in adj_offsets order, the points connected to start that qualify, giving each to
// the chain headed by start. Each point's successor is the point filled before it and start's successor the
// last point filled, which closes the circle.
template <typename Qualifies, typename Claim>
static void fillChain(const int16_t* adjOffsets, Loc start, Loc* nextInChain, Qualifies qualifies,
                      Claim claim) {
  // dir is the next direction to try, so a frame resumes where it stopped. claim must make a point
  // stop qualifying, or the fill would visit it again and outgrow the stack.
  struct Frame {
    Loc loc;
    int dir;
  };
  Frame stack[Board::MAX_POINTS];
  int depth = 0;
  Loc prev = start;

  claim(start);
  nextInChain[start] = start;
  stack[depth++] = Frame{start, 0};
  while(depth > 0) {
    Frame& top = stack[depth - 1];
    if(top.dir >= 4) {
      depth--;
      continue;
    }
    Loc adj = static_cast<Loc>(top.loc + adjOffsets[top.dir]);
    top.dir++;
    if(!qualifies(adj)) continue;
    claim(adj);
    nextInChain[adj] = prev;
    prev = adj;
    stack[depth++] = Frame{adj, 0};
  }
  // After filling S, A, B the links are A to S and B to A; this adds S to B.
  nextInChain[start] = prev;
}

// Refills a captured chain from one of its points. The hole must be closed off by stones, with the
// capturing stone still in place, or the fill would leak into other empty points. loc becomes the
// head, whichever stone was head before.
void Board::restoreChain(Loc loc, Color color) {
  Color opp = getOpp(color);
  chain_data[loc].owner = color;
  chain_data[loc].num_locs = 0;
  chain_data[loc].num_liberties = 0;
  fillChain(
      adj_offsets, loc, next_in_chain, [this](Loc p) { return colors[p] == C_EMPTY; },
      [this, loc, color, opp](Loc p) {
        colors[p] = color;
        pos_hash ^= ZOBRIST_BOARD_HASH[p][color];
        chain_head[p] = loc;
        chain_data[loc].num_locs++;
        empty_list.remove(p);
        // The chain itself ends with 0 liberties; lifting the played stone gives it one back.
        changeLibertiesOfAdjacentChains(p, opp, -1);
      });
}

// Relabels the stones connected to loc and recounts their liberties. Their old heads must be
// cleared first, since a stone already headed by loc is taken as visited.
void Board::rebuildChain(Loc loc, Color color) {
  chain_data[loc].owner = color;
  chain_data[loc].num_locs = 0;
  chain_data[loc].num_liberties = 0;
  fillChain(
      adj_offsets, loc, next_in_chain,
      [this, loc, color](Loc p) { return colors[p] == color && chain_head[p] != loc; },
      [this, loc](Loc p) {
        int numNewLibs = 0;
        for(int i = 0; i < 4; i++) {
          Loc adj = static_cast<Loc>(p + adj_offsets[i]);
          if(colors[adj] == C_EMPTY && !isAdjacentToChain(adj, loc)) numNewLibs++;
        }
        chain_data[loc].num_liberties = static_cast<int16_t>(chain_data[loc].num_liberties + numNewLibs);
        chain_head[p] = loc;
        chain_data[loc].num_locs++;
      });
}

// Captured stones return first, while the played stone still seals their hole; then that stone is
// lifted and its own chain repaired.
void Board::undo(const UndoRecord& record) {
  ko_loc = record.ko_loc;
  Loc loc = record.loc;
  if(loc == PASS_LOC) return;
  Player pla = record.pla;
  Player opp = getOpp(pla);

  if(record.capDirs != UndoRecord::SUICIDE_CAP_DIRS) {
    for(int i = 0; i < 4; i++) {
      if((record.capDirs & (1 << i)) == 0) continue;
      Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
      // Two directions may have pointed to the same chain, which the first of them has already
      // refilled.
      if(colors[adj] != C_EMPTY) continue;
      restoreChain(adj, opp);
      int numRestored = chain_data[adj].num_locs;
      if(pla == P_BLACK)
        num_white_captures -= numRestored;
      else
        num_black_captures -= numRestored;
    }
  } else {
    restoreChain(loc, pla);
    int numRestored = chain_data[loc].num_locs;
    if(pla == P_BLACK)
      num_black_captures -= numRestored;
    else
      num_white_captures -= numRestored;
  }

  pos_hash ^= ZOBRIST_BOARD_HASH[loc][pla];
  colors[loc] = C_EMPTY;
  empty_list.add(loc);
  changeLibertiesOfAdjacentChains(loc, opp, +1);

  Loc head = chain_head[loc];
  // A lone stone leaves no chain to repair.
  if(chain_data[head].num_locs < 2) return;

  int numOwnNeighbours = 0;
  for(int i = 0; i < 4; i++) {
    if(colors[loc + adj_offsets[i]] == pla) numOwnNeighbours++;
  }

  if(numOwnNeighbours > 1) {
    // The stone may have joined several chains: rebuild each part from scratch.
    Loc cur = loc;
    do {
      chain_head[cur] = NULL_LOC;
      cur = next_in_chain[cur];
    } while(cur != loc);
    for(int i = 0; i < 4; i++) {
      Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
      if(colors[adj] == pla && chain_head[adj] == NULL_LOC) rebuildChain(adj, pla);
    }
    return;
  }

  // With one own neighbour the rest stays connected, so the chain is only shortened. If the lifted
  // stone was the head, its successor takes over the totals.
  if(head == loc) {
    Loc newHead = next_in_chain[loc];
    Loc cur = newHead;
    do {
      chain_head[cur] = newHead;
      cur = next_in_chain[cur];
    } while(cur != newHead);
    chain_data[newHead] = chain_data[loc];
    head = newHead;
  }

  Loc pred = loc;
  while(next_in_chain[pred] != loc)
    pred = next_in_chain[pred];
  next_in_chain[pred] = next_in_chain[loc];

  int numLostLibs = 0;
  for(int i = 0; i < 4; i++) {
    Loc adj = static_cast<Loc>(loc + adj_offsets[i]);
    if(colors[adj] == C_EMPTY && !isAdjacentToChain(adj, head)) numLostLibs++;
  }
  // The lifted point becomes a liberty, while empty points that only this stone touched are lost:
  // 5 liberties with 3 such points give 5 + 1 - 3 = 3.
  chain_data[head].num_liberties = static_cast<int16_t>(chain_data[head].num_liberties + 1 - numLostLibs);
  chain_data[head].num_locs--;
}
