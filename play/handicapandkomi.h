#ifndef PLAY_HANDICAPANDKOMI_H_
#define PLAY_HANDICAPANDKOMI_H_

#include <cstdint>

// A new game's extra black stones and komi.
struct HandicapAndKomi {
  int32_t extraBlack;  // black stones to place before play
  float komi;          // the komi of the game
  float komiBase;      // the komi the random spread started from

  HandicapAndKomi() : extraBlack(0), komi(0.0f), komiBase(0.0f) {}
  HandicapAndKomi(int32_t extra, float k, float base) : extraBlack(extra), komi(k), komiBase(base) {}
};

#endif  // PLAY_HANDICAPANDKOMI_H_
