#ifndef COMMANDS_NEWESTMODEL_H_
#define COMMANDS_NEWESTMODEL_H_

#include <cstdint>
#include <string>

#include "core/logger.h"

// Which network of a models directory (one subdirectory per network, holding model.txt.gz or model.txt)
// is the newest: the subdirectory whose own entry was written last. Only that one is considered; an older
// one is never a fallback.
//
// Returns true when the outputs name a usable network, or name "random" with file and directory
// "/dev/null" when there is no subdirectory at all (modelTime then 0). Returns false, logging a warning,
// when the newest subdirectory holds no model file; modelTime is then left as it was. A directory that
// cannot be listed raises boost::filesystem::filesystem_error.
bool findNewestModel(const std::string& modelsDir, Logger& logger, std::string& modelName,
                     std::string& modelFile, std::string& modelDir, int64_t& modelTime);

#endif  // COMMANDS_NEWESTMODEL_H_
