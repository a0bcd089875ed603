/*
 * Finds the names the platform would refuse by running rclone copy --dry-run on the chosen folders
 * and reading its JSON log. DryRunCheckFolders checks both sides, pairs each root with a
 * destination and starts a thread per pair, within a limit. Each thread calls
 * dryRunCheckBetweenRemotes, which feeds the output lines to a scanner of its own and sends the
 * progress values on as events. The results meet under one mutex and lose their duplicates once
 * the threads have ended. One folder that failed turns the whole answer into an error.
 */
#include "transfer/dry_run.h"

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <thread>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/logger.h"
#include "core/providers.h"
#include "core/path_text.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/places.h"
#include "rclone/rclone.h"
#include "transfer/importer.h"
#include "sources/remote_listing.h"
#include "transfer/transfer_roots.h"

namespace ozmir::transfer {

namespace {
std::string nameOf(const std::string& path) {
  std::string last = lastElement(path);
  // A path without a usable last element serves as its own name.
  return last.empty() || last == "." || last == "/" ? path : last;
}
}  // namespace

CheckIssue checkIssueOf(std::string_view object, std::string_view msg) {
  CheckIssue issue;
  // npos is the largest value, so a missing marker loses the comparison below: with only
  // "[Folder]" at 10, file is npos and the type is "Folder".
  std::size_t file = msg.find("[File]"), folder = msg.find("[Folder]");
  if (file == std::string_view::npos && folder == std::string_view::npos) issue.Type = "Unknown";
  else issue.Type = file < folder ? "File" : "Folder";
  static const RE2 platformRoot(R"(^Arvello root '(.*)'$)");
  std::string destination;
  if (RE2::FullMatch(object, platformRoot, &destination)) {
    // The destination's own folder, named after the chosen one.
    issue.Path = toSlash(destination);
  } else if (!object.empty()) {
    issue.Path = toSlash(object);
  } else {
    // Without an object the path has to come from the message: "a/b: [File] arvello: invalid name"
    // gives "a/b". If this does not match either, the path and the name stay empty and only the
    // message tells what was refused.
    static const RE2 pattern(R"(^(.+):\s+\[(File|Folder)\]\s+arvello:\s+invalid name)");
    std::string group;
    if (RE2::PartialMatch(msg, pattern, &group)) issue.Path = toSlash(group);
  }
  issue.Name = nameOf(issue.Path);
  issue.Error = std::string(msg);
  return issue;
}

std::vector<int64_t> DryRunScanner::feed(std::string_view raw, Clock::time_point now) {
  std::vector<int64_t> emits;
  std::string line = trimSpace(raw);
  if (line.empty()) return emits;
  // A line that is not a JSON object is kept whole, so the "Checks:" count below can be read from
  // plain text too; in a JSON record its msg takes over.
  std::string text = line;
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_object()) {
    auto str = [&](const char* k) {
      auto it = j.find(k);
      return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string level = toLowerAscii(str("level")), msg = str("msg"), object = str("object");
    if (auto stats = j.find("stats"); stats != j.end() && stats->is_object()) {
      int64_t listed = stats->value("listed", int64_t{0});
      if (listed > 0 && listed != lastListed_) {
        lastListed_ = listed;
        emits.push_back(listed);
      }
    }
    // rclone's JSON log writes its NOTICE records (a dry run's "Skipped copy")
    // with the level "warning".
    bool reported = level == "notice" || level == "info" || level == "warning";
    // The set lets an object count once however many records name it. The level is tested first,
    // so an object seen only in error records does not count.
    if (!object.empty() && reported && objects_.insert(object).second) {
      ++objectCount_;
      if (!lastThrottled_ || now - *lastThrottled_ > kThrottle) {
        lastThrottled_ = now;
        // The count of objects can lag behind the other two, so the largest is sent: 12 objects,
        // 40 checks and 300 listed give 300. The throttle holds back only this value; objectCount_
        // goes on rising in between.
        emits.push_back(std::max({objectCount_, lastChecks_, lastListed_}));
      }
    }
    // Refusals stay out of lastError_, so that it names another cause when a run fails without an
    // issue.
    if (level == "error" && msg.find("arvello: invalid name") != std::string::npos)
      issues_.push_back(checkIssueOf(object, msg));
    else if (level == "error" && !msg.empty())
      lastError_ = object.empty() ? msg : object + ": " + msg;
    if (!msg.empty()) text = msg;
  }
  static const RE2 checks(R"(Checks:\s*([\d,]+))");
  std::string digits;
  if (RE2::PartialMatch(text, checks, &digits)) {
    // "1,234" becomes 1234.
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    // The pattern also takes a lone "," and numbers too large for 64 bits; stoll throws on both,
    // and the line then gives no count.
    try {
      int64_t n = std::stoll(digits);
      if (n != lastChecks_) {
        lastChecks_ = n;
        emits.push_back(n);
      }
    } catch (const std::exception&) {
    }
  }
  return emits;
}

}  // namespace ozmir::transfer

namespace ozmir::transfer {

using rclone::appendOperands;

namespace {
// Normalising drops the leading "/" of an absolute local path: the root is
// taken back as the user gave it.
std::string localOriginal(const std::vector<std::string>& given, const std::string& normalized) {
  for (const auto& g : given) {
    auto n = normalizeTransferRoots({g});
    if (!n.empty() && n.front() == normalized) return g;
  }
  return normalized;
}

// Name is left out because it follows from Path.
std::string issueKey(const CheckIssue& i) { return i.Type + "\n" + i.Path + "\n" + i.Error; }
}  // namespace

Result<std::vector<CheckIssue>> Importer::dryRunCheckBetweenRemotes(const Cancel& cancel,
                                                                            const std::string& source,
                                                                            const std::string& dest) {
  // The scanner depends on these flags: it reads JSON records, and rclone's default level would
  // hide the INFO ones, the statistics of each second among them.
  std::vector<std::string> args{"--log-level", "INFO", "--stats", "1s", "--stats-one-line", "--use-json-log"};
  auto conc = rc_.runner().concurrencyArgs();
  args.insert(args.end(), conc.begin(), conc.end());
  args.insert(args.end(), {"copy", "--dry-run", "--create-empty-src-dirs"});
  appendOperands(args, {source, dest});

  DryRunScanner scanner;
  ProgressFilter filter;
  auto ctx = rc_.context();
  auto exit = rc_.runner().run(cancel, args, [&](std::span<const std::string> lines) {
    for (const auto& line : lines) {
      // Every line is fed even when there is no context to send events to, since feed also gathers
      // the issues.
      for (int64_t value : scanner.feed(line, DryRunScanner::Clock::now())) {
        if (!ctx || !filter.accept(value)) continue;
        ctx->emitEvent("check_progress", nlohmann::json::array({source, value}));
      }
    }
  });
  // A check cut short found only part of the names: never a result.
  OZ_CHECK(cancel.check());
  // A run that found refusals ends with an error, as expected; one that found
  // none and still failed (expired token, broken remote, unreachable
  // platform) checked nothing, and must not read as "no issue".
  if (!scanner.issues().empty()) return scanner.issues();
  if (!exit) return wrapErr("the name check of " + source + " could not finish", exit.error());
  if (!exit->success()) {
    std::string why = scanner.lastError().empty() ? exit->describe() : scanner.lastError();
    return failf("the name check of {} failed: {}", source, why);
  }
  // Only a run that succeeded and refused nothing gets here, so the list is empty.
  return scanner.issues();
}

Result<std::vector<CheckIssue>> Importer::DryRunCheckFolders(const Cancel& cancel, const std::string& source,
                                                                     const std::vector<std::string>& roots,
                                                                     const std::string& dest, int concurrency) {
  const bool local = source == core::kLocalProviderKind;
  if (!local) OZ_CHECK(rclone::checkRemote(rclone::Side::Source, source));
  else
    for (const auto& root : roots) OZ_CHECK(rclone::checkLocalFolder(trimSpace(root)));
  OZ_CHECK(rclone::checkRemote(rclone::Side::Platform, dest));
  // An empty list becomes one empty root, which for a remote gives the bare source path "name:".
  auto normalized = normalizeTransferRoots(roots.empty() ? std::vector<std::string>{""} : roots);
  if (normalized.empty()) return std::vector<CheckIssue>{};

  int parallel = concurrency > 0 ? concurrency : 4;
  std::unordered_set<std::string> names;
  for (const auto& root : normalized) {
    std::string name = transferDestName(root);
    // The insert comes first so that each name is recorded whatever the limit is. Once parallel is
    // 1 the rest of the test fails, which keeps the message to one for several duplicates.
    if (!names.insert(name).second && concurrency != 1 && parallel != 1) {
      OZ_LOG("[DryRunCheckFolders] Duplicate destination name {} detected; serializing folder copy jobs to avoid "
             "duplicate destination folders",
             quote(name));
      parallel = 1;
    }
  }

  std::mutex foundMu;  // guards found and failures
  std::vector<CheckIssue> found;
  std::vector<Error> failures;
  {
    // Declared before the workers so that it outlives them: at the end of the block the jthreads
    // are joined first, then the semaphore goes. After the block no thread is left, so found and
    // failures are read without the lock.
    std::counting_semaphore<> slots(parallel);
    std::vector<std::jthread> workers;
    for (const auto& root : normalized) {
      std::string sourcePath, destPath;
      if (local) {
        std::string path = trimSpace(localOriginal(roots, root));
        if (path.empty()) continue;
        sourcePath = path;
        // The folder itself is recreated on the platform: "/data/Pics" goes to "dest:Pics/".
        destPath = dest + ":" + lastElement(toSlash(path)) + "/";
      } else {
        sourcePath = source + ":" + trimSlashes(root);
        destPath = dest + ":" + transferDestName(root);
      }
      // Taken here and given back by the worker, so the loop waits before starting a thread beyond
      // the limit.
      slots.acquire();
      // The two paths are copied because they end with this pass of the loop; what is captured by
      // reference lives until the workers are joined.
      workers.emplace_back([&, sourcePath, destPath] {
        auto issues = dryRunCheckBetweenRemotes(cancel, sourcePath, destPath);
        {
          std::lock_guard lock(foundMu);
          if (issues) found.insert(found.end(), issues->begin(), issues->end());
          else failures.push_back(issues.error());
        }
        slots.release();
      });
    }
  }
  std::vector<CheckIssue> unique;
  std::unordered_set<std::string> seen;
  // The first of equal issues stays. The order follows which folder finished first, not the order
  // of the roots.
  for (auto& issue : found)
    if (seen.insert(issueKey(issue)).second) unique.push_back(std::move(issue));
  // A folder that could not be checked says nothing about its names: the
  // dialog shows that instead of a list that looks complete.
  if (!failures.empty()) return std::unexpected(failures.front());
  return unique;
}

}  // namespace ozmir::transfer
