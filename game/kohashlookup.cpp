#include "game/kohashlookup.h"

#include <algorithm>
#include <cstring>

#include "core/global.h"
#include "game/boardhistory.h"

KoHashLookup::KoHashLookup()
    : bucketStart(new uint32_t[NUM_BUCKETS]()),
      sortedHashes(),
      startMoveIdx(0),
      historyId(0),
      firstHash(),
      lastHash() {}

KoHashLookup::~KoHashLookup() { delete[] bucketStart; }

KoHashLookup::KoHashLookup(const KoHashLookup& other)
    : bucketStart(new uint32_t[NUM_BUCKETS]),
      sortedHashes(other.sortedHashes),
      startMoveIdx(other.startMoveIdx),
      historyId(other.historyId),
      firstHash(other.firstHash),
      lastHash(other.lastHash) {
  std::memcpy(bucketStart, other.bucketStart, sizeof(uint32_t) * NUM_BUCKETS);
}

KoHashLookup& KoHashLookup::operator=(const KoHashLookup& other) {
  if(this == &other) return *this;
  std::memcpy(bucketStart, other.bucketStart, sizeof(uint32_t) * NUM_BUCKETS);
  sortedHashes = other.sortedHashes;
  startMoveIdx = other.startMoveIdx;
  historyId = other.historyId;
  firstHash = other.firstHash;
  lastHash = other.lastHash;
  return *this;
}

void KoHashLookup::rebuild(const BoardHistory& hist) {
  const std::vector<Hash128>& hashes = hist.koHashHistory;
  if(hashes.size() > 1000000000)
    throw StringError("Board history length longer than 1000000000, not supported");
  sortedHashes = hashes;
  startMoveIdx = hist.koHashHistoryStartMoveIdx;
  historyId = hist.historyId;
  firstHash = hashes.empty() ? Hash128() : hashes.front();
  lastHash = hashes.empty() ? Hash128() : hashes.back();

  std::sort(sortedHashes.begin(), sortedHashes.end(), [](const Hash128& a, const Hash128& b) {
    uint32_t ka = bucketOf(a);
    uint32_t kb = bucketOf(b);
    if(ka != kb) return ka < kb;
    if(a.hash1 != b.hash1) return a.hash1 < b.hash1;
    return a.hash0 < b.hash0;
  });

  size_t i = 0;
  size_t n = sortedHashes.size();
  for(uint32_t j = 0; j < NUM_BUCKETS; j++) {
    while(i < n && bucketOf(sortedHashes[i]) < j)
      i++;
    bucketStart[j] = static_cast<uint32_t>(i);
  }
}

bool KoHashLookup::containsHash(Hash128 hash) const {
  uint32_t key = bucketOf(hash);
  size_t n = sortedHashes.size();
  for(size_t i = bucketStart[key]; i < n && bucketOf(sortedHashes[i]) == key; i++) {
    if(sortedHashes[i] == hash) return true;
  }
  return false;
}

int KoHashLookup::numberOfOccurrences(Hash128 hash) const {
  uint32_t key = bucketOf(hash);
  size_t n = sortedHashes.size();
  int count = 0;
  for(size_t i = bucketStart[key]; i < n && bucketOf(sortedHashes[i]) == key; i++) {
    if(sortedHashes[i] == hash) count++;
  }
  return count;
}

bool KoHashLookup::describesStartOf(const BoardHistory& hist) const {
  if(startMoveIdx != hist.koHashHistoryStartMoveIdx || historyId != hist.historyId) return false;
  const std::vector<Hash128>& hashes = hist.koHashHistory;
  size_t n = sortedHashes.size();
  if(n == 0) return true;
  if(n > hashes.size()) return false;
  return hashes.front() == firstHash && hashes[n - 1] == lastHash;
}
