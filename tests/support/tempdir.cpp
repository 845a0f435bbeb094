/*
 * Makes a uniquely named directory and deletes its whole tree at the end of the object's life.
 */
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = ::testing::TempDir() + prefix + "_XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a mutable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if(mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  dir = buf.data();
}

TempDir::~TempDir() {
  // Restore permissions that a test took away, so that the whole tree can be removed.
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, ec);
  for(auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
      it.increment(ec)) {
    // Done before the iterator descends into the directory; symlinks are skipped because
    // permissions would act on their targets.
    if(it->is_directory() && !it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, ec);
  }
  fs::remove_all(dir, ec);
}

std::vector<std::string> TempDir::listOf(const std::string& dir) {
  std::vector<std::string> names;
  for(const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}
