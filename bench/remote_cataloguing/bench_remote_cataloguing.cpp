// The cataloguing of a chosen cloud folder (Rclone::IndexSelection) on a
// listing of OZ_BENCH_REMOTE_ENTRIES entries (default 1,000,000: one folder
// for ten files, Google Drive-like ids and md5/sha1/sha256 hashes), printed by
// a stand-in for `rclone lsjson` that replays a generated listing file. The
// whole selection is held in memory until one catalogue write, so the figure
// that matters is the peak memory it adds, printed against the size of the
// listing text itself, with the time of the listing's decoding and of the
// write, and the latency of the window's polls meanwhile. Everything lives in a temporary directory removed at the end.
// Plain driver (no Google Benchmark). Hard limit: OZ_BENCH_LIMIT_S seconds
// (default 900).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/backend.h"
#include "common/bench_env.h"
#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "core/logger.h"
#include "core/settings.h"
#include "rclone/rclone.h"
#include "sources/cataloging_status.h"
#include "status/service.h"
#include "transfer/unified_progress.h"

namespace {

using namespace ozmir;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// With folderPath below, these two give the shape of the tree: ten files to a folder, and about
// one top-level folder for every hundred folders.
constexpr int64_t kFilesPerFolder = 10;
constexpr int64_t kFoldersPerTop = 100;

using bench::envInt;

// Empty until the directory exists, which is how die() knows whether there is anything to remove.
fs::path gTmp;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_remote_cataloguing: %s\n", what.c_str());
  std::error_code ec;
  if (!gTmp.empty()) fs::remove_all(gTmp, ec);
  std::exit(1);
}

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double procMiB(const std::string& field) {
  // The kernel writes these fields in kB, hence the division by 1024. The colon is part of the
  // match, so one field name cannot match the start of a longer one.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
  // A missing field stops the run, since a 0 here would pass for a real memory figure.
  die("no " + field + " in /proc/self/status");
}

// Lets VmHWM measure from now on.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A linear congruential generator: the same seed gives the same digits at each run. The digit
// comes from the high bits, because the low bits of such a generator repeat after short periods.
std::string hex(uint64_t seed, size_t len) {
  static const char* digits = "0123456789abcdef";
  std::string out(len, '0');
  for (size_t i = 0; i < len; i++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    out[i] = digits[(seed >> 59) & 15];
  }
  return out;
}

// Same generator as hex(), with six bits for each character; the result is always 33 characters
// long.
std::string driveId(uint64_t seed) {
  static const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out = "1";
  for (int i = 0; i < 32; i++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    out += chars[(seed >> 58) & 63];
  }
  return out;
}

struct Listing {
  int64_t folders = 0, files = 0, bytes = 0;
};

