/*
 * Ties the rclone program, its configuration file, the session and the process runner into one
 * object, and locates the program and the file for it. The destination root and the context each
 * have their own mutex, and their getters return copies, so a caller keeps working on what it got
 * even if another thread sets a new value.
 */
#include "rclone/rclone.h"

#include <algorithm>
#include <atomic>

#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/config_file.h"
#include "rclone/platform_runs.h"

namespace ozmir::rclone {
namespace fs = std::filesystem;

// Members are initialised in the order of their declaration, not of this list: config_ must be
// declared before configFileMu, which refers into it, and before ConfigPath and session_, which
// move from the arguments it copies.
Rclone::Rclone(std::string rclonePath, fs::path configPath, std::shared_ptr<session::Session> session)
    : config_(std::make_unique<ConfigFile>(configPath, session)),
      RclonePath(std::move(rclonePath)),
      ConfigPath(std::move(configPath)),
      configFileMu(config_->fileMu_),
      session_(std::move(session)),
      runner_(RclonePath, ConfigPath) {
  runner_.setBeforeStart(renewBeforePlatformRuns(*session_));
}

Rclone::~Rclone() = default;

std::string Rclone::destRoot() const {
  std::lock_guard lock(destRootMu_);
  return destRoot_;
}

void Rclone::setDestRoot(std::string_view folderID) {
  std::lock_guard lock(destRootMu_);
  destRoot_ = std::string(folderID);
}

void Rclone::SetContext(std::shared_ptr<ShellContext> ctx) {
  std::lock_guard lock(ctxMu_);
  ctx_ = std::move(ctx);
}

std::shared_ptr<ShellContext> Rclone::context() const {
  std::lock_guard lock(ctxMu_);
  return ctx_;
}

Result<std::shared_ptr<Rclone>> NewRclone() {
  auto exe = os::executablePath();
  if (!exe) return failf("failed to find executable path: {}", exe.error());
  std::string name = os::executableName("rclone");
  fs::path beside = exe->parent_path() / name;
  // The bare name is the fallback, left to the search path unless a regular file lies beside the
  // executable.
  std::string program = name;
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) {
    program = core::pathToUtf8(beside);
    OZ_LOG("[rclone] using rclone program at {}", quote(program));
  } else {
    std::string why = ec ? ec.message() : "no such file";
    OZ_LOG("[rclone] Warning: rclone not found at {} ({}); using {} from the search path", quote(core::pathToUtf8(beside)),
           why, name);
  }
  fs::path config = core::BaseDir() / "rclone.conf";
  OZ_LOG("\U0001F5C4  using rclone config at {}", quote(core::pathToUtf8(config)));
  return std::make_shared<Rclone>(program, config);
}

}  // namespace ozmir::rclone
