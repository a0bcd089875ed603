// The application of a rights tree against a platform held in memory:
// requests for mapped Allow rules only, depth after depth, and every
// problem counted and kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "ntfs/apply.h"
#include "support/temp_dir.h"

namespace ozmir::ntfs {
namespace {

// folder is the path of ids from the root, such as "10/11/12". The defaulted comparison gives the
// ordering the multiset needs and the equality the expectations use.
struct Request {
  std::string folder, target;
  bool r, w, m;
  auto operator<=>(const Request&) const = default;
};

// Folders by id with their children's names; the rights requests received.
class MemoryPlatform : public RightsPlatform {
public:
  // Names are matched by exact key, so they must be entered in lower case: "D:\Root\A" is found as
  // "a". The ids here are single ones, not the joined paths seen in the requests.
  std::map<std::string, std::map<std::string, std::string>> children;  // id -> lower name -> id
  std::map<std::string, std::string> roots;                            // name -> id
  std::set<std::string> refusedTargets;
  std::set<std::string> failingListings;

  Result<std::string> resolveRoot(const std::string&, const std::string& name) override {
    auto it = roots.find(name);
    if (it == roots.end()) return failf("folder not found: {}", name);
    return it->second;
  }
  // Each call returns a new lookup that refers back to this platform, so the platform must outlive
  // it. The lookups share one mutex and may be used from several threads.
  std::unique_ptr<ChildLookup> childLookup() override {
    struct Lookup : ChildLookup {
      MemoryPlatform& p;
      explicit Lookup(MemoryPlatform& p) : p(p) {}
      Result<ChildAnswer> child(const std::string& parent, const std::string& name) override {
        std::lock_guard lock(p.mu);
        // Recorded before the failure check, so listed also holds the parents whose listing fails.
        p.listed.insert(parent);
        if (p.failingListings.contains(parent)) return fail("request returned status 500");
        // An unknown parent gets an empty entry and so has no children. This changes the map,
        // which is why the lock is already held.
        auto& kids = p.children[parent];
        auto it = kids.find(name);
        // A child that does not exist is a normal answer with its flag unset; an error is kept for
        // a listing that failed.
        return it == kids.end() ? ChildAnswer{} : ChildAnswer{it->second, true};
      }
    };
    return std::make_unique<Lookup>(*this);
  }
  Status setRights(const std::string& folder, const std::string& target, bool r, bool w, bool m) override {
    std::lock_guard lock(mu);
    // A refused request returns before the insert, so requests holds only what the platform
    // accepted.
    if (refusedTargets.contains(target)) return fail("API returned status 404: user or group not found");
    requests.insert({folder, target, r, w, m});
    return {};
  }

  std::mutex mu;  // guards requests and listed
  // A multiset ignores the order of arrival but keeps duplicates, so a right sent twice would fail
  // the comparison.
  std::multiset<Request> requests;
  std::set<std::string> listed;
};

ACLEntry allow(std::string who, std::string sid, std::vector<std::string> perms) {
  return ACLEntry{std::move(who), std::move(sid), "user", std::move(perms), "Allow", "None"};
}
ACLEntry deny(std::string who, std::string sid) {
  return ACLEntry{std::move(who), std::move(sid), "user", {"Write"}, "Deny", "None"};
}
NTFSRightsInfo folder(std::string path, std::vector<ACLEntry> acls) {
  NTFSRightsInfo f;
  f.Path = std::move(path);
  f.ACLs = std::move(acls);
  return f;
}
PrincipalOverride mapping(std::string name, std::string sid, std::string target) {
  return PrincipalOverride{NtfsPrincipal{std::move(name), std::move(sid), "user", 1}, std::move(target)};
}

struct ApplyTest : ::testing::Test {
  MemoryPlatform platform;
  RightsProgress progress;
  test::TempDir dir;
  // Built from dir, which must therefore be declared above it.
  FailureLog failures{dir / "failures.json"};
  // An empty target marks an account that is mapped to nobody. "OLD\gone" has no SID, so it can be
  // found only by its name.
  TargetMap targets{{mapping("CORP\\alice", "S-A", "1001"), mapping("CORP\\bob", "S-B", "1002"),
                     mapping("CORP\\ignored", "S-I", ""), mapping("OLD\\gone", "", "1003")}};

