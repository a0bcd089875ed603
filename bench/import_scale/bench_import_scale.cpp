// Whole local imports through the real program (headless, its bridge called as
// the window calls it), each against bare rclone with the same flags in the
// same run, on generated trees in a temporary directory:
//   1. OZ_BENCH_SMALL_FILES small files (default 50,000; 0 leaves out 1 to 3;
//      OZ_BENCH_ROUNDS rounds, default 3, the median shown)
//      and OZ_BENCH_LARGE_FILES files of OZ_BENCH_LARGE_MB MiB (default 4 x 512): PrepareLocalTransfer
//      then CopyLocalToArvello into the rclone stand-in's folder, against
//      `rclone copy` into a plain folder; wall time, CPU time, peak memory;
//      the small-file import also asks for the report's rows
//      (GetAllFilesForCSV) and shows the program's CPU per file and the
//      catalogue's size on disk.
//   2. Poll latency of GetUnifiedProgress and GetCatalogingStatus every
//      500 ms during the small-file cataloguing and import (what the window
//      polls), against the 100 ms goal, and of GetTransferStats every 10 s.
//   3. The small-file import stopped halfway (KillAllRcloneProcesses), then
//      CopyQueuedFiles, against the remaining files copied bare into the
//      destination as the stop left it; OZ_BENCH_ROUNDS rounds, the median
//      shown (OZ_BENCH_RESUME=0 leaves it out).
//   4. Peak memory of PrepareLocalTransfer on OZ_BENCH_PREP_FILES files
//      (default 0 = skipped; the documented run uses 1,000,000) in a fresh
//      program, against the program idle.
// rclone's own time and memory come from /usr/bin/time around every rclone
// copy (the stand-in runs the real rclone through a small wrapper).
// Hard limit: OZ_BENCH_LIMIT_S seconds (default 1500). OZ_BENCH_KEEP=1 keeps the
// temporary directory with the program logs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bench_env.h"
#include "program_harness.h"

namespace {
namespace fs = std::filesystem;
using namespace ozmir;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kTransfers = 16, kCheckers = 12;  // the program's defaults, set explicitly for both sides
constexpr int kFilesPerDir = 100;

using bench::envInt;

fs::path gTmp;
std::atomic<pid_t> gProgramPid{0};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_import_scale: %s\n", what.c_str());
  if (pid_t p = gProgramPid.load()) ::kill(p, SIGKILL);
  std::error_code ec;
  if (!gTmp.empty()) fs::remove_all(gTmp, ec);
  std::_Exit(1);
}

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string sh(const std::string& s) { return "'" + s + "'"; }

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("cannot write " + p.string());
}

// ---- trees ----
int64_t smallTree(const fs::path& root, int64_t files) {
  std::mt19937 rng(7);
  std::string buf(4096, 'x');
  for (auto& c : buf) c = static_cast<char>('a' + rng() % 26);
  int64_t bytes = 0;
  for (int64_t i = 0; i < files; i++) {
    fs::path dir = root / ("group " + std::to_string(i / (kFilesPerDir * 20))) / ("dir " + std::to_string(i / kFilesPerDir));
    if (i % kFilesPerDir == 0) fs::create_directories(dir);
    size_t n = 512 + rng() % 3584;
    std::ofstream(dir / ("file " + std::to_string(i) + ".txt"), std::ios::binary).write(buf.data(), static_cast<std::streamsize>(n));
    bytes += static_cast<int64_t>(n);
  }
  return bytes;
}

int64_t largeTree(const fs::path& root, int64_t files, int64_t mib) {
  fs::create_directories(root);
  std::vector<uint64_t> buf(1 << 17);  // 1 MiB
  uint64_t x = 88172645463325252ull;
  for (int64_t f = 0; f < files; f++) {
    std::ofstream out(root / ("large " + std::to_string(f) + ".bin"), std::ios::binary);
    for (int64_t m = 0; m < mib; m++) {
      for (auto& w : buf) x ^= x << 13, x ^= x >> 7, x ^= x << 17, w = x;
      out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size() * 8));
    }
  }
  return files * mib << 20;
}