// Writes the listing as rclone lsjson prints it: "[", one entry per line
// ending with ",", the last without, then "]".
Listing writeListing(const fs::path& file, int64_t entries) {
  Listing l;
  // One entry in eleven is a folder. For 1,000,000 entries: 90,909 folders, of which 910 are at
  // the top (rounded up), and 909,091 files. The files take the remainder, so both add up to
  // exactly `entries`.
  l.folders = entries / (kFilesPerFolder + 1);
  const int64_t tops = (l.folders + kFoldersPerTop - 1) / kFoldersPerTop;
  l.files = entries - l.folders;
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out) die("cannot write " + file.string());
  std::fputs("[\n", out);
  int64_t written = 0;
  // Called once after each entry. The comma is left out only when the count reaches `entries`, so
  // the two loops below must write exactly that many for the JSON to be valid.
  auto sep = [&] { std::fputs(++written < entries ? ",\n" : "\n", out); };
  // The first `tops` numbers are the top-level folders, the others are spread over them: with 910
  // tops, folder 1000 is "Department 90/Project folder 1000". A parent's number is always lower
  // than its child's, so it is listed first.
  auto folderPath = [&](int64_t f) {
    if (f < tops) return "Department " + std::to_string(f);
    return "Department " + std::to_string(f % tops) + "/Project folder " + std::to_string(f);
  };
  for (int64_t f = 0; f < l.folders; f++) {
    std::string path = folderPath(f);
    // The name is the last part of the path, or the whole path for a top-level folder.
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::fprintf(out,
                 R"({"Path":"%s","Name":"%s","Size":-1,"MimeType":"inode/directory","ModTime":"2024-03-01T10:%02d:00.000Z","IsDir":true,"ID":"%s"})",
                 path.c_str(), name.c_str(), static_cast<int>(f % 60), driveId(f).c_str());
    sep();
  }
  // Files go round the folders in turn: with 90,909 folders, file 90,909 is in folder 0 again, so
  // the files of one folder are far apart in the listing.
  for (int64_t i = 0; i < l.files; i++) {
    std::string name = "Quarterly report " + std::to_string(i) + ".docx";
    std::string path = folderPath(i % l.folders) + "/" + name;
    // The seed ~i counts down from the highest 64-bit value, away from the folders' seeds, which
    // count up from 0. The lengths 32, 40 and 64 are those of md5, sha1 and sha256 in hexadecimal.
    std::fprintf(out,
                 R"({"Path":"%s","Name":"%s","Size":%lld,"MimeType":"application/vnd.openxmlformats-officedocument.wordprocessingml.document","ModTime":"2024-03-01T10:%02d:00.123Z","IsDir":false,"ID":"%s","Hashes":{"md5":"%s","sha1":"%s","sha256":"%s"}})",
                 path.c_str(), name.c_str(), static_cast<long long>(1000 + i % 100000), static_cast<int>(i % 60),
                 driveId(~i).c_str(), hex(i, 32).c_str(), hex(i + 1, 40).c_str(), hex(i + 2, 64).c_str());
    sep();
  }
  std::fputs("]\n", out);
  // Closed before the size is read, as text still in the buffer would be missing from it.
  std::fclose(out);
  l.bytes = static_cast<int64_t>(fs::file_size(file));
  return l;
}

}  // namespace

