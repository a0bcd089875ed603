#include "housekeeping/updater.h"


#include <fstream>

#include "core/logger.h"
#include "core/path_text.h"
#include "core/path_utf8.h"
#include "core/settings.h"
#include "core/text.h"
#include "os/crypto.h"
#include "os/desktop.h"
#include "os/installer.h"
#include "os/process.h"
#include "host/host.h"

namespace ozmir::housekeeping {
namespace fs = std::filesystem;

UpdaterEnvironment defaultUpdaterEnvironment(const core::Settings& s, const fs::path& dataDir) {
  UpdaterEnvironment env;
  env.enabled = s.autoUpdateEnabled;
  env.force = s.autoUpdateForce;
  env.baseUrl = s.autoUpdateUrl;
  env.artifactHint = s.autoUpdateArtifactHint;
  if (auto exe = os::executablePath()) env.programDir = exe->parent_path();
  env.localAppData = host::envVar("LOCALAPPDATA").value_or("");
  auto v = os::windowsVersionNumbers();
  env.osVersionHint = osVersionHint(v.major, v.minor, v.build);
  env.updatesDir = dataDir / "updates";
  // The installer waits for this program to end (it quits shortly after),
  // since Windows keeps a running program's files, and starts the new
  // version once installed: the page promises the relaunch.
  env.launchInstaller = [](const fs::path& p) {
    return os::launchSignedInstaller(
        p, {"/VERYSILENT", "/NORESTART", "/WAITPID=" + std::to_string(os::currentProcessId()), "/RELAUNCH"});
  };
  return env;
}

bool Updater::isLikelyInstalledWindowsApp() const {
  return isInstalledProgramDir(core::pathToUtf8(env_.programDir), env_.localAppData);
}

Result<bool> Updater::CheckAndStartAutoUpdate(const std::string& currentVersion, const std::string& platform) {
  if (!env_.enabled) {
    OZ_LOG("[updater] Automatic updates disabled");
    return false;
  }
  if (!env_.force && !isLikelyInstalledWindowsApp()) {
    OZ_LOG("[updater] Skipping auto-update outside installed app path");
    return false;
  }
  // A time budget only: the update check, handed to the window at start-up,
  // receives no cancellation.
  Cancel budget = Cancel::none().withTimeout(env_.manifestTimeout);
  UpdateManifest m = OZ_TRY(fetchUpdateManifest(budget, currentVersion, platform));
  if (!isNewerVersion(currentVersion, m.Version)) {
    OZ_LOG("[updater] No newer version available (current={}, remote={})", currentVersion, m.Version);
    return false;
  }
  if (!manifestMatchesProduct(m, env_.artifactHint)) {
    OZ_LOG("[updater] Ignoring manifest that does not look like Arvello Import (name={}, url={})", quote(m.Name),
           quote(m.URL));
    return false;
  }
  if (!manifestMatchesCurrentPlatform(m)) {
    OZ_LOG("[updater] Ignoring manifest that does not match current platform windows (name={}, url={})",
           quote(m.Name), quote(m.URL));
    return false;
  }
  fs::path installer = OZ_TRY(ensureUpdateInstaller(m));
  if (auto launched = env_.launchInstaller(installer); !launched)
    return wrapErr("failed to launch installer " + quote(core::pathToUtf8(installer)), launched.error());
  OZ_LOG("[updater] Update launched successfully from {}", quote(core::pathToUtf8(installer)));
  return true;
}

Result<UpdateManifest> Updater::fetchUpdateManifest(const Cancel& cancel, const std::string& currentVersion,
                                                    const std::string& platform) {
  std::string base = trimSpace(env_.baseUrl);
  if (base.empty()) return fail("auto update manifest URL is empty");
  auto candidates = OZ_TRY(buildUpdateManifestCandidates(base, currentVersion, platform, env_.osVersionHint));
  if (candidates.empty()) return fail("no valid update manifest candidates generated from " + quote(base));
  Error last;
  for (const std::string& url : candidates) {
    auto m = fetchUpdateManifestCandidate(cancel, url);
    if (!m) {
      OZ_LOG("[updater] Manifest candidate failed {}: {}", quote(url), m.error().message());
      last = m.error();
      continue;
    }
    if (!manifestMatchesProduct(*m, env_.artifactHint)) {
      OZ_LOG("[updater] Ignoring manifest candidate that does not look like Arvello Import (url={} name={})",
             quote(url), quote(m->Name));
      last = Error("manifest at " + quote(url) + " does not look like Arvello Import");
      continue;
    }
    if (!manifestMatchesCurrentPlatform(*m)) {
      OZ_LOG("[updater] Ignoring manifest candidate that does not match current platform windows (url={} name={})",
             quote(url), quote(m->Name));
      last = Error("manifest at " + quote(url) + " does not match platform windows");
      continue;
    }
    OZ_LOG("[updater] Manifest fetched from {}: version={} name={}", url, m->Version, m->Name);
    return m;
  }
  return std::unexpected(last);
}

Result<UpdateManifest> Updater::fetchUpdateManifestCandidate(const Cancel& cancel, const std::string& url) {
  platform::HttpRequest req;
  req.url = url;
  req.timeout = env_.manifestTimeout;
  req.maxBodyBytes = 1 << 20;
  auto res = http_.send(cancel, req);
  if (!res) return wrapErr("failed to fetch update manifest", res.error());
  if (res->status != 200) return failf("unexpected update manifest status {}", res->status);
  return decodeUpdateManifest(res->body);
}

Result<std::string> fileMD5(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("open " + core::pathToUtf8(path) + ": no such file or directory");
  crypto::Md5Stream md5;
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) md5.update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
  bool bad = in.bad();
  if (bad) return fail("failed to hash " + quote(core::pathToUtf8(path)) + ": read error");
  return md5.hexDigest();
}

