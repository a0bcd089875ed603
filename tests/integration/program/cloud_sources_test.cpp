// Each cloud source with its default settings, through the real program's
// bridge as the page calls it: the rclone shim stands for the services'
// sign-in and shows each account's drives as local folders to the real
// rclone; loopback HTTPS stand-ins answer for Microsoft Graph and the
// Dropbox API; a storage folder stands for the platform.
#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <map>
#include <set>

#include "canned_platform.h"
#include "demo_platform_harness.h"
#include "expect_result.h"
#include "os/loopback.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Runs the real program through its bridge for Google Drive, Dropbox, OneDrive and SharePoint,
// from connecting to browsing, copying and verifying. Local folders under one temporary directory
// play the cloud drives and the destination, and environment variables tell the program and the
// rclone shim where they are. A test lays out its cloud files and web answers, starts the program,
// then follows the page's order: connect, choose roots, index, configure the destination, copy,
// verify. The application data directory stays the same across starts, so a restarted program
// finds the catalogue its predecessor left.
class ProgramCloud : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(storage_);
    // Folder id 17 stands for the storage directory. The same id is passed to
    // ConfigureArvelloRemote in the tests, so the two must stay in step.
    writeFile(dir_ / "folders.json", "{\"17\": \"" + storage_.string() + "\"}");
    auto dp = DemoPlatform::start();
    ASSERT_TRUE(dp) << dp.error().message();
    certs_ = std::move(*dp);
    auto web = CannedPlatform::startHttps(certs_->dataDir());
    ASSERT_TRUE(web) << web.error().message();
    web_ = std::move(*web);
  }

  void cloudFile(const std::string& rel) {
    fs::create_directories((cloud_ / rel).parent_path());
    // A file's content is its own path below the cloud directory, so a copied file shows which
    // drive it came from.
    writeFile(cloud_ / rel, rel);
  }

  std::unique_ptr<HeadlessProgram> start(std::vector<std::string> env) {
    env.push_back("OZ_SHIM_FOLDER_MAP=" + (dir_ / "folders.json").string());
    env.push_back("AV_RCLONE_TRANSFERS=2");
    // Listening on port 0 lets the system pick a free port. The listener is a temporary that ends
    // with this statement, which leaves the port for the program to open.
    env.push_back("AV_RCLONE_AUTH_SERVER_PORT=" + std::to_string((*os::listenLoopback(0))->port()));  // tests run side by side
    env.push_back("AV_CA_BUNDLE=" + certs_->caFile().string());
    env.push_back("AV_GRAPH_API_URL=https://" + web_->host() + "/v1.0");
    env.push_back("AV_DROPBOX_API_URL=https://" + web_->host() + "/dropbox");
    // The data directory is the same for each start within a test, which is what lets the crash
    // test reopen its catalogue.
    auto p = HeadlessProgram::start({.appData = dir_ / "appdata", .extraEnv = env, .program = demoProgramPath()});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    if (!p) return nullptr;
    // The account is set before the program is handed to the test, so the tests themselves need no
    // sign-in step for the platform.
    EXPECT_EQ(call(**p, "Rclone", "SetArvelloInfo", json::array({"127.0.0.1", "token", "", 0, ""})), json(nullptr));
    return std::move(*p);
  }

  static json call(HeadlessProgram& p, const std::string& object, const std::string& method, json args) {
    // A failed call fails the test and yields null JSON. Where an error is an expected outcome,
    // the tests use the program's own call method instead.
    return expectResult(p, object, method, std::move(args));
  }

  // Names of the folders the source tree shows at `path`.
  static std::vector<std::string> tree(HeadlessProgram& p, const std::string& kind, const std::string& path) {
    std::vector<std::string> names;
    for (const auto& item : call(p, "Rclone", "ListRemoteFolderShallow", json::array({kind, path})))
      names.push_back(item["Name"]);
    // Sorting frees the expectations from the order of the listing, so the expected lists must be
    // written in byte order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The page's road from a chosen folder to the end of the import, with the
  // check of the copy afterwards.
  static json importAndVerify(HeadlessProgram& p, const std::string& kind, const std::string& root,
                              const std::string& destName) {
    call(p, "Rclone", "SetSourceRoots", json::array({kind, json::array({root})}));
    // Indexing takes the same root as the choice just made, and must come before the copy, which
    // works from what was indexed.
    call(p, "Rclone", "IndexChosenFolders", json::array({json::array({root})}));
    call(p, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"}));
    call(p, "Rclone", "CopyFoldersConcurrently", json::array({kind, json::array({root}), "arvello", 0}));
    // The chosen folder lands in the storage under its own last name: "Drive partagés/Ventes
    // (2)/Contrats" arrives as "Contrats". The caller passes that name as destName.
    return call(p, "Rclone", "VerifyCopy", json::array({kind + ":" + root, "arvello:" + destName, false}));
  }

  // Declared first because the two paths below are built from it. Members are destroyed in reverse
  // order, so the servers go before the directory they use.
  TempDir dir_;
  fs::path cloud_ = dir_ / "cloud";
  fs::path storage_ = dir_ / "storage";
  std::unique_ptr<DemoPlatform> certs_;  // its certificate authority signs the stand-in's certificate
  std::unique_ptr<CannedPlatform> web_;
};

TEST_F(ProgramCloud, GoogleDriveSharedDriveFolderIsBrowsedAndImported) {
  for (const char* f : {"my/Notes/n.txt", "sales/Contrats/c1.txt", "sales2/Contrats/other.txt",
                        "sales2/Contrats/Annexes/a.txt", "shared/Partage/s.txt"})
    cloudFile(f);
  // Two drives bear the same name, so the tree must tell them apart: the second is shown as
  // "Ventes (2)".
  writeFile(dir_ / "drives.json", R"([{"id":"0AAA","kind":"drive#teamDrive","name":"Ventes"},
                                      {"id":"0BBB","kind":"drive#teamDrive","name":"Ventes"}])");
  // One variable per remote points it at a local folder. The names of the shared drive remotes
  // carry the drive ids listed in drives.json.
  auto p = start({"OZ_SHIM_GDRIVE_DRIVES=" + (dir_ / "drives.json").string(),
                  "RCLONE_CONFIG_GDRIVE-MYDRIVE_REMOTE=" + (cloud_ / "my").string(),
                  "RCLONE_CONFIG_GDRIVE-TD-0AAA_REMOTE=" + (cloud_ / "sales").string(),
                  "RCLONE_CONFIG_GDRIVE-TD-0BBB_REMOTE=" + (cloud_ / "sales2").string(),
                  "RCLONE_CONFIG_GDRIVE-SHAREDWITHME_REMOTE=" + (cloud_ / "shared").string()});
  ASSERT_TRUE(p);
  auto connected = call(*p, "Rclone", "ConnectAndIndex", json::array({"Google Drive"}));
  // A missing id reads as 0 and fails the check.
  EXPECT_GT(connected.value("id", 0), 0);
  EXPECT_EQ(tree(*p, "gdrive", ""), (std::vector<std::string>{"Drive partagés", "Mon Drive", "Partagés avec moi"}));
  EXPECT_EQ(tree(*p, "gdrive", "Drive partagés"), (std::vector<std::string>{"Ventes", "Ventes (2)"}));
  auto drives = call(*p, "Rclone", "ListGoogleSharedDrives", json::array());
  EXPECT_EQ(drives.size(), 2u);

  // The path uses the shown name with its "(2)", which has to lead back to drive 0BBB and so to
  // the sales2 folder.
  auto verified = importAndVerify(*p, "gdrive", "Drive partagés/Ventes (2)/Contrats", "Contrats");
  // The content names sales2, which proves that the file came from the second drive and not from
  // its namesake.
  EXPECT_EQ(readFile(storage_ / "Contrats" / "Annexes" / "a.txt"), "sales2/Contrats/Annexes/a.txt");
  // The file c1.txt exists in the first drive alone, so finding it here would mean the two drives
  // were mixed up.
  EXPECT_FALSE(fs::exists(storage_ / "Contrats" / "c1.txt"));
  // The two files are other.txt and Annexes/a.txt.
  EXPECT_EQ(verified["Checked"], 2);
  EXPECT_EQ(verified["Mismatch"], 0);
}

