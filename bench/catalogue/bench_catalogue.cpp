// Catalogue benchmarks on a catalogue of OZ_BENCH_FILES files of one provider
// (default 2,000,000), built once per run in a temporary directory:
//   - the capacity sum of the provider's unsent files, through idx_files_status;
//   - the transfer status counts that the progress read-out polls;
//   - ApplyTransferStatusBatch with 1024 copied files per batch, against the
//     floor: the same UPDATE run in a plain loop in one transaction;
//   - the same batch with synchronous = OFF, to price synchronous = NORMAL.
// Every batch marks files that are still "seen", as a transfer does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "status/service.h"

namespace {

using namespace ozmir;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 1024;
constexpr int kFilesPerFolder = 100;

std::string folderOf(int64_t i) { return "Root/F" + std::to_string(i / kFilesPerFolder); }
std::string nameOf(int64_t i) { return "file" + std::to_string(i) + ".bin"; }

struct Catalogue {
  std::filesystem::path dir;
  std::shared_ptr<catalogue::Db> db;
  std::unique_ptr<catalogue::Repo> repo;
  std::unique_ptr<status::Service> svc;
  int64_t pid = 0;
  int64_t files = 0;
  int64_t next = 0;  // first file not yet handed to a batch

  ~Catalogue() {
    svc.reset();
    repo.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The next kBatch files, still "seen".
  int64_t take() {
    int64_t first = next;
    next += kBatch;
    if (next > files) {
      std::fprintf(stderr, "bench_catalogue: catalogue too small for the iterations\n");
      std::exit(1);
    }
    return first;
  }
};

Catalogue* cat = nullptr;

void fail(const std::string& what, const Error& e) {
  std::fprintf(stderr, "bench_catalogue: %s: %s\n", what.c_str(), e.message().c_str());
  std::exit(1);
}

void build(Catalogue& c, int64_t files) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "oz-bench-catalogue-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::exit(1);
  c.dir = tmpl;
  auto db = catalogue::openCatalogue(c.dir / "catalogue.db");
  if (!db) fail("open", db.error());
  c.db = *db;
  c.repo = std::make_unique<catalogue::Repo>(c.db);
  c.svc = std::make_unique<status::Service>(*c.repo);
  catalogue::Provider p;
  p.Name = "Google Drive";
  p.Kind = "gdrive";
  auto pid = c.repo->UpsertProvider(Cancel::none(), p);
  if (!pid) fail("provider", pid.error());
  c.pid = *pid;
  c.files = files;

  auto start = Clock::now();
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int64_t> size(0, 50'000'000);
  const std::string when = "2025-03-01 10:00:00 +0100 CET";
  constexpr int64_t kPerTx = 100'000;
  for (int64_t from = 0; from < files; from += kPerTx) {
    auto tx = c.db->beginTx();
    if (!tx) fail("begin", tx.error());
    auto folder = tx->prepare(
        "INSERT INTO folders (provider_id, remote_id, parent_remote, path, created_time, modified_time) "
        "VALUES (?, ?, 'Root', ?, ?, ?)");
    auto file = tx->prepare(
        "INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
        "modified_time, status) VALUES (?, ?, ?, ?, '', '', 'application/octet-stream', ?, ?, 'seen')");
    if (!folder || !file) fail("prepare", folder ? file.error() : folder.error());
    for (int64_t i = from; i < std::min(files, from + kPerTx); ++i) {
      const std::string f = folderOf(i);
      if (i % kFilesPerFolder == 0)
        if (auto r = folder->exec(c.pid, f, f, when, when); !r) fail("folder", r.error());
      if (auto r = file->exec(c.pid, f, nameOf(i), size(rng), when, when); !r) fail("file", r.error());
    }
    folder->close();
    file->close();
    if (auto st = tx->commit(); !st) fail("commit", st.error());
  }
  (void)c.db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("catalogue: %lld files in %lld folders built in %.1f s (%s)\n", static_cast<long long>(files),
              static_cast<long long>((files + kFilesPerFolder - 1) / kFilesPerFolder), secs, c.dir.c_str());
}

constexpr std::string_view kCapacitySum =
    "SELECT COALESCE(SUM(size), 0) FROM files WHERE provider_id = ? AND status = 'seen'";

bool checkCapacityPlan(Catalogue& c) {
  std::string plan;
  auto st = c.db->query(std::string("EXPLAIN QUERY PLAN ") + std::string(kCapacitySum), c.pid,
                        [&](const catalogue::Row& r) { plan += *r.get<std::string>(3) + "; "; });
  if (!st) fail("explain", st.error());
  std::printf("capacity sum plan: %s\n", plan.c_str());
  return plan.find("USING INDEX idx_files_status") != std::string::npos;
}

void BM_CapacitySum(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    auto r = cat->db->queryRow<int64_t>(kCapacitySum, cat->pid);
    if (!r) fail("capacity", r.error());
    sum = *r;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["files"] = static_cast<double>(cat->files);
}

void BM_TransferStats(benchmark::State& state) {
  for (auto _ : state) {
    auto s = cat->svc->GetTransferStats(Cancel::none(), cat->pid);
    if (!s) fail("stats", s.error());
    benchmark::DoNotOptimize(*s);
  }
}

status::TransferStatusBatch nextBatch() {
  status::TransferStatusBatch b;
  int64_t first = cat->take();
  b.CopiedFiles.reserve(kBatch);
  for (int64_t i = first; i < first + kBatch; ++i) b.CopiedFiles.push_back({folderOf(i), nameOf(i), i, "", ""});
  return b;
}

// Each write benchmark starts from an empty write-ahead log, so none pays
// for the checkpoint of another's pages.
void startClean() {
  if (auto r = cat->db->exec("PRAGMA wal_checkpoint(TRUNCATE)"); !r) fail("checkpoint", r.error());
}

void runBatches(benchmark::State& state) {
  startClean();
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = nextBatch();
    state.ResumeTiming();
    auto r = cat->svc->ApplyTransferStatusBatch(Cancel::none(), cat->pid, batch);
    if (!r) fail("batch", r.error());
    if (r->CopiedRows != kBatch) fail("batch", Error("not every file matched"));
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                 benchmark::Counter::kIsRate);
}