int64_t countFiles(const fs::path& root) {
  int64_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) n++;
  return n;
}

// ---- measurements ----
struct Cost {
  double wall = 0, cpu = 0;  // seconds
  double selfCpu = 0;        // the program alone, without its children
  double peakMiB = 0;        // largest single process
  double rcloneCpu = 0, rclonePeakMiB = 0;
};

// "%e %U %S %M" lines of /usr/bin/time, appended per rclone copy.
Cost readTimes(const fs::path& file) {
  Cost c;
  std::ifstream in(file);
  double e, u, s, m;
  while (in >> e >> u >> s >> m) {
    c.rcloneCpu += u + s;
    c.rclonePeakMiB = std::max(c.rclonePeakMiB, m / 1024);
  }
  return c;
}

// `intoEmpty`: the destination is known to be empty, so nothing is checked
// there (as the program does for a new folder).
std::vector<std::string> copyFlags(const fs::path& conf, bool intoEmpty = true) {
  std::vector<std::string> f{"--config", conf.string(), "--log-level", "INFO", "--stats", "1s", "--stats-one-line",
                             "--use-json-log", "--transfers", std::to_string(kTransfers), "--checkers",
                             std::to_string(kCheckers)};
  if (intoEmpty) f.push_back("--no-check-dest");
  for (const char* a : {"--retries", "1", "--buffer-size", "0", "copy", "--create-empty-src-dirs"}) f.push_back(a);
  return f;
}

// Writes the dirty pages of what came before (a tree just written, copied
// or removed) to disk, so that the measured copy does not pay for them: at a
// million files that write-back doubles the time of whichever copy comes
// next. Then, where the bench may, empties the page cache: the copy that
// runs first would otherwise read a source still cached from its making
// while the later one reads it from disk (a system that reclaims idle pages
// within seconds makes that 18 MB/s of reads for one side only).
bool gDropsCaches = false;

void settleDisk() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  gDropsCaches = static_cast<bool>(drop);
}

// Bare rclone: the same flags, into a plain folder, its log to a file.
Cost bareCopy(const fs::path& src, const fs::path& dest, const std::vector<std::string>& extra = {},
              bool intoEmpty = true) {
  fs::path times = gTmp / "bare-times.txt";
  fs::remove(times);
  std::string cmd = "/usr/bin/time -a -o " + sh(times.string()) + " -f '%e %U %S %M' /usr/bin/rclone";
  for (const auto& a : copyFlags(gTmp / "bare.conf", intoEmpty)) cmd += " " + sh(a);
  for (const auto& a : extra) cmd += " " + sh(a);
  cmd += " " + sh(src.string()) + " " + sh(dest.string() + "/") + " 2>" + sh((gTmp / "bare.log").string());
  settleDisk();
  auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) die("bare rclone copy failed: " + cmd);
  Cost c = readTimes(times);
  c.wall = secs(Clock::now() - start);
  c.cpu = c.rcloneCpu;
  c.peakMiB = c.rclonePeakMiB;
  return c;
}

struct ProcStat {
  double cpu = 0;  // own and waited-for children, seconds
  double selfCpu = 0;
  double hwmMiB = 0, rssMiB = 0;
};

ProcStat procStat(pid_t pid) {
  ProcStat s;
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(st)), {});
  auto close = all.rfind(')');
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  std::vector<std::string> f;
  while (rest >> field) f.push_back(field);
  // After the name: state(0) ... utime(11) stime(12) cutime(13) cstime(14).
  if (f.size() > 14) {
    double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    s.cpu = (std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) / tick;
    s.selfCpu = (std::stod(f[11]) + std::stod(f[12])) / tick;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) s.hwmMiB = std::stod(line.substr(6)) / 1024;
    if (line.starts_with("VmRSS:")) s.rssMiB = std::stod(line.substr(6)) / 1024;
  }
  return s;
}

pid_t findChild(const char* comm) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "status");
    std::string line, c;
    pid_t ppid = 0;
    while (std::getline(in, line)) {
      if (line.starts_with("Name:")) c = line.substr(6);
      if (line.starts_with("PPid:")) ppid = std::stoi(line.substr(5));
    }
    if (ppid == getpid() && c == comm) return std::stoi(name);
  }
  return 0;
}

