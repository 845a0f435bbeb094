#ifndef CORE_MAKEDIR_H_
#define CORE_MAKEDIR_H_

#include <string>

namespace Global {

// Creates this one directory; its parent must exist. Returns whether it was created, so an existing
// directory gives false and is no error.
bool makeDir(const std::string& path);

}  // namespace Global

#endif  // CORE_MAKEDIR_H_
