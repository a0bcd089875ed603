/*
 * Writes a hidden temporary file beside the target, syncs it and renames it over the target. Until
 * the rename the old file is untouched, and each failure before it removes the temporary file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/file_write.h"

namespace ozmir::os {
namespace fs = std::filesystem;

namespace {
std::string errnoText() { return std::strerror(errno); }

Status writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failf("write: {}", errnoText());
    // write may take only part: after 4096 of 10000 bytes the loop goes on with the remaining
    // 5904.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}
}  // namespace

Status writeFileAtomic(const fs::path& path, std::string_view content) {
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // Same folder, because rename cannot move a file across file systems.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp replaces the X's in tmpl itself, so tmpl is the real name from here on.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return failf("create temporary file in {}: {}", dir.string(), errnoText());
  auto cleanup = [&](Status st) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return st;
  };
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return cleanup(failf("chmod {}: {}", tmpl, errnoText()));
  if (auto st = writeAll(fd, content); !st) return cleanup(wrapErr("write " + tmpl, st.error()));
  // The data must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return cleanup(failf("sync {}: {}", tmpl, errnoText()));
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return failf("close {}: {}", tmpl, errnoText());
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    // Taken before unlink can change errno.
    std::string why = errnoText();
    ::unlink(tmpl.c_str());
    return failf("rename {} to {}: {}", tmpl, path.string(), why);
  }
  // The rename itself reaches the disk with the folder.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok();
}

}  // namespace ozmir::os
