// A local import that carries NTFS rights over, through the real program:
// its bridge as the page calls it, the stand-in powershell printing the
// rights of a generated tree, the real rclone behind the shim and the demo
// platform recording every rights request.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <thread>

#include "demo_platform_harness.h"
#include "expect_result.h"
#include "host/host.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The platform's flags for the permission sets the fixture uses.
const json kReadFlags = {{"browse", true}, {"read", true}, {"download", true}};
const json kWriteFlags = {{"browse", true}, {"write", true}, {"edit", true}, {"delete", true}};
const json kAllFlags = {{"browse", true}, {"read", true},   {"download", true}, {"write", true},
                        {"edit", true},   {"delete", true}, {"share", true}};

struct Principal {
  std::string name, sid, type;
  std::string target;  // the platform id it is mapped to; "" = not mapped
};

// Twelve principals: nine the matching finds, an old account whose SID is
// no longer translated (mapped by hand, by name), two nobody maps.
const std::vector<Principal> kPrincipals = {
    {"CORP\\alice", "S-1-5-21-7-1001", "user", "1001"},   {"CORP\\bob", "S-1-5-21-7-1002", "user", "1002"},
    {"CORP\\carla", "S-1-5-21-7-1003", "user", "1003"},   {"CORP\\david", "S-1-5-21-7-1004", "user", "1004"},
    {"CORP\\emma", "S-1-5-21-7-1005", "user", "1005"},    {"CORP\\farid", "S-1-5-21-7-1006", "user", "1006"},
    {"CORP\\Comptabilite", "S-1-5-21-7-2001", "group", "5001"},
    {"CORP\\Direction", "S-1-5-21-7-2002", "group", "5002"},
    {"CORP\\Ventes", "S-1-5-21-7-2003", "group", "5003"},
    {"CORP\\ancien.compte", "", "user", "1004"},
    {"BUILTIN\\Administrators", "S-1-5-32-544", "group", ""},
    {"CORP\\stagiaire", "S-1-5-21-7-1300", "user", ""},
};
enum P { Alice, Bob, Carla, David, Emma, Farid, Compta, Direction, Ventes, Ancien, Admins, Stagiaire };

const json kDirectory = {
    {"users",
     {{{"id", 1001}, {"login", "alice"}, {"name", "Alice Martin"}, {"email", "alice@corp.test"}},
      {{"id", 1002}, {"login", "bob"}, {"name", "Bob Durand"}, {"email", "bob@corp.test"}},
      {{"id", 1003}, {"login", "carla"}, {"name", "Carla Nunes"}, {"email", "carla@corp.test"}},
      {{"id", 1004}, {"login", "david"}, {"name", "David Roux"}, {"email", "david@corp.test"}},
      {{"id", 1005}, {"login", "emma"}, {"name", "Emma Blanc"}, {"email", "emma@corp.test"}},
      {{"id", 1006}, {"login", "farid"}, {"name", "Farid Amrani"}, {"email", "farid@corp.test"}}}},
    {"groups",
     {{{"id", 5001}, {"login", "comptabilite"}, {"name", "Comptabilite"}},
      {{"id", 5002}, {"login", "direction"}, {"name", "Direction"}},
      {{"id", 5003}, {"login", "ventes"}, {"name", "Ventes"}}}}};

struct Rule {
  P who;
  std::vector<std::string> perms;
  bool deny = false;
  json flags;  // what the platform must receive for it (Allow rules)
};

