// The Google Drive layout on the file: shared drives asked of rclone, the
// combine remote written, and files from before the layout migrated.
#include <algorithm>
#include <mutex>

#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/config_edit.h"
#include "rclone/rclone.h"
#include "sources/connectors.h"

namespace ozmir::sources {

namespace fs = std::filesystem;

// Asks through the token section and not the combine remote, so the listing does not depend on a
// layout that may not be written yet.
Result<std::vector<GoogleSharedDrive>> Connectors::ListGoogleSharedDrives(const Cancel& cancel) {
  auto run = rc_.runner().capture(cancel, {"backend", "drives", std::string(kGdriveTokenSection) + ":"});
  if (auto st = run.asStatus(); !st)
    return failf("rclone backend drives failed: {} ({})", st.error(), trimSpace(run.err));
  return parseSharedDrives(run.out);
}

// The file is read, rebuilt and written under one hold of configFileMu, so another holder of that
// lock cannot change it in between. An empty drive list is valid and gives a layout without shared
// drives.
Result<std::vector<std::string>> Connectors::writeGoogleDriveCombine(const std::vector<GoogleSharedDrive>& drives) {
  std::lock_guard fileLock(rc_.configFileMu);
  auto text = rclone::readConfigFile(rc_.ConfigPath);
  if (!text) return std::unexpected(text.error());
  auto layout = OZ_TRY(buildGoogleDriveLayout(rclone::parseConfigSections(*text), drives));
  std::vector<std::string> leftOut;
  for (const auto& id : layout.skipped) {
    OZ_LOG("[rclone] writeGoogleDriveCombine: [WARN] shared drive id {} left out: it cannot be part of a remote",
           quote(id));
    // The skipped ids were trimmed when the layout was built, so the drive's id is trimmed here
    // too. The user gets the drive's name, or its id when it has none.
    auto drive = std::find_if(drives.begin(), drives.end(), [&](const auto& d) { return trimSpace(d.id) == id; });
    leftOut.push_back(drive != drives.end() && !trimSpace(drive->name).empty() ? trimSpace(drive->name) : id);
  }
  OZ_CHECK(rclone::writeConfigFile(rc_.ConfigPath,
                                   rclone::renderConfigSections(layout.config.preamble, layout.config.sections)));
  return leftOut;
}

Result<bool> Connectors::migrateLegacyGoogleDriveConfig() {
  {
    // This lock must end with the block: writeGoogleDriveCombine below takes configFileMu itself.
    std::lock_guard fileLock(rc_.configFileMu);
    std::error_code ec;
    // A file that does not exist has nothing to migrate. If the check itself fails, ec is set and
    // the read below reports the problem.
    if (!fs::exists(rc_.ConfigPath, ec) && !ec) return false;
    auto text = rclone::readConfigFile(rc_.ConfigPath);
    if (!text) return std::unexpected(text.error());
    auto migrated = migrateLegacyGoogleDrive(rclone::parseConfigSections(*text));
    if (!migrated) return false;
    if (auto st = rclone::writeConfigFile(rc_.ConfigPath,
                                          rclone::renderConfigSections(migrated->preamble, migrated->sections));
        !st)
      return std::unexpected(st.error());
  }
  OZ_LOG("[rclone] migrateLegacyGoogleDriveConfig: [{}] → [{}], rebuilding combine", kGdriveRemote,
         kGdriveTokenSection);
  // The shared drives are not known at this point, so the layout is first rebuilt without them; a
  // refresh adds them later.
  if (auto st = writeGoogleDriveCombine({}); !st) return wrapErr("rebuilding the Google Drive layout", st.error());
  return true;
}

Result<GoogleDriveLayoutNote> Connectors::RefreshGoogleSharedDrives(const Cancel& cancel) {
  // Migration goes first, because the listing needs the token section that it may have to create.
  OZ_CHECK(migrateLegacyGoogleDriveConfig());
  GoogleDriveLayoutNote note;
  auto drives = ListGoogleSharedDrives(cancel);
  if (!drives) {
    // A cancelled listing returns before the write, so the earlier layout and its note both stay
    // in place.
    if (drives.error().is(ErrorKind::Cancelled)) return std::unexpected(drives.error());
    // My Drive and what others share are still there to import; only the
    // shared drives wait for a listing that works.
    OZ_LOG("[rclone] RefreshGoogleSharedDrives: [WARN] the shared drives could not be listed: {}", drives.error());
    note.sharedDrivesError = drives.error().message();
  } else {
    OZ_LOG("[rclone] RefreshGoogleSharedDrives: {} shared drive(s) found", drives->size());
  }
  // The write replaces the whole layout, so a failed listing also removes the shared drive
  // sections of an earlier run until a later refresh succeeds.
  note.leftOutDrives = OZ_TRY(writeGoogleDriveCombine(drives ? *drives : std::vector<GoogleSharedDrive>{}));
  // The note is stored only after the write succeeded, so it describes a layout that is really in
  // the file.
  std::lock_guard lock(layoutNoteMu_);
  layoutNote_ = note;
  return note;
}

GoogleDriveLayoutNote Connectors::lastGoogleDriveLayout() const {
  std::lock_guard lock(layoutNoteMu_);
  return layoutNote_;
}

void Connectors::enforceGoogleDriveCombine(const Cancel& cancel) {
  // With the setting off, connectionSpec puts the drive remote itself under "gdrive", and no
  // combine is to be built over it.
  if (!core::settings().gdriveSharedDrives) {
    OZ_LOG("[rclone] enforceGoogleDriveCombine: disabled via AV_GDRIVE_SHARED_DRIVES");
    return;
  }
  if (auto st = RefreshGoogleSharedDrives(cancel); !st)
    OZ_LOG("[rclone] enforceGoogleDriveCombine: {}", st.error());
}

// Falls back to the plain remote name when the file cannot be read or has no token section, as is
// the case when shared drives are switched off.
std::string Connectors::gdriveTokenSection() {
  std::lock_guard fileLock(rc_.configFileMu);
  auto text = rclone::readConfigFile(rc_.ConfigPath);
  if (text) {
    auto sections = rclone::parseConfigSections(*text).sections;
    if (std::any_of(sections.begin(), sections.end(), [](const auto& s) { return s.name == kGdriveTokenSection; }))
      return std::string(kGdriveTokenSection);
  }
  return std::string(kGdriveRemote);
}

}  // namespace ozmir::sources
