/*
 * Answers the host questions through POSIX calls: environment and account data, local calendar
 * time, file modes and one append-only descriptor. The folder lookups build on envVar, and the
 * data root falls back on the home folder. Text goes out through one write loop, to the open file
 * or, while none is open, to standard error.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace ozmir::host {
namespace fs = std::filesystem;

namespace {
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void writeAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    // write may take only part of the text; the rest goes round again. A call interrupted by a
    // signal is repeated, while another error or a zero count drops the remainder.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

std::optional<std::string> envVar(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

fs::path homeDirectory() {
  if (auto home = envVar("HOME"); home && !blank(*home)) {
    auto b = home->find_first_not_of(" \t\r\n");
    auto e = home->find_last_not_of(" \t\r\n");
    // Stray blanks are cut off: " /home/a\n" has b = 1 and e = 7, so 7 characters are kept.
    return home->substr(b, e - b + 1);
  }
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::current_path();
}

fs::path applicationDataRoot() {
  if (auto appdata = envVar("APPDATA"); appdata && !appdata->empty()) return *appdata;
  if (auto xdg = envVar("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
  return homeDirectory() / ".local" / "share";
}

LocalTime localTime(std::time_t t) {
  LocalTime out;
  localtime_r(&t, &out.fields);
  out.utcOffsetSeconds = out.fields.tm_gmtoff;
  out.zone = out.fields.tm_zone ? out.fields.tm_zone : "UTC";
  return out;
}

std::string AppendOnlyFile::open(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  // The old file is closed only now, so a failed open leaves it in use.
  close();
  handle_ = fd;
  return {};
}

void AppendOnlyFile::write(std::string_view text) {
  writeAllTo(isOpen() ? static_cast<int>(handle_) : STDERR_FILENO, text);
}

void AppendOnlyFile::close() {
  if (isOpen()) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

void AppendOnlyFile::writeStandardError(std::string_view text) { writeAllTo(STDERR_FILENO, text); }

std::string restrictToOwner(const fs::path& path) {
  std::error_code ec;
  bool dir = fs::is_directory(path, ec);
  fs::permissions(path, dir ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  return ec ? ec.message() : std::string();
}

bool isOwnerOnly(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  // 077 covers the group and other bits: 0600 gives 0, while 0640 leaves 040 and fails.
  return (st.st_mode & 077) == 0;
}

bool runningUnderWine() { return false; }

void allowEveryoneToRead(const fs::path& path) { ::chmod(path.c_str(), 0644); }

}  // namespace ozmir::host