// The rules of the folder numbered k (the root is -1).
std::vector<Rule> rulesOf(int k) {
  static const std::vector<std::string> kFull = {"ReadAndExecute", "Write", "Read", "ListDirectory",
                                                 "CreateFiles", "CreateDirectories", "Delete",
                                                 "DeleteSubdirectoriesAndFiles", "ChangePermissions",
                                                 "TakeOwnership"};
  if (k < 0) return {{Admins, kFull}, {Direction, kFull, false, kAllFlags}, {Alice, {"Read"}, false, kReadFlags}};
  if (k % 13 == 0) return {};
  struct Variant {
    std::vector<std::string> perms;
    json flags;
  } variants[] = {{{"Read", "ListDirectory"}, kReadFlags},
                  {{"ReadAndExecute", "Write"}, kAllFlags},
                  {{"TakeOwnership"}, kAllFlags},
                  {{"Write", "CreateFiles"}, kWriteFlags}};
  const P groups[] = {Compta, Ventes, Direction};
  const auto& v = variants[k % 4];
  std::vector<Rule> rules{{groups[k % 3], v.perms, false, v.flags}};
  if (k % 2 == 0) rules.push_back({static_cast<P>(k % 6), {"Read"}, false, kReadFlags});
  if (k % 5 == 0) rules.push_back({static_cast<P>((k + 1) % 6), {"Write", "Delete"}, true});
  if (k % 7 == 0) rules.push_back({Stagiaire, {"Write"}, true});
  if (k % 9 == 0) rules.push_back({Admins, kFull});
  if (k % 11 == 0) rules.push_back({Ancien, {"Read", "Write"}, false, kAllFlags});
  return rules;
}

// One rule as the script prints it; a list of one as the element itself.
json ruleJSON(const Rule& r) {
  const Principal& p = kPrincipals[r.who];
  json perms = r.perms.size() == 1 ? json(r.perms[0]) : json(r.perms);
  return {{"Principal", p.name}, {"SID", p.sid}, {"Type", p.type}, {"Permissions", perms},
          {"AccessType", r.deny ? "Deny" : "Allow"}, {"Inheritance", "ContainerInherit, ObjectInherit"}};
}

json folderJSON(const fs::path& path, const std::vector<Rule>& rules) {
  json f = {{"Path", path.string()}, {"Owner", "SRV\\Administrateur"}, {"Group", "SRV\\Aucun"},
            {"InheritanceEnabled", true}, {"ScanTime", "2026-12-15T10:00:00Z"}};
  if (rules.size() == 1) f["ACLs"] = ruleJSON(rules[0]);
  else if (!rules.empty()) {
    f["ACLs"] = json::array();
    for (const auto& r : rules) f["ACLs"].push_back(ruleJSON(r));
  } else {
    f["ACLs"] = nullptr;
  }
  return f;
}

