// An incremental pass over a large local selection already imported, against
// a bare `rclone copy` of the same tree into the same destination (rclone
// lists both sides and compares each file itself):
//   1. OZ_BENCH_FILES files (default 200,000, 100 per folder) are imported
//      whole through the program's bridge (PrepareLocalTransfer,
//      CopyLocalToArvello): set-up, not measured.
//   2. OZ_BENCH_CHANGED_PERCENT % of the files (default 1) are rewritten with
//      another size; Rclone.StartIncrementalPass is timed (the walk, the
//      comparison with the catalogue, the copy of the changed files).
//   3. Another, disjoint 1 % is rewritten; `rclone copy SOURCE DEST/Root`
//      with the program's transfers and checkers is timed.
// Both find and copy the same number of files in a tree of the same size.
// The ratio pass / bare is the figure of docs/PERFORMANCE.md (goal: <= 1).
// OZ_BENCH_ROUNDS rounds of 2 and 3 (default 3), medians shown.
// Hard limit: OZ_BENCH_LIMIT_S seconds (default 1800).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bench_env.h"
#include "program_harness.h"

namespace {
namespace fs = std::filesystem;
using namespace ozmir;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kTransfers = 16, kCheckers = 12;
constexpr int kPerDir = 100;

fs::path gTmp;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_incremental_pass: %s\n", what.c_str());
  std::error_code ec;
  if (!gTmp.empty() && !std::getenv("OZ_BENCH_KEEP")) fs::remove_all(gTmp, ec);
  std::_Exit(1);
}

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

fs::path fileAt(const fs::path& root, int64_t i) {
  return root / ("dir " + std::to_string(i / kPerDir)) / ("file " + std::to_string(i) + ".txt");
}

void write(const fs::path& p, size_t n, char c) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::string s(n, c);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  if (!out) die("cannot write " + p.string());
}

void makeTree(const fs::path& root, int64_t files) {
  for (int64_t i = 0; i < files; i++) {
    if (i % kPerDir == 0) fs::create_directories(fileAt(root, i).parent_path());
    write(fileAt(root, i), 200 + static_cast<size_t>(i % 300), 'a');
  }
}

// Rewrites every `step`-th file from `offset` with another size (and a later
// modification time).
int64_t change(const fs::path& root, int64_t files, int64_t step, int64_t offset, char c) {
  int64_t n = 0;
  for (int64_t i = offset; i < files; i += step, n++) write(fileAt(root, i), 600 + static_cast<size_t>(i % 100), c);
  return n;
}

json call(test::HeadlessProgram& p, const std::string& method, json args) {
  auto r = p.call("Rclone", method, std::move(args));
  if (!r) die(method + ": " + r.error().message());
  if (r->contains("error") && !(*r)["error"].is_null()) die(method + ": " + (*r)["error"].dump());
  return r->value("result", json());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
  const int64_t files = bench::envInt("OZ_BENCH_FILES", 200'000);
  const int64_t percent = std::max<int64_t>(1, bench::envInt("OZ_BENCH_CHANGED_PERCENT", 1));
  const int64_t rounds = std::max<int64_t>(1, bench::envInt("OZ_BENCH_ROUNDS", 3));
  bench::startTimeLimit(bench::envInt("OZ_BENCH_LIMIT_S", 1800), [](const std::string& why) { die(why); });

  char tmpl[] = "/tmp/ozmir-bench-incremental-XXXXXX";
  if (!::mkdtemp(tmpl)) die("mkdtemp failed");
  gTmp = tmpl;
  const fs::path source = gTmp / "source" / "Root", storage = gTmp / "storage";
  fs::create_directories(storage);
  std::ofstream(gTmp / "folders.json") << "{\"17\": \"" << storage.string() << "\"}";

  std::printf("tree: %lld files in folders of %d\n", static_cast<long long>(files), kPerDir);
  auto t0 = Clock::now();
  makeTree(source, files);
  std::printf("  made in %.1f s\n", secs(Clock::now() - t0));

  auto started = test::HeadlessProgram::start(
      {.appData = gTmp / "appdata",
       .extraEnv = {"OZ_SHIM_FOLDER_MAP=" + (gTmp / "folders.json").string(),
                    "AV_RCLONE_TRANSFERS=" + std::to_string(kTransfers),
                    "AV_RCLONE_CHECKERS=" + std::to_string(kCheckers)},
       .program = test::demoProgramPath()});
  if (!started) die("the program did not start: " + started.error().message());
  auto& p = **started;
  call(p, "SetArvelloInfo", json::array({"127.0.0.1", "token", "", 0, ""}));
  call(p, "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"}));
  const json roots = json::array({source.string()});
  t0 = Clock::now();
  const int64_t pid = call(p, "PrepareLocalTransfer", json::array({roots}))["providerID"].get<int64_t>();
  call(p, "CopyLocalToArvello", json::array({roots, "arvello"}));
  std::printf("first import (set-up): %.1f s\n", secs(Clock::now() - t0));

  const int64_t step = 100 / percent;
  std::vector<double> passTimes, bareTimes;
  for (int64_t r = 0; r < rounds; r++) {
    // Distinct files each time: round r changes offsets 2r and 2r+1.
    const int64_t forPass = change(source, files, step, 2 * r, static_cast<char>('b' + r));
    t0 = Clock::now();
    json pass = call(p, "StartIncrementalPass", json::array({pid, "arvello"}));
    passTimes.push_back(secs(Clock::now() - t0));
    // From the second round on, the pass also finds the files the last bare
    // copy brought (the catalogue did not see them change); rclone finds them
    // on the platform already and skips them.
    if (pass.value("changed", 0) < forPass || pass.value("added", 0) != 0 || !pass.value("complete", false))
      die("the pass did not bring the changed files: " + pass.dump());

    const int64_t forBare = change(source, files, step, 2 * r + 1, static_cast<char>('b' + r));
    const std::string cmd = "RCLONE_CONFIG=/dev/null rclone copy --transfers " + std::to_string(kTransfers) + " --checkers " +
                            std::to_string(kCheckers) + " '" + source.string() + "' '" + (storage / "Root").string() +
                            "' 2>&1";
    t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) die("bare rclone copy failed");
    bareTimes.push_back(secs(Clock::now() - t0));
    std::printf("round %lld: incremental pass %.2f s (%lld changed, %lld found changed), bare rclone copy %.2f s "
                "(%lld changed)\n",
                static_cast<long long>(r + 1), passTimes.back(), static_cast<long long>(forPass),
                static_cast<long long>(pass.value("changed", 0)), bareTimes.back(), static_cast<long long>(forBare));
  }
  const double pass = median(passTimes), bare = median(bareTimes);
  std::printf("median: incremental pass %.2f s, bare rclone copy %.2f s, ratio %.2f (goal <= 1)\n", pass, bare,
              pass / bare);
  (void)p.stop();
  std::error_code ec;
  if (!std::getenv("OZ_BENCH_KEEP")) fs::remove_all(gTmp, ec);
  return 0;
}
