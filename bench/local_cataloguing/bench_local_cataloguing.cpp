// Local cataloguing of a generated tree of 200,000 files, against the floor
// of a walk (find with size and time) and what a user would otherwise run
// (rclone lsjson -R), in files per second, with peak memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/schema.h"
#include "sources/cataloging_status.h"
#include "sources/local_walk.h"
#include "status/service.h"

namespace {
namespace fs = std::filesystem;
using namespace ozmir;

// Kept a multiple of 100: tree() puts 100 files in each of kFiles / 100 folders (2,000 here), and
// the rates below divide by this constant, not by a count.
constexpr int kFiles = 200000;

const fs::path& tree() {
  // Built once, at the first call. Each benchmark calls tree() before its timed loop, so the
  // generation is not in the figures.
  static fs::path root = [] {
    fs::path dir = fs::temp_directory_path() / ("oz-bench-local-" + std::to_string(::getpid()));
    fs::path t = dir / "Tree";
    for (int d = 0; d < kFiles / 100; d++) {
      fs::path sub = t / ("dir " + std::to_string(d / 50)) / ("sub " + std::to_string(d));
      fs::create_directories(sub);
      for (int f = 0; f < 100; f++) std::ofstream(sub / ("file " + std::to_string(f) + ".txt")) << "x";
    }
    return t;
  }();
  return root;
}

long peakKiB() {
  std::ifstream in("/proc/self/status");
  // The kernel gives this peak in KiB and for the whole life of the process; 0 means the field was
  // not found.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

void BM_LocalCataloguing(benchmark::State& state) {
  const auto& t = tree();
  for (auto _ : state) {
    // Each iteration starts from a new, empty catalogue; removing the old one and opening the next
    // stay outside the measured time.
    state.PauseTiming();
    fs::path dbFile = t.parent_path() / "catalogue.db";
    fs::remove(dbFile);
    auto db = catalogue::openCatalogue(dbFile);
    if (!db) return state.SkipWithError(db.error().message().c_str());
    catalogue::Repo repo(*db);
    status::Service svc(repo);
    sources::CatalogingStatusRecord status;
    state.ResumeTiming();
    auto r = sources::indexLocalSelection(Cancel::none(), repo, &svc, status, 1, {t.string()});
    if (!r) return state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r->files);
  }
  // An invariant rate is multiplied by the iterations before the division by time: 3 iterations
  // count as 600,000 files.
  state.counters["files/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = peakKiB() / 1024.0;
}

// A command's run time; its peak memory as /usr/bin/time reports it (the
// shell's own fork would report this process's pages).
void runCommand(benchmark::State& state, const std::string& cmd) {
  const auto& t = tree();
  fs::path mem = t.parent_path() / "peak.txt";
  // -o sends the peak to its own file, as the output of the command itself is thrown away. find
  // must print size and time, or it could walk the tree without reading them.
  std::string line = "/usr/bin/time -f %M -o '" + mem.string() + "' " + cmd + " '" + t.string() + "' " +
                     (cmd.starts_with("find") ? "-printf '%s %T@ %p\\n'" : "") + " >/dev/null 2>&1";
  for (auto _ : state) {
    int rc = std::system(line.c_str());
    if (rc != 0) return state.SkipWithError(("failed: " + line).c_str());
  }
  // The file is rewritten at each run, so this is the peak of the last iteration, in KiB.
  long kib = 0;
  std::ifstream(mem) >> kib;
  state.counters["files/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = kib / 1024.0;
}

void BM_Find(benchmark::State& state) { runCommand(state, "find"); }
void BM_RcloneLsjson(benchmark::State& state) { runCommand(state, "rclone lsjson -R"); }

// Real time, because find and rclone work in child processes whose CPU time is not this process's.
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LocalCataloguing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RcloneLsjson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(tree().parent_path(), ec);
  return 0;
}
