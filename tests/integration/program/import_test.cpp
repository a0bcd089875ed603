// Local imports through the real program: its bridge, the real rclone behind
// the shim, a storage folder standing for the platform, and the program
// killed at the worst moments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "expect_result.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The program is driven through its bridge, and the platform's folder 17 is the plain folder
// storage_, where the tests count what arrived. Many tests end the program midway and call start()
// again: the new process finds the same appdata folder, so only what the first one had saved there
// is left to resume from.
class ProgramImport : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(source_);
    fs::create_directories(storage_);
    // Maps folder id 17 to storage_. Any other id is unknown to the shim, which the name check
    // test uses with "404".
    writeFile(dir_ / "folders.json", "{\"17\": \"" + storage_.string() + "\"}");
  }

  // Starts the program and points it at folder 17. This is done at each start, after a kill too.
  // Null is returned when the program does not start, so each caller checks the pointer before
  // using it.
  std::unique_ptr<HeadlessProgram> start(std::vector<std::string> env = {}) {
    env.push_back("OZ_SHIM_FOLDER_MAP=" + (dir_ / "folders.json").string());
    // With one transfer at a time the files arrive one after the other, so the count in storage_
    // tells how far a copy has come.
    env.push_back("AV_RCLONE_TRANSFERS=1");
    auto p = HeadlessProgram::start({.appData = dir_ / "appdata", .extraEnv = env, .program = demoProgramPath()});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    if (!p) return nullptr;
    // The destination folder 17 of the platform, as the page configures it.
    EXPECT_EQ(call(**p, "Rclone", "SetArvelloInfo", json::array({"127.0.0.1", "token", "", 0, ""})), json(nullptr));
    // A null result is the answer of a call that succeeded and has nothing to return; the copies
    // and resumes below are checked in the same way.
    EXPECT_EQ(call(**p, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"})), json(nullptr));
    return std::move(*p);
  }

  // For calls that must succeed. Polling loops and calls that a kill will cut short use
  // HeadlessProgram::call() directly, since a missing answer is no failure there.
  static json call(HeadlessProgram& p, const std::string& object, const std::string& method, json args) {
    return expectResult(p, object, method, std::move(args));
  }
  // The error text of a call that must fail.
  static std::string errorOf(HeadlessProgram& p, const std::string& object, const std::string& method, json args) {
    // Gives an empty string when the call did not fail, after recording that as a failure, so a
    // caller that looks for a text in it can go on without a check.
    auto answer = p.call(object, method, std::move(args));
    EXPECT_TRUE(answer && answer->contains("error")) << object << "." << method << ": "
                                                     << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("error") ? (*answer)["error"].get<std::string>() : "";
  }

  void file(const fs::path& rel, const std::string& content = "") {
    fs::create_directories((source_ / rel).parent_path());
    writeFile(source_ / rel, content);
  }
  // A missing folder counts as 0, so the waiting loops can start before the first file has
  // arrived. Folders are not counted.
  size_t filesIn(const fs::path& folder) const {
    size_t n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }

  // Each removed file failed with its reason, never to be retried, and the
  // import is not left waiting for it.
  void expectRemovedAccountedFor(HeadlessProgram& p, int64_t pid, const std::set<std::string>& removed) {
    std::set<std::string> failed;
    for (const auto& f : call(p, "Rclone", "GetFailedFiles", json::array({pid}))) {
      failed.insert(f["path"].get<std::string>());
      EXPECT_EQ(f["errorCode"], "SOURCE_GONE") << f.dump();
      EXPECT_FALSE(f["retryable"].get<bool>()) << f.dump();
    }
    // Comparing whole sets catches both a removed file that was not reported and another file that
    // failed without cause.
    EXPECT_EQ(failed, removed);
    auto stats = call(p, "Rclone", "GetTransferStats", json::array({pid}));
    // The removed files are the only ones that may be short of the total: with ten of them, the
    // successful elements must be exactly ten fewer than all elements.
    EXPECT_EQ(stats["successful"].get<int64_t>() + static_cast<int64_t>(removed.size()),
              stats["totalElements"].get<int64_t>())
        << stats.dump();
    auto progress = call(p, "Rclone", "GetUnifiedProgress", json::array({pid}));
    // A failure that cannot be retried counts as settled. If it stayed in the remaining count, the
    // import would not become complete, since the file cannot come back by itself.
    EXPECT_EQ(progress["remaining"], 0) << progress.dump();
    EXPECT_TRUE(progress["isComplete"].get<bool>()) << progress.dump();
  }

  TempDir dir_;
  fs::path source_ = dir_ / "source";
  fs::path storage_ = dir_ / "storage";
};

TEST_F(ProgramImport, AProgramKilledWhileCataloguingDoesNotResumeAPartOfTheSelection) {
  // 100,000 empty files, enough for the cataloguing to last while the test looks at it and kills
  // it partway.
  constexpr int kFolders = 100, kPerFolder = 1000;
  for (int d = 0; d < kFolders; d++) {
    // The folder is created once for its 1000 files; file() would ask for it again with each one.
    fs::create_directories(source_ / "Big" / std::to_string(d));
    for (int f = 0; f < kPerFolder; f++) writeFile(source_ / "Big" / std::to_string(d) / std::to_string(f), "");
  }
  const std::string root = (source_ / "Big").string();
  auto program = start();
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "EnsureLocalProvider", json::array()).get<int64_t>();

  auto prep = std::async(std::launch::async, [&] {
    return program->call("Rclone", "PrepareLocalTransfer", json::array({json::array({root})}));
  });
  // Killed as soon as part of the walk is committed.
  int64_t catalogued = 0;
  // A total above zero means that part of the walk can already be read from the catalogue. The
  // wait of 0 ms only asks whether the walk has ended, so the kill follows the first such sample
  // with no pause.
  while (catalogued == 0 && prep.wait_for(0ms) != std::future_status::ready) {
    auto stats = program->call("Rclone", "GetTransferStats", json::array({pid}));
    if (stats && stats->contains("result")) catalogued = (*stats)["result"].value("totalFiles", int64_t{0});
  }
  program->crash();
  prep.wait();
  ASSERT_GT(catalogued, 0) << "the cataloguing ended before the program could be killed";
  // With the check before it, this makes sure that the kill fell inside the walk, with more than 0
  // and fewer than 100,000 files catalogued. Otherwise the refusal below would prove nothing.
  ASSERT_LT(catalogued, kFolders * kPerFolder) << "the cataloguing ended before the program could be killed";

  program = start();
  ASSERT_TRUE(program);
  // The resume must be refused as a whole. Copying the part that was catalogued would end like a
  // finished import while the rest of the selection had been silently left out.
  EXPECT_EQ(errorOf(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})),
            "the cataloguing of the chosen folders did not finish: choose the folders again");
  EXPECT_EQ(filesIn(storage_), 0u);
}

