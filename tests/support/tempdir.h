#ifndef TESTS_SUPPORT_TEMPDIR_H_
#define TESTS_SUPPORT_TEMPDIR_H_

#include <string>
#include <vector>

// A fresh directory under the test temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dir; }
  // Bare names of the entries directly inside, sorted.
  std::vector<std::string> list() const { return listOf(dir); }
  static std::vector<std::string> listOf(const std::string& dir);

 private:
  std::string dir;
};

#endif  // TESTS_SUPPORT_TEMPDIR_H_