// ---- the program ----
struct Program {
  std::unique_ptr<test::HeadlessProgram> p;
  pid_t pid = 0;
  fs::path times;
  fs::path appDir;  // the program's data folder

  static Program start(const std::string& label, const fs::path& storage) {
    Program g;
    fs::path app = gTmp / ("app-" + label);
    // Each round starts with a new data folder: a catalogue left by the last
    // round keeps its size after the wipe, and its log the wipe's size.
    fs::remove_all(app);
    fs::create_directories(app / "OzmirImport");
    writeText(app / "OzmirImport" / "rclone.conf",
              "[arvello]\ntype = arvello\nbase_url = https://127.0.0.1\ntoken = {}\nroot = 17\n");
    writeText(gTmp / "folders.json", json{{"17", storage.string()}}.dump());
    g.times = gTmp / ("rclone-times-" + label + ".txt");
    g.appDir = app / "OzmirImport";
    const char* path = std::getenv("PATH");
    test::ProgramOptions o;
    o.appData = app;
    o.extraEnv = {"PATH=" + std::string(OZ_BUILD_DIR) + "/demo:" + (path ? path : "/usr/bin:/bin"),
                  "OZ_SHIM_FOLDER_MAP=" + (gTmp / "folders.json").string(),
                  "OZ_REAL_RCLONE=" + (gTmp / "rclone-timed").string(),
                  "OZ_BENCH_RCLONE_TIMES=" + g.times.string(),
                  "AV_RCLONE_TRANSFERS=" + std::to_string(kTransfers),
                  "AV_RCLONE_CHECKERS=" + std::to_string(kCheckers)};
    auto p = test::HeadlessProgram::start(o);
    if (!p) die("the program did not start: " + p.error().message());
    g.p = std::move(*p);
    g.pid = findChild("ozmirimport");
    if (!g.pid) die("cannot find the program's process");
    gProgramPid = g.pid;
    return g;
  }

  json call(const std::string& object, const std::string& method, json args, bool mayFail = false) {
    auto r = p->call(object, method, std::move(args));
    if (!r) die(object + "." + method + ": " + r.error().message());
    if (!mayFail && r->contains("error") && !(*r)["error"].is_null())
      die(object + "." + method + " failed: " + (*r)["error"].dump());
    return *r;
  }

  void stop() {
    (void)p->stop();
    p.reset();
    gProgramPid = 0;
  }
};

// Calls every 500 ms (or `every`), each method's latency kept by phase.
struct Poller {
  Program& prog;
  std::atomic<int64_t> pid{0};
  std::atomic<bool> stop{false};
  std::atomic<int> everyMs{500};
  std::string phase;
  std::mutex samplesMu;  // guards samples and phase
  std::map<std::string, std::map<std::string, std::vector<double>>> samples;  // phase -> method -> ms
  std::thread thread;
  int64_t round = 0;  // of the polling thread only

