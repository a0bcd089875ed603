#pragma once
// One log for the whole process: app.log in the data directory. Every entry
// is "YYYY/MM/DD HH:MM:SS file.cpp:LINE: message", written whole even when
// many threads log at once.
#include <chrono>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/result.h"

namespace ozmir::log {

// Opens app.log in `dataDir`, the program's data directory, for appending
// and writes the session banner. Before it runs (and in tests that never call
// it) entries go to standard error.
Status InitLogger(const std::filesystem::path& dataDir);

// Same, with an explicit file; used by InitLogger and by tests.
Status openLogFile(const std::filesystem::path& file);

// Closes the file; later entries go to standard error again.
void closeLog();

void write(const std::source_location& where, std::string_view message);

// Longest message written whole; a longer one is cut.
inline constexpr std::size_t kMaxLogMessage = 16 * 1024;

// Pure: a message as one entry holds it. Messages carry text from the page,
// from file names and from other programs: a line break in them must not
// start what reads as an entry of its own, and a huge value must not fill
// the disk. So a final line break is dropped, every other control character
// but the tab is written as an escape (\n, \r, \xNN), and the text past
// `limit` bytes is cut at a character boundary, saying how much was cut.
std::string entryText(std::string_view message, std::size_t limit = kMaxLogMessage);

// Pure: the text of one entry (its message as entryText gives it),
// including its single final line break.
std::string formatLine(std::chrono::system_clock::time_point when, std::string_view sourceFile,
                       unsigned line, std::string_view message);

// Records every entry's message (without the prefix) while alive; tests use
// it to check audit and warning lines.
class Capture {
public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

}  // namespace ozmir::log

#define OZ_LOG(...) ::ozmir::log::write(std::source_location::current(), ::fmt::format(__VA_ARGS__))