int main() {
  const int64_t limit = envInt("OZ_BENCH_LIMIT_S", 900);
  const int64_t entries = envInt("OZ_BENCH_REMOTE_ENTRIES", 1'000'000);
  std::string tmpl = (fs::temp_directory_path() / "oz-bench-remote-XXXXXX").string();
  // mkdtemp writes the chosen name into the string itself, so tmpl is the real path from here on.
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  gTmp = tmpl;
  // Started after gTmp is set, so a run stopped by the limit still removes its directory.
  bench::startTimeLimit(limit, [](const std::string& why) { die(why); });

  auto s = Clock::now();
  const Listing listing = writeListing(gTmp / "listing.json", entries);
  std::printf("listing: %lld folders + %lld files, %.1f MiB of JSON, written in %.1f s\n",
              static_cast<long long>(listing.folders), static_cast<long long>(listing.files),
              static_cast<double>(listing.bytes) / (1 << 20), secs(Clock::now() - s));
  {
    // The script ignores its arguments, so each call prints the same listing whatever is asked.
    // The block closes the stream, so the script is complete on disk before anything runs it.
    std::ofstream sh(gTmp / "rclone");
    sh << "#!/bin/sh\nexec cat \"" << (gTmp / "listing.json").string() << "\"\n";
  }
  fs::permissions(gTmp / "rclone", fs::perms::owner_all);

  core::setSettings(core::Settings{});
  auto db = catalogue::openCatalogue(gTmp / "catalogue.db");
  if (!db) die("catalogue: " + db.error().message());
  catalogue::Repo repo(*db);
  status::Service svc(repo);
  rclone::Rclone rc((gTmp / "rclone").string(), gTmp / "rclone.conf");
  app::Backend b(rc, repo, svc, core::settings(), gTmp);
  catalogue::Provider provider{.Name = "Google Drive", .Kind = "gdrive"};
  auto id = repo.UpsertProvider(Cancel::none(), provider);
  if (!id) die("provider: " + id.error().message());
  // The polls and IndexSelection both need the id that the catalogue gave.
  provider.ID = *id;

  // Time of the listing alone: the same stand-in read to its end.
  s = Clock::now();
  // The floor for the wall time: starting the script and reading the whole listing, with nothing
  // decoded or written.
  if (std::system(("\"" + (gTmp / "rclone").string() + "\" > /dev/null").c_str()) != 0) die("stand-in failed");
  const double replay = secs(Clock::now() - s);

  // The window polls meanwhile, every 100 ms.
  std::atomic<bool> running{true};
  // Only the poller writes to this map, and main reads it only after the join, so it has no lock.
  std::map<std::string, std::vector<double>> polls;
  std::jthread poller([&] {
    while (running) {
      auto t0 = Clock::now();
      (void)svc.GetTransferStats(Cancel::none(), provider.ID);
      auto t1 = Clock::now();
      (void)b.engine.GetUnifiedProgress(provider.ID);
      auto t2 = Clock::now();
      (void)b.sources.GetCatalogingStatus();
      auto t3 = Clock::now();
      polls["GetTransferStats"].push_back(secs(t1 - t0) * 1000);
      polls["GetUnifiedProgress"].push_back(secs(t2 - t1) * 1000);
      polls["GetCatalogingStatus"].push_back(secs(t3 - t2) * 1000);
      // The pause comes after the three calls, so slow polls make the rounds longer and the
      // samples fewer.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // The order matters: everything is open and the poller has started, so their memory is in the
  // baseline; then the peak is reset, or it could still show an earlier moment of the set-up.
  const double before = procMiB("VmRSS");
  resetPeak();
  s = Clock::now();
  auto st = b.sources.IndexSelection(Cancel::none(), provider, {"Shared"});
  const double wall = secs(Clock::now() - s);
  // The poller is stopped and joined before the result is looked at, so no poll is running when
  // die() or the figures below come.
  running = false;
  poller.join();
  if (!st) die("IndexSelection: " + st.error().message());
  // Read before the two COUNT queries, so that their memory is not in the figures.
  const double peak = procMiB("VmHWM"), after = procMiB("VmRSS");
  auto files = db->get()->queryRow<int64_t>("SELECT COUNT(*) FROM files");
  auto folders = db->get()->queryRow<int64_t>("SELECT COUNT(*) FROM folders");
  // The catalogue was new, so its rows must match the generated counts exactly; a partial import
  // would show too little memory and time.
  if (!files || !folders || *files != listing.files || *folders != listing.folders)
    die("the catalogue does not hold the listing");

  // Growth over the baseline in MiB, turned back into bytes for the ratios: 500 MiB on 1,000,000
  // entries would be 524 bytes each.
  const double added = peak - before;
  std::printf("\n== remote cataloguing of %lld entries (IndexSelection, one chosen folder)\n",
              static_cast<long long>(entries));
  std::printf("%-40s %8.1f s  (%.0f entries/s; the stand-in alone replays it in %.1f s)\n", "listed, decoded, written",
              wall, static_cast<double>(entries) / wall, replay);
  std::printf("%-40s %8.1f MiB (process before %.1f MiB, after %.1f MiB)\n", "peak memory added", added, before, after);
  std::printf("%-40s %8.0f bytes per entry | %.2fx the listing's JSON text (%.1f MiB)\n", "  ratio",
              added * (1 << 20) / static_cast<double>(entries), added * (1 << 20) / static_cast<double>(listing.bytes),
              static_cast<double>(listing.bytes) / (1 << 20));
  std::printf("polls every 100 ms during this cataloguing (goal: 99th percentile under 100 ms):\n");
  for (auto& [method, v] : polls) {
    std::sort(v.begin(), v.end());
    // Takes a real sample, without interpolation: with 200 of them the median is index 100 and p99
    // index 198. The min keeps the index in range, and a list is never empty, since its key is
    // created by its first sample.
    auto pct = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
    std::printf("%-22s n=%4zu  median %8.2f ms  p99 %8.2f ms  max %8.2f ms  | p99 / 100 ms goal %6.2fx\n",
                method.c_str(), v.size(), pct(0.5), pct(0.99), v.back(), pct(0.99) / 100.0);
  }
  std::fflush(stdout);
  std::error_code ec;
  // The catalogue is still open here; on Linux its files can be removed all the same, and their
  // space is freed when they are closed.
  fs::remove_all(gTmp, ec);
  return 0;
}