Status Updater::downloadFile(const Cancel& cancel, const std::string& url, const fs::path& path) {
  platform::HttpRequest req;
  req.url = url;
  req.timeout = env_.downloadTimeout;
  // The answer is held in memory: one larger than any installer is cut
  // short and refused, not taken whole.
  req.maxBodyBytes = kInstallerLimit + 1;
  auto res = http_.send(cancel, req);
  if (!res) return wrapErr("failed to download update binary", res.error());
  if (res->status != 200) return failf("unexpected update binary status {}", res->status);
  if (res->body.size() > kInstallerLimit)
    return failf("the update installer is larger than {} MiB, more than any real one: it was refused",
                 kInstallerLimit >> 20);
  fs::path tmp = path;
  tmp += ".download";
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("failed to create temporary update file: cannot open " + core::pathToUtf8(tmp));
    out.write(res->body.data(), static_cast<std::streamsize>(res->body.size()));
    if (!out) {
      fs::remove(tmp, ec);
      return fail("failed to save update binary: write error");
    }
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return fail("failed to finalize update binary: close error");
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return fail("failed to move update binary into place: " + ec.message());
  }
  return {};
}

Result<fs::path> Updater::ensureUpdateInstaller(const UpdateManifest& m) {
  std::error_code ec;
  fs::create_directories(env_.updatesDir, ec);
  if (ec) return fail("failed to create update directory: " + ec.message());
  host::restrictToOwner(env_.updatesDir);
  // The name comes from the server: only its last element is used, so it
  // cannot point outside the updates folder.
  std::string name = lastElement(toSlash(m.Name));
  if (name.empty() || name == "." || name == ".." || name == "/") return fail("update manifest has an unusable name");
  fs::path installer = env_.updatesDir / name;
  if (fs::exists(installer, ec)) {
    if (auto sum = fileMD5(installer); sum && *sum == m.MD5) {
      OZ_LOG("[updater] Reusing already downloaded installer {}", quote(core::pathToUtf8(installer)));
      return installer;
    }
  }
  fs::remove(installer, ec);
  // As the manifest's: a time budget only.
  Cancel budget = Cancel::none().withTimeout(env_.downloadTimeout);
  OZ_CHECK(downloadFile(budget, m.URL, installer));
  std::string got = OZ_TRY(fileMD5(installer));
  if (got != m.MD5) {
    fs::remove(installer, ec);
    return failf("downloaded installer hash mismatch: expected {} got {}", m.MD5, got);
  }
  return installer;
}

}  // namespace ozmir::housekeeping
