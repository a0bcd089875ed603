// Copy verification with `rclone check`.
#include "transfer/verify_copy.h"

#include <mutex>

#include <fmt/ranges.h>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/text.h"
#include "rclone/places.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "transfer/importer.h"

namespace ozmir::transfer {

Result<VerifyStats> Importer::VerifyCopy(const Cancel& cancel, const std::string& src, const std::string& dst,
                                         bool checksum) {
  std::size_t colon = src.find(':');
  if (colon == std::string::npos || colon == 0) return failf("src {} must be remote:path", quote(src));
  OZ_CHECK(rclone::checkPlace(rclone::Side::Source, src));
  OZ_CHECK(rclone::checkPlace(rclone::Side::Platform, dst));
  std::string remote = src.substr(0, colon);
  auto provider = repo_.ProviderByKind(cancel, remote);
  if (!provider) return wrapErr(fmt::format("unknown provider {}", quote(remote)), provider.error());
  return VerifyCopyInternal(cancel, provider->ID, src, dst, checksum);
}

Result<VerifyStats> Importer::VerifyCopyInternal(const Cancel& cancel, int64_t providerID, const std::string& src,
                                                 const std::string& dst, bool checksum) {
  OZ_LOG("[verify] ⇢  src={}  dst={}  checksum={}", quote(src), quote(dst), checksum);
  // One way: the destination folder may hold more than this import (other
  // imports into the same folder); only what the source has is checked.
  std::vector<std::string> args{"--use-json-log", "--log-level", "DEBUG", "check",
                                checksum ? "--checksum" : "--size-only", "--one-way", "--", src, dst};
  OZ_LOG("[verify] rclone args: {}", fmt::join(args, " "));
  VerifyTally tally(src);
  OZ_LOG("[verify] catalogue paths start with {}", quote(tally.prefix()));

  // Guards tally, recorded and unrecorded: the runner may hand lines over
  // from more than one stream.
  std::mutex tallyMu;
  // A result the catalogue did not take leaves a file's row saying what the
  // check disproved (a differing file still "copied"): the first is kept and
  // the check does not end as complete.
  Status recorded;
  int64_t unrecorded = 0;
  auto keep = [&](Status st) {
    if (st) return;
    std::lock_guard lock(tallyMu);
    ++unrecorded;
    if (recorded) recorded = std::move(st);
  };
  auto exit = rc_.runner().run(cancel, args, [&](std::span<const std::string> lines) {
    for (const auto& line : lines) {
      std::optional<VerifyMark> m;
      {
        std::lock_guard lock(tallyMu);
        m = tally.line(line);
      }
      if (!m) continue;
      if (m->copied) {
        OZ_LOG("[verify]  ✓ match  {}/{}", m->folder, m->name);
        keep(svc_.MarkCopied(cancel, providerID, m->folder, m->name, -1, "", ""));
      } else {
        std::string path = m->folder.empty() ? m->name : m->folder + "/" + m->name;
        OZ_LOG("[verify]  ✗ mismatch {}  ({})", path, m->message);
        keep(svc_.MarkFailed(cancel, providerID, path, m->message));
      }
    }
  });
  std::lock_guard lock(tallyMu);
  VerifyStats stats = tally.stats();
  if (!recorded) {
    OZ_LOG("[ERROR] [verify] {} result(s) could not be written to the catalogue; the first: {}", unrecorded,
           recorded.error());
    stats.Error = fmt::format("{} result(s) of the check could not be written to the catalogue: {}", unrecorded,
                              recorded.error());
  }
  if (!exit) {
    if (exit.error().is(ErrorKind::Cancelled)) return std::unexpected(exit.error());
    stats.Error = "rclone check could not run: " + exit.error().message();
    return stats;
  }
  // rclone 1.60 ends with status 1 when it found differences; status 3 is
  // kept as the same answer.
  bool differences = exit->code == 3 || (exit->code == 1 && tally.saidDifferences());
  if (!exit->success() && !differences) {
    OZ_LOG("[verify] rclone failed (exit status {}): checked={} match={} mismatch={} missing={}", exit->code,
           stats.Checked, stats.Matches, stats.Mismatch, stats.Missing);
    stats.Error = fmt::format("rclone check failed: {}", exit->describe());
    return stats;
  }
  if (differences) OZ_LOG("[ERROR] [verify] rclone exited with code {} (differences found)", exit->code);
  OZ_LOG("[verify] ✔ done   checked={}  match={}  mismatch={}  missing={}", stats.Checked, stats.Matches,
         stats.Mismatch, stats.Missing);
  return stats;
}

}  // namespace ozmir::transfer
