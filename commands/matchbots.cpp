/*
 * Reads one name and one model file per bot into two parallel vectors, so that position i in both
 * belongs to bot i, then reduces the files to unique ones plus an index per bot.
 */
#include "commands/matchbots.h"

#include "core/errors.h"
#include "core/global.h"

using std::string;
using std::vector;

void MatchBots::loadNamesAndModelFiles(ConfigParser& cfg, int numBots, vector<string>& botNames,
                                       vector<string>& modelFiles) {
  botNames.clear();
  modelFiles.clear();
  for(int i = 0; i < numBots; i++) {
    const string idx = Global::intToString(i);
    if(cfg.contains("botName" + idx))
      botNames.push_back(cfg.getString("botName" + idx));
    else if(numBots == 1)
      botNames.push_back(cfg.getString("botName"));
    else
      throw StringError("If more than one bot, must specify botName0, botName1,... individually");

    if(cfg.contains("nnModelFile" + idx))
      modelFiles.push_back(cfg.getString("nnModelFile" + idx));
    else
      modelFiles.push_back(cfg.getString("nnModelFile"));
  }
}

void MatchBots::distinctModelFiles(const vector<string>& modelFiles, vector<string>& distinctFiles,
                                   vector<int>& distinctIdxOfBot) {
  distinctFiles.clear();
  distinctIdxOfBot.clear();
  // A linear search per bot keeps the order of first appearance. Files a, b, a give the list a, b
  // and the positions 0, 1, 0.
  for(const string& file : modelFiles) {
    size_t j = 0;
    while(j < distinctFiles.size() && distinctFiles[j] != file)
      j++;
    if(j == distinctFiles.size()) distinctFiles.push_back(file);
    distinctIdxOfBot.push_back(static_cast<int>(j));
  }
}
