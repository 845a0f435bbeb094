#ifndef GAME_KOHASHLOOKUP_H_
#define GAME_KOHASHLOOKUP_H_

#include <cstdint>
#include <vector>

#include "core/hash.h"

struct BoardHistory;

// A read-only index over the situation hashes of one history, so that superko tests during a search
// do not scan the whole game. Rebuilt (or extended) while no reader runs; then safe to read from many
// threads.
class KoHashLookup {
 public:
  KoHashLookup();
  ~KoHashLookup();
  KoHashLookup(const KoHashLookup& other);
  KoHashLookup& operator=(const KoHashLookup& other);

  void rebuild(const BoardHistory& hist);
  // Adds the hashes hist gained since this lookup last described it, or rebuilds when it no longer
  // describes the start of hist. Following a history move by move this way costs time linear in the
  // moves, where rebuilding each time would cost their square.
  void extend(const BoardHistory& hist);

  bool containsHash(Hash128 hash) const;
  int numberOfOccurrences(Hash128 hash) const;

  int numHashes() const { return numIndexed; }
  int32_t getStartMoveIdx() const { return startMoveIdx; }

  // Whether this lookup still describes the start of hist's current ko history, so that hist may let it
  // answer for its first numHashes() entries.
  bool describesStartOf(const BoardHistory& hist) const;

 private:
  // Open addressing with linear probing over distinct hashes, each with its number of occurrences.
  struct Slot {
    Hash128 hash;
    int32_t count;  // 0 marks an empty slot
  };
  std::vector<Slot> slots;  // a power of two in size, at most half full
  int32_t numDistinct;
  int32_t numIndexed;
  int32_t startMoveIdx;

  // What identifies the history the lookup was built from, besides startMoveIdx.
  uint64_t historyId;
  Hash128 firstHash;
  Hash128 lastHash;

  size_t slotOf(Hash128 hash) const;
  void add(Hash128 hash);
  void grow();
};

#endif  // GAME_KOHASHLOOKUP_H_
