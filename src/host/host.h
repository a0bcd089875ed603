#pragma once
// The few operating-system facts the lowest layers need, with no dependency
// on the rest of the program: environment, home folder, local time, an
// append-only owner-only file and file permissions. core/ reads the system
// through nothing else; os/ holds the services of the layers above it.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ozmir::host {

// The value of an environment variable as UTF-8; nullopt when unset.
std::optional<std::string> envVar(std::string_view name);

// The user's home folder (HOME or the account's entry; USERPROFILE on Windows).
std::filesystem::path homeDirectory();

// The per-user folder for application data: %APPDATA% on Windows, else
// XDG_DATA_HOME or ~/.local/share (APPDATA wins when set, as tests rely on).
std::filesystem::path applicationDataRoot();

// Local calendar time of `t` with its offset east of UTC and the zone's
// abbreviation ("CET", "IST"; on Windows the capitals of the zone's name).
struct LocalTime {
  std::tm fields{};
  long utcOffsetSeconds = 0;
  std::string zone;
};
LocalTime localTime(std::time_t t);

// A file opened for appending, readable and writable by its owner only, not
// inherited by child processes. Writes from several threads must be serialised
// by the caller.
class AppendOnlyFile {
 public:
  AppendOnlyFile() = default;
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
  ~AppendOnlyFile() { close(); }

  // Empty string on success, else the reason.
  std::string open(const std::filesystem::path& file);
  bool isOpen() const { return handle_ != kNone; }
  void write(std::string_view text);
  void close();

  // Writes to the standard error stream (used before a file is open).
  static void writeStandardError(std::string_view text);

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// Owner-only access: 0600/0700 on POSIX, an ACL with only the current user on
// Windows. Empty string on success, else the reason.
std::string restrictToOwner(const std::filesystem::path& path);

// Whether only the current user may open `path` (the check behind tests).
bool isOwnerOnly(const std::filesystem::path& path);

// Whether this Windows program runs under wine, which keeps Unix file modes
// and reports access lists made from them (tests of rights skip there).
bool runningUnderWine();

// Readable by everyone, writable by the owner (0644 on POSIX; on Windows the
// inherited rights already say so and nothing changes).
void allowEveryoneToRead(const std::filesystem::path& path);

}  // namespace ozmir::host