class ProgramRights : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir_ / "directory.json", kDirectory.dump());
    auto dp = DemoPlatform::start({.args = {"--root", "Dest", "--directory", (dir_ / "directory.json").string()}});
    ASSERT_TRUE(dp) << dp.error().message();
    dp_ = std::move(*dp);
    auto t = dp_->signIn();
    ASSERT_TRUE(t) << t.error().message();
    tokens_ = *t;
    ASSERT_TRUE(dp_->getWithToken("/api/roots", tokens_.accessToken));
    auto dest = dp_->folderId(dp_->storageDir() / "Dest");
    ASSERT_TRUE(dest);
    destID_ = std::to_string(*dest);
    makeSource();
  }

  // 10 x 10 x 3 folders below the chosen one, a file here and there.
  void makeSource() {
    std::vector<fs::path> folders;
    for (int a = 0; a < 10; a++)
      for (int b = 0; b < 10; b++)
        for (int c = 0; c < 3; c++) {
          fs::path leaf = root_ / ("Service " + std::to_string(a)) / ("Dossier" + std::to_string(b)) /
                          ("Année " + std::to_string(2024 + c));
          fs::create_directories(leaf);
          if (b == 0) writeFile(leaf / "note.txt", "note");
        }
    writeFile(root_ / "lisez-moi.txt", "bonjour");
    json tree = folderJSON(root_, rulesOf(-1));
    tree["Children"] = json::array();
    folderRules_.push_back({root_, rulesOf(-1)});
    int k = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_directory()) continue;
      auto rules = rulesOf(k++);
      tree["Children"].push_back(folderJSON(e.path(), rules));
      folderRules_.push_back({e.path(), rules});
    }
    writeFile(dir_ / "scan.json", tree.dump());
    writeFile(dir_ / "fake-ntfs.json", json{{root_.string(), {{"file", (dir_ / "scan.json").string()}}}}.dump());
  }

  std::unique_ptr<HeadlessProgram> start(std::vector<std::string> more = {}) {
    std::vector<std::string> env = {
        "AV_TEST_NTFS=1",
        "PATH=" + std::string(OZ_SOURCE_DIR) + "/tests/support/ntfs:" + host::envVar("PATH").value_or(""),
        "OZ_FAKE_NTFS=" + (dir_ / "fake-ntfs.json").string(),
        "OZ_FAKE_NTFS_CALLS=" + (dir_ / "scans.txt").string(),
        "OZ_SHIM_FOLDER_MAP=" + dp_->foldersFile().string(),
        "AV_CA_BUNDLE=" + dp_->caFile().string(),
        "AV_RCLONE_TRANSFERS=4"};
    env.insert(env.end(), more.begin(), more.end());
    auto p = HeadlessProgram::start({.appData = dir_ / "appdata", .extraEnv = env, .program = demoProgramPath()});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    if (!p) return nullptr;
    call(**p, "Rclone", "SetArvelloInfo",
         json::array({dp_->host(), tokens_.accessToken, tokens_.refreshToken, tokens_.expiresIn, ""}));
    call(**p, "Rclone", "ConfigureArvelloRemote", json::array({"https://" + dp_->host(), destID_}));
    return std::move(*p);
  }

  static json call(HeadlessProgram& p, const std::string& object, const std::string& method, json args) {
    return expectResult(p, object, method, std::move(args));
  }

  // The page's road up to the copy: the scan, the matching, the choices
  // saved, the resume state saved, the copy with rights.
  int64_t importWithRights(HeadlessProgram& p, bool waitForCopy = true) {
    EXPECT_EQ(call(p, "Rclone", "IsNTFSSupported", json::array()), true);
    const json paths = {root_.string()};
    const int64_t pid = call(p, "Rclone", "PrepareLocalTransfer", json::array({paths}))["providerID"].get<int64_t>();
    json summary = call(p, "Rclone", "PreScanNTFS", json::array({paths}));
    EXPECT_EQ(summary["principals"].size(), kPrincipals.size()) << summary.dump();
    json matched = call(p, "Rclone", "MatchNtfsPrincipals", json::array({summary}));
    json choices = json::array();
    int exact = 0;
    for (const auto& m : matched["matches"]) {
      const std::string name = m["principal"]["principal"];
      std::string target;
      if (m["status"] == "exact") {
        exact++;
        target = m["match"]["id"];
      }
      if (name == kPrincipals[Ancien].name) target = kPrincipals[Ancien].target;  // chosen by hand
      choices.push_back({{"principal", m["principal"]}, {"targetUserID", target}});
    }
    EXPECT_EQ(exact, 9) << matched.dump();
    call(p, "Rclone", "SaveNtfsUserMapping", json::array({choices}));
    call(p, "Rclone", "SaveNtfsResumeState",
         json::array({{{"providerID", pid}, {"localPaths", paths}, {"destinationFolderID", destID_},
                       {"copyNtfsRights", true}, {"preserveInheritance", true}, {"includeDenyPermissions", true},
                       {"scanBeforeCopy", true}}}));
    if (waitForCopy) call(p, "Rclone", "CopyLocalToArvelloWithNTFS", json::array({paths, "arvello", true}));
    return pid;
  }

  // Until the rights step has ended and removed its resume file.
  static json waitForRights(HeadlessProgram& p) {
    json progress;
    for (auto until = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < until;) {
      progress = call(p, "Rclone", "GetNtfsRightsProgress", json::array());
      if (progress.value("completed", false) && !progress.value("inProgress", true) &&
          call(p, "Rclone", "GetNtfsResumeState", json::array()).is_null())
        return progress;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the rights step did not end: " << progress.dump();
    return progress;
  }

  // The folders where a Deny cuts down what an account's Allow rules give
  // (two principals mapped to one platform account).
  size_t expectedLimited() const {
    size_t n = 0;
    for (const auto& [path, rules] : folderRules_) {
      std::map<std::string, std::pair<bool, bool>> accounts;  // writes, write denied
      for (const auto& r : rules) {
        const std::string& target = kPrincipals[r.who].target;
        if (target.empty()) continue;
        if (r.deny) accounts[target].second = true;
        else if (r.flags != kReadFlags) accounts[target].first = true;
      }
      n += std::any_of(accounts.begin(), accounts.end(), [](const auto& a) { return a.second.first && a.second.second; });
    }
    return n;
  }

  // Every request the platform must have received: for each mapped account
  // of a folder, what its Allow rules give less what its Deny rules take
  // (the fixture's Deny rules take writing away).
  std::multiset<std::string> expectedRights() const {
    std::multiset<std::string> out;
    for (const auto& [path, rules] : folderRules_) {
      auto id = dp_->folderId(dp_->storageDir() / "Dest" / fs::relative(path, root_.parent_path()));
      EXPECT_TRUE(id) << path;
      std::map<std::string, std::tuple<bool, bool, bool, bool>> accounts;  // read, write, manage, write denied
      std::vector<std::string> order;
      for (const auto& r : rules) {
        const std::string& target = kPrincipals[r.who].target;
        if (target.empty()) continue;
        if (!accounts.contains(target)) order.push_back(target);
        auto& [read, write, manage, noWrite] = accounts[target];
        if (r.deny) noWrite = true;
        else if (r.flags == kAllFlags) read = write = manage = true;
        else if (r.flags == kReadFlags) read = true;
        else write = true;
      }
      for (const auto& target : order) {
        auto [read, write, manage, noWrite] = accounts[target];
        if (noWrite) write = manage = false;
        if (!read && !write) continue;
        json body = manage || (read && write) ? kAllFlags : read ? kReadFlags : kWriteFlags;
        body["folder_id"] = id.value_or(0);
        body["target_id"] = std::stoll(target);
        out.insert(body.dump());
      }
    }
    return out;
  }

  int64_t mappedDenyRules() const {
    int64_t n = 0;
    for (const auto& [path, rules] : folderRules_)
      for (const auto& r : rules) n += r.deny && !kPrincipals[r.who].target.empty();
    return n;
  }

  std::multiset<std::string> recordedRights() const {
    std::multiset<std::string> out;
    for (const auto& r : dp_->rights()) out.insert(r.dump());
    return out;
  }

  TempDir dir_;
  fs::path root_ = dir_ / "source" / "Partage Équipe";
  std::unique_ptr<DemoPlatform> dp_;
  DemoTokens tokens_;
  std::string destID_;
  std::vector<std::pair<fs::path, std::vector<Rule>>> folderRules_;
};

