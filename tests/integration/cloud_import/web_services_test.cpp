// The repairs and the SharePoint library choice against loopback HTTPS
// stand-ins for Microsoft Graph and the Dropbox API (trusted through the
// CA setting), with the shim showing each account's drives as local
// folders to the real rclone.
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "canned_platform.h"
#include "cloud_fixture.h"
#include "core/logger.h"
#include "demo_platform_harness.h"
#include "sources/connect_result.h"

namespace ozmir {
namespace {
using namespace std::chrono_literals;
using test::ScopedEnv;
namespace fs = std::filesystem;

// The fixture joins two sides: web answers the HTTPS calls of the repairs, while the folders made
// in SetUp are what rclone lists. A repair shows its effect when it rewrites a key in the config
// and the next listing comes from another folder.
struct WebServices : test::CloudImport {
  std::unique_ptr<test::DemoPlatform> dp;  // only for its certificate
  std::unique_ptr<test::CannedPlatform> web;
  // The variable is set when the fixture is constructed, and the file it names is written at the
  // end of SetUp, before a test body connects.
  ScopedEnv cloudDirs{"OZ_SHIM_CLOUD_DIRS", (dir / "cloud-dirs.json").c_str()};
  // This is the drive id and type a new Microsoft remote starts with; tests that expect "od-1"
  // afterwards are checking that nothing replaced it.
  ScopedEnv msDrive{"OZ_SHIM_MS_DRIVE", "od-1 business"};
  rclone::Runner realRclone{"rclone", config};

  void SetUp() override {
    // The base goes first because rc and repo are dereferenced on the next line.
    CloudImport::SetUp();
    auth::installProviderTokenHook(*rc, *repo);
    auto started = test::DemoPlatform::start();
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started);
    // The canned server is started from the demo platform's data folder and its CA becomes the
    // trusted bundle below, so dp has to be running before it.
    auto canned = test::CannedPlatform::startHttps(dp->dataDir());
    ASSERT_TRUE(canned) << canned.error().message();
    web = std::move(*canned);
    // The current settings are copied and three values replaced, so the others stay as they were.
    // The addresses contain the canned server's host, which is known only once it has started.
    core::Settings s = core::settings();
    s.caBundle = dp->caFile().string();
    s.graphApiUrl = "https://" + web->host() + "/v1.0";
    s.dropboxApiUrl = "https://" + web->host() + "/dropbox";
    core::setSettings(s);

    // Each file contains its own relative path, so reading a copy later shows which drive it came
    // from.
    for (const char* f : {"dropbox/home/Perso/p.txt", "dropbox/team/Equipe/e.txt", "od/Mes documents/m.txt",
                          "sp/root/Racine/r.txt", "sp/rh/Paie/p.txt", "sp/rh/Paie/2024/q.txt"}) {
      fs::create_directories((dir / f).parent_path());
      test::writeFile(dir / f, f);
    }
    // For each remote, "key" names the config entry whose value picks the folder. Dropbox without
    // a root_namespace falls under "" and shows home, and with 111 it shows team. The starting
    // drive od-1 has no folder here, so a OneDrive or SharePoint listing gives the expected names
    // only after drive_id has been changed.
    nlohmann::json map = {
        {"dropbox", {{"key", "root_namespace"}, {"dirs", {{"", (dir / "dropbox/home").string()},
                                                          {"111", (dir / "dropbox/team").string()}}}}},
        {"onedrive", {{"key", "drive_id"}, {"dirs", {{"od-own", (dir / "od").string()}}}}},
        {"sharepoint", {{"key", "drive_id"}, {"dirs", {{"root-lib", (dir / "sp/root").string()},
                                                       {"lib-rh", (dir / "sp/rh").string()}}}}},
    };
    test::writeFile(dir / "cloud-dirs.json", map.dump());
  }

  // Reads the config anew through rclone at each call, so a test sees what was really written. The
  // parse does not throw: output that is not JSON, or a missing section, gives a null value.
  nlohmann::json section(const std::string& name) {
    auto run = realRclone.capture(Cancel::none(), {"config", "dump"});
    EXPECT_TRUE(run.asStatus()) << run.err;
    auto j = nlohmann::json::parse(run.out, nullptr, false);
    return j.is_object() && j.contains(name) ? j[name] : nlohmann::json();
  }