  void SetUp() override {
    // Platform: root 10 holds A (11) which holds B (12); C is missing.
    platform.roots = {{"Root", "10"}};
    platform.children["10"] = {{"a", "11"}, {"d", "14"}};
    platform.children["11"] = {{"b", "12"}};
  }

  void apply(const NTFSRightsInfo& tree) {
    ApplyRun run{platform, targets, progress, failures, Cancel::none(), "arvello:"};
    // Children is a flat list of the folders at every depth, so the total is the root plus the
    // size of that list.
    progress.reset(1 + static_cast<int64_t>(tree.Children.size()));
    applyTree(run, tree, "10");
  }
};

TEST_F(ApplyTest, MappedAllowRulesBecomeRequestsAndDenyRulesNeverDo) {
  NTFSRightsInfo tree = folder("D:\\Root", {allow("CORP\\alice", "S-A", {"Read", "ListDirectory"}),
                                           deny("CORP\\bob", "S-B"), allow("CORP\\ignored", "S-I", {"Read"}),
                                           allow("CORP\\stranger", "S-X", {"Read"})});
  // B is listed before its parent A, yet its request needs A's id in the path "10/11/12". The
  // result must not depend on the order of the list.
  tree.Children = {folder("D:\\Root\\A\\B", {allow("CORP\\bob", "S-B", {"Write"}), deny("CORP\\stranger", "S-X")}),
                   folder("D:\\Root\\A", {allow("OLD\\gone", "", {"TakeOwnership"})}),
                   folder("D:\\Root\\D", {deny("CORP\\alice", "S-A"), allow("CORP\\alice", "S-A", {"Modify"})})};
  apply(tree);
  // On D alice's Deny of writing leaves her Modify read-only.
  std::multiset<Request> expected{{"10", "1001", true, false, false},
                                  {"10/11", "1003", true, true, true},
                                  {"10/11/12", "1002", false, true, false},
                                  {"10/14", "1001", true, false, false}};
  // TakeOwnership gives all three rights and Write gives writing alone. The ignored account and
  // the stranger have no target, so nothing is sent for them.
  EXPECT_EQ(platform.requests, expected);
  auto p = progress.snapshot();
  EXPECT_EQ(p.SkippedDenyRules, 2);  // bob's on the root, alice's on D; the stranger is not mapped
  EXPECT_EQ(p.ProcessedFolders, 4);
  EXPECT_TRUE(p.Completed);
  EXPECT_EQ(p.FailedRequests + p.UnresolvedFolders, 0);
  EXPECT_EQ(p.LimitedFolders, 1);
  auto kept = failures.list();
  ASSERT_TRUE(kept);
  // Bob's Deny on the root leaves no entry, since he has no Allow there for it to reduce.
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].kind, "limited");
  EXPECT_EQ((*kept)[0].folder, "D:\\Root\\D");
  EXPECT_EQ((*kept)[0].answer, "read-only: writing is denied on the file server");
}

