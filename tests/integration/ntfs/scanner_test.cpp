// The scanner runs the stand-in powershell found on PATH, which prints the
// fixture of each root: every shape reads, bad output fails its root only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base_dir.h"
#include "core/text.h"
#include "ntfs/rights.h"
#include "ntfs/scanner.h"
#include "host/host.h"
#include "os/process.h"
#include "platform_api_fixture.h"
#include "sources/cataloguer.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Roots on disk and the stand-in's map from root to output.
struct StandIn {
  // Declared first because the members below build their values from it; being destroyed last, it
  // also outlasts the environment settings that point into it.
  TempDir dir;
  json map = json::object();
  ScopedEnv path{"PATH", (std::string(OZ_SOURCE_DIR) + "/tests/support/ntfs:" + host::envVar("PATH").value_or("")).c_str()};
  ScopedEnv fake{"OZ_FAKE_NTFS", (dir / "map.json")};
  ScopedEnv calls{"OZ_FAKE_NTFS_CALLS", (dir / "calls.txt")};

  // A root folder on disk whose scan prints `fixture` with the root put in.
  std::string root(const std::string& name, const std::string& fixture, int exit = 0, const std::string& before = "") {
    fs::path r = dir / name;
    fs::create_directories(r);
    std::string text = readFile(fs::path(OZ_SOURCE_DIR) / "tests/fixtures/ntfs" / fixture);
    // dump() gives the path as a quoted JSON string with its escapes; cutting the first and last
    // character leaves text that fits between the quotes already in the fixture. A path a"b
    // becomes "a\"b" and then a\"b.
    std::string escaped = json(core::pathToUtf8(r)).dump();
    escaped = escaped.substr(1, escaped.size() - 2);
    // The search resumes after the inserted path, not at its start, so a root whose own name held
    // the marker could not make this loop forever. The 6 below is the length of the marker.
    for (auto at = text.find("@ROOT@"); at != std::string::npos; at = text.find("@ROOT@", at + escaped.size()))
      text.replace(at, 6, escaped);
    fs::path out = dir / (name + ".out");
    writeFile(out, text);
    map[core::pathToUtf8(r)] = {{"file", core::pathToUtf8(out)}, {"exit", exit}, {"before", before}};
    writeFile(dir / "map.json", map.dump());
    return core::pathToUtf8(r);
  }
};

TEST(Scanner, EveryShapeReadsThroughTheStandIn) {
  StandIn s;
  struct Case {
    const char* name;
    const char* fixture;
    size_t rules, children;
  } cases[] = {
      {"L'équipe ‘commune’", "full.json", 2, 2},
      {"seul", "single_child.json", 1, 1},
      {"vide", "empty_acls.json", 0, 2},
      {"supprimé", "untranslatable_sid.json", 2, 0},
      {"Été 資料", "non_ascii.json", 1, 2},
      {"rien", "nothing_read.json", 0, 0},
  };
  // The names bring spaces, quotes, accents and non-Latin characters into the path, which has to
  // come back unchanged from the command line and the JSON. The counts cover the root's own rules
  // and its direct entries in Children.
  for (const auto& c : cases) {
    std::string root = s.root(c.name, c.fixture);
    auto t = ntfs::ScanRights(Cancel::none(), root);
    ASSERT_TRUE(t) << c.name << ": " << t.error().message();
    EXPECT_EQ(t->Path, root);
    EXPECT_EQ(t->ACLs.size(), c.rules) << c.name;
    EXPECT_EQ(t->Children.size(), c.children) << c.name;
  }
}

TEST(Scanner, FailedRunsAndBadOutput) {
  StandIn s;
  // A failed run whose output still reads goes on.
  auto t = ntfs::ScanRights(Cancel::none(), s.root("a", "full.json", 1));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->Children.size(), 2u);
  // A failed run with nothing usable: the root goes on without rules.
  std::string broken = s.root("b", "not_json.txt", 1);
  t = ntfs::ScanRights(Cancel::none(), broken);
  ASSERT_TRUE(t) << t.error().message();
  // The result must equal the empty record for this root. The same fixture with exit code 0 is an
  // error in the loop below, so the exit code decides between the two outcomes.
  EXPECT_EQ(*t, ntfs::emptyRightsRecord(broken));
  // A run that ended well but printed what cannot be read is an error.
  for (const char* bad : {"not_json.txt", "truncated.json", "missing_path.json"}) {
    // The exit code is left at its default of 0, so the failure can come from the output alone.
    auto e = ntfs::ScanRights(Cancel::none(), s.root(std::string("bad-") + bad, bad));
    ASSERT_FALSE(e) << bad;
    EXPECT_TRUE(e.error().message().starts_with("failed to parse NTFS rights data: ")) << e.error().message();
  }
  // This folder is neither created nor entered in the map, so the error is about the path and not
  // about parsing.
  auto missing = ntfs::ScanRights(Cancel::none(), core::pathToUtf8(s.dir / "absent"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("path does not exist: ")) << missing.error().message();
}