void BM_ApplyTransferStatusBatch(benchmark::State& state) { runBatches(state); }

void BM_ApplyTransferStatusBatch_SyncOff(benchmark::State& state) {
  (void)cat->db->exec("PRAGMA synchronous = OFF");
  runBatches(state);
  (void)cat->db->exec("PRAGMA synchronous = NORMAL");
}

// With synchronous = NORMAL the only fsyncs are at checkpoints; a batch
// dirties about two thousand pages, more than the default 1000-page
// auto-checkpoint, so every batch pays one. A larger threshold shows how
// much of the NORMAL cost that is.
void BM_ApplyTransferStatusBatch_BigCheckpoint(benchmark::State& state) {
  (void)cat->db->exec("PRAGMA wal_autocheckpoint = 16384");
  runBatches(state);
  (void)cat->db->exec("PRAGMA wal_autocheckpoint = 1000");
}

// The floor: the same UPDATE, prepared once, in a bare loop of the C API
// inside one transaction per 1024 files.
void BM_PlainUpdateLoop(benchmark::State& state) {
  auto lease = cat->db->lease();
  if (!lease) fail("lease", lease.error());
  sqlite3* raw = lease->conn().raw();
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "UPDATE files SET status = 'copied', hash_ok = 1, "
      "size = CASE WHEN ?1 = -1 THEN size ELSE ?1 END, "
      "md5 = CASE WHEN ?2 = '' THEN md5 ELSE ?2 END, "
      "sha1 = CASE WHEN ?3 = '' THEN sha1 ELSE ?3 END "
      "WHERE provider_id = ?4 AND folder_remote = ?5 AND name = ?6";
  if (sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr) != SQLITE_OK) std::exit(1);
  sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    int64_t first = cat->take();
    std::vector<std::pair<std::string, std::string>> keys;
    for (int64_t i = first; i < first + kBatch; ++i) keys.emplace_back(folderOf(i), nameOf(i));
    state.ResumeTiming();
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t k = 0; k < kBatch; ++k) {
      sqlite3_bind_int64(stmt, 1, first + k);
      sqlite3_bind_text(stmt, 2, "", 0, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, "", 0, SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 4, cat->pid);
      sqlite3_bind_text(stmt, 5, keys[k].first.data(), static_cast<int>(keys[k].first.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 6, keys[k].second.data(), static_cast<int>(keys[k].second.size()), SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_DONE) std::exit(1);
      sqlite3_reset(stmt);
    }
    if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::exit(1);
  }
  sqlite3_finalize(stmt);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                 benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int64_t files = 2'000'000;
  if (const char* env = std::getenv("OZ_BENCH_FILES")) files = std::max<int64_t>(std::atoll(env), 6 * kBatch);
  Catalogue c;
  cat = &c;
  build(c, files);
  if (!checkCapacityPlan(c)) {
    std::fprintf(stderr, "bench_catalogue: the capacity sum does not use the index idx_files_status\n");
    return 1;
  }
  // Each of the four write benchmarks gets a quarter of the catalogue at
  // most, 300 batches at most; the same count for each, for equal terms.
  const int64_t batches = std::min<int64_t>(300, files / kBatch / 4);
  benchmark::RegisterBenchmark("CapacitySum", BM_CapacitySum)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("TransferStats", BM_TransferStats)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("PlainUpdateLoop/1024/sync=NORMAL (floor)", BM_PlainUpdateLoop)
      ->Iterations(batches)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ApplyTransferStatusBatch/1024/sync=NORMAL", BM_ApplyTransferStatusBatch)
      ->Iterations(batches)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ApplyTransferStatusBatch/1024/sync=NORMAL/autocheckpoint=16384",
                               BM_ApplyTransferStatusBatch_BigCheckpoint)
      ->Iterations(batches)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ApplyTransferStatusBatch/1024/sync=OFF", BM_ApplyTransferStatusBatch_SyncOff)
      ->Iterations(batches)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
