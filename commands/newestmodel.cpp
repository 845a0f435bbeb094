/*
 * Scans the directory once for the subdirectory with the latest write time, then looks inside that
 * one for a model file. The outputs are filled with the random network first and overwritten when
 * a subdirectory was found.
 */
#include "commands/newestmodel.h"

#include <boost/filesystem.hpp>
#include <ctime>

namespace bfs = boost::filesystem;

bool findNewestModel(const std::string& modelsDir, Logger& logger, std::string& modelName,
                     std::string& modelFile, std::string& modelDir, int64_t& modelTime) {
  bool foundModel = false;
  std::time_t bestTime = 0;
  bfs::path bestPath;
  for(bfs::directory_iterator iter(modelsDir); iter != bfs::directory_iterator(); ++iter) {
    const bfs::path& path = iter->path();
    // An entry removed since the listing is simply no directory.
    boost::system::error_code ec;
    // status follows symbolic links, so a link to a directory counts as one.
    bfs::file_status status = bfs::status(path, ec);
    if(ec && !bfs::status_known(status)) throw bfs::filesystem_error("findNewestModel", path, ec);
    if(!bfs::is_directory(status)) continue;
    std::time_t thisTime = bfs::last_write_time(path, ec);
    if(ec) {
      if(!bfs::exists(path)) continue;
      throw bfs::filesystem_error("findNewestModel", path, ec);
    }
    // The strict comparison keeps the first listed of two equally new directories. The flag lets
    // the first one win whatever its time is.
    if(!foundModel || thisTime > bestTime) {
      foundModel = true;
      bestTime = thisTime;
      bestPath = path;
    }
  }

  modelName = "random";
  modelFile = "/dev/null";
  modelDir = "/dev/null";
  if(!foundModel) {
    modelTime = 0;
    return true;
  }

  modelName = bestPath.filename().string();
  modelDir = modelsDir + "/" + modelName;
  // The compressed file is preferred when both exist.
  modelFile = modelDir + "/model.txt.gz";
  if(bfs::exists(modelFile)) {
    modelTime = static_cast<int64_t>(bestTime);
    return true;
  }
  modelFile = modelDir + "/model.txt";
  if(bfs::exists(modelFile)) {
    modelTime = static_cast<int64_t>(bestTime);
    return true;
  }
  logger.write("Warning: Skipping model " + modelName + " due to not finding model.txt or model.txt.gz");
  return false;
}
