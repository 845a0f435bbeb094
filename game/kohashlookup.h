#ifndef GAME_KOHASHLOOKUP_H_
#define GAME_KOHASHLOOKUP_H_

#include <cstdint>
#include <vector>

#include "core/hash.h"

struct BoardHistory;

// A read-only index over the situation hashes of one history, so that superko tests during a search
// do not scan the whole game. Rebuilt while no reader runs; then safe to read from many threads.
class KoHashLookup {
 public:
  static constexpr int NUM_BUCKETS = 1024;

  KoHashLookup();
  ~KoHashLookup();
  KoHashLookup(const KoHashLookup& other);
  KoHashLookup& operator=(const KoHashLookup& other);

  void rebuild(const BoardHistory& hist);

  bool containsHash(Hash128 hash) const;
  int numberOfOccurrences(Hash128 hash) const;

  int numHashes() const { return static_cast<int>(sortedHashes.size()); }
  int32_t getStartMoveIdx() const { return startMoveIdx; }

  // Whether this lookup still describes the start of hist's current ko history, so that hist may let it
  // answer for its first numHashes() entries.
  bool describesStartOf(const BoardHistory& hist) const;

 private:
  uint32_t* bucketStart;  // NUM_BUCKETS entries
  std::vector<Hash128> sortedHashes;
  int32_t startMoveIdx;

  // What identifies the history the lookup was built from, besides startMoveIdx.
  uint64_t historyId;
  Hash128 firstHash;
  Hash128 lastHash;

  static uint32_t bucketOf(Hash128 hash) { return static_cast<uint32_t>(hash.hash0 & (NUM_BUCKETS - 1)); }
};

#endif  // GAME_KOHASHLOOKUP_H_
