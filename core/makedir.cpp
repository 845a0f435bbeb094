/*
 * Creates a directory with mode 0777, narrowed by the process umask.
 */
#include "core/makedir.h"

#include <sys/stat.h>
#include <sys/types.h>

bool Global::makeDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }
