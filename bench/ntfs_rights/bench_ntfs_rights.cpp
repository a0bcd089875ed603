// The rights application on OZ_BENCH_FOLDERS folders (default 10,000: one
// chosen folder, 100 folders below it, 100 below each of those) against the
// demo platform, through the program's own code (ApplyNtfsRightsToArvello:
// depth after depth, 6 folders of a depth at once, at most 6 platform
// requests in flight). Each folder has one mapped Allow rule, one mapped
// Deny rule (never sent) and one unmapped rule. Against it, the floor: the
// same rights requests alone, 6 at a time, with no folder look-up.
// OZ_BENCH_ROUNDS rounds (default 3), the median shown.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "common/bench_env.h"
#include "core/base_dir.h"
#include "core/logger.h"
#include "demo_platform_harness.h"
#include "ntfs/rights.h"
#include "host/host.h"
#include "platform/arvello_headers.h"
#include "platform/directory.h"
#include "platform/http_client.h"
#include "rclone/rclone.h"
#include "sources/cataloguer.h"
#include "status/service.h"

namespace {
namespace fs = std::filesystem;
using namespace ozmir;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// _Exit ends the process at once from whichever thread calls, a request worker or the time limit
// included, and runs no destructors.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_ntfs_rights: %s\n", what.c_str());
  std::_Exit(1);
}

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every rule is for a "user"; only the principal, its permissions and Allow or Deny vary.
ntfs::ACLEntry rule(std::string who, std::string sid, std::vector<std::string> perms, std::string access) {
  return ntfs::ACLEntry{std::move(who), std::move(sid), "user", std::move(perms), std::move(access), "None"};
}

ntfs::NTFSRightsInfo folder(const std::string& path) {
  ntfs::NTFSRightsInfo f;
  f.Path = path;
  // The SIDs match the mapping saved in main: S-A and S-B have a target there, S-N an empty one.
  // Only the first rule should therefore give a request, which is what the count after each round
  // relies on.
  f.ACLs = {rule("CORP\\alice", "S-A", {"Read", "ListDirectory"}, "Allow"), rule("CORP\\bob", "S-B", {"Write"}, "Deny"),
            rule("CORP\\nobody", "S-N", {"Read"}, "Allow")};
  return f;
}

// The floor: the same requests alone, 6 at a time.
double bareRequests(const test::DemoPlatform& dp, const std::string& token, const std::vector<int64_t>& folderIDs) {
  // Shared by the six workers. Each takes the next index with one atomic increment, so no folder
  // is sent twice and a slow answer holds up only its own worker.
  std::atomic<size_t> next{0};
  auto start = Clock::now();
  std::vector<std::jthread> pool;
  for (int w = 0; w < 6; w++)
    pool.emplace_back([&] {
      for (size_t i = next++; i < folderIDs.size(); i = next++) {
        platform::HttpRequest req;
        req.method = "POST";
        req.url = dp.url("/api/right");
        req.bearer(token);
        req.header("Content-Type", "application/json");
        // 1001 is the target that CORP\alice is mapped to in main, so the floor writes rights for
        // the same principal as the application does.
        req.body = platform::rightsPayload(folderIDs[i], 1001, platform::rightsFlags(true, false, false)).dump();
        platform::setArvelloUserAgent(req);
        auto res = platform::sharedHttpClient().send(Cancel::none(), std::move(req));
        if (!res || res->status != 201) die("a bare rights request failed");
      }
    });
  // Destroying the jthreads joins them, so the clock is read only after the last answer.
  pool.clear();
  return secs(Clock::now() - start);
}

}  // namespace

int main() {
  const int64_t wanted = bench::envInt("OZ_BENCH_FOLDERS", 10000);
  const int64_t rounds = std::max<int64_t>(1, bench::envInt("OZ_BENCH_ROUNDS", 3));
  bench::startTimeLimit(bench::envInt("OZ_BENCH_LIMIT_S", 900), [](const std::string& w) { die(w); });
  // The rounded-down square root gives both levels the same width: 10,000 gives 100, and 5,000
  // gives 70.
  const int64_t fanout = std::max<int64_t>(1, static_cast<int64_t>(std::sqrt(static_cast<double>(wanted))));

  auto started = test::DemoPlatform::start({.args = {"--root", "Bench"}});
  if (!started) die("demo platform: " + started.error().message());
  auto& dp = **started;
  test::ScopedCaBundle trust(dp.caFile());
  auto tokens = dp.signIn();
  if (!tokens) die("sign-in: " + tokens.error().message());

  // The tree on the platform's side and as the scan would read it.
  const fs::path top = dp.storageDir() / "Bench" / "Partage";
  const std::string local = "D:\\Partage";
  // Children stays a flat list under the top folder: middle folders and leaves are all pushed into
  // it, and only their Windows paths tell the depth. The same names are created on the platform's
  // disk, so that each path has its counterpart there.
  ntfs::NTFSRightsInfo tree = folder(local);
  for (int64_t a = 0; a < fanout; a++) {
    const std::string mid = "Dossier " + std::to_string(a);
    fs::create_directories(top / mid);
    tree.Children.push_back(folder(local + "\\" + mid));
    // The cap counts middle folders too. With 10,000 wanted, 99 groups of 101 make 9,999 entries;
    // the last group adds its middle folder, reaches 10,000 and gets no leaf.
    for (int64_t b = 0; b < fanout && static_cast<int64_t>(tree.Children.size()) < wanted; b++) {
      const std::string leaf = "Sous-dossier " + std::to_string(b);
      fs::create_directories(top / mid / leaf);
      tree.Children.push_back(folder(local + "\\" + mid + "\\" + leaf));
    }
  }
  // The top folder is not among its own children, hence the 1; this is also the number of requests
  // expected in each round.
  const int64_t folders = 1 + static_cast<int64_t>(tree.Children.size());

  // Every folder known to the platform first: its first listing gives ids,
  // which is the demo platform's cost, not the program's.
  std::vector<int64_t> ids;
  if (!dp.getWithToken("/api/roots", tokens->accessToken)) die("roots");
  // Lists one level of a folder and returns its id. The folder must have an id already, so its
  // parent has to be listed before it.
  auto listAll = [&](const fs::path& dir) {
    auto id = dp.folderId(dir);
    if (!id || !dp.getWithToken("/api/folder/" + std::to_string(*id) + "?depth=1", tokens->accessToken))
      die("listing " + dir.string());
    return *id;
  };
  // From the root downwards, as each listing makes the ids that the next one needs. The leaves get
  // theirs from the listing of their middle folder and are not listed themselves.
  listAll(dp.storageDir() / "Bench");
  const int64_t topID = listAll(top);
  for (int64_t a = 0; a < fanout; a++) listAll(top / ("Dossier " + std::to_string(a)));
  auto map = dp.folderMap();
  if (!map) die("folder map");
  // Keeps the top folder and all below it, and leaves out the root "Bench", so the floor sends to
  // the folders the application works on.
  for (const auto& [id, dir] : *map)
    if (dir.string().starts_with(top.string())) ids.push_back(id);

  // The program's side: its data directory (the mapping file), the session.
  const fs::path appData = dp.dataDir() / "appdata";
  fs::create_directories(appData);
  ::setenv("APPDATA", appData.c_str(), 1);
  core::resetBaseDirForTesting();
  if (!log::openLogFile(appData / "app.log")) die("log file");
  auto db = catalogue::openCatalogue(appData / "catalogue.db");
  if (!db) die("catalogue: " + db.error().message());
  catalogue::Repo repo(*db);
  status::Service svc(repo);
  rclone::Rclone rc("rclone", appData / "rclone.conf");
  // The session uses the same sign-in as the bare requests, so both sides act as the same user.
  rc.session().set({dp.host(), tokens->accessToken, tokens->refreshToken, Time(), tokens->expiresIn});
  sources::Cataloguer cat(rc, repo, svc);
  ntfs::Rights rights(rc, cat, appData);
  auto mapped = [](std::string name, std::string sid, std::string target) {
    return ntfs::PrincipalOverride{ntfs::NtfsPrincipal{std::move(name), std::move(sid), "user", 1}, std::move(target)};
  };
  // An empty target is how a principal is left unmapped. The mapping must be saved before the
  // first round, or the Allow rule of CORP\alice would have no target.
  if (!rights.SaveNtfsUserMapping({mapped("CORP\\alice", "S-A", "1001"), mapped("CORP\\bob", "S-B", "1002"),
                                   mapped("CORP\\nobody", "S-N", "")}))
    die("mapping");

  std::printf("machine: %u cores; %lld folders (1 + %lld + %lld x %lld), 1 request each, 6 at a time\n",
              std::thread::hardware_concurrency(), static_cast<long long>(folders), static_cast<long long>(fanout),
              static_cast<long long>(fanout), static_cast<long long>(fanout));
  // Both times of a round stay together, so the median shown is one real round and not a mix of
  // two.
  struct Round {
    double app, bare;
    double ratio() const { return app / bare; }
  };
  std::vector<Round> done;
  for (int64_t r = 0; r < rounds; r++) {
    // The platform keeps the rights of earlier rounds, the bare ones included, so only the
    // difference counts.
    auto before = dp.rights().size();
    auto start = Clock::now();
    if (auto st = rights.ApplyNtfsRightsToArvello(Cancel::none(), tree, std::to_string(topID), {}); !st)
      die("apply: " + st.error().message());
    const double app = secs(Clock::now() - start);
    auto p = rights.GetNtfsRightsProgress();
    // Read before the bare requests start, as they would add to the same list.
    const auto sent = dp.rights().size() - before;
    // A round with fewer or more requests than folders has no comparable time, so the whole run
    // stops. This also requires a later round to send everything again, although the same rights
    // were applied before.
    if (static_cast<int64_t>(sent) != folders || p.UnresolvedFolders != 0 || p.FailedRequests != 0)
      die("the application did not send one request per folder (" + std::to_string(sent) + ")");
    const double bare = bareRequests(dp, tokens->accessToken, ids);
    done.push_back({app, bare});
    std::printf("round %lld: application %.2f s (%.0f folders/s), bare requests %.2f s, ratio %.2fx\n",
                static_cast<long long>(r + 1), app, folders / app, bare, app / bare);
  }
  // Sorted by ratio, not by time, so a round in which the whole machine was slow does not move the
  // choice by itself. With an even number of rounds the upper of the two middle ones is taken:
  // index 2 of 4.
  std::sort(done.begin(), done.end(), [](const Round& a, const Round& b) { return a.ratio() < b.ratio(); });
  const Round& m = done[done.size() / 2];
  std::printf("\n== rights application on %lld folders, median of %lld rounds\n", static_cast<long long>(folders),
              static_cast<long long>(rounds));
  std::printf("%-44s wall %8.2f s  %8.0f folders/s\n", "ApplyNtfsRightsToArvello", m.app, folders / m.app);
  std::printf("%-44s wall %8.2f s  %8.0f requests/s\n", "  bare rights requests, 6 at a time", m.bare,
              folders / m.bare);
  std::printf("%-44s wall %6.2fx\n", "  ratio application / bare", m.ratio());
  return 0;
}