// A shared drive's shown name keeps a character the platform refuses: the
// name check lists it, and the copy records the refusal on the chosen folder
// and the files below it, so that nothing is left waiting for a resume.
TEST_F(ProgramCloud, ASharedDriveWhoseNameThePlatformRefusesIsCheckedAndAccountedFor) {
  for (const char* f : {"finance/top.txt", "finance/Budget/b.txt", "my/n.txt", "shared/s.txt"}) cloudFile(f);
  // The slash is shown as a dash, since it would otherwise split the path, while the colon stays:
  // "Équipe: Finance/2024" becomes "Équipe: Finance-2024".
  writeFile(dir_ / "drives.json", R"([{"id":"0CCC","kind":"drive#teamDrive","name":"Équipe: Finance/2024"}])");
  auto p = start({"OZ_SHIM_GDRIVE_DRIVES=" + (dir_ / "drives.json").string(),
                  "RCLONE_CONFIG_GDRIVE-MYDRIVE_REMOTE=" + (cloud_ / "my").string(),
                  "RCLONE_CONFIG_GDRIVE-TD-0CCC_REMOTE=" + (cloud_ / "finance").string(),
                  "RCLONE_CONFIG_GDRIVE-SHAREDWITHME_REMOTE=" + (cloud_ / "shared").string()});
  ASSERT_TRUE(p);
  const int64_t pid = call(*p, "Rclone", "ConnectAndIndex", json::array({"Google Drive"})).value("id", 0);
  // The root path below is built on this shown name, so the test stops here if it differs.
  ASSERT_EQ(tree(*p, "gdrive", "Drive partagés"), std::vector<std::string>{"Équipe: Finance-2024"});
  const std::string root = "Drive partagés/Équipe: Finance-2024";
  call(*p, "Rclone", "SetSourceRoots", json::array({"gdrive", json::array({root})}));
  call(*p, "Rclone", "IndexChosenFolders", json::array({json::array({root})}));
  call(*p, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"}));

  auto issues = call(*p, "Rclone", "DryRunCheckFolders", json::array({"gdrive", json::array({root}), "arvello", 0}));
  // One issue for the drive folder is enough: the folder and the files below it are not listed
  // again.
  ASSERT_EQ(issues.size(), 1u) << issues.dump();
  EXPECT_EQ(issues[0]["type"], "Folder") << issues.dump();
  EXPECT_EQ(issues[0]["name"], "Équipe: Finance-2024") << issues.dump();

  (void)p->call("Rclone", "CopyFoldersConcurrently", json::array({"gdrive", json::array({root}), "arvello", 0}));
  // The drive itself has no row of its own: what is below it carries why.
  std::map<std::string, std::string> failed;
  for (const auto& f : call(*p, "Rclone", "GetFailedFiles", json::array({pid}))) {
    failed[f["path"]] = f["errorCode"];
    // Trying again cannot help while the folder's name stays the same, so these failures must not
    // be offered for a retry.
    EXPECT_FALSE(f["retryable"].get<bool>()) << f.dump();
    EXPECT_NE(f["error"].get<std::string>().find("forbidden character"), std::string::npos) << f.dump();
  }
  // Files carry the parent code, even b.txt two levels down, whose own folder Budget was held
  // back. Budget, being a folder, carries the ancestor code.
  EXPECT_EQ(failed, (std::map<std::string, std::string>{{root + "/Budget", "ANCESTOR_FOLDER_REFUSED"},
                                                        {root + "/Budget/b.txt", "PARENT_FOLDER_REFUSED"},
                                                        {root + "/top.txt", "PARENT_FOLDER_REFUSED"}}));
  auto progress = call(*p, "Rclone", "GetUnifiedProgress", json::array({pid}));
  // Nothing was copied, yet nothing remains: refused entries count as dealt with, and the import
  // is complete.
  EXPECT_EQ(progress["remaining"], 0) << progress.dump();
  EXPECT_TRUE(progress["isComplete"].get<bool>()) << progress.dump();
}

// A file removed at the cloud between the listing and the copy is failed
// with its reason, never reported copied; a sub-folder named like the
// chosen one is checked as itself.
TEST_F(ProgramCloud, AFileRemovedAtTheCloudAfterTheListingIsNotReportedCopied) {
  // The two a.txt files share a name and differ in path, which sets up the check at the end of the
  // test.
  for (const char* f : {"my/Projets/a.txt", "my/Projets/Projets/a.txt", "my/Projets/b.txt", "my/Projets/sub/c.txt"})
    cloudFile(f);
  writeFile(dir_ / "drives.json", "[]");
  auto p = start({"OZ_SHIM_GDRIVE_DRIVES=" + (dir_ / "drives.json").string(),
                  "RCLONE_CONFIG_GDRIVE-MYDRIVE_REMOTE=" + (cloud_ / "my").string(),
                  "RCLONE_CONFIG_GDRIVE-SHAREDWITHME_REMOTE=" + (cloud_ / "shared").string()});
  ASSERT_TRUE(p);
  // No cloud file creates the shared folder here, so it is made by hand before the program
  // connects and lists it.
  fs::create_directories(cloud_ / "shared");
  const int64_t pid = call(*p, "Rclone", "ConnectAndIndex", json::array({"Google Drive"})).value("id", 0);
  const std::string root = "Mon Drive/Projets";
  call(*p, "Rclone", "SetSourceRoots", json::array({"gdrive", json::array({root})}));
  call(*p, "Rclone", "IndexChosenFolders", json::array({json::array({root})}));
  call(*p, "Rclone", "ConfigureArvelloRemote", json::array({"https://127.0.0.1", "17"}));
  // The removal must fall between indexing and copying: the catalogue knows b.txt, but the source
  // no longer has it.
  fs::remove(cloud_ / "my" / "Projets" / "b.txt");

  call(*p, "Rclone", "CopyFoldersConcurrently", json::array({"gdrive", json::array({root}), "arvello", 0}));
  auto failed = call(*p, "Rclone", "GetFailedFiles", json::array({pid}));
  // Four files were indexed and one fails, so the missing file does not drag the other three with
  // it.
  ASSERT_EQ(failed.size(), 1u) << failed.dump();
  EXPECT_EQ(failed[0]["path"], root + "/b.txt");
  EXPECT_EQ(failed[0]["errorCode"], "SOURCE_GONE");
  EXPECT_FALSE(fs::exists(storage_ / "Projets" / "b.txt"));
  auto progress = call(*p, "Rclone", "GetUnifiedProgress", json::array({pid}));
  EXPECT_EQ(progress["remaining"], 0) << progress.dump();
  EXPECT_TRUE(progress["isComplete"].get<bool>()) << progress.dump();

  // The inner Projets/a.txt changes on the platform: the check marks that
  // one, not the chosen folder's own a.txt.
  writeFile(storage_ / "Projets" / "Projets" / "a.txt", "changed on the platform");
  auto verified = call(*p, "Rclone", "VerifyCopy", json::array({"gdrive:" + root, "arvello:Projets", false}));
  // Only the inner a.txt counts as a mismatch; b.txt is absent on both sides by now and adds
  // nothing.
  EXPECT_EQ(verified["Mismatch"], 1) << verified.dump();
  std::set<std::string> failing;
  for (const auto& f : call(*p, "Rclone", "GetFailedFiles", json::array({pid}))) failing.insert(f["path"]);
  // The earlier failure of b.txt is still listed beside the new one, so the check adds to the
  // record and does not replace it.
  EXPECT_EQ(failing, (std::set<std::string>{root + "/Projets/a.txt", root + "/b.txt"}));
}

TEST_F(ProgramCloud, DropboxTeamAccountShowsTheTeamSpace) {
  for (const char* f : {"home/Perso/p.txt", "team/Equipe/Projets/e.txt"}) cloudFile(f);
  // The shim picks the folder by the value of root_namespace: an empty value shows the home
  // folder, "111" shows the team's.
  writeFile(dir_ / "cloud-dirs.json",
            json{{"dropbox", {{"key", "root_namespace"},
                              {"dirs", {{"", (cloud_ / "home").string()}, {"111", (cloud_ / "team").string()}}}}}}
                .dump());
  // The root namespace 111 differs from the home namespace 222, which marks an account whose team
  // space lies outside its home folder.
  web_->answer("POST", "/dropbox/2/users/get_current_account", 200,
               R"({"root_info":{".tag":"team","root_namespace_id":"111","home_namespace_id":"222"}})");
  auto p = start({"OZ_SHIM_CLOUD_DIRS=" + (dir_ / "cloud-dirs.json").string()});
  ASSERT_TRUE(p);
  call(*p, "Rclone", "ConnectAndIndex", json::array({"Dropbox"}));
  // Seeing Equipe means that the program took 111 from the account answer; with an empty namespace
  // the tree would show Perso.
  EXPECT_EQ(tree(*p, "dropbox", ""), std::vector<std::string>{"Equipe"});
  auto verified = importAndVerify(*p, "dropbox", "Equipe", "Equipe");
  EXPECT_TRUE(fs::exists(storage_ / "Equipe" / "Projets" / "e.txt"));
  EXPECT_EQ(verified["Checked"], 1);
}

TEST_F(ProgramCloud, OneDriveIsCorrectedToTheUsersDrive) {
  for (const char* f : {"own/Documents/d.txt", "other/Autre/x.txt"}) cloudFile(f);
  writeFile(dir_ / "cloud-dirs.json",
            json{{"onedrive", {{"key", "drive_id"},
                               {"dirs", {{"od-own", (cloud_ / "own").string()}, {"od-1", (cloud_ / "other").string()}}}}}}
                .dump());
  // Graph names od-own as the user's drive, while the sign-in set up below hands out od-1, so the
  // program has a wrong id to correct.
  web_->answer("GET", "/v1.0/me/drive", 200, R"({"id":"od-own","driveType":"business","name":"OneDrive"})");
  auto p = start({"OZ_SHIM_CLOUD_DIRS=" + (dir_ / "cloud-dirs.json").string(), "OZ_SHIM_MS_DRIVE=od-1 personal"});
  ASSERT_TRUE(p);
  call(*p, "Rclone", "ConnectAndIndex", json::array({"OneDrive"}));
  // Documents lies in the od-own folder. Without the correction the tree would show Autre.
  EXPECT_EQ(tree(*p, "onedrive", ""), std::vector<std::string>{"Documents"});
  EXPECT_NE(p->log().find("enforceOneDriveDrive: fixing drive_id from od-1 to od-own"), std::string::npos);
}

TEST_F(ProgramCloud, SharePointLibraryIsPickedBrowsedAndImported) {
  for (const char* f : {"root/Racine/r.txt", "rh/Paie/2024/q.txt", "rh/Paie/p.txt"}) cloudFile(f);
  writeFile(dir_ / "cloud-dirs.json",
            json{{"sharepoint", {{"key", "drive_id"},
                                 {"dirs", {{"root-lib", (cloud_ / "root").string()}, {"lib-rh", (cloud_ / "rh").string()}}}}}}
                .dump());
  const std::string base = "https://" + web_->host() + "/v1.0";
  // The first drive listed is not a document library. The tree expected after connecting comes
  // from root-lib, the second entry.
  web_->answer("GET", "/v1.0/sites/root/drives", 200,
               R"({"value":[{"id":"od-1","driveType":"business"},{"id":"root-lib","driveType":"documentLibrary","name":"Documents"}]})");
  // The second site is reached through the nextLink alone, so a program that stopped at the first
  // page would never list RH.
  web_->answer("GET", "/v1.0/sites", 200,
               R"({"value":[{"id":"s1","displayName":"Accueil","webUrl":"https://t.example/"}],"@odata.nextLink":")" + base +
                   R"(/sites-2"})");
  web_->answer("GET", "/v1.0/sites-2", 200, R"({"value":[{"id":"s2","displayName":"RH","webUrl":"https://t.example/sites/rh"}]})");
  web_->answer("GET", "/v1.0/sites/s1/drives", 200,
               R"({"value":[{"id":"root-lib","name":"Documents","driveType":"documentLibrary","webUrl":"https://t.example/Shared%20Documents"}]})");
  web_->answer("GET", "/v1.0/sites/s2/drives", 200,
               R"({"value":[{"id":"lib-rh","name":"Paie et contrats","driveType":"documentLibrary","webUrl":"https://t.example/sites/rh/Paie"}]})");
  web_->answer("GET", "/v1.0/drives/lib-rh", 200,
               R"({"id":"lib-rh","name":"Paie et contrats","driveType":"documentLibrary","webUrl":"https://t.example/sites/rh/Paie","parentReference":{"siteId":"s2"}})");
  // This lookup by host and path gives a longer display name than the sites listing does, which
  // lets the test tell the two sources apart.
  web_->answer("GET", "/v1.0/sites/t.example:/sites/rh:", 200,
               R"({"id":"s2","displayName":"Ressources humaines","webUrl":"https://t.example/sites/rh"})");
  auto p = start({"OZ_SHIM_CLOUD_DIRS=" + (dir_ / "cloud-dirs.json").string(), "OZ_SHIM_MS_DRIVE=od-1 business"});
  ASSERT_TRUE(p);
  call(*p, "Rclone", "ConnectAndIndex", json::array({"SharePoint"}));
  EXPECT_EQ(tree(*p, "sharepoint", ""), std::vector<std::string>{"Racine"});

  auto libs = call(*p, "Rclone", "ListSharePointSites", json::array());
  // One library from each site. Index 1 is the one found through the second page.
  ASSERT_EQ(libs.size(), 2u) << libs.dump();
  EXPECT_EQ(libs[1]["siteName"], "RH");
  EXPECT_EQ(call(*p, "Rclone", "ApplySharePointSite", json::array({libs[1]["driveId"]})), json(nullptr));
  auto current = call(*p, "Rclone", "GetCurrentSharePointDrive", json::array());
  // The name comes from the site lookup, since the listing called the same site "RH".
  EXPECT_EQ(current["siteName"], "Ressources humaines");
  EXPECT_EQ(current["driveName"], "Paie et contrats");

  // The same call showed Racine before; applying the library moved the source to lib-rh.
  EXPECT_EQ(tree(*p, "sharepoint", ""), std::vector<std::string>{"Paie"});
  auto verified = importAndVerify(*p, "sharepoint", "Paie", "Paie");
  EXPECT_EQ(readFile(storage_ / "Paie" / "2024" / "q.txt"), "rh/Paie/2024/q.txt");
  EXPECT_EQ(verified["Checked"], 2);
  EXPECT_EQ(verified["Differences"], json::array());
}

TEST_F(ProgramCloud, AProgramKilledWhileStagingASelectionKeepsTheCatalogueAndTheNextChoiceImportsWhole) {
  // Thirty thousand files make the listing long enough to be interrupted part of the way through.
  constexpr int kFolders = 30, kPerFolder = 1000;
  cloudFile("home/Petit/a.txt");
  for (int d = 0; d < kFolders; d++) {
    fs::create_directories(cloud_ / "home" / "Grand" / std::to_string(d));
    for (int f = 0; f < kPerFolder; f++) writeFile(cloud_ / "home" / "Grand" / std::to_string(d) / std::to_string(f), "");
  }
  writeFile(dir_ / "cloud-dirs.json",
            json{{"dropbox", {{"key", "root_namespace"}, {"dirs", {{"", (cloud_ / "home").string()}}}}}}.dump());
  // Root and home namespaces are equal, so this is a plain user account and the shim's single
  // folder, under the empty key, is the one shown.
  web_->answer("POST", "/dropbox/2/users/get_current_account", 200,
               R"({"root_info":{".tag":"user","root_namespace_id":"222","home_namespace_id":"222"}})");
  const std::vector<std::string> env{"OZ_SHIM_CLOUD_DIRS=" + (dir_ / "cloud-dirs.json").string()};
  auto p = start(env);
  ASSERT_TRUE(p);
  const int64_t pid = call(*p, "Rclone", "ConnectAndIndex", json::array({"Dropbox"})).value("id", int64_t{0});
  ASSERT_GT(pid, 0);
  // A complete import of one file gives the catalogue a finished selection, which the crash must
  // leave untouched.
  importAndVerify(*p, "dropbox", "Petit", "Petit");
  // The program is a parameter because the test starts a second one later; the id stays valid, as
  // both share the catalogue.
  auto catalogued = [&](HeadlessProgram& q) { return call(q, "Rclone", "GetTransferStats", json::array({pid})); };
  const json before = catalogued(*p);
  ASSERT_EQ(before["totalFiles"], 1) << before.dump();

  call(*p, "Rclone", "SetSourceRoots", json::array({"dropbox", json::array({"Grand"})}));
  // The call does not return until the listing ends, so it runs on its own thread while this one
  // watches the status.
  auto listing = std::async(std::launch::async, [&] {
    return p->call("Rclone", "IndexChosenFolders", json::array({json::array({"Grand"})}));
  });
  // Killed once part of the listing is staged, before the selection is written.
  int64_t staged = 0;
  // The loop also ends when the listing does, so a listing that finishes too early leads to the
  // checks below and not to an endless wait.
  while (staged == 0 && listing.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    auto st = p->call("Rclone", "GetCatalogingStatus", json::array());
    // Until the new listing's first count, the status still shows the last
    // selection, whose one root was processed.
    if (st && st->contains("result") && (*st)["result"].value("processedRoots", 1) == 0)
      staged = (*st)["result"].value("totalFiles", int64_t{0});
  }
  p->crash();
  // The thread uses p by reference, so it has to finish before p is given the restarted program.
  listing.wait();
  ASSERT_GT(staged, 0) << "the listing ended before the program could be killed";
  // A count below 30,000 shows that the kill came before everything was staged.
  ASSERT_LT(staged, kFolders * kPerFolder) << "the listing ended before the program could be killed";

  p = start(env);
  ASSERT_TRUE(p);
  const json after = catalogued(*p);
  // The totals still describe the Petit selection: files staged for Grand did not leak into the
  // catalogue.
  EXPECT_EQ(after["totalFiles"], before["totalFiles"]) << after.dump();
  EXPECT_EQ(after["successful"], before["successful"]) << after.dump();
  // The direct call is used because an error is the wanted answer: copying must not start from a
  // selection whose listing was cut short.
  auto refused = p->call("Rclone", "CopyQueuedFiles", json::array({pid, "arvello", 0}));
  ASSERT_TRUE(refused && refused->contains("error")) << (refused ? refused->dump() : "no answer");
  EXPECT_EQ((*refused)["error"], "the cataloguing of the chosen folders did not finish: choose the folders again");

  call(*p, "Rclone", "SetSourceRoots", json::array({"dropbox", json::array({"Grand"})}));
  auto verified = importAndVerify(*p, "dropbox", "Grand", "Grand");
  // Choosing the folder again lists it from the start, so the files staged before the crash are
  // neither lost nor counted twice.
  EXPECT_EQ(verified["Checked"], kFolders * kPerFolder);
  EXPECT_EQ(verified["Mismatch"], 0);
}

}  // namespace
}  // namespace ozmir::test