TEST_F(ProgramImport, ARefusedFileStopsNeitherItsFolderNorTheNextChosenOne) {
  file("Premier/ok.txt", "fine");
  file("Premier/sub/bad: name.txt", "refused by the platform");
  file("Premier/sub/also ok.txt", "fine");
  fs::create_directories(source_ / "Premier" / "vide");
  for (int i = 0; i < 20; i++) file("Second/" + std::to_string(i) + ".txt", "second " + std::to_string(i));
  const json paths = {(source_ / "Premier").string(), (source_ / "Second").string()};
  auto program = start();
  ASSERT_TRUE(program);
  auto prep = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}));
  const int64_t pid = prep["providerID"].get<int64_t>();

  // Sampled while the copy runs: the progress never reaches 100 % before the
  // second folder has arrived.
  std::atomic<bool> done{false};
  // Filled by the polling thread alone and read only after join(), so it needs no lock. The flag
  // is atomic because both threads use it at the same time.
  std::vector<std::string> early;
  std::thread poller([&] {
    while (!done) {
      // The progress is read first and the files are counted after. If the last file lands between
      // the two, the count is 20 and the sample is dropped, so a late arrival cannot be taken for
      // a progress that ran ahead.
      auto p = program->call("Rclone", "GetUnifiedProgress", json::array({pid}));
      if (p && p->contains("result") && (*p)["result"].value("progressPercent", 0) >= 100 &&
          filesIn(storage_ / "Second") < 20)
        early.push_back((*p)["result"].dump());
      std::this_thread::sleep_for(5ms);
    }
  });
  auto copied = program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"}));
  // The thread is stopped and joined before the first ASSERT: leaving the test with a running
  // std::thread would end the whole test program.
  done = true;
  poller.join();
  ASSERT_TRUE(copied);
  // Every file is accounted for: the refused one failed, the rest arrived.
  EXPECT_FALSE(copied->contains("error")) << copied->dump();
  // gtest evaluates the message only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(early.empty()) << early.front();
  EXPECT_EQ(filesIn(storage_ / "Second"), 20u);
  EXPECT_TRUE(fs::exists(storage_ / "Premier" / "sub" / "also ok.txt"));
  EXPECT_TRUE(fs::is_directory(storage_ / "Premier" / "vide"));

  auto failed = call(*program, "Rclone", "GetFailedFiles", json::array({pid}));
  ASSERT_EQ(failed.size(), 1u) << failed.dump();
  EXPECT_EQ(failed[0]["name"], "bad: name.txt");
  auto stats = call(*program, "Rclone", "GetTransferStats", json::array({pid}));
  EXPECT_EQ(stats["failed"], 1);
  // One failure and one element short of the total: nothing is missing without being counted. The
  // remaining count of 0 below shows that the refused name is not kept for another try.
  EXPECT_EQ(stats["successful"], stats["totalElements"].get<int64_t>() - 1) << stats.dump();
  EXPECT_EQ(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})), 0);
  auto progress = call(*program, "Rclone", "GetUnifiedProgress", json::array({pid}));
  EXPECT_EQ(progress["successful"].get<int64_t>() + progress["failed"].get<int64_t>(),
            progress["totalElements"].get<int64_t>())
      << progress.dump();
}

TEST_F(ProgramImport, AResumeAfterAKillCreatesTheEmptyFoldersAndAccountsForEveryFile) {
  // No file directly in the chosen folder: the resume must find the empty
  // folders for themselves. Names that a list or a filter could misread.
  for (int i = 0; i < 300; i++) file("Racine/a/" + std::to_string(i) + ".txt", std::string(2048, 'x'));
  // With the 300 numbered files this makes 301 in Racine/a, and last.txt in Racine/z brings the
  // total to 302, the figures the checks below use.
  file("Racine/a/#comment [1].txt", "odd");
  file("Racine/z/last.txt", "last");
  // There is no file anywhere below "m", so copying files cannot create it on the way; it appears
  // only if the empty folder is handled for itself.
  fs::create_directories(source_ / "Racine" / "m" / "vide" / "encore {vide}");
  const json paths = {(source_ / "Racine").string()};
  // A slow copy, so that the program can be killed midway.
  auto program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
  auto copy = std::async(std::launch::async, [&] { return program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})); });
  // The kill waits for 20 files, so that it falls in the copy and not before it. The 300 files of
  // 2048 bytes take about 9 s at 64 KiB a second, which leaves time for it.
  while (filesIn(storage_) < 20 && copy.wait_for(10ms) != std::future_status::ready) {
  }
  program->crash();
  copy.wait();
  const size_t first = filesIn(storage_ / "Racine" / "a");
  // A count of 301 would mean that folder "a" was already whole, and the first resume would have
  // little left to do.
  ASSERT_LT(first, 301u) << "the copy ended before the program could be killed";

  // The resume is killed in its turn, midway.
  program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  auto resume = std::async(std::launch::async, [&] { return program->call("Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})); });
  // Counted on from what the first run had sent, so that the second kill comes only after the
  // resume has sent about twenty files of its own.
  while (filesIn(storage_) < first + 20 && resume.wait_for(10ms) != std::future_status::ready) {
  }
  program->crash();
  resume.wait();
  ASSERT_LT(filesIn(storage_ / "Racine"), 302u) << "the resume ended before the program could be killed";

  program = start();
  ASSERT_TRUE(program);
  EXPECT_GT(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})).get<int64_t>(), 0);
  // Started without the bandwidth limit, and this time allowed to finish: 302 files, two kills
  // later, with none lost between the runs.
  EXPECT_EQ(call(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})), json(nullptr));
  EXPECT_EQ(filesIn(storage_ / "Racine"), 302u);
  EXPECT_EQ(readFile(storage_ / "Racine" / "a" / "#comment [1].txt"), "odd");
  EXPECT_TRUE(fs::is_directory(storage_ / "Racine" / "m" / "vide" / "encore {vide}"));
  auto stats = call(*program, "Rclone", "GetTransferStats", json::array({pid}));
  EXPECT_EQ(stats["successful"], stats["totalElements"]) << stats.dump();
  EXPECT_EQ(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})), 0);
}

// A share people keep using: files removed after the folders were read are
// failed with their reason, never reported copied.
TEST_F(ProgramImport, FilesRemovedFromTheSourceAfterTheCataloguingAreNotReportedCopied) {
  // Ten folders, d0 to d9, of 50 files each: 53.txt goes to d1, as 53 / 50 is 1.
  for (int i = 0; i < 500; i++) file("Partage/d" + std::to_string(i / 50) + "/" + std::to_string(i) + ".txt", "x");
  const json paths = {(source_ / "Partage").string()};
  auto program = start();
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
  std::set<std::string> removed;
  // Takes 3, 53, 103 and so on up to 453, one file from each of the ten folders, which leaves 490
  // to arrive.
  for (int i = 3; i < 500; i += 50) {
    fs::path rel = fs::path("Partage") / ("d" + std::to_string(i / 50)) / (std::to_string(i) + ".txt");
    fs::remove(source_ / rel);
    // The catalogue's paths start with the chosen folder's name and use forward slashes, as in
    // "Partage/d1/53.txt", so the expected ones are built in that form.
    removed.insert(rel.generic_string());
  }
  EXPECT_EQ(call(*program, "Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})), json(nullptr));
  EXPECT_EQ(filesIn(storage_ / "Partage"), 490u);
  expectRemovedAccountedFor(*program, pid, removed);
}

TEST_F(ProgramImport, FilesRemovedWhileTheProgramWasDownAreNotReportedCopiedByTheResume) {
  // 819,200 bytes in all, about 12.5 s at 64 KiB a second, so most of the files are still unsent
  // when the program is killed.
  for (int i = 0; i < 400; i++) file("Partage/" + std::to_string(i) + ".txt", std::string(2048, 'x'));
  const json paths = {(source_ / "Partage").string()};
  auto program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
  auto copy = std::async(std::launch::async, [&] { return program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})); });
  while (filesIn(storage_) < 20 && copy.wait_for(10ms) != std::future_status::ready) {
  }
  program->crash();
  copy.wait();
  // Twenty files that had not been sent are removed meanwhile.
  std::set<std::string> removed;
  for (int i = 399; i >= 0 && removed.size() < 20; i--) {
    const std::string name = std::to_string(i) + ".txt";
    // A file that is already in storage was sent before the kill and is rightly a success.
    // Removing it from the source would not make it fail, and the set of removed files would no
    // longer match.
    if (fs::exists(storage_ / "Partage" / name)) continue;
    fs::remove(source_ / "Partage" / name);
    removed.insert("Partage/" + name);
  }
  ASSERT_EQ(removed.size(), 20u) << "the copy ended before the program could be killed";

  program = start();
  ASSERT_TRUE(program);
  EXPECT_EQ(call(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})), json(nullptr));
  // 400 files less the 20 removed: the files that were neither sent nor removed must still arrive.
  EXPECT_EQ(filesIn(storage_ / "Partage"), 380u);
  expectRemovedAccountedFor(*program, pid, removed);
}

// Failures that pass (the share away for a while, the platform refusing
// uploads for a while) keep the import interrupted, and "Continue" sends
// them once the cause is gone.
TEST_F(ProgramImport, FailuresThatPassAreSentAgainByTheResume) {
  for (int i = 0; i < 300; i++) file("Partage/" + std::to_string(i / 30) + "/" + std::to_string(i) + ".txt", std::string(2048, 'y'));
  const json paths = {(source_ / "Partage").string()};
  // The shim refuses uploads as long as this file exists, so creating and deleting it turns the
  // platform's refusal on and off.
  const fs::path refusing = dir_ / "platform-refuses";
  // Each fault is called while the copy runs, and returns once the copy has ended and the cause is
  // gone. It may only wait on the future: get() is left to the loop, as a result can be taken from
  // a std::future once.
  struct Case {
    std::string what;
    std::function<void(HeadlessProgram&, std::future<Result<json>>&)> fault;
  } cases[] = {
      {"the share goes away mid-copy and comes back",
       [&](HeadlessProgram&, std::future<Result<json>>& copy) {
         while (filesIn(storage_) < 20 && copy.wait_for(10ms) != std::future_status::ready) {
         }
         // One rename takes all the source paths away at once. It is undone only after the copy
         // has ended; done sooner, the same run could find the files again and there would be
         // nothing left to resume.
         fs::rename(source_ / "Partage", source_ / "Partage (away)");
         copy.wait();
         fs::rename(source_ / "Partage (away)", source_ / "Partage");
       }},
      {"the platform refuses uploads for a while",
       [&](HeadlessProgram&, std::future<Result<json>>& copy) {
         copy.wait();
         fs::remove(refusing);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the same fixture, so the files that arrived and the program's data are
    // cleared between them. The second case would otherwise start from the finished import of the
    // first.
    fs::remove_all(storage_);
    fs::create_directories(storage_);
    fs::remove_all(dir_ / "appdata");
    // The case is recognised by the word "platform" in its description, which must stay out of the
    // first one. The file is created before the program starts, so uploads are refused from the
    // beginning.
    if (c.what.find("platform") != std::string::npos) writeFile(refusing, "");
    auto program = start({"RCLONE_BWLIMIT=128k", "OZ_SHIM_REFUSE_UPLOADS=" + refusing.string()});
    ASSERT_TRUE(program);
    const int64_t pid =
        call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
    auto copy = std::async(std::launch::async,
                           [&] { return program->call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})); });
    c.fault(*program, copy);
    auto first = copy.get();
    ASSERT_TRUE(first);
    // Unlike a refused name, after which the copy still ends without an error, failures that can
    // be retried make the call answer with one.
    EXPECT_TRUE(first->contains("error")) << "an import with files unsent is not done: " << first->dump();
    auto progress = call(*program, "Rclone", "GetUnifiedProgress", json::array({pid}));
    EXPECT_FALSE(progress["isComplete"].get<bool>()) << progress.dump();
    EXPECT_GT(progress["remaining"].get<int64_t>(), 0) << progress.dump();
    for (const auto& f : call(*program, "Rclone", "GetFailedFiles", json::array({pid})))
      EXPECT_TRUE(f["retryable"].get<bool>()) << f.dump();

    // The same process goes on, with no restart in between: the files marked as failed are taken
    // up again, and the failed count has to fall back to 0.
    EXPECT_EQ(call(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})), json(nullptr));
    EXPECT_EQ(filesIn(storage_ / "Partage"), 300u);
    auto stats = call(*program, "Rclone", "GetTransferStats", json::array({pid}));
    EXPECT_EQ(stats["failed"], 0) << stats.dump();
    EXPECT_EQ(stats["successful"], stats["totalElements"]) << stats.dump();
    progress = call(*program, "Rclone", "GetUnifiedProgress", json::array({pid}));
    EXPECT_TRUE(progress["isComplete"].get<bool>()) << progress.dump();
  }
}

TEST_F(ProgramImport, LinksAndSpecialFilesAreNamedAsNotImported) {
  file("Dossier/a.txt", "a");
  file("Dossier/sub/b.txt", "b");
  fs::create_symlink(source_ / "Dossier" / "a.txt", source_ / "Dossier" / "lien vers a");
  // The link stands inside the folder it leads to, so a walk that followed it would go down
  // through sub/boucle/boucle without end.
  fs::create_directory_symlink(source_ / "Dossier" / "sub", source_ / "Dossier" / "sub" / "boucle");
  // Opening a named pipe for reading blocks until something writes to it, so a copy that treated
  // it as a file would hang.
  ASSERT_EQ(::mkfifo((source_ / "Dossier" / "tube").c_str(), 0600), 0);
  const json paths = {(source_ / "Dossier").string()};
  auto program = start();
  ASSERT_TRUE(program);
  const int64_t pid = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
  EXPECT_EQ(call(*program, "Rclone", "CopyLocalToArvello", json::array({paths, "arvello"})), json(nullptr));
  EXPECT_EQ(filesIn(storage_ / "Dossier"), 2u);

  auto progress = call(*program, "Rclone", "GetUnifiedProgress", json::array({pid}));
  // The three are "lien vers a", "boucle" and "tube". They are counted apart from the failures and
  // do not keep the import from being complete.
  EXPECT_EQ(progress["notImported"], 3) << progress.dump();
  EXPECT_TRUE(progress["isComplete"].get<bool>()) << progress.dump();
  EXPECT_EQ(call(*program, "Rclone", "GetTransferStats", json::array({pid}))["notImported"], 3);
  std::map<std::string, std::string> notImported;
  for (const auto& row : call(*program, "Rclone", "GetAllFilesForCSV", json::array({pid})))
    if (row["status"] == "not imported") notImported[row["path"]] = row["error_message"];
  ASSERT_EQ(notImported.size(), 3u);
  EXPECT_TRUE(notImported["Dossier/lien vers a"].starts_with("a link")) << notImported["Dossier/lien vers a"];
  EXPECT_TRUE(notImported["Dossier/sub/boucle"].starts_with("a link"));
  EXPECT_TRUE(notImported["Dossier/tube"].starts_with("a special file (named pipe)")) << notImported["Dossier/tube"];
}

// The data folder fills during the copy: the answer names the lack of room,
// never files missing from the platform; once room is made the resume
// accounts for every file.
TEST_F(ProgramImport, ADataFolderThatFillsDuringTheCopyIsNamedAndTheResumeAccountsForEverything) {
  const fs::path data = dir_ / "appdata";
  fs::create_directories(data);
  // Mounting needs rights that an ordinary user does not have, in which case the test is skipped.
  // The small file system holds only the program's data; the source and storage folders stay
  // outside it.
  if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
  // Undoes the mount whichever way the test ends, a failed ASSERT included. It is declared before
  // the programs, so they are gone when it runs, and it runs before dir_ is destroyed. MNT_DETACH
  // lets the unmount go through even if a file there is still open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{data};
  for (int i = 0; i < 3000; i++) file("Partage/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".txt", "z");
  const json paths = {(source_ / "Partage").string()};
  int64_t pid = 0;
  {
    auto program = start();
    ASSERT_TRUE(program);
    pid = call(*program, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
    // Stopped in order with the cataloguing done, so that the lack of room is the only thing that
    // can go wrong later on.
    ASSERT_TRUE(program->stop());
  }
  auto program = start();
  ASSERT_TRUE(program);
  // The source chosen again, as the page does at its second step.
  ASSERT_EQ(call(*program, "Rclone", "EnsureLocalProvider", json::array()).get<int64_t>(), pid);
  // Every byte left is taken.
  {
    const int fd = ::open((data / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(1 << 16, 'f');
    // A block that no longer fits whole is tried again at half the size, from 65,536 bytes down to
    // 1, so the last free bytes are taken too. Full blocks alone could leave almost 64 KiB for the
    // program to write in.
    for (size_t size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    ::close(fd);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(data.c_str(), &room), 0);
    ASSERT_EQ(room.f_bavail, 0u);
  }
  auto error = errorOf(*program, "Rclone", "CopyLocalToArvello", json::array({paths, "arvello"}));
  EXPECT_TRUE(error.starts_with("the disk holding the program's data is full")) << error;
  EXPECT_EQ(error.find("not on the platform"), std::string::npos) << error;
  // All the files did arrive, as storage_ is on another file system; what lacked room was the
  // program's own data. An error that called them missing from the platform would be false.
  EXPECT_EQ(filesIn(storage_ / "Partage"), 3000u);

  fs::remove(data / "filler");
  EXPECT_EQ(call(*program, "Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0})), json(nullptr));
  auto stats = call(*program, "Rclone", "GetTransferStats", json::array({pid}));
  EXPECT_EQ(stats["successful"], stats["totalElements"]) << stats.dump();
}

TEST_F(ProgramImport, ANameCheckThatRcloneCouldNotRunIsAnError) {
  file("Dossier/ok.txt", "fine");
  auto program = start();
  ASSERT_TRUE(program);
  const json roots = {(source_ / "Dossier").string()};
  // The call lists the names that would be refused. Both null and an empty list stand for none,
  // and this first call shows that the folder itself passes, so the later error comes from the
  // destination.
  auto clean = call(*program, "Rclone", "DryRunCheckFolders", json::array({"local", roots, "arvello", 0}));
  EXPECT_TRUE(clean.is_null() || clean.empty()) << clean.dump();
  // A destination the platform does not know: rclone fails, and that is not
  // "no name refused".
  EXPECT_EQ(call(*program, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "404"})), json(nullptr));
  auto error = errorOf(*program, "Rclone", "DryRunCheckFolders", json::array({"local", roots, "arvello", 0}));
  EXPECT_TRUE(error.starts_with("the name check of " + roots[0].get<std::string>() + " failed: ")) << error;
}

TEST_F(ProgramImport, TwoChosenFoldersOfTheSameNameAreRefused) {
  file("un/Projets/a.txt", "a");
  file("deux/Projets/b.txt", "b");
  const json paths = {(source_ / "un" / "Projets").string(), (source_ / "deux" / "Projets").string()};
  auto program = start();
  ASSERT_TRUE(program);
  // Both calls must refuse, since the copy can be asked for without the preparation. Let through,
  // the two folders would be merged into one "Projets" on the platform.
  for (const char* method : {"PrepareLocalTransfer", "CopyLocalToArvello"}) {
    json args = json::array({paths});
    if (std::string(method) == "CopyLocalToArvello") args.push_back("arvello");
    auto error = errorOf(*program, "Rclone", method, args);
    EXPECT_TRUE(error.starts_with("two chosen folders are both named \"Projets\"")) << method << ": " << error;
  }
  EXPECT_EQ(filesIn(storage_), 0u);
}

// The window's import: one call starts it in the program, and whoever asks
// afterwards (the page reloaded, the window opened again) finds the same
// import and its end.
TEST_F(ProgramImport, AnImportStartedByOneCallRunsInTheProgramAndAnyCallerFindsIt) {
  // 122,880 bytes, close to 2 s at 64 KiB a second, while the state is read every 100 ms: time
  // enough to see the copy running.
  for (int i = 0; i < 60; i++) file("Dossier/" + std::to_string(i) + ".txt", std::string(2048, 'x'));
  const std::string root = (source_ / "Dossier").string();
  auto program = start({"RCLONE_BWLIMIT=64k"});
  ASSERT_TRUE(program);
  const json plan = {{"source", "local"},          {"roots", {root}},
                     {"destFolderId", "17"},       {"mode", "first"},
                     {"askOverQuota", true},       {"sourceNames", {"Dossier"}},
                     {"destNames", {"Projets"}}};
  const json started = call(*program, "Import", "Start", json::array({plan}));
  const int64_t id = started["id"].get<int64_t>();
  EXPECT_GT(id, 0);
  EXPECT_TRUE(started["running"].get<bool>()) << started.dump();
  // One import at a time, and no answer to a question it did not ask.
  EXPECT_NE(errorOf(*program, "Import", "Start", json::array({plan})).find("already running"), std::string::npos);
  EXPECT_NE(errorOf(*program, "Import", "Answer", json::array({id, true})), "");

  json state;
  bool sawCopy = false;
  // Ends when the import does, or after 60 s. In the second case the last state is not a complete
  // one and the check of the outcome fails with it.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    state = call(*program, "Import", "State", json::array());
    // State takes no id: a caller that did not start the import learns from it which one is
    // running, and the names in the plan to show for it.
    ASSERT_EQ(state["id"], id) << state.dump();
    EXPECT_EQ(state["plan"]["destNames"], json({"Projets"}));
    sawCopy = sawCopy || (state["running"].get<bool>() && state["phase"] == "copying");
    if (!state["running"].get<bool>()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(sawCopy) << "the copy ended before a caller could see it running";
  EXPECT_EQ(state["outcome"], "complete") << state.dump();
  EXPECT_TRUE(state["copyStarted"].get<bool>());
  EXPECT_EQ(state["catalogued"]["totalFiles"], 60) << state.dump();
  EXPECT_EQ(filesIn(storage_ / "Dossier"), 60u);
  // The id of the provider is taken from the state too, so a caller with nothing else in hand can
  // go on to the remaining count and the recorded pass.
  const int64_t pid = state["providerId"].get<int64_t>();
  EXPECT_EQ(call(*program, "Rclone", "GetRemainingElementsCount", json::array({pid})), 0);
  // The first import of a selection is recorded as its pass, as before.
  EXPECT_TRUE(call(*program, "Rclone", "GetLastPass", json::array({pid}))["complete"].get<bool>());
}

TEST_F(ProgramImport, APlanThatCannotBeRunIsRefusedBeforeAnythingStarts) {
  auto program = start();
  ASSERT_TRUE(program);
  // Each plan goes with a part of the message it must cause. The folder "/x" is not created by the
  // test, since the answer has to be about the plan and not about what is on the disk.
  const struct {
    json plan;
    std::string error;
  } cases[] = {
      {{{"source", "local"}, {"roots", json::array()}}, "names no folder"},
      {{{"roots", {"/x"}}}, "names no source"},
      {{{"source", "gdrive"}, {"roots", {"A"}}, {"rights", true}}, "rights"},
      {{{"source", "local"}, {"roots", {"/x"}}, {"destFolderId", "17"}, {"destPath", {"Projets"}}}, "named twice"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(errorOf(*program, "Import", "Start", json::array({c.plan})).find(c.error), std::string::npos)
        << c.plan.dump();
  }
  // A plan the bridge cannot read is a malformed call.
  auto unreadable = program->call("Import", "Start", json::array({{{"source", "local"}, {"roots", {"/x"}}, {"mode", "sideways"}}}));
  EXPECT_TRUE(!unreadable || unreadable->contains("error"));
  // An id of 0 means that no import was started, where a started one has an id above 0: the
  // refused plans left no trace in the state.
  EXPECT_EQ(call(*program, "Import", "State", json::array())["id"], 0);
}

}  // namespace
}  // namespace ozmir::test
