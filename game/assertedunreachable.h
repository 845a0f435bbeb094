#ifndef GAME_ASSERTEDUNREACHABLE_H_
#define GAME_ASSERTEDUNREACHABLE_H_

#include <exception>

// Thrown where a value that cannot occur is met (an enumeration outside its range, a player that is
// neither black nor white where one is required).
struct asserted_unreachable : public std::exception {
  const char* what() const noexcept override {
    return "BUG? Reached asserted-unreachable point of the code!";
  }
};

#endif  // GAME_ASSERTEDUNREACHABLE_H_
