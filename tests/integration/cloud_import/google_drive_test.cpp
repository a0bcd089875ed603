// Google Drive with its default layout, read by the real rclone: My Drive,
// shared drives and what others share are folders of one combine remote.
// Google itself is a set of local folders: the layout's aliases are
// pointed at them through rclone's environment
// overrides, and the shim answers the shared-drive list.
#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "cloud_fixture.h"
#include "core/logger.h"
#include "sources/connect_result.h"

namespace ozmir {
namespace {
using test::CloudImport;
using test::ScopedEnv;
namespace fs = std::filesystem;

// Connects Google Drive, lets the program write its combine layout into rclone.conf, and reads
// that layout back both as configuration and as folders. ConnectAndIndex builds the remotes, the
// environment variables redirect their contents to local folders, and drives.json decides which
// shared drives the shim reports. Tests change drives.json or the config file before calling the
// code that reads it, then use names() and configDump() to see the effect. The same layout has to
// come out of a new connection, a refresh and a migrated file.
struct GoogleDrive : CloudImport {
  fs::path google = dir / "google";
  // The base fixture makes gdrive an alias through these two variables. They are cleared here
  // because they would override the gdrive section that the connection writes; members of the
  // derived fixture are built after those of the base, so this setting wins.
  ScopedEnv noType{"RCLONE_CONFIG_GDRIVE_TYPE", nullptr};
  ScopedEnv noRemote{"RCLONE_CONFIG_GDRIVE_REMOTE", nullptr};
  // rclone 1.60 keeps the "-" of a remote's name in these variables.
  ScopedEnv myDrive{"RCLONE_CONFIG_GDRIVE-MYDRIVE_REMOTE", (dir / "google" / "my").c_str()};
  // The variable name contains the remote name gdrive-td- followed by the drive id, so the ids
  // here must be those listed in drives.json.
  ScopedEnv sales{"RCLONE_CONFIG_GDRIVE-TD-0AAA_REMOTE", (dir / "google" / "sales").c_str()};
  ScopedEnv sales2{"RCLONE_CONFIG_GDRIVE-TD-0BBB_REMOTE", (dir / "google" / "sales2").c_str()};
  ScopedEnv shared{"RCLONE_CONFIG_GDRIVE-SHAREDWITHME_REMOTE", (dir / "google" / "shared").c_str()};
  ScopedEnv drives{"OZ_SHIM_GDRIVE_DRIVES", (dir / "drives.json").c_str()};

  void SetUp() override {
    CloudImport::SetUp();
    auth::installProviderTokenHook(*rc, *repo);
    for (const char* f : {"my/Notes/n.txt", "sales/Contrats/c1.txt", "sales2/Contrats/other.txt",
                          "sales2/Contrats/Annexes/a.txt", "shared/Partage/s.txt"}) {
      fs::create_directories((google / f).parent_path());
      // Each file contains its own path, so a copy found in storage tells which drive it came
      // from.
      test::writeFile(google / f, f);
    }
    // Both drives have the same name on purpose: the layout has to keep them apart by id and give
    // them different folder names.
    test::writeFile(dir / "drives.json", R"([{"id":"0AAA","kind":"drive#teamDrive","name":"Ventes"},
                                             {"id":"0BBB","kind":"drive#teamDrive","name":"Ventes"}])");
  }

