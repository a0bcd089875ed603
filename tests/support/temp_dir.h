#pragma once
#include <filesystem>
#include <string>

#include "core/path_utf8.h"

namespace ozmir::test {

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 on every system.
  std::filesystem::path operator/(const std::string& name) const { return path_ / core::pathFromUtf8(name); }

private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object, restoring the
// previous value (or its absence) afterwards.
class ScopedEnv {
public:
  ScopedEnv(std::string name, const char* value);
  // A path as the variable's value (UTF-8 on every system).
  ScopedEnv(std::string name, const std::filesystem::path& value)
      : ScopedEnv(std::move(name), core::pathToUtf8(value).c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& content);

}  // namespace ozmir::test
