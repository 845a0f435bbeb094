#ifndef COMMANDS_MATCHBOTS_H_
#define COMMANDS_MATCHBOTS_H_

#include <string>
#include <vector>

#include "core/configparser.h"

// The bots of the match commands: a name and a model file each, read as botName<i> and nnModelFile<i>, else
// the plain keys. The plain botName serves a single bot only; the plain nnModelFile serves any number.
namespace MatchBots {

void loadNamesAndModelFiles(ConfigParser& cfg, int numBots, std::vector<std::string>& botNames,
                            std::vector<std::string>& modelFiles);

// The model files without repetitions, in order of first appearance, and each bot's position in that list.
void distinctModelFiles(const std::vector<std::string>& modelFiles, std::vector<std::string>& distinctFiles,
                        std::vector<int>& distinctIdxOfBot);

}  // namespace MatchBots

#endif  // COMMANDS_MATCHBOTS_H_