  nlohmann::json configDump() {
    auto run = rc->runner().capture(Cancel::none(), {"config", "dump"});
    EXPECT_TRUE(run.asStatus()) << run.err;
    // With exceptions switched off, output that is not JSON gives a discarded value, for which
    // is_object() is false.
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  // A failed listing is reported and gives an empty list, since a function that returns a value
  // cannot use ASSERT_TRUE. The names are sorted by bytes, which puts "É" after all ASCII letters.
  std::vector<std::string> names(const std::string& path) {
    auto items = b->sources.ListRemoteFolderShallow(Cancel::none(), "gdrive", path);
    EXPECT_TRUE(items) << (items ? "" : items.error().message());
    std::vector<std::string> out;
    for (const auto& i : items ? *items : std::vector<rclone::RcloneItem>{}) out.push_back(i.Name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(GoogleDrive, ConnectionBuildsTheLayoutThatIsBrowsedAndImported) {
  auto connected = b->sources.ConnectAndIndex(Cancel::none(), "Google Drive");
  ASSERT_TRUE(connected) << connected.error().message();

  auto conf = configDump();
  ASSERT_TRUE(conf.is_object());
  EXPECT_EQ(conf["gdrive"]["type"], "combine");
  // Each upstream is written as folder=remote: and quoted as a whole, because the folder names
  // contain spaces.
  EXPECT_EQ(conf["gdrive"]["upstreams"],
            "\"Mon Drive=gdrive-mydrive:\" \"Drive partagés=gdrive-shareddrives:\" "
            "\"Partagés avec moi=gdrive-sharedwithme:\"");
  EXPECT_EQ(conf["gdrive-shareddrives"]["upstreams"], "\"Ventes=gdrive-td-0AAA:\" \"Ventes (2)=gdrive-td-0BBB:\"");
  EXPECT_TRUE(conf["gdrive-oauth"]["token"].get<std::string>().starts_with("{\"access_token\":\"shim-gdrive-oauth"));

  EXPECT_EQ(names(""), (std::vector<std::string>{"Drive partagés", "Mon Drive", "Partagés avec moi"}));
  EXPECT_EQ(names("Drive partagés"), (std::vector<std::string>{"Ventes", "Ventes (2)"}));
  // other.txt is in this folder too, but browsing shows folders only.
  EXPECT_EQ(names("Drive partagés/Ventes (2)/Contrats"), (std::vector<std::string>{"Annexes"}));
  EXPECT_EQ(names("Partagés avec moi"), (std::vector<std::string>{"Partage"}));

  // The other Ventes drive also has a Contrats folder, holding c1.txt, so reading the wrong drive
  // would show in the file names.
  const std::string root = "Drive partagés/Ventes (2)/Contrats";
  catalogue({root});
  auto st = b->importer.CopyFoldersConcurrently(Cancel::none(), "gdrive", {root}, "arvello", 0);
  ASSERT_TRUE(st) << st.error().message();
  auto files = fileStatuses();
  EXPECT_EQ(files[root + "/other.txt"], "copied");
  EXPECT_EQ(files[root + "/Annexes/a.txt"], "copied");
  EXPECT_EQ(files.size(), 2u);
  // The copy lands under the last part of the root: "Drive partagés/Ventes (2)/Contrats" becomes
  // Contrats in storage. The content proves that it came from sales2.
  EXPECT_EQ(test::readFile(storage / "Contrats" / "Annexes" / "a.txt"), "sales2/Contrats/Annexes/a.txt");
}

TEST_F(GoogleDrive, AwkwardSharedDriveNamesBecomeFoldersRcloneReads) {
  // The variables must stay set until the last listing, so they are kept for the whole test;
  // holding pointers lets the vector grow without moving a ScopedEnv.
  std::vector<std::unique_ptr<ScopedEnv>> aliases;
  for (const char* id : {"0C1", "0C2", "0C3", "0C4", "0C5", "0C6"}) {
    // The inner folder carries the drive id, so listing a renamed drive shows which one is behind
    // the name.
    fs::create_directories(google / id / ("in-" + std::string(id)));
    aliases.push_back(std::make_unique<ScopedEnv>("RCLONE_CONFIG_GDRIVE-TD-" + std::string(id) + "_REMOTE",
                                                  (google / id).c_str()));
  }
  // Characters that would break an upstream entry are replaced: double quotes become single ones,
  // "/", "\" and "=" become "-", and a line break becomes a space. "=" matters because it
  // separates the folder from its remote, so "a=b" has to become "a-b".
  test::writeFile(dir / "drives.json", R"([{"id":"0C1","name":"Dossier \"Clients\""},
                                           {"id":"0C2","name":"R&D / Labo\\2024"},
                                           {"id":"0C3","name":"Ligne 1\nLigne 2"},
                                           {"id":"0C4","name":"Équipe Ventes"},
                                           {"id":"0C5","name":"Équipe Ventes"},
                                           {"id":"0C6","name":"a=b"}])");
  auto connected = b->sources.ConnectAndIndex(Cancel::none(), "Google Drive");
  ASSERT_TRUE(connected) << connected.error().message();
  const std::vector<std::string> want{"Dossier 'Clients'", "Ligne 1 Ligne 2", "R&D - Labo-2024",
                                      "a-b",                "Équipe Ventes",   "Équipe Ventes (2)"};
  EXPECT_EQ(names("Drive partagés"), want);
  // Numbers follow the order of the list: 0C4 comes first and keeps the plain name, 0C5 gets
  // "(2)".
  EXPECT_EQ(names("Drive partagés/Équipe Ventes (2)"), std::vector<std::string>{"in-0C5"});
  EXPECT_EQ(names("Drive partagés/Ligne 1 Ligne 2"), std::vector<std::string>{"in-0C3"});

  // The same list gives the same folders next time.
  ASSERT_TRUE(b->connectors.RefreshGoogleSharedDrives(Cancel::none()));
  // Catalogued paths contain these folder names, so a refresh that named them differently would
  // leave the paths pointing at other folders.
  EXPECT_EQ(names("Drive partagés"), want);
}

// The shared drives cannot be listed: My Drive and what others share are
// there all the same, the user is told why the shared drives are missing,
// and listing them again brings them.
TEST_F(GoogleDrive, AFailedSharedDriveListStillGivesMyDriveAndSaysWhy) {
  // Without this file the shim cannot answer the drive list, while the connection itself still
  // succeeds.
  fs::remove(dir / "drives.json");
  auto connected = b->sources.ConnectAndIndex(Cancel::none(), "Google Drive");
  ASSERT_TRUE(connected) << connected.error().message();
  // The shared drives folder is left out altogether instead of being shown empty.
  EXPECT_EQ(names(""), (std::vector<std::string>{"Mon Drive", "Partagés avec moi"}));
  EXPECT_EQ(names("Mon Drive"), (std::vector<std::string>{"Notes"}));
  // The connection returns success, so the reason has to be fetched from the connectors
  // afterwards.
  auto note = b->connectors.lastGoogleDriveLayout();
  EXPECT_TRUE(note.sharedDrivesError.starts_with("rclone backend drives failed: exit status 1")) << note.sharedDrivesError;

  // The slash in "0B/B" is what keeps that id out of a remote name; the first drive is valid and
  // must still be added.
  test::writeFile(dir / "drives.json", R"([{"id":"0AAA","kind":"drive#teamDrive","name":"Ventes"},
                                           {"id":"0B/B","kind":"drive#teamDrive","name":"Archives"}])");
  auto again = b->connectors.RefreshGoogleSharedDrives(Cancel::none());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->sharedDrivesError, "");
  // A drive whose id cannot be part of a remote is named, not dropped unsaid.
  EXPECT_EQ(again->leftOutDrives, std::vector<std::string>{"Archives"});
  EXPECT_EQ(names("Drive partagés"), std::vector<std::string>{"Ventes"});
}

TEST_F(GoogleDrive, ALegacyFileIsMigratedWhenItsTokenIsPutBack) {
  // Appends the older form, a single gdrive section of type drive that holds its own token.
  test::writeFile(config, test::readFile(config) +
                              "\n[gdrive]\ntype = drive\nscope = drive.readonly\ntoken = {\"access_token\":\"old\"}\n");
  log::Capture cap;
  // The token is given for "gdrive" but ends up in gdrive-oauth, where it replaces the old one;
  // gdrive itself becomes the combine remote.
  ASSERT_TRUE(rc->injectTokenIntoConfig("gdrive", R"({"access_token":"new"})"));
  EXPECT_TRUE(cap.contains("[rclone] injectTokenIntoConfig: migrated Google Drive to the combine layout"));

  auto conf = configDump();
  EXPECT_EQ(conf["gdrive-oauth"]["token"], R"({"access_token":"new"})");
  EXPECT_EQ(conf["gdrive-oauth"]["type"], "drive");
  // The migration does not include the shared drives, even though drives.json is present: they
  // come with the refresh below.
  EXPECT_EQ(conf["gdrive"]["upstreams"], "\"Mon Drive=gdrive-mydrive:\" \"Partagés avec moi=gdrive-sharedwithme:\"");
  // The platform's own section has to survive the rewriting of the file.
  EXPECT_EQ(conf["arvello"]["root"], "17");
  EXPECT_EQ(names(""), (std::vector<std::string>{"Mon Drive", "Partagés avec moi"}));
  EXPECT_EQ(names("Mon Drive"), (std::vector<std::string>{"Notes"}));

  // Shared drives found later join the layout; nothing is migrated twice.
  ASSERT_TRUE(b->connectors.RefreshGoogleSharedDrives(Cancel::none()));
  EXPECT_EQ(names("Drive partagés"), (std::vector<std::string>{"Ventes", "Ventes (2)"}));
  auto lines = cap.lines();
  // The capture covers both the migration and the refresh, so a count of 1 shows that the refresh
  // did not rebuild an old file again.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("rebuilding combine") != std::string::npos; }),
            1);
}

TEST_F(GoogleDrive, LayoutSwitchedOff) {
  // Starts from the current settings to keep the sign-in port chosen in SetUp. The Backend already
  // exists by now, so the switch reaches it through the global settings; the next SetUp sets them
  // afresh.
  core::Settings s = core::settings();
  s.gdriveSharedDrives = false;
  core::setSettings(s);
  log::Capture cap;
  ASSERT_TRUE(b->sources.ConnectAndIndex(Cancel::none(), "Google Drive"));
  EXPECT_TRUE(cap.contains("[rclone] enforceGoogleDriveCombine: disabled via AV_GDRIVE_SHARED_DRIVES"));
  auto conf = configDump();
  // With the layout off, the sign-in stays in a plain drive section and no separate gdrive-oauth
  // is written.
  EXPECT_EQ(conf["gdrive"]["type"], "drive");
  EXPECT_FALSE(conf.contains("gdrive-oauth"));
}

}  // namespace
}  // namespace ozmir
