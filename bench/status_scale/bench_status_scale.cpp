// The status service on a catalogue of OZ_BENCH_SCALE_FILES files (default
// 1,000,000) in OZ_BENCH_SCALE_FOLDERS folders (default 100,000: top folders
// of 100 subfolders each), built in a temporary directory and removed at the
// end. Each figure is printed beside its reference and their ratio:
//   - status writer batches of 1024 copied files, against the same UPDATE in
//     a bare C-API loop;
//   - batches of 1024 created folders, against the copied-file batch (both
//     are one keyed UPDATE per item);
//   - the capacity sum, GetTransferStats and GetFailedFiles (10,000 failed
//     files), against the 100 ms a poll of the window may take;
//   - the three cascades, against one plain pass over the table they update.
// Plain driver (no Google Benchmark): every figure is a few repetitions'
// median. Hard limit: OZ_BENCH_LIMIT_S seconds (default 900).
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bench_env.h"
#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "status/service.h"

namespace {

using namespace ozmir;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kBatch = 1024;
constexpr int kSubPerTop = 100;
constexpr double kPollBudgetMs = 100.0;

using bench::envInt;

[[noreturn]] void die(const std::string& what, const Error& e) {
  std::fprintf(stderr, "bench_status_scale: %s: %s\n", what.c_str(), e.message().c_str());
  std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's order alone. It needs at least one
// sample. An even count yields the upper of the two middle values: {1, 2, 3, 4} reads index 2 and
// gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Computes paths and names from an index alone, so the build and the later batches arrive at the
// same keys without keeping a list of them. A change to the naming here therefore reaches both
// sides together. folders must be above zero, because filesPerFolder divides by it; main sees to
// that.
struct Scale {
  int64_t files = 0, folders = 0;
  // A block of 100 indices is one top folder followed by its 99 subfolders: 200 gives Root/T2, and
  // 250 gives Root/T2/S250.
  std::string folderPath(int64_t f) const {
    return "Root/T" + std::to_string(f / kSubPerTop) + (f % kSubPerTop == 0 ? "" : "/S" + std::to_string(f));
  }
  int64_t filesPerFolder() const { return std::max<int64_t>(1, files / folders); }
  // With 1,000,000 files in 100,000 folders each folder takes 10, so file 25 lands in folder 2.
  // Where the division leaves a remainder, min puts the surplus in the last folder: 1,005 files in
  // 100 folders still means 10 each, and file 1,003 would be folder 100 but goes to 99.
  std::string folderOfFile(int64_t i) const { return folderPath(std::min(folders - 1, i / filesPerFolder())); }
  static std::string nameOf(int64_t i) { return "file" + std::to_string(i) + ".bin"; }
};

struct Catalogue {
  fs::path dir;
  std::shared_ptr<catalogue::Db> db;
  std::unique_ptr<catalogue::Repo> repo;
  std::unique_ptr<status::Service> svc;
  int64_t pid = 0;
  // The service was built from *repo and the repo from db, so they are released in the reverse
  // order. The resets are explicit because members are destroyed only after this body ends, which
  // would be after the directory had been removed from under an open database.
  ~Catalogue() {
    svc.reset();
    repo.reset();
    db.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

void build(Catalogue& c, const Scale& s) {
  // mkdtemp overwrites the trailing X characters in place with the name it made, hence a mutable
  // string rather than a literal.
  std::string tmpl = (fs::temp_directory_path() / "oz-bench-status-scale-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::exit(1);
  c.dir = tmpl;
  c.db = catalogue::openCatalogue(c.dir / "catalogue.db").value_or(nullptr);
  if (!c.db) std::exit(1);
  c.repo = std::make_unique<catalogue::Repo>(c.db);
  c.svc = std::make_unique<status::Service>(*c.repo);
  // Migrations run at every start, as the program does.
  (void)c.repo->MigrateFoldersStatusColumn(Cancel::none());
  (void)c.repo->MigratePerformanceIndexes(Cancel::none());
  catalogue::Provider p;
  p.Name = "Local";
  p.Kind = "local";
  c.pid = c.repo->UpsertProvider(Cancel::none(), p).value_or(0);
  auto start = Clock::now();
  const std::string when = "2025-03-01 10:00:00 +0100 CET";
  // A single transaction holds all the inserts; without it each row would be a commit of its own,
  // and a million commits would take far longer than the runs to be measured.
  auto tx = c.db->beginTx();
  if (!tx) die("begin", tx.error());
  auto folder = tx->prepare(
      "INSERT INTO folders (provider_id, remote_id, parent_remote, path, created_time, modified_time) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  auto file = tx->prepare(
      "INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
      "modified_time, status) VALUES (?, ?, ?, ?, '', '', 'application/octet-stream', ?, ?, 'seen')");
  if (!folder || !file) std::exit(1);
  for (int64_t f = 0; f < s.folders; f++) {
    const std::string path = s.folderPath(f);
    // f - f % 100 is the index of the block's top folder: 250 gives 200. That index comes earlier
    // in the loop, so a parent's row exists before those of its subfolders.
    const std::string parent = f % kSubPerTop == 0 ? "" : s.folderPath(f - f % kSubPerTop);
    if (auto r = folder->exec(c.pid, path, parent, path, when, when); !r) die("folder", r.error());
  }
  // Sizes run from 1000 to 5999 and repeat every 5000 files.
  for (int64_t i = 0; i < s.files; i++)
    if (auto r = file->exec(c.pid, s.folderOfFile(i), Scale::nameOf(i), 1000 + i % 5000, when, when); !r)
      die("file", r.error());
  folder->close();
  file->close();
  if (auto st = tx->commit(); !st) die("commit", st.error());
  (void)c.db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The clock started after the migrations, so this time covers the inserts, the commit and the
  // checkpoint. The checkpoint moves the log into the database file, so the measurements do not
  // begin with the whole build still in the WAL.
  std::printf("catalogue: %lld files, %lld folders, built in %.1f s\n", static_cast<long long>(s.files),
              static_cast<long long>(s.folders), ms(Clock::now() - start) / 1000);
}

void row(const std::string& what, double value, const std::string& unit, const std::string& ref, double refValue,
         bool lowerIsBetter = true) {
  // The ratio is value over reference whichever direction is better: 50 ms against a budget of 100
  // prints 0.50x, and 40,000 files/s against 50,000 prints 0.80x. A reference of zero prints 0
  // instead of dividing by it.
  double ratio = refValue > 0 ? value / refValue : 0;
  std::printf("%-58s %11.2f %-9s | %-40s %11.2f | ratio %7.2fx%s\n", what.c_str(), value, unit.c_str(), ref.c_str(),
              refValue, ratio, lowerIsBetter ? "" : " (higher is better)");
  // Output to a pipe or a file is buffered in blocks, and the alarm's signal ends the process
  // without flushing them; this keeps the rows already measured.
  std::fflush(stdout);
}

// Runs fn `reps` times; the median in milliseconds.
double timeIt(int reps, const std::function<void()>& fn) {
  std::vector<double> t;
  // No warm-up run is set apart: the first one, with colder caches, counts as a sample, and with
  // three or more runs the median keeps it from setting the figure alone.
  for (int i = 0; i < reps; i++) {
    auto s = Clock::now();
    fn();
    t.push_back(ms(Clock::now() - s));
  }
  return median(t);
}

}  // namespace

int main() {
  // No handler is installed for SIGALRM, so its default action ends the process at the limit, even
  // in the middle of a long SQLite call.
  alarm(static_cast<unsigned>(envInt("OZ_BENCH_LIMIT_S", 900)));
  Scale s{envInt("OZ_BENCH_SCALE_FILES", 1'000'000), envInt("OZ_BENCH_SCALE_FOLDERS", 100'000)};
  // The least is one full top folder, which also keeps filesPerFolder from dividing by zero.
  s.folders = std::max<int64_t>(s.folders, kSubPerTop);
  Catalogue c;
  build(c, s);
  auto& svc = *c.svc;
  const int64_t pid = c.pid;
  // Both loops below advance this counter. By default the service takes files 0 to 20,479 and the
  // bare loop 20,480 to 40,959, so each updates rows that are still 'seen'.
  int64_t nextFile = 0;
  // The writer's batches and the bare loop's each mark files of their own.
  const int batches = static_cast<int>(
      std::clamp<int64_t>(envInt("OZ_BENCH_SCALE_BATCHES", 20), 1, std::max<int64_t>(1, s.files / (2 * kBatch))));

  // Copied files through the status writer's batch.
  double copiedMs = timeIt(batches, [&] {
    // Building the batch is part of the timed work; the bare loop builds its strings inside the
    // timing too, which keeps the two comparable.
    status::TransferStatusBatch b;
    for (int k = 0; k < kBatch; k++, nextFile++) b.CopiedFiles.push_back({s.folderOfFile(nextFile), Scale::nameOf(nextFile), -1, "", ""});
    auto r = svc.ApplyTransferStatusBatch(Cancel::none(), pid, b);
    // An UPDATE whose key matches nothing still succeeds, and quickly, so the row count is checked
    // as well; otherwise wrong keys would show up as a good figure.
    if (!r || r->CopiedRows != kBatch) die("copied batch", r ? Error("not every file matched") : r.error());
  });
  // The floor: the same UPDATE in a bare loop, one transaction per batch.
  double floorMs;
  {
    // raw is borrowed from the lease, so this block holds the lease until the statement is
    // finalized.
    auto lease = c.db->lease();
    sqlite3* raw = lease->conn().raw();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw,
                       "UPDATE files SET status = 'copied', hash_ok = 1, "
                       "size = CASE WHEN ?1 = -1 THEN size ELSE ?1 END, md5 = CASE WHEN ?2 = '' THEN md5 ELSE ?2 END, "
                       "sha1 = CASE WHEN ?3 = '' THEN sha1 ELSE ?3 END "
                       "WHERE provider_id = ?4 AND folder_remote = ?5 AND name = ?6",
                       -1, &stmt, nullptr);
    floorMs = timeIt(batches, [&] {
      sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
      for (int k = 0; k < kBatch; k++, nextFile++) {
        std::string folder = s.folderOfFile(nextFile), name = Scale::nameOf(nextFile);
        // -1 picks the CASE branch that keeps the stored size.
        sqlite3_bind_int64(stmt, 1, -1);
        sqlite3_bind_text(stmt, 2, "", 0, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, "", 0, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 4, pid);
        // SQLITE_TRANSIENT makes SQLite copy the text: bindings outlive sqlite3_reset, while
        // folder and name die at the end of each pass.
        sqlite3_bind_text(stmt, 5, folder.data(), static_cast<int>(folder.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 6, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
      sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    });
    sqlite3_finalize(stmt);
  }
  row("status writer: 1024 copied files / batch", kBatch * 1000.0 / copiedMs, "files/s",
      "bare UPDATE loop, same batches", kBatch * 1000.0 / floorMs, false);

  // Created folders: few batches, they may be slow.
  int64_t nextFolder = 0;
  const int folderBatches = static_cast<int>(envInt("OZ_BENCH_SCALE_FOLDER_BATCHES", 3));
  // nextFolder only grows, so all batches together must fit in the catalogue: 2,000 folders and 3
  // batches give 500 each, 1,500 in all. The default 100,000 would allow 25,000 and is capped at
  // 1024.
  const int perFolderBatch = static_cast<int>(std::min<int64_t>(kBatch, s.folders / (folderBatches + 1)));
  double foldersMs = timeIt(folderBatches, [&] {
    status::TransferStatusBatch b;
    for (int k = 0; k < perFolderBatch; k++) b.CreatedFolders.push_back(s.folderPath(nextFolder++));
    auto r = svc.ApplyTransferStatusBatch(Cancel::none(), pid, b);
    if (!r || r->CreatedFolderRows != perFolderBatch) die("folder batch", r ? Error("not every folder matched") : r.error());
  });
  row("status writer: " + std::to_string(perFolderBatch) + " created folders / batch",
      perFolderBatch * 1000.0 / foldersMs, "folders/s", "copied files through the same batch",
      kBatch * 1000.0 / copiedMs, false);
  {
    // EXPLAIN QUERY PLAN describes the statement without running it, so the dummy paths change no
    // row. Column 3 of its result is the text that tells whether an index is searched or the table
    // scanned.
    std::string plan;
    (void)c.db->query("EXPLAIN QUERY PLAN UPDATE folders SET status = 'created' WHERE provider_id = ?1 AND path IN "
                      "(?2, ?3, ?4) AND status IS NOT 'failed'",
                      pid, "a", "a", "a", [&](const catalogue::Row& r) { plan += r.get<std::string>(3).value_or("") + "; "; });
    std::printf("  created-folder update plan: %s\n", plan.c_str());
  }

  // Reads a poll makes.
  double capMs = timeIt(5, [&] {
    // SUM over no rows is NULL, which COALESCE turns into 0. By default 40,960 files are already
    // marked as copied, so the sum runs over the other 959,040.
    auto r = c.db->queryRow<int64_t>("SELECT COALESCE(SUM(size), 0) FROM files WHERE provider_id = ? AND status = 'seen'", pid);
    if (!r) die("capacity", r.error());
  });
  row("capacity sum of unsent files", capMs, "ms", "poll budget", kPollBudgetMs);
  double statsMs = timeIt(5, [&] {
    if (auto r = svc.GetTransferStats(Cancel::none(), pid); !r) die("stats", r.error());
  });
  row("GetTransferStats", statsMs, "ms", "poll budget", kPollBudgetMs);

  // 10,000 failed files (every 50th from the end of the table).
  const int64_t failures = std::min<int64_t>(10'000, s.files / 50);
  if (auto r = c.db->exec("UPDATE files SET status = 'failed', error_message = 'Failed to copy: boom', error_code = "
                          "'UNKNOWN' WHERE provider_id = ? AND id IN (SELECT id FROM files WHERE provider_id = ? "
                          "AND status = 'seen' AND id % 50 = 0 ORDER BY id DESC LIMIT ?)",
                          pid, pid, failures);
      !r)
    die("failures", r.error());
  size_t got = 0;
  double failedMs = timeIt(5, [&] {
    auto r = svc.GetFailedFiles(Cancel::none(), pid);
    if (!r) die("failed files", r.error());
    got = r->size();
  });
  row("GetFailedFiles (" + std::to_string(got) + " failures)", failedMs, "ms", "poll budget", kPollBudgetMs);

  // Cascades: 1% of the top folders fail, with them their subfolders and files.
  if (auto r = c.db->exec("UPDATE folders SET status = 'failed', error_message = 'boom' WHERE provider_id = ? AND "
                          "parent_remote = '' AND (id - 1) / 100 % 100 = 97",
                          pid);
      !r)
    die("failed folders", r.error());
  // length(...) >= 0 holds for any path that is not NULL; it is there to make the count evaluate
  // the path of each row instead of merely counting entries.
  double scanFilesMs = timeIt(3, [&] {
    (void)c.db->queryRow<int64_t>("SELECT COUNT(*) FROM files WHERE provider_id = ? AND length(folder_remote) >= 0", pid);
  });
  double scanFoldersMs = timeIt(3, [&] {
    (void)c.db->queryRow<int64_t>("SELECT COUNT(*) FROM folders WHERE provider_id = ? AND length(path) >= 0", pid);
  });
  // Timed once, not through timeIt: a cascade updates the table, so a repeat would start from rows
  // the first run had already changed. For the same reason the order of the three calls is part of
  // what is measured.
  auto cascade = [&](const char* what, auto fn, double ref, const char* refName) {
    auto st = Clock::now();
    if (auto r = fn(); !r) die(what, r.error());
    row(what, ms(Clock::now() - st), "ms", refName, ref);
  };
  // If ids run from 1, folder 9,700 has id 9,701, and 9,700 / 100 % 100 is 97, so it is the first
  // top folder marked as failed. The default 1,000 top folders hold ten of them.
  cascade("cascade failed folders -> descendants", [&] { return svc.CascadeFailedFoldersToDescendants(Cancel::none(), pid); },
          scanFoldersMs, "one pass over folders");
  cascade("cascade failed folders -> files", [&] { return svc.CascadeFailedFoldersToFiles(Cancel::none(), pid); },
          scanFilesMs, "one pass over files");
  cascade("cascade failed files -> folders", [&] { return svc.CascadeFailedFilesToFolders(Cancel::none(), pid); },
          scanFoldersMs + scanFilesMs, "one pass over files and folders");
  // These counts need no provider filter, since build inserts rows for one provider only. A count
  // that fails prints as -1 and does not end the run.
  auto failedFolders = c.db->queryRow<int64_t>("SELECT COUNT(*) FROM folders WHERE status = 'failed'");
  auto failedFiles = c.db->queryRow<int64_t>("SELECT COUNT(*) FROM files WHERE status = 'failed'");
  std::printf("  after the cascades: %lld failed folders, %lld failed files\n\n", static_cast<long long>(failedFolders.value_or(-1)),
              static_cast<long long>(failedFiles.value_or(-1)));
  // Returning, rather than calling exit, lets the Catalogue's destructor run and remove the
  // directory.
  return 0;
}