  explicit Poller(Program& p) : prog(p) {}
  void setPhase(const std::string& ph) {
    std::lock_guard lock(samplesMu);
    phase = ph;
  }
  void start() {
    thread = std::thread([this] {
      while (!stop) {
        auto next = Clock::now() + std::chrono::milliseconds(everyMs.load());
        std::string ph;
        {
          std::lock_guard lock(samplesMu);
          ph = phase;
        }
        // What the window polls: the progress and the cataloguing status. The
        // statistics are a count over the catalogue the window reads once, at
        // a resume's start: asked every 20th round, to show what one costs.
        const bool withStats = round++ % 20 == 0;
        for (auto [obj, method, withPid] : {std::tuple{"Rclone", "GetUnifiedProgress", true},
                                            std::tuple{"Rclone", "GetTransferStats", true},
                                            std::tuple{"Rclone", "GetCatalogingStatus", false}}) {
          if (std::string_view(method) == "GetTransferStats" && !withStats) continue;
          // The window ends its progress poll once the import is complete,
          // before it asks for the report.
          if (std::string_view(method) == "GetUnifiedProgress" && ph == "report") continue;
          json args = withPid ? json::array({pid.load()}) : json::array();
          auto s = Clock::now();
          auto r = prog.p->call(obj, method, args);
          double ms = secs(Clock::now() - s) * 1000;
          if (!r) continue;
          std::lock_guard lock(samplesMu);
          if (!ph.empty()) samples[ph][method].push_back(ms);
        }
        std::this_thread::sleep_until(next);
      }
    });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

double pct(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void printCost(const std::string& what, const Cost& prog, const Cost& bare, double goal) {
  std::printf("%-44s wall %8.2f s  cpu %8.2f s  peak %7.1f MiB (rclone %6.1f)\n", what.c_str(), prog.wall, prog.cpu,
              prog.peakMiB, prog.rclonePeakMiB);
  std::printf("%-44s wall %8.2f s  cpu %8.2f s  peak %7.1f MiB\n", "  bare rclone copy, same flags", bare.wall,
              bare.cpu, bare.peakMiB);
  std::printf("%-44s wall %6.2fx%s  cpu %6.2fx  peak %6.2fx\n", "  ratio program / bare", prog.wall / bare.wall,
              goal > 0 ? (prog.wall / bare.wall <= goal ? " (goal met)" : " (goal missed)") : "", prog.cpu / bare.cpu,
              prog.peakMiB / bare.peakMiB);
  if (goal > 0) std::printf("%-44s %.2fx\n", "  goal", goal);
  if (prog.rcloneCpu > 0)
    std::printf("%-44s program itself %.2f s | rclone %.2f s | stand-in, probes and wrappers %.2f s\n",
                "  cpu of the import", prog.selfCpu, prog.rcloneCpu, prog.cpu - prog.selfCpu - prog.rcloneCpu);
  std::fflush(stdout);
}

// One import of `tree` (a folder under gTmp/src) through the bridge.
struct ImportResult {
  Cost prep, copy, csv, total;
  int64_t pid = 0;
  int64_t csvRows = 0;
  double csvParse = 0;  // the bench reading the reply, seconds
  uintmax_t catalogueBytes = 0;  // the database and its write-ahead log after the import
};

ImportResult importTree(Program& g, Poller* poller, const fs::path& tree) {
  ImportResult r;
  if (poller) {
    // The local source's id is known only after a preparation: a tiny one
    // first, so the polls of the measured cataloguing ask about the right one.
    fs::path tiny = gTmp / "tiny" / "Tiny";
    fs::create_directories(tiny);
    writeText(tiny / "a.txt", "a");
    json t = g.call("Rclone", "PrepareLocalTransfer", json::array({json::array({tiny.string()})}));
    poller->pid = t["result"]["providerID"].get<int64_t>();
  }
  auto before = procStat(g.pid);
  // The cataloguing lasts a second or less at 50,000 files: polled every
  // 50 ms so it gets samples at all.
  if (poller) poller->everyMs = 50, poller->setPhase("cataloguing");
  auto s = Clock::now();
  json prep = g.call("Rclone", "PrepareLocalTransfer", json::array({json::array({tree.string()})}));
  r.prep.wall = secs(Clock::now() - s);
  r.pid = prep["result"]["providerID"].get<int64_t>();
  if (poller) poller->pid = r.pid;
  auto mid = procStat(g.pid);
  r.prep.cpu = mid.cpu - before.cpu;
  g.call("Rclone", "ResetTransferProgress", json::array());
  fs::remove(g.times);
  if (poller) poller->everyMs = 500, poller->setPhase("import");
  s = Clock::now();
  g.call("Rclone", "CopyLocalToArvello", json::array({json::array({tree.string()}), "arvello"}));
  r.copy.wall = secs(Clock::now() - s);
  auto copied = procStat(g.pid);
  // The report the user saves at the end: every file's row.
  if (poller) poller->setPhase("report");
  s = Clock::now();
  // Until the reply has arrived: reading it is the window's work (the
  // browser's JSON parser), not the program's.
  auto text = g.p->callText("Rclone", "GetAllFilesForCSV", json::array({r.pid}));
  if (!text) die("Rclone.GetAllFilesForCSV: " + text.error().message());
  r.csv.wall = secs(Clock::now() - s);
  {
    auto parsed = Clock::now();
    json rows = json::parse(*text);
    r.csvRows = rows["result"].is_array() ? static_cast<int64_t>(rows["result"].size()) : 0;
    r.csvParse = secs(Clock::now() - parsed);
  }
  if (poller) poller->setPhase("");
  auto after = procStat(g.pid);
  r.csv.cpu = after.cpu - copied.cpu;
  for (const char* f : {"catalogue.db", "catalogue.db-wal"}) {
    std::error_code ec;
    auto n = fs::file_size(g.appDir / f, ec);
    if (!ec) r.catalogueBytes += n;
  }
  Cost rc = readTimes(g.times);
  r.copy.cpu = copied.cpu - mid.cpu;
  r.copy.selfCpu = copied.selfCpu - mid.selfCpu;
  r.total.selfCpu = after.selfCpu - before.selfCpu;
  r.total.wall = r.prep.wall + r.copy.wall + r.csv.wall;
  r.total.cpu = after.cpu - before.cpu;
  r.total.rcloneCpu = r.copy.rcloneCpu = rc.rcloneCpu;
  r.total.rclonePeakMiB = r.copy.rclonePeakMiB = rc.rclonePeakMiB;
  r.total.peakMiB = std::max(after.hwmMiB, rc.rclonePeakMiB);
  return r;
}

void checkCopied(const fs::path& dest, int64_t expected, const std::string& what) {
  int64_t n = countFiles(dest);
  if (n != expected) die(what + ": " + std::to_string(n) + " files at the destination, expected " + std::to_string(expected));
}

// The round with the median ratio of `rounds` (each with ratio()).
template <typename Round>
Round medianRound(std::vector<Round> rounds) {
  std::sort(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) { return a.ratio() < b.ratio(); });
  return rounds[rounds.size() / 2];
}

// The ratio of each round, in the order they ran.
template <typename Round>
void printRoundRatios(const std::vector<Round>& rounds) {
  std::printf("%-44s", "  ratio of each round");
  for (const auto& rd : rounds) std::printf(" %.2fx", rd.ratio());
  std::printf("\n");
}

// An import of `small` stopped at half its files, then CopyQueuedFiles,
// against a bare copy of the files it had left.
struct ResumeRound {
  Cost bare, resumed;
  int64_t left = 0, runs = 0;
  double ratio() const { return resumed.wall / bare.wall; }
};

ResumeRound resumeRound(const fs::path& small, int64_t smallFiles) {
  fs::create_directories(gTmp / "storage");
  Program g = Program::start("resume", gTmp / "storage");
  json prep = g.call("Rclone", "PrepareLocalTransfer", json::array({json::array({small.string()})}));
  const int64_t pid = prep["result"]["providerID"].get<int64_t>();
  g.call("Rclone", "ResetTransferProgress", json::array());
  std::atomic<bool> done{false};
  std::thread killer([&] {
    while (!done) {
      auto p = g.p->call("Rclone", "GetUnifiedProgress", json::array({pid}));
      if (p && (*p)["result"].value("successful", int64_t{0}) >= smallFiles / 2) {
        g.call("Rclone", "KillAllRcloneProcesses", json::array());
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  json first = g.call("Rclone", "CopyLocalToArvello", json::array({json::array({small.string()}), "arvello"}), true);
  done = true;
  killer.join();
  if (!first.contains("error") || first["error"].is_null()) die("the import ended before it could be stopped");
  // The remaining files, as a bare copy would take them: into the same
  // destination as it was when the import stopped (a copy: a hard link
  // would let a file the bare copy rewrites change the program's too),
  // so rclone checks what is there as it would on a real resume.
  std::vector<std::string> rest;
  for (auto it = fs::recursive_directory_iterator(small); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    fs::path rel = fs::relative(it->path(), small);
    if (!fs::exists(gTmp / "storage" / "Small" / rel)) rest.push_back(rel.string());
  }
  std::string list;
  for (const auto& r : rest) list += r + "\n";
  writeText(gTmp / "rest.txt", list);
  fs::create_directories(gTmp / "plain");
  if (std::system(("cp -a " + sh((gTmp / "storage" / "Small").string()) + " " + sh((gTmp / "plain").string()))
                      .c_str()) != 0)
    die("cannot copy the stopped import's destination");
  Cost bare = bareCopy(small, gTmp / "plain" / "Small", {"--files-from", (gTmp / "rest.txt").string()}, false);
  fs::remove_all(gTmp / "plain");
  settleDisk();

  fs::remove(g.times);
  auto before = procStat(g.pid);
  auto s2 = Clock::now();
  g.call("Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0}));
  Cost resumed;
  resumed.wall = secs(Clock::now() - s2);
  auto after = procStat(g.pid);
  Cost rc = readTimes(g.times);
  resumed.cpu = after.cpu - before.cpu;
  resumed.selfCpu = after.selfCpu - before.selfCpu;
  resumed.rcloneCpu = rc.rcloneCpu;
  resumed.rclonePeakMiB = rc.rclonePeakMiB;
  resumed.peakMiB = std::max(after.hwmMiB, rc.rclonePeakMiB);
  int64_t runs = 0;
  {
    std::ifstream in(g.times);
    for (std::string line; std::getline(in, line);) runs++;
  }
  checkCopied(gTmp / "storage" / "Small", smallFiles, "resume");
  g.stop();
  fs::remove_all(gTmp / "storage");
  return {.bare = bare, .resumed = resumed, .left = static_cast<int64_t>(rest.size()), .runs = runs};
}

}  // namespace

int main() {
  const int64_t limit = envInt("OZ_BENCH_LIMIT_S", 1500);
  const int64_t smallFiles = envInt("OZ_BENCH_SMALL_FILES", 50'000);
  const int64_t largeFiles = envInt("OZ_BENCH_LARGE_FILES", 4), largeMiB = envInt("OZ_BENCH_LARGE_MB", 512);
  const int64_t prepFiles = envInt("OZ_BENCH_PREP_FILES", 0);
  std::string tmpl = (fs::temp_directory_path() / "oz-bench-import-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  gTmp = tmpl;
  bench::startTimeLimit(limit, [](const std::string& why) { die(why); });

  writeText(gTmp / "bare.conf", "");
  writeText(gTmp / "rclone-timed",
            "#!/bin/sh\n"
            "case \" $* \" in *\" copy \"*) exec /usr/bin/time -a -o \"$OZ_BENCH_RCLONE_TIMES\" -f '%e %U %S %M' "
            "/usr/bin/rclone \"$@\";; esac\nexec /usr/bin/rclone \"$@\"\n");
  fs::permissions(gTmp / "rclone-timed", fs::perms::owner_all);

  settleDisk();
  std::printf("machine: %ld cores; trees under %s; page cache emptied before each measured copy: %s\n",
              sysconf(_SC_NPROCESSORS_ONLN), gTmp.c_str(), gDropsCaches ? "yes" : "no (not permitted)");
  auto s = Clock::now();
  const fs::path small = gTmp / "src" / "Small";
  if (smallFiles > 0) {
    int64_t smallBytes = smallTree(small, smallFiles);
    std::printf("small tree: %lld files, %.1f MiB, %lld folders, made in %.1f s\n", static_cast<long long>(smallFiles),
                static_cast<double>(smallBytes) / (1 << 20), static_cast<long long>(smallFiles / kFilesPerDir + smallFiles / (kFilesPerDir * 20) + 1),
                secs(Clock::now() - s));
    std::fflush(stdout);

    // ---- 1 and 2: the small-file import, with polls ----
    // The bare copy alone varies by ±20 % from run to run on a shared
    // machine: the two are run in turn OZ_BENCH_ROUNDS times and the round
    // with the median ratio is shown.
    {
      const int64_t rounds = std::max<int64_t>(1, envInt("OZ_BENCH_ROUNDS", 3));
      struct Round {
        Cost bare;
        ImportResult r;
        double ratio() const { return r.total.wall / bare.wall; }
      };
      std::vector<Round> done;
      Poller* polled = nullptr;
      std::unique_ptr<Poller> poller;
      for (int64_t round = 0; round < rounds; round++) {
        Round rd;
        rd.bare = bareCopy(small, gTmp / "plain" / "Small");
        checkCopied(gTmp / "plain" / "Small", smallFiles, "bare copy");
        fs::remove_all(gTmp / "plain");
        fs::create_directories(gTmp / "storage");
        settleDisk();
        Program g = Program::start("small", gTmp / "storage");
        if (round == 0) {
          poller = std::make_unique<Poller>(g);
          poller->start();
          polled = poller.get();
        }
        rd.r = importTree(g, round == 0 ? polled : nullptr, small);
        if (round == 0) poller->finish();
        checkCopied(gTmp / "storage" / "Small", smallFiles, "import");
        g.stop();
        fs::remove_all(gTmp / "storage");
        done.push_back(rd);
      }
      const Round m = medianRound(done);
      std::printf("\n== local import of %lld small files, median of %lld rounds (PrepareLocalTransfer %.2f s + "
                  "CopyLocalToArvello %.2f s)\n",
                  static_cast<long long>(smallFiles), static_cast<long long>(rounds), m.r.prep.wall, m.r.copy.wall);
      printRoundRatios(done);
      printCost("import through the bridge", m.r.total, m.bare, 1.15);
      Cost copyOnly = m.r.copy;
      copyOnly.peakMiB = m.r.total.peakMiB;
      printCost("CopyLocalToArvello alone", copyOnly, m.bare, 0);
      const double files = static_cast<double>(smallFiles);
      std::printf("%-44s %lld rows in %.2f s (cpu %.2f s; the bench's own parse of the reply %.2f s, not counted)\n",
                  "  report rows (GetAllFilesForCSV, in the total)", static_cast<long long>(m.r.csvRows), m.r.csv.wall,
                  m.r.csv.cpu, m.r.csvParse);
      std::printf("%-44s %.1f us per file (preparation, copy, settling and report)\n", "  program cpu",
                  m.r.total.selfCpu / files * 1e6);
      std::printf("%-44s %.1f MiB, %.0f bytes per file\n", "  catalogue on disk",
                  static_cast<double>(m.r.catalogueBytes) / (1 << 20), static_cast<double>(m.r.catalogueBytes) / files);
      if (m.r.csvRows < smallFiles) die("the report has " + std::to_string(m.r.csvRows) + " rows");
      std::printf("\n== poll latency through the bridge, every 500 ms (goal: 99th percentile under 100 ms)\n");
      for (const auto& [phase, methods] : poller->samples)
        for (const auto& [method, v] : methods)
          std::printf("%-12s %-22s n=%4zu  median %7.2f ms  p99 %7.2f ms  max %7.2f ms  | p99 / 100 ms goal %5.2fx\n",
                      phase.c_str(), method.c_str(), v.size(), pct(v, 0.5), pct(v, 0.99), pct(v, 1.0),
                      pct(v, 0.99) / 100.0);
      std::fflush(stdout);
    }

    // ---- 3: stopped halfway, then CopyQueuedFiles ----
    if (envInt("OZ_BENCH_RESUME", 1) != 0) {
      // A resume of 25,000 files lasts seconds, where this machine's own
      // spread is the size of the goal's margin: rounds, the median shown.
      const int64_t rounds = std::max<int64_t>(1, envInt("OZ_BENCH_ROUNDS", 3));
      std::vector<ResumeRound> done;
      for (int64_t round = 0; round < rounds; round++) done.push_back(resumeRound(small, smallFiles));
      const ResumeRound m = medianRound(done);
      std::printf("\n== resume: import of %lld files stopped with %lld left, then CopyQueuedFiles (%lld rclone "
                  "copies), median of %lld rounds\n",
                  static_cast<long long>(smallFiles), static_cast<long long>(m.left), static_cast<long long>(m.runs),
                  static_cast<long long>(rounds));
      printRoundRatios(done);
      printCost("CopyQueuedFiles through the bridge", m.resumed, m.bare, 1.3);
    }
    fs::remove_all(gTmp / "src");
  }

  // ---- 1: large files ----
  if (largeFiles > 0) {
    s = Clock::now();
    const fs::path large = gTmp / "src" / "Large";
    int64_t bytes = largeTree(large, largeFiles, largeMiB);
    std::printf("\nlarge tree: %lld files, %.0f MiB, made in %.1f s\n", static_cast<long long>(largeFiles),
                static_cast<double>(bytes) / (1 << 20), secs(Clock::now() - s));
    Cost bare = bareCopy(large, gTmp / "plain" / "Large");
    fs::remove_all(gTmp / "plain");
    settleDisk();
    fs::create_directories(gTmp / "storage");
    Program g = Program::start("large", gTmp / "storage");
    ImportResult r = importTree(g, nullptr, large);
    checkCopied(gTmp / "storage" / "Large", largeFiles, "large import");
    std::printf("\n== local import of %lld large files (%.0f MiB)\n", static_cast<long long>(largeFiles),
                static_cast<double>(bytes) / (1 << 20));
    printCost("import through the bridge", r.total, bare, 1.05);
    g.stop();
    fs::remove_all(gTmp / "storage");
    fs::remove_all(gTmp / "src");
  }

  // ---- 5: peak memory of PrepareLocalTransfer ----
  if (prepFiles > 0) {
    s = Clock::now();
    const fs::path big = gTmp / "src" / "Big";
    for (int64_t i = 0; i < prepFiles; i++) {
      fs::path dir = big / ("group " + std::to_string(i / (kFilesPerDir * 100))) / ("dir " + std::to_string(i / kFilesPerDir));
      if (i % kFilesPerDir == 0) fs::create_directories(dir);
      std::ofstream(dir / ("file " + std::to_string(i) + ".txt")) << "x";
    }
    std::printf("\nprepare tree: %lld empty files made in %.1f s\n", static_cast<long long>(prepFiles), secs(Clock::now() - s));
    fs::create_directories(gTmp / "storage");
    Program g = Program::start("prepare", gTmp / "storage");
    auto idle = procStat(g.pid);
    Poller poller(g);
    poller.everyMs = 100;
    {
      fs::path tiny = gTmp / "tiny" / "Tiny";
      fs::create_directories(tiny);
      writeText(tiny / "a.txt", "a");
      json t = g.call("Rclone", "PrepareLocalTransfer", json::array({json::array({tiny.string()})}));
      poller.pid = t["result"]["providerID"].get<int64_t>();
    }
    poller.setPhase("cataloguing");
    poller.start();
    s = Clock::now();
    json prep = g.call("Rclone", "PrepareLocalTransfer", json::array({json::array({big.string()})}));
    double wall = secs(Clock::now() - s);
    poller.finish();
    auto after = procStat(g.pid);
    std::printf("\n== PrepareLocalTransfer of %lld files: %.1f s, %.0f files/s\n", static_cast<long long>(prepFiles),
                wall, static_cast<double>(prepFiles) / wall);
    std::printf("%-44s peak %7.1f MiB (rss after %7.1f MiB)\n", "program after PrepareLocalTransfer", after.hwmMiB,
                after.rssMiB);
    std::printf("%-44s peak %7.1f MiB\n", "  the same program idle", idle.hwmMiB);
    std::printf("polls every 100 ms during this cataloguing (goal: 99th percentile under 100 ms):\n");
    for (const auto& [method, v] : poller.samples["cataloguing"])
      std::printf("%-12s %-22s n=%4zu  median %7.2f ms  p99 %7.2f ms  max %7.2f ms  | p99 / 100 ms goal %5.2fx\n",
                  "cataloguing", method.c_str(), v.size(), pct(v, 0.5), pct(v, 0.99), pct(v, 1.0), pct(v, 0.99) / 100.0);
    std::printf("%-44s %.2fx idle, %.0f bytes per file above idle\n", "  ratio", after.hwmMiB / idle.hwmMiB,
                (after.hwmMiB - idle.hwmMiB) * (1 << 20) / static_cast<double>(prepFiles));
    g.stop();
  }
  std::fflush(stdout);
  std::error_code ec;
  if (envInt("OZ_BENCH_KEEP", 0) == 0) fs::remove_all(gTmp, ec);
  else std::printf("kept %s (program logs under app-*/OzmirImport)\n", gTmp.c_str());
  return 0;
}