  // Names are sorted so that comparisons do not depend on the listing order. A failed listing
  // records a test failure and returns an empty list instead of dereferencing the error.
  std::vector<std::string> names(const std::string& remote, const std::string& path = "") {
    auto items = b->sources.ListRemoteFolderShallow(Cancel::none(), remote, path);
    EXPECT_TRUE(items) << (items ? "" : items.error().message());
    std::vector<std::string> out;
    for (const auto& i : items ? *items : std::vector<rclone::RcloneItem>{}) out.push_back(i.Name);
    std::sort(out.begin(), out.end());
    return out;
  }

  // ASSERT needs a function returning void, and it leaves only this helper: after a failed
  // connection the calling test still runs on.
  void connect(const std::string& name) {
    auto r = b->sources.ConnectAndIndex(Cancel::none(), name);
    ASSERT_TRUE(r) << r.error().message();
  }
};

// The root namespace 111 differs from the home namespace 222, which is what marks a separate team
// space. Where both are 222, as in the next test, there is nothing to switch to.
const std::string kTeamAccount =
    R"({"account_id":"dbid:1","root_info":{".tag":"team","root_namespace_id":"111","home_namespace_id":"222"}})";

TEST_F(WebServices, DropboxTeamAccountShowsItsTeamSpace) {
  web->answer("POST", "/dropbox/2/users/get_current_account", 200, kTeamAccount);
  // The capture starts before the connection, since the repair logs while connecting.
  log::Capture cap;
  connect("Dropbox");
  EXPECT_EQ(web->hits("/dropbox/2/users/get_current_account"), 1);
  EXPECT_EQ(section("dropbox")["root_namespace"], "111");
  EXPECT_TRUE(cap.contains("[rclone] enforceDropboxRootNamespace: root_info tag=\"team\" root_ns=111 home_ns=222"));
  // Equipe lies in the folder mapped to 111 and Perso in the one for an unset namespace, so this
  // shows that the new key takes effect in rclone.
  EXPECT_EQ(names("dropbox"), std::vector<std::string>{"Equipe"});

  // Running the repair again must recognise its own value and not add it a second time.
  b->connectors.enforceDropboxRootNamespace(Cancel::none());
  EXPECT_TRUE(cap.contains("[rclone] enforceDropboxRootNamespace: root_namespace already set to 111"));
  std::string conf = test::readFile(config);
  // Equal first and last positions mean the key is not repeated in the file; that it is there at
  // all was checked above.
  EXPECT_EQ(conf.find("root_namespace"), conf.rfind("root_namespace"));
}

TEST_F(WebServices, DropboxPersonalAccountAndBadAnswersLeaveTheHomeFolder) {
  struct Case {
    int status;
    std::string body;
    std::string logged;
  };
  const Case cases[] = {
      {200, R"({"root_info":{".tag":"user","root_namespace_id":"222","home_namespace_id":"222"}})",
       "no separate team space, leaving home namespace as root"},
      {200, R"({"root_info":{".tag":"user"}})", "no separate team space"},
      {200, "<html>maintenance</html>", "failed to parse account response: not JSON"},
      {200, R"({"root_info":"team"})", "failed to parse account response: no root_info object"},
      {401, R"({"error_summary":"expired_access_token/"})", "API returned 401: {\"error_summary\""},
      {429, "slow down", "API returned 429: slow down"},
      {500, "", "API returned 500: "},
  };
  // Each round replaces the answer, connects again and captures afresh, so a line logged for an
  // earlier case cannot satisfy a later one. A bad answer must not fail the connection either, as
  // connect asserts success.
  for (const auto& c : cases) {
    web->answer("POST", "/dropbox/2/users/get_current_account", c.status, c.body);
    log::Capture cap;
    connect("Dropbox");
    EXPECT_TRUE(cap.contains("[rclone] enforceDropboxRootNamespace: " + c.logged)) << c.body;
    // A null value contains no key, so without this line a missing section would pass the next
    // expectation.
    EXPECT_TRUE(section("dropbox").is_object());
    EXPECT_FALSE(section("dropbox").contains("root_namespace")) << c.body;
  }
  EXPECT_EQ(names("dropbox"), std::vector<std::string>{"Perso"});
}

TEST_F(WebServices, OneDriveIsPointedAtTheUsersOwnDrive) {
  web->answer("GET", "/v1.0/me/drive", 200, R"({"id":"od-own","driveType":"personal","name":"OneDrive"})");
  log::Capture cap;
  connect("OneDrive");
  EXPECT_TRUE(cap.contains("[rclone] enforceOneDriveDrive: fixing drive_id from od-1 to od-own (type business → personal)"));
  auto od = section("onedrive");
  EXPECT_EQ(od["drive_id"], "od-own");
  EXPECT_EQ(od["drive_type"], "personal");
  // The repair changes the drive's id and type; the token_url entry has to be there still after
  // the section is rewritten.
  EXPECT_TRUE(od.contains("token_url"));
  EXPECT_EQ(names("onedrive"), std::vector<std::string>{"Mes documents"});

  // The config now agrees with the answer of /me/drive, so a second run finds nothing to change.
  b->connectors.enforceOneDriveDrive(Cancel::none());
  EXPECT_TRUE(cap.contains("[rclone] enforceOneDriveDrive: config already correct, no changes needed"));
}

TEST_F(WebServices, OneDriveBadAnswersLeaveTheRemoteAsRcloneWroteIt) {
  const std::pair<int, std::string> cases[] = {
      {200, "not json"}, {200, R"({"name":"no id"})"}, {401, "unauthorized"}, {429, "throttled"}, {500, "boom"}};
  for (const auto& [status, body] : cases) {
    web->answer("GET", "/v1.0/me/drive", status, body);
    log::Capture cap;
    connect("OneDrive");
    // A 200 whose body is unusable, either not JSON or without an id, is logged as a parse
    // failure. Other statuses are logged with the code and the body, for example "returned 429:
    // throttled".
    EXPECT_TRUE(cap.contains(status == 200 ? "[rclone] enforceOneDriveDrive: failed to parse Graph response: "
                                           : "[rclone] enforceOneDriveDrive: Graph API returned " +
                                                 std::to_string(status) + ": " + body))
        << body;
    EXPECT_EQ(section("onedrive")["drive_id"], "od-1") << body;
  }
}

// The window closing while a repair waits for the web service ends the
// connection then; the token rclone wrote is kept all the same.
TEST_F(WebServices, ARepairWaitingForTheServiceEndsWithTheConnectionsCancellation) {
  web->answer("GET", "/v1.0/me/drive", 200, R"({"id":"od-own","driveType":"personal","name":"OneDrive"})");
  // The answer is valid but withheld, so the repair stays blocked in its request until it is
  // cancelled.
  web->hold("/v1.0/me/drive");
  std::stop_source stop;
  // The connection blocks, so it runs on a thread of its own while this one watches the server and
  // asks it to stop.
  auto connecting =
      std::async(std::launch::async, [&] { return b->sources.ConnectAndIndex(Cancel(stop.get_token()), "OneDrive"); });
  // Waits up to 1000 times 10 ms, about 10 seconds, for the request to arrive. Stopping earlier
  // could cancel a step before the repair, and the test would no longer cover the wait.
  for (int i = 0; i < 1000 && web->waiting("/v1.0/me/drive") == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(web->waiting("/v1.0/me/drive"), 1);
  const auto stoppedAt = std::chrono::steady_clock::now();
  stop.request_stop();
  auto r = connecting.get();
  // The server is still holding the answer at this point, so a quick return can come only from the
  // cancellation. That is why the release follows the result.
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 5s);
  web->release();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error().message();
  // The withheld answer named od-own, so od-1 shows that it was not applied.
  EXPECT_EQ(section("onedrive")["drive_id"], "od-1");
  EXPECT_TRUE(repo->ProviderByKind(Cancel::none(), "onedrive"));
}

// Two pages of sites: the first has Ventes, the second a site without a
// display name and one whose libraries cannot be listed.
void answerSites(test::CannedPlatform& web) {
  // The next-page link is absolute, as the program compares it with the Graph address, so it is
  // built from the host the test server really has.
  const std::string base = "https://" + web.host() + "/v1.0";
  web.answer("GET", "/v1.0/sites", 200,
             R"({"value":[{"id":"s1","displayName":"Ventes","name":"ventes","webUrl":"https://t.example/sites/ventes"}],
                 "@odata.nextLink":")" + base + R"(/sites-page-2"})");
  web.answer("GET", "/v1.0/sites-page-2", 200,
             R"({"value":[{"id":"s2","displayName":"","name":"rh","webUrl":"https://t.example/teams/RH"},
                          {"id":"s3","displayName":"Archives","name":"archives"}]})");
  // Of these two drives only the documentLibrary is expected in the list; the business one is a
  // personal drive and is left out.
  web.answer("GET", "/v1.0/sites/s1/drives", 200,
             R"({"value":[{"id":"lib-ventes","name":"Documents","driveType":"documentLibrary",
                           "webUrl":"https://t.example/sites/ventes/Shared%20Documents"},
                          {"id":"od-x","name":"OneDrive","driveType":"business"}]})");
  // An empty driveType does not exclude a drive: lib-rh is expected among the libraries.
  web.answer("GET", "/v1.0/sites/s2/drives", 200,
             R"({"value":[{"id":"lib-rh","name":"Docs RH","driveType":"","webUrl":"https://t.example/teams/RH/Docs"}]})");
  web.answer("GET", "/v1.0/sites/s3/drives", 500, "internal");
}

TEST_F(WebServices, SharePointLibrariesAreListedAppliedBrowsedAndImported) {
  // The business drive comes first, so taking the first entry would keep od-1; the repair has to
  // choose by type.
  web->answer("GET", "/v1.0/sites/root/drives", 200,
              R"({"value":[{"id":"od-1","driveType":"business","name":"OneDrive"},
                           {"id":"root-lib","driveType":"documentLibrary","name":"Documents"}]})");
  answerSites(*web);
  log::Capture cap;
  connect("SharePoint");
  auto sp = section("sharepoint");
  EXPECT_EQ(sp["drive_id"], "root-lib");
  EXPECT_EQ(sp["drive_type"], "documentLibrary");
  EXPECT_TRUE(cap.contains("[rclone] enforceSharePointDriveType: selected drive \"Documents\" (root-lib)"));
  EXPECT_EQ(names("sharepoint"), std::vector<std::string>{"Racine"});

  auto libs = b->connectors.ListSharePointSites(Cancel::none());
  ASSERT_TRUE(libs) << libs.error().message();
  // Ventes gives one of its two drives, the second site gives one, and Archives gives none because
  // its request fails: 1 + 1 + 0 = 2.
  ASSERT_EQ(libs->size(), 2u);
  EXPECT_EQ((*libs)[0], (sources::SharePointDrive{"s1", "Ventes", "https://t.example/sites/ventes", "lib-ventes",
                                                  "Documents", "documentLibrary",
                                                  "https://t.example/sites/ventes/Shared%20Documents"}));
  // This site's displayName is empty, so its name is used.
  EXPECT_EQ((*libs)[1].siteName, "rh");
  EXPECT_EQ((*libs)[1].driveId, "lib-rh");
  // A site whose drives cannot be listed is logged and skipped; the rest of the list is still
  // returned.
  EXPECT_TRUE(cap.contains("[rclone] ListSharePointSites: failed to list drives for site \"Archives\" (s3): graph 500: internal"));

  // The id is trimmed before it is written, as the next check finds it without its spaces.
  ASSERT_TRUE(b->connectors.ApplySharePointSite(" lib-rh "));
  EXPECT_EQ(section("sharepoint")["drive_id"], "lib-rh");
  EXPECT_EQ(names("sharepoint"), std::vector<std::string>{"Paie"});

  web->answer("GET", "/v1.0/drives/lib-rh", 200,
              R"({"id":"lib-rh","name":"Docs RH","driveType":"documentLibrary","webUrl":"https://t.example/teams/RH/Docs",
                  "parentReference":{"siteId":"s2"}})");
  web->answer("GET", "/v1.0/sites/t.example:/teams/RH:", 200,
              R"({"id":"s2","displayName":"Ressources humaines","webUrl":"https://t.example/teams/RH"})");
  auto current = b->connectors.GetCurrentSharePointDrive(Cancel::none());
  ASSERT_TRUE(current) << current.error().message();
  EXPECT_EQ(current->siteName, "Ressources humaines");
  EXPECT_EQ(current->siteUrl, "https://t.example/teams/RH");
  EXPECT_EQ(current->siteId, "s2");
  EXPECT_EQ(current->driveName, "Docs RH");

  // Neither site lookup answers: the name comes from the address.
  web->answer("GET", "/v1.0/sites/t.example:/teams/RH:", 404, "{}");
  // This is the second lookup, by the siteId of the drive's parentReference. The drive itself
  // still answers, so the result is a success with RH from its address and no site address.
  web->answer("GET", "/v1.0/sites/s2", 403, "{}");
  current = b->connectors.GetCurrentSharePointDrive(Cancel::none());
  ASSERT_TRUE(current);
  EXPECT_EQ(current->siteName, "RH");
  EXPECT_EQ(current->siteUrl, "");

  auto id = repo->ProviderByKind(Cancel::none(), "sharepoint");
  ASSERT_TRUE(id);
  // IndexChosenFolders takes no remote name, so the current remote has to be set first.
  b->sources.setCurrentRemote("sharepoint");
  ASSERT_TRUE(b->sources.IndexChosenFolders(Cancel::none(), {"Paie"}));
  ASSERT_TRUE(b->importer.CopyFoldersConcurrently(Cancel::none(), "sharepoint", {"Paie"}, "arvello", 0));
  // The content names sp/rh, so the file came from the library applied above and not from the root
  // one, and the subfolder was copied too.
  EXPECT_EQ(test::readFile(storage / "Paie" / "2024" / "q.txt"), "sp/rh/Paie/2024/q.txt");
}

