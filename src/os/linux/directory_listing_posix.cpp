/*
 * Reads a folder through one descriptor and describes each entry from its stat data. listDirectory
 * and statEntry both fill their entries through fromStat and do not follow links, so a link is
 * reported as itself. The listing is complete or an error: one entry that cannot be examined ends
 * it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "os/directory_listing.h"

namespace ozmir::os {
namespace {

DirectoryEntry fromStat(std::string name, const struct stat& st) {
  DirectoryEntry e;
  e.name = std::move(name);
  e.mtimeSeconds = st.st_mtim.tv_sec;
  e.mtimeNanos = static_cast<int32_t>(st.st_mtim.tv_nsec);
  // The symlink case can only occur because the callers use calls that do not follow links. Size
  // stays 0 for anything but a regular file.
  if (S_ISDIR(st.st_mode)) e.type = EntryType::Directory;
  else if (S_ISREG(st.st_mode)) {
    e.type = EntryType::Regular;
    e.size = st.st_size;
  } else if (S_ISLNK(st.st_mode)) e.type = EntryType::Symlink;
  else {
    e.type = EntryType::Other;
    e.otherKind = S_ISFIFO(st.st_mode) ? "named pipe"
                  : S_ISSOCK(st.st_mode) ? "socket"
                  : S_ISBLK(st.st_mode)  ? "block device"
                  : S_ISCHR(st.st_mode)  ? "character device"
                                         : "special file";
  }
  return e;
}

Error sysError(const std::string& what, const std::filesystem::path& p, int err) {
  return Error(what + " " + quote(p.string()) + ": " + std::strerror(err));
}

}  // namespace

Result<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path& dir) {
  // O_DIRECTORY makes the open fail for anything that is not a folder.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("failed to read folder", dir, errno));
  // On success the stream owns fd, and closedir closes it; only the failure path closes fd itself.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // Saved first, since close may change errno.
    int err = errno;
    ::close(fd);
    return std::unexpected(sysError("failed to read folder", dir, err));
  }
  std::vector<DirectoryEntry> out;
  while (true) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) {
      int err = errno;
      if (err) {
        ::closedir(d);
        return std::unexpected(sysError("failed to read folder", dir, err));
      }
      break;
    }
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    struct stat st;
    // The name is resolved relative to the open folder, so no full path is built or walked for
    // each entry.
    if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      ::closedir(d);
      return std::unexpected(sysError("failed to read", dir / ent->d_name, err));
    }
    out.push_back(fromStat(ent->d_name, st));
  }
  ::closedir(d);
  return out;
}

Result<DirectoryEntry> statEntry(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(sysError("failed to read", path, errno));
  return fromStat(path.filename().string(), st);
}

}  // namespace ozmir::os
