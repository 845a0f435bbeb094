/*
 * Counts how often each hash occurs in a history's ko hashes, using a hash table that only ever
 * grows between rebuilds. rebuild fills it from nothing; extend first asks describesStartOf
 * whether the indexed part still matches, then adds just the tail. Both go through add, which
 * keeps at least half the slots empty, and the probe loops rely on that to end. The const queries
 * change nothing.
 */
#include "game/kohashlookup.h"

#include "core/global.h"
#include "game/boardhistory.h"

namespace {
// Must be a power of two, because slotOf masks with size - 1.
constexpr size_t INITIAL_SLOTS = 64;
constexpr size_t MAX_HASHES = 1000000000;
}  // namespace

KoHashLookup::KoHashLookup()
    : slots(INITIAL_SLOTS),
      numDistinct(0),
      numIndexed(0),
      startMoveIdx(0),
      historyId(0),
      firstHash(),
      lastHash() {}

KoHashLookup::~KoHashLookup() {}

KoHashLookup::KoHashLookup(const KoHashLookup& other) = default;
KoHashLookup& KoHashLookup::operator=(const KoHashLookup& other) = default;

size_t KoHashLookup::slotOf(Hash128 hash) const {
  // Zobrist hashes are uniform already; the mix only guards against hand-made ones.
  return static_cast<size_t>(Hash::murmurMix64(hash.hash0 ^ hash.hash1)) & (slots.size() - 1);
}

void KoHashLookup::grow() {
  std::vector<Slot> old(slots.size() * 2);
  old.swap(slots);
  for(const Slot& s : old) {
    if(s.count == 0) continue;
    // The mask in slotOf now covers one more bit, so each entry's home slot has to be worked out
    // again.
    size_t i = slotOf(s.hash);
    while(slots[i].count != 0)
      i = (i + 1) & (slots.size() - 1);
    slots[i] = s;
  }
}

void KoHashLookup::add(Hash128 hash) {
  size_t i = slotOf(hash);
  while(slots[i].count != 0) {
    if(slots[i].hash == hash) {
      slots[i].count++;
      numIndexed++;
      return;
    }
    i = (i + 1) & (slots.size() - 1);
  }
  slots[i].hash = hash;
  slots[i].count = 1;
  numDistinct++;
  numIndexed++;
  // With 64 slots the 33rd distinct hash triggers growth, as 66 > 64; repeats of a known hash
  // never do.
  if(static_cast<size_t>(numDistinct) * 2 > slots.size()) grow();
}

void KoHashLookup::rebuild(const BoardHistory& hist) {
  const std::vector<Hash128>& hashes = hist.koHashHistory;
  if(hashes.size() > MAX_HASHES)
    throw StringError("Board history length longer than 1000000000, not supported");
  size_t size = INITIAL_SLOTS;
  // Sized for the case of no repeats, so add never has to grow below: 100 hashes need 200 slots
  // and get 256.
  while(size < hashes.size() * 2)
    size *= 2;
  slots.assign(size, Slot{Hash128(), 0});
  numDistinct = 0;
  numIndexed = 0;
  startMoveIdx = hist.koHashHistoryStartMoveIdx;
  historyId = hist.historyId;
  firstHash = hashes.empty() ? Hash128() : hashes.front();
  lastHash = hashes.empty() ? Hash128() : hashes.back();
  for(const Hash128& h : hashes)
    add(h);
}

void KoHashLookup::extend(const BoardHistory& hist) {
  if(!describesStartOf(hist)) {
    rebuild(hist);
    return;
  }
  const std::vector<Hash128>& hashes = hist.koHashHistory;
  if(hashes.size() > MAX_HASHES)
    throw StringError("Board history length longer than 1000000000, not supported");
  if(hashes.empty()) return;
  // A lookup that indexed an empty history has no real firstHash yet.
  if(numIndexed == 0) firstHash = hashes.front();
  for(size_t i = static_cast<size_t>(numIndexed); i < hashes.size(); i++)
    add(hashes[i]);
  lastHash = hashes.back();
}

bool KoHashLookup::containsHash(Hash128 hash) const { return numberOfOccurrences(hash) > 0; }

int KoHashLookup::numberOfOccurrences(Hash128 hash) const {
  size_t i = slotOf(hash);
  while(slots[i].count != 0) {
    if(slots[i].hash == hash) return slots[i].count;
    i = (i + 1) & (slots.size() - 1);
  }
  return 0;
}

bool KoHashLookup::describesStartOf(const BoardHistory& hist) const {
  if(startMoveIdx != hist.koHashHistoryStartMoveIdx || historyId != hist.historyId) return false;
  const std::vector<Hash128>& hashes = hist.koHashHistory;
  size_t n = static_cast<size_t>(numIndexed);
  if(n == 0) return true;
  if(n > hashes.size()) return false;
  // Compares only the two ends of the indexed range, so the cost stays constant however long the
  // game is.
  return hashes.front() == firstHash && hashes[n - 1] == lastHash;
}