TEST_F(WebServices, SharePointSiteListsThatDoNotEndAreCut) {
  connect("SharePoint");  // no root drives answered: the repair only logs
  const std::string base = "https://" + web->host() + "/v1.0";
  web->answer("GET", "/v1.0/sites", 200, R"({"value":[],"@odata.nextLink":")" + base + R"(/sites-a"})");
  // This page links to itself, so its address comes round a second time and ends the listing.
  web->answer("GET", "/v1.0/sites-a", 200, R"({"value":[],"@odata.nextLink":")" + base + R"(/sites-a"})");
  auto repeating = b->connectors.ListSharePointSites(Cancel::none());
  ASSERT_FALSE(repeating);
  EXPECT_EQ(repeating.error().message(), "list sites: the next-page link repeats: " + base + "/sites-a");

  // The chain now goes from sites to sites-a, sites-b and sites-c without repeating, so only the
  // page limit can end it. The limit is lowered to 2 to reach it with these few answers.
  web->answer("GET", "/v1.0/sites-a", 200, R"({"value":[],"@odata.nextLink":")" + base + R"(/sites-b"})");
  web->answer("GET", "/v1.0/sites-b", 200, R"({"value":[],"@odata.nextLink":")" + base + R"(/sites-c"})");
  b->connectors.maxSitePages = 2;
  auto endless = b->connectors.ListSharePointSites(Cancel::none());
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "list sites: stopped after 2 pages of sites: the list does not end");

  // The token goes nowhere but to Graph.
  web->answer("GET", "/v1.0/sites", 200, R"({"value":[],"@odata.nextLink":"https://elsewhere.example/v1.0/x"})");
  // A link to another host fails the whole listing, and the error names the link.
  auto away = b->connectors.ListSharePointSites(Cancel::none());
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().message(),
            "list sites: the next-page link leaves Microsoft Graph: https://elsewhere.example/v1.0/x");

  web->answer("GET", "/v1.0/sites", 401, "token expired");
  EXPECT_EQ(b->connectors.ListSharePointSites(Cancel::none()).error().message(), "list sites: graph 401: token expired");
  web->answer("GET", "/v1.0/sites", 200, "<html>");
  EXPECT_EQ(b->connectors.ListSharePointSites(Cancel::none()).error().message(),
            "list sites: decode sites page: not JSON");
}

TEST_F(WebServices, SharePointRepairProblemsOnlyLog) {
  log::Capture cap;
  web->answer("GET", "/v1.0/sites/root/drives", 429, "throttled");
  connect("SharePoint");
  EXPECT_TRUE(cap.contains("[rclone] enforceSharePointDriveType: Graph API returned 429: throttled"));
  // The type is corrected all the same; the drive stays.
  EXPECT_EQ(section("sharepoint")["drive_type"], "documentLibrary");
  // The id and the type are handled separately: without a usable list of drives no library can be
  // chosen, so the id stays.
  EXPECT_EQ(section("sharepoint")["drive_id"], "od-1");

  // Blank once trimmed, so there is no id to write.
  EXPECT_FALSE(b->connectors.ApplySharePointSite("  "));
  // The config is a text file of sections, where a line break followed by a bracketed name would
  // begin a new section, so such an id is refused.
  EXPECT_FALSE(b->connectors.ApplySharePointSite("x\n[evil]"));
}

}  // namespace
}  // namespace ozmir
