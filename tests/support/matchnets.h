#ifndef TESTS_SUPPORT_MATCHNETS_H_
#define TESTS_SUPPORT_MATCHNETS_H_

#include <string>

// Small generated networks whose play is known in advance, for the match commands: the policy of a
// "player" prefers every board point to passing by a wide margin, the policy of a "passer" prefers passing
// to every point. Searched with two visits, a bot plays its policy's best move, so a player beats a passer
// with either colour, and two copies of one network play the same game with either colour order.
namespace MatchNets {

// Writes the model file (plain text) at path. The seed varies the rest of the network.
void writeNet(const std::string& path, bool passer, const std::string& seed = "matchnets");

// A models directory entry: dir/name/model.txt.
void writeNetDir(const std::string& dir, const std::string& name, bool passer,
                 const std::string& seed = "matchnets");

// A configuration for the match commands that plays such networks quickly and deterministically: 7x7,
// area scoring, komi 7.5, two visits, no noise and no temperature, one game thread. extra is appended.
std::string fastConfig(const std::string& extra);

}  // namespace MatchNets

#endif  // TESTS_SUPPORT_MATCHNETS_H_