// The file server's commonest Deny rules: what an account may do on a
// folder is what its Allow rules give there less what its Deny rules take,
// inherited ones included; nothing is ever granted that a Deny refuses.
TEST(ApplyDeny, AnAccountGetsItsAllowRulesLessItsDenyRules) {
  const TargetMap targets{{mapping("CORP\\Direction", "S-D", "2001"), mapping("CORP\\paul", "S-P", "2002")}};
  auto rule = [](std::string who, std::string sid, std::vector<std::string> perms, std::string type) {
    return ACLEntry{std::move(who), std::move(sid), "group", std::move(perms), std::move(type), "ContainerInherit"};
  };
  // Modify stands for reading and writing. A Deny of reading leaves nothing to send, even where
  // Modify also allowed writing. In the third case a Deny of Write takes managing away as well,
  // leaving reading only. In the fourth, paul's Deny stands before his Allow where others stand
  // after, and the outcome follows the same rule.
  struct Case {
    std::string what;
    std::vector<ACLEntry> acls;
    std::vector<std::tuple<std::string, bool, bool, bool>> sent;  // target, read, write, manage
    std::vector<std::string> limited;                              // the accounts named
  } cases[] = {
      {"Modify inherited, the whole folder denied",
       {rule("CORP\\Direction", "S-D", {"Modify"}, "Allow"),
        rule("CORP\\Direction", "S-D", {"FullControl", "Read", "Write", "ChangePermissions"}, "Deny")},
       {},
       {"CORP\\Direction"}},
      {"Modify inherited, reading denied", {rule("CORP\\paul", "S-P", {"Modify"}, "Allow"), rule("CORP\\paul", "S-P", {"Read"}, "Deny")},
       {},
       {"CORP\\paul"}},
      {"writing denied where reading is allowed",
       {rule("CORP\\paul", "S-P", {"Read", "Write", "ChangePermissions"}, "Allow"), rule("CORP\\paul", "S-P", {"Write"}, "Deny")},
       {{"2002", true, false, false}},
       {"CORP\\paul"}},
      {"a Deny for one account leaves the other's Allow",
       {rule("CORP\\Direction", "S-D", {"Modify"}, "Allow"), rule("CORP\\paul", "S-P", {"Read"}, "Deny"),
        rule("CORP\\paul", "S-P", {"Read"}, "Allow")},
       {{"2001", true, true, false}},
       {"CORP\\paul"}},
      {"no Deny", {rule("CORP\\Direction", "S-D", {"Modify"}, "Allow")}, {{"2001", true, true, false}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LimitedRight> limited;
    // limited collects each account that lost something to a Deny, including those for which no
    // request remains.
    auto sent = pendingRights(folder("D:\\Direction\\Salaires", c.acls), targets, nullptr, &limited);
    std::vector<std::tuple<std::string, bool, bool, bool>> got;
    for (const auto& r : sent) got.emplace_back(r.targetID, r.read, r.write, r.manage);
    EXPECT_EQ(got, c.sent);
    std::vector<std::string> named;
    for (const auto& l : limited) named.push_back(l.principal);
    EXPECT_EQ(named, c.limited);
  }
}

TEST_F(ApplyTest, AFolderMissingOnThePlatformTakesItsSubFoldersWithIt) {
  NTFSRightsInfo tree = folder("/srv/Root", {});
  // SetUp gives root 10 only "a" and "d", so C cannot be found. Sub then fails through its parent,
  // while A, listed after both, is still applied.
  tree.Children = {folder("/srv/Root/C", {allow("CORP\\alice", "S-A", {"Read"})}),
                   folder("/srv/Root/C/Sub", {allow("CORP\\bob", "S-B", {"Read"})}),
                   folder("/srv/Root/A", {allow("CORP\\alice", "S-A", {"Read"})})};
  apply(tree);
  EXPECT_EQ(platform.requests, (std::multiset<Request>{{"10/11", "1001", true, false, false}}));
  auto p = progress.snapshot();
  EXPECT_EQ(p.UnresolvedFolders, 2);
  // Unresolved folders count as processed too; otherwise progress would stop at 2 of 4.
  EXPECT_EQ(p.ProcessedFolders, p.TotalFolders);
  auto kept = failures.list();
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  std::map<std::string, NtfsRightsFailure> byFolder;
  // Indexed by folder so that the checks do not rely on the order in which failures were recorded.
  for (const auto& f : *kept) byFolder[f.folder] = f;
  EXPECT_EQ(byFolder["/srv/Root/C"].kind, "unresolved");
  // The right that could not be sent is kept with its target and its three flags.
  EXPECT_EQ(byFolder["/srv/Root/C"].rights, (std::vector<PendingRight>{{"CORP\\alice", "S-A", "1001", true, false, false}}));
  EXPECT_EQ(byFolder["/srv/Root/C/Sub"].answer, "its parent folder was not found on the platform");
  // An empty parent here would mean that Sub was looked up beneath a folder that has no id.
  EXPECT_FALSE(platform.listed.contains(""));
}

TEST_F(ApplyTest, RefusedRequestsAndFailedListingsAreCountedAndKept) {
  platform.refusedTargets = {"1002"};
  // Folder A itself resolves, because the listing of 10 works. Only the search for B inside 11
  // fails, which gives one unresolved folder.
  platform.failingListings = {"11"};
  NTFSRightsInfo tree = folder("D:\\Root", {allow("CORP\\bob", "S-B", {"Read"}), allow("CORP\\alice", "S-A", {"Read"})});
  tree.Children = {folder("D:\\Root\\A", {}), folder("D:\\Root\\A\\B", {})};
  apply(tree);
  // Bob's refusal does not stop alice's request on the same folder.
  EXPECT_EQ(platform.requests, (std::multiset<Request>{{"10", "1001", true, false, false}}));
  auto p = progress.snapshot();
  EXPECT_EQ(p.FailedRequests, 1);
  EXPECT_EQ(p.UnresolvedFolders, 1);
  auto kept = failures.list();
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  // Either failure may come first, so the one about the request is picked by its kind.
  const auto& request = (*kept)[0].kind == "request" ? (*kept)[0] : (*kept)[1];
  EXPECT_EQ(request.principal, "CORP\\bob");
  EXPECT_EQ(request.targetID, "1002");
  EXPECT_EQ(request.folderIDPath, "10");
  EXPECT_EQ(request.answer, "API returned status 404: user or group not found");

  // Kept across a restart.
  ASSERT_TRUE(failures.persist());
  // A second log on the same path has only the file to read from, so its two entries prove what
  // persist() wrote.
  FailureLog reread{dir / "failures.json"};
  auto again = reread.list();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 2u);
  nlohmann::json shown = *again;
  EXPECT_EQ(shown[0].size(), 6u) << shown.dump();
}

TEST_F(ApplyTest, ADeepTreeIsAppliedLevelByLevel) {
  // 150 levels, each folder the only child of the one above.
  NTFSRightsInfo tree = folder("/srv/Root", {});
  std::string local = "/srv/Root", parent = "10";
  // Level 0 is "/srv/Root/L0" with id 100 under 10, level 1 has id 101 under 100, and so on up to
  // 249. These ids stay clear of the ones from SetUp.
  for (int d = 0; d < 150; d++) {
    local += "/L" + std::to_string(d);
    std::string id = std::to_string(100 + d);
    platform.children[parent]["l" + std::to_string(d)] = id;
    parent = id;
    tree.Children.push_back(folder(local, {allow("CORP\\alice", "S-A", {"Read"})}));
  }
  // The deepest folder now comes first, so taking the list as it stands would look for children
  // before their parents are known.
  std::reverse(tree.Children.begin(), tree.Children.end());
  apply(tree);
  // One request for each level; the root has no rules and adds none.
  EXPECT_EQ(platform.requests.size(), 150u);
  EXPECT_EQ(progress.snapshot().UnresolvedFolders, 0);
  EXPECT_TRUE(progress.snapshot().Completed);
}

TEST(ApplyPaths, RelativePartsAcceptBothSeparators) {
  EXPECT_EQ(relativeParts("D:\\Root", "D:\\Root\\A\\B"), (std::vector<std::string>{"A", "B"}));
  // A root that already ends in a separator must not produce an empty first part.
  EXPECT_EQ(relativeParts("C:\\", "C:\\A"), (std::vector<std::string>{"A"}));
  EXPECT_EQ(relativeParts("/srv/Root/", "/srv/Root/x"), (std::vector<std::string>{"x"}));
  // A path outside the root gives no value at all, which differs from an empty list of parts.
  EXPECT_FALSE(relativeParts("/srv/Root", "/srv/Other/x"));
}

}  // namespace
}  // namespace ozmir::ntfs