TEST_F(ProgramRights, ALocalImportCarriesTheMappedAllowRulesOverAndNoDenyRule) {
  auto p = start();
  ASSERT_TRUE(p);
  importWithRights(*p);
  json progress = waitForRights(*p);
  EXPECT_EQ(progress["totalFolders"], folderRules_.size()) << progress.dump();
  EXPECT_EQ(progress["processedFolders"], progress["totalFolders"]);
  EXPECT_EQ(progress["failedRequests"], 0);
  EXPECT_EQ(progress["unresolvedFolders"], 0);
  EXPECT_EQ(progress["skippedDenyRules"], mappedDenyRules());
  EXPECT_GT(mappedDenyRules(), 0);
  EXPECT_TRUE(fs::exists(dp_->storageDir() / "Dest" / "Partage Équipe" / "Service 3" / "Dossier0" / "Année 2025" / "note.txt"));
  EXPECT_GT(expectedRights().size(), folderRules_.size());
  EXPECT_EQ(recordedRights(), expectedRights());
  // Where a Deny cut an account's rights down, the folder is named, and
  // nothing failed.
  ASSERT_GT(expectedLimited(), 0u);
  EXPECT_EQ(progress["limitedFolders"], expectedLimited());
  json named = call(*p, "Rclone", "GetNtfsRightsFailures", json::array());
  EXPECT_EQ(named.size(), expectedLimited()) << named.dump();
  for (const auto& f : named) {
    EXPECT_EQ(f["kind"], "limited") << f.dump();
    EXPECT_EQ(f["answer"], "read-only: writing is denied on the file server") << f.dump();
  }
  // Read twice: for the matching, then before the copy; the rights use the
  // second reading.
  EXPECT_EQ(readFile(dir_ / "scans.txt"), root_.string() + "\n" + root_.string() + "\n");
}

