/*
 * Creates and removes the tests' scratch folders, swaps environment variables for a while, and
 * reads and writes whole files byte for byte. Windows tries random folder names and sets variables
 * through setVariable; other systems use mkdtemp and setenv. A ScopedEnv remembers the value it
 * found, so objects for the same variable must end in the reverse of their order of creation.
 */
#include "support/temp_dir.h"

#include "host/host.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <random>
#endif

namespace ozmir::test {

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& s) {
  // A path built from char8_t text is read as UTF-8; from plain char, Windows would use the active
  // code page.
  std::u8string u(s.begin(), s.end());
  return std::filesystem::path(u).wstring();
}

void setVariable(const std::string& name, const char* value) {
  _wputenv_s(wide(name).c_str(), value ? wide(value).c_str() : L"");
  // _wputenv_s with an empty value removes the variable; the process block
  // (read by child processes) follows it.
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(value).c_str() : nullptr);
}
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("ozmir-test-" + std::to_string(rd()));
    std::error_code ec;
    // False also means that the name is already taken, in which case the next random number is
    // tried.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}
#else
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ozmir-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // had_ tells a variable that was set but empty from one that was absent.
  if (auto old = host::envVar(name_)) {
    had_ = true;
    old_ = *old;
  }
#ifdef _WIN32
  setVariable(name_, value);
#else
  if (value) setenv(name_.c_str(), value, 1);
  else unsetenv(name_.c_str());
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
  setVariable(name_, had_ ? old_.c_str() : nullptr);
#else
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
#endif
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any earlier content; the parent folder must already exist.
void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace ozmir::test