TEST(Scanner, AVeryDeepTree) {
  StandIn s;
  fs::path root = s.dir / "profond";
  fs::create_directories(root);
  json tree = {{"Path", core::pathToUtf8(root)}, {"ACLs", json::array()}, {"Children", json::array()}};
  std::string path = core::pathToUtf8(root);
  // Each path extends the one before, so the last folder lies 400 levels below the root, yet all
  // of them are listed side by side in Children. They exist in the output only; on disk there is
  // just the root.
  for (int d = 0; d < 400; d++) {
    path += "/niveau" + std::to_string(d);
    // ACLs is a single object here instead of an array, and Permissions a bare string instead of a
    // list. Both have to be read as lists of one, which the last check of this test looks at.
    tree["Children"].push_back({{"Path", path},
                                {"ACLs", {{"Principal", "CORP\\alice"}, {"SID", "S-A"}, {"Permissions", "Read"},
                                          {"AccessType", "Allow"}}}});
  }
  writeFile(s.dir / "deep.out", tree.dump());
  s.map[core::pathToUtf8(root)] = {{"file", core::pathToUtf8(s.dir / "deep.out")}};
  writeFile(s.dir / "map.json", s.map.dump());
  auto t = ntfs::ScanRights(Cancel::none(), core::pathToUtf8(root));
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->Children.size(), 400u);
  EXPECT_EQ(t->Children.back().ACLs.at(0).Permissions, std::vector<std::string>{"Read"});
}

// The stand-in reports its folders as the script does, every 100; held, it
// never ends on its own, so only the cancellation can end the scan.
TEST(Scanner, ProgressComesWhileTheScriptRunsAndCancelEndsIt) {
  StandIn s;
  ScopedEnv hold{"OZ_FAKE_NTFS_HOLD", (s.dir / "hold")};
  ScopedEnv pids{"OZ_FAKE_NTFS_PIDS", (s.dir / "pids")};
  fs::path root = s.dir / "grand partage";
  fs::create_directories(root);
  json tree = {{"Path", core::pathToUtf8(root)}, {"Children", json::array()}};
  // 250 entries make two full hundreds, so progress is expected at 100 and 200 and nothing is
  // reported for the remaining 50. The entries have no ACLs key at all, which must read as well.
  for (int i = 0; i < 250; i++) tree["Children"].push_back({{"Path", core::pathToUtf8(root / std::to_string(i))}});
  writeFile(s.dir / "grand.out", tree.dump());
  s.map[core::pathToUtf8(root)] = {{"file", core::pathToUtf8(s.dir / "grand.out")}};
  writeFile(s.dir / "map.json", s.map.dump());

  std::vector<int64_t> seen;
  auto t = ntfs::ScanRights(Cancel::none(), core::pathToUtf8(root), ntfs::kPowershell,
                            [&](int64_t n) { seen.push_back(n); });
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->Children.size(), 250u);
  EXPECT_EQ(seen, (std::vector<int64_t>{100, 200}));

  // The variable has named this path since the start of the test, but the file did not exist
  // during the first scan, which therefore ended by itself. Creating it now makes the next run
  // hold.
  writeFile(s.dir / "hold", "");
  seen.clear();
  std::stop_source stop;
  // The stop is requested from inside the progress callback, so the script is certainly running
  // and has reported 200 folders when the cancellation arrives. No timing or sleep is involved.
  t = ntfs::ScanRights(Cancel(stop.get_token()), core::pathToUtf8(root), ntfs::kPowershell, [&](int64_t n) {
    seen.push_back(n);
    if (n == 200) stop.request_stop();
  });
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().is(ErrorKind::Cancelled)) << t.error().message();
  EXPECT_EQ(seen, (std::vector<int64_t>{100, 200}));
  // Each run adds a line with its process id: the first belongs to the scan that completed, the
  // second to the held one. The count is asserted first because ran[1] is read next.
  auto ran = splitText(trimSpace(readFile(s.dir / "pids")), '\n');
  ASSERT_EQ(ran.size(), 2u);
  // A Cancelled error alone would not show that the child process was ended too, so the process
  // itself is looked up.
  EXPECT_FALSE(os::isProcessAlive(std::stoll(ran[1]))) << "the held scan outlived its cancellation";
}

