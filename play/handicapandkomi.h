#ifndef PLAY_HANDICAPANDKOMI_H_
#define PLAY_HANDICAPANDKOMI_H_

#include <cstdint>

// A new game's extra black stones and komi, with the komi its random spread started from.
struct HandicapAndKomi {
  int32_t extraBlack;  // black stones to place before play
  float komi;          // the komi drawn for the game
  float komiBase;      // the komi the draw started from
};

#endif  // PLAY_HANDICAPANDKOMI_H_