// The rights of a large share take minutes to read before the copy: the
// page follows the count, and closing the window ends the scan at once and
// copies nothing.
TEST_F(ProgramRights, TheScanBeforeTheCopyIsFollowedAndEndsWhenTheWindowCloses) {
  const fs::path hold = dir_ / "hold", pids = dir_ / "scan-pids";
  auto p = start({"OZ_FAKE_NTFS_HOLD=" + hold.string(), "OZ_FAKE_NTFS_PIDS=" + pids.string()});
  ASSERT_TRUE(p);
  importWithRights(*p, false);
  writeFile(hold, "");  // the next reading of the rights never ends on its own
  auto copying = std::async(std::launch::async, [&] {
    return p->call("Rclone", "CopyLocalToArvelloWithNTFS", json::array({json::array({root_.string()}), "arvello", true}));
  });
  // A failed check leaves the program holding the call: it is ended before
  // the call is waited for.
  bool stopped = false;
  struct EndFirst {
    HeadlessProgram& p;
    bool& stopped;
    ~EndFirst() {
      if (!stopped) p.crash();
    }
  } endFirst{*p, stopped};
  json progress = json::object();
  for (auto until = std::chrono::steady_clock::now() + 60s;
       progress.value("scannedFolders", 0) < 400 && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms))
    progress = call(*p, "Rclone", "GetNtfsRightsProgress", json::array());
  // 410 folders below the root, counted by hundreds; the scan is no rights
  // application yet.
  ASSERT_EQ(progress.value("scannedFolders", 0), 400) << progress.dump();
  EXPECT_FALSE(progress.value("inProgress", true)) << progress.dump();

  auto exit = p->stop();
  stopped = true;
  ASSERT_TRUE(exit) << exit.error().message() << "\n" << p->log();
  EXPECT_EQ(exit->code, 0);
  (void)copying.get();
  std::istringstream ran(readFile(pids));
  std::vector<int> scans;
  for (int pid; ran >> pid;) scans.push_back(pid);
  ASSERT_EQ(scans.size(), 2u);  // the matching's reading, then the held one
  EXPECT_FALSE(processRuns(scans[1]));
  // Nothing copied, and the resume state still says so.
  EXPECT_FALSE(fs::exists(dp_->storageDir() / "Dest" / "Partage Équipe"));
  EXPECT_EQ(json::parse(readFile(p->dataDir() / "ntfs_resume_state.json"))["stage"], "transferring");
}

TEST_F(ProgramRights, AProgramKilledWhileApplyingRightsContinuesThemAfterItsRestart) {
  // Slow rights requests, so that the program is killed midway.
  ASSERT_TRUE(dp_->control({{"faults", {{{"prefix", "/api/right"}, {"delay_ms", 20}}}}}));
  auto p = start();
  ASSERT_TRUE(p);
  importWithRights(*p);
  json progress = json::object();
  while (progress.value("processedFolders", 0) < 40) {
    progress = call(*p, "Rclone", "GetNtfsRightsProgress", json::array());
    ASSERT_FALSE(progress.value("completed", false)) << "the rights ended before the program could be killed";
    std::this_thread::sleep_for(20ms);
  }
  p->crash();
  std::this_thread::sleep_for(300ms);  // requests the platform was still answering
  const size_t before = dp_->rights().size();
  ASSERT_TRUE(dp_->control({{"faults", json::array()}}));

  // The page finds the rights stage and starts it again.
  p = start();
  ASSERT_TRUE(p);
  json state = call(*p, "Rclone", "GetNtfsResumeState", json::array());
  ASSERT_EQ(state.value("stage", ""), "rights") << state.dump();
  call(*p, "Rclone", "StartNtfsRightsApplication",
       json::array({state["localPaths"], "arvello",
                    {{"copyNtfsRights", true}, {"preserveInheritance", state["preserveInheritance"]},
                     {"includeDenyPermissions", state["includeDenyPermissions"]},
                     {"scanBeforeCopy", state["scanBeforeCopy"]}}}));
  progress = waitForRights(*p);
  EXPECT_EQ(progress["processedFolders"], folderRules_.size()) << progress.dump();
  EXPECT_EQ(progress["failedRequests"], 0);
  // Requests sent before the kill are sent again; setting a right twice
  // changes nothing. Nothing else arrived.
  auto expected = expectedRights();
  auto recorded = recordedRights();
  EXPECT_LT(before, expected.size()) << "the rights ended before the program could be killed";
  EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(recorded.size(), before + expected.size());
}