struct PreScan : PlatformApiTest {
  StandIn s;
  ScopedEnv appData{"APPDATA", s.dir / "appdata"};
  std::unique_ptr<sources::Cataloguer> cat;
  std::unique_ptr<ntfs::Rights> rights;
  void SetUp() override {
    // The base fixture goes first because the cataloguer is built from its rc, repo and svc; the
    // rights object then needs the cataloguer.
    PlatformApiTest::SetUp();
    core::resetBaseDirForTesting();
    cat = std::make_unique<sources::Cataloguer>(rc, repo, svc);
    rights = std::make_unique<ntfs::Rights>(rc, *cat, s.dir / "appdata");
  }
  void TearDown() override {
    // Released before the cataloguer it was built with.
    rights.reset();
    core::resetBaseDirForTesting();
  }
};

TEST_F(PreScan, ABadRootIsSkippedAndTheOthersGoOn) {
  const std::string good = s.root("bon", "full.json"), other = s.root("autre", "untranslatable_sid.json"),
                    bad = s.root("mauvais", "truncated.json");
  const std::string absent = core::pathToUtf8(s.dir / "absent");
  auto summary = rights->PreScanNTFS(Cancel::none(), {good, bad, "", absent, other});
  // The summary lists the roots as they were asked for, in the same order, including the empty,
  // absent and unreadable ones.
  EXPECT_EQ(summary.roots, (std::vector<std::string>{good, bad, "", absent, other}));
  std::map<std::string, int64_t> counts;
  // Principals are keyed by SID, falling back to the name where the SID is empty, as for
  // CORP\ancien.compte. Comparing through a map leaves the order of the principals open.
  for (const auto& p : summary.principals) counts[p.sid.empty() ? p.principal : p.sid] = p.count;
  EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"S-1-5-32-544", 1},
                                                    {"S-1-5-21-1-2-3-1101", 1},
                                                    {"S-1-5-21-1-2-3-2201", 1},
                                                    {"S-1-5-21-1-2-3-1300", 1},
                                                    {"S-1-5-21-9-9-9-4242", 1},
                                                    {"CORP\\ancien.compte", 1}}));
  // One run per root that exists.
  EXPECT_EQ(splitText(trimSpace(readFile(s.dir / "calls.txt")), '\n').size(), 3u);
}

TEST_F(PreScan, TheSameGroupOnManyFoldersIsOnePrincipal) {
  fs::path root = s.dir / "partage";
  fs::create_directories(root);
  json tree = {{"Path", core::pathToUtf8(root)}, {"Children", json::array()}};
  json rule = {{"Principal", "CORP\\Ventes"}, {"SID", "S-V"}, {"Type", "group"}, {"Permissions", {"Read"}},
               {"AccessType", "Allow"}};
  // The same rule sits on 40 folders, given as a single object and not an array. The principal
  // must appear once with a count of 40; the root has no rules and adds nothing.
  for (int i = 0; i < 40; i++)
    tree["Children"].push_back({{"Path", core::pathToUtf8(root / std::to_string(i))}, {"ACLs", rule}});
  writeFile(s.dir / "p.out", tree.dump());
  s.map[core::pathToUtf8(root)] = {{"file", core::pathToUtf8(s.dir / "p.out")}};
  writeFile(s.dir / "map.json", s.map.dump());
  auto summary = rights->PreScanNTFS(Cancel::none(), {core::pathToUtf8(root)});
  ASSERT_EQ(summary.principals.size(), 1u);
  EXPECT_EQ(summary.principals[0], (ntfs::NtfsPrincipal{"CORP\\Ventes", "S-V", "group", 40}));
}

TEST_F(PreScan, TheDiagnosticNeedsAFolderWithAFile) {
  // Without icacls (off Windows) its steps only log; the copy of a file must work.
  fs::create_directories(s.dir / "diag" / "b");
  // The file lies one level down, so the search for something to copy has to enter subfolders.
  writeFile(s.dir / "diag" / "b" / "f.txt", "x");
  EXPECT_TRUE(rights->TestNTFSRights(Cancel::none(), core::pathToUtf8(s.dir / "diag")));
  // A subfolder does not count as a file: the source exists and is not empty, but there is nothing
  // to copy.
  fs::create_directories(s.dir / "empty" / "sub");
  auto empty = rights->TestNTFSRights(Cancel::none(), core::pathToUtf8(s.dir / "empty"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "failed to copy test file: no files found in source directory");
  auto missing = rights->TestNTFSRights(Cancel::none(), core::pathToUtf8(s.dir / "absent"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("source path does not exist: "));
}

}  // namespace
}  // namespace ozmir::test
