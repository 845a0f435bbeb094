/*
 * Checks that the destination is free, then renames the directory in a single step, logging each
 * outcome.
 */
#include "commands/modeldirmove.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool moveModelDir(const std::string& fromDir, const std::string& toDir, Logger& logger) {
  logger.write("Moving " + fromDir + " to " + toDir);
  // rename would silently replace an empty directory there, and the check costs nothing.
  struct stat existing;
  // lstat does not follow links, so even a dangling symbolic link counts as existing.
  if(lstat(toDir.c_str(), &existing) == 0) {
    logger.write("Error: could not move " + fromDir + " to " + toDir + ": the destination already exists");
    return false;
  }
  if(std::rename(fromDir.c_str(), toDir.c_str()) != 0) {
    // Saved at once, because building the message may overwrite errno.
    const int err = errno;
    logger.write("Error: could not move " + fromDir + " to " + toDir + ": " + std::strerror(err));
    return false;
  }
  return true;
}