TEST_F(ProgramRights, WhatFailsIsCountedListedInTheReportAndSentAgainOnRequest) {
  auto p = start();
  ASSERT_TRUE(p);
  const int64_t pid = importWithRights(*p);
  waitForRights(*p);

  // Between the copy and the rights, a folder is renamed on the platform
  // and a user is removed from it.
  const fs::path renamed = dp_->storageDir() / "Dest" / "Partage Équipe" / "Service 4";
  fs::rename(renamed, renamed.parent_path() / "Service 4 (archive)");
  json choices = call(*p, "Rclone", "LoadNtfsUserMapping", json::array());
  for (auto& c : choices)
    if (c["principal"]["principal"] == kPrincipals[Carla].name) c["targetUserID"] = "1999";
  call(*p, "Rclone", "SaveNtfsUserMapping", json::array({choices}));
  call(*p, "Rclone", "StartNtfsRightsApplication",
       json::array({json::array({root_.string()}), "arvello", {{"copyNtfsRights", true}}}));
  json progress = waitForRights(*p);
  EXPECT_EQ(progress["unresolvedFolders"], 1 + 10 + 30) << progress.dump();
  EXPECT_GT(progress["failedRequests"].get<int64_t>(), 0);

  json failures = call(*p, "Rclone", "GetNtfsRightsFailures", json::array());
  ASSERT_EQ(failures.size(), progress["unresolvedFolders"].get<size_t>() + progress["failedRequests"].get<size_t>() +
                                 progress["limitedFolders"].get<size_t>());
  for (const auto& f : failures) {
    EXPECT_EQ(f.size(), 6u) << f.dump();
    if (f["kind"] == "limited") {
      EXPECT_EQ(f["answer"], "read-only: writing is denied on the file server") << f.dump();
    } else if (f["kind"] == "request") {
      EXPECT_EQ(f["principal"], kPrincipals[Carla].name);
      EXPECT_EQ(f["targetID"], "1999");
      EXPECT_TRUE(f["answer"].get<std::string>().starts_with("API returned status 404")) << f.dump();
    } else {
      EXPECT_NE(f["folder"].get<std::string>().find("Service 4"), std::string::npos) << f.dump();
    }
  }
  json rows = call(*p, "Rclone", "GetAllFilesForCSV", json::array({pid}));
  size_t rightsRows = 0;
  for (const auto& r : rows)
    if (r["type"] == "Rights") {
      rightsRows++;
      EXPECT_TRUE(r["status"] == "failed" || r["status"] == "limited") << r.dump();
    }
  EXPECT_EQ(rightsRows, failures.size());

  // The folder comes back and the user exists again: a retry sends what failed.
  fs::rename(renamed.parent_path() / "Service 4 (archive)", renamed);
  choices = call(*p, "Rclone", "LoadNtfsUserMapping", json::array());
  const size_t beforeRetry = dp_->rights().size();
  call(*p, "Rclone", "RetryNtfsRightsFailures", json::array());
  // The request failures name 1999, which the platform still does not know.
  progress = waitForRights(*p);
  json left = call(*p, "Rclone", "GetNtfsRightsFailures", json::array());
  // The limited folders are named again, not sent: nothing failed there.
  for (const auto& f : left) EXPECT_TRUE(f["kind"] == "request" || f["kind"] == "limited") << f.dump();
  EXPECT_EQ(left.size(), progress["failedRequests"].get<size_t>() + progress["limitedFolders"].get<size_t>());
  EXPECT_GT(dp_->rights().size(), beforeRetry);
}

}  // namespace
}  // namespace ozmir::test
