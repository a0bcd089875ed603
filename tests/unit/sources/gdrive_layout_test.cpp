/*
 * Checks how a list of Google shared drives becomes sections of an rclone configuration, and how
 * an older Google Drive section is turned into the newer form. The small steps come first: folder
 * names, section names and the reading of rclone's drive list. The layout and migration tests then
 * parse a configuration text, change its sections and render them again, so the comparison of
 * whole texts covers the order of sections and the blank lines as well. Everything happens in
 * memory, without running rclone or touching a file.
 */
#include "sources/gdrive_layout.h"

#include <gtest/gtest.h>

namespace ozmir::sources {
namespace {

TEST(GoogleDriveFolderNames, AreSafeUniqueAndStable) {
  const std::pair<std::string, std::string> safe[] = {
      {"Ventes", "Ventes"},
      {"Dossier \"Labo\"", "Dossier 'Labo'"},
      {"R&D / Archives\\2024", "R&D - Archives-2024"},
      {"line\none\r\ttwo", "line one  two"},
      {"  \n ", "Drive"},
      {"Équipe 日本", "Équipe 日本"},
      {"a=b", "a-b"},  // rclone reads the first "=" as the end of the folder name
      {"..", "Drive"},
      {".", "Drive"},
      {"\x01x\x7f", "x"},
  };
  // Characters with a meaning in the upstreams line are replaced: double quotes become single
  // ones, and slashes, backslashes and "=" become hyphens. Line breaks and tabs turn into blanks,
  // and the ends are trimmed. What is then empty, "." or ".." falls back to "Drive".
  for (const auto& [in, want] : safe) EXPECT_EQ(sanitizeUpstreamDir(in), want) << in;

  // Each call adds the name it returns to the set, so the order of the calls matters. "Ventes" is
  // free at first; the second call finds it taken, and "Ventes (2)" as well, and gets "Ventes
  // (3)".
  std::set<std::string> used{"Ventes (2)"};
  EXPECT_EQ(uniqueUpstreamDir("Ventes", used), "Ventes");
  EXPECT_EQ(uniqueUpstreamDir("Ventes", used), "Ventes (3)");
  EXPECT_EQ(uniqueUpstreamDir("Ventes", used), "Ventes (4)");
  EXPECT_EQ(uniqueUpstreamDir("RH", used), "RH");

  // In the section name "." and "/" of the id become underscores, while the hyphen and the
  // underscore stay.
  EXPECT_EQ(teamDriveSection("0AB.c-d_e/f"), "gdrive-td-0AB_c-d_e_f");
}

TEST(SharedDriveList, ParsesRcloneOutput) {
  auto drives = parseSharedDrives(R"([{"id":"0AA","kind":"drive#teamDrive","name":"Ventes"},{"id":"0BB"}])");
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->size(), 2u);
  EXPECT_EQ((*drives)[0], (GoogleSharedDrive{"0AA", "drive#teamDrive", "Ventes"}));
  EXPECT_EQ((*drives)[1].name, "");
  // A JSON null counts as an empty list, whereas an empty output, an object or a list of something
  // other than objects is an error.
  EXPECT_TRUE(parseSharedDrives("null")->empty());
  for (const char* bad : {"", "{}", "[1]", "not json"}) EXPECT_FALSE(parseSharedDrives(bad)) << bad;
}

std::string rebuilt(const std::string& text, const std::vector<GoogleSharedDrive>& drives) {
  auto r = buildGoogleDriveLayout(rclone::parseConfigSections(text), drives);
  // A failed build is recorded here and gives an empty text, so the caller's comparison fails too
  // instead of reading a result that is not there.
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? rclone::renderConfigSections(r->config.preamble, r->config.sections) : "";
}

// A file as rclone and the program leave it after a Google connection, with
// the layout of an earlier connection still in it.
const std::string kConnected =
    "[arvello]\ntype = arvello\nbase_url = https://acme.example\ntoken = {\"access_token\":\"p\"}\nroot = 17\n\n"
    "[gdrive-oauth]\ntype = drive\nscope = drive.readonly\ntoken = {\"access_token\":\"ya29\"}\n\n"
    "[gdrive-td-gone]\ntype = alias\nremote = gdrive-oauth,team_drive=gone,root_folder_id=:\n\n"
    "[gdrive]\ntype = combine\nupstreams = \"Mon Drive=gdrive-mydrive:\"\n\n"
    "[dropbox]\ntype = dropbox\ntoken = {\"access_token\":\"d\"}\n";

TEST(GoogleDriveLayout, ReplacesTheLayoutAndKeepsEverythingElse) {
  // Two drives get no section: one has a blank id, and the other's id holds a comma, a line break
  // and brackets, which would break the remote line. " Ventes " is trimmed, meets the first
  // "Ventes" and becomes "Ventes (2)". The drive without a name is listed under its id, 0CCC.
  std::string out = rebuilt(kConnected, {{"0AAA", "drive#teamDrive", "Ventes"},
                                         {"0BBB", "drive#teamDrive", " Ventes "},
                                         {"x.y", "drive#teamDrive", "R&D / \"Labo\"\n"},
                                         {"  ", "drive#teamDrive", "no id"},
                                         {"bad,id\n[x]", "drive#teamDrive", "unusable id"},
                                         {"0CCC", "drive#teamDrive", ""}});
  // The old gdrive-td-gone and gdrive sections disappear, the other sections keep their order, and
  // the new layout follows them. The remote line carries the real id, x.y, although its section is
  // named gdrive-td-x_y.
  EXPECT_EQ(out,
            "[arvello]\ntype = arvello\nbase_url = https://acme.example\ntoken = {\"access_token\":\"p\"}\nroot = 17\n\n"
            "[gdrive-oauth]\ntype = drive\nscope = drive.readonly\ntoken = {\"access_token\":\"ya29\"}\n\n"
            "[dropbox]\ntype = dropbox\ntoken = {\"access_token\":\"d\"}\n\n"
            "[gdrive-mydrive]\ntype = alias\nremote = gdrive-oauth:\n\n"
            "[gdrive-td-0AAA]\ntype = alias\nremote = gdrive-oauth,team_drive=0AAA,root_folder_id=:\n\n"
            "[gdrive-td-0BBB]\ntype = alias\nremote = gdrive-oauth,team_drive=0BBB,root_folder_id=:\n\n"
            "[gdrive-td-x_y]\ntype = alias\nremote = gdrive-oauth,team_drive=x.y,root_folder_id=:\n\n"
            "[gdrive-td-0CCC]\ntype = alias\nremote = gdrive-oauth,team_drive=0CCC,root_folder_id=:\n\n"
            "[gdrive-shareddrives]\ntype = combine\nupstreams = \"Ventes=gdrive-td-0AAA:\" "
            "\"Ventes (2)=gdrive-td-0BBB:\" \"R&D - 'Labo'=gdrive-td-x_y:\" \"0CCC=gdrive-td-0CCC:\"\n\n"
            "[gdrive-sharedwithme]\ntype = alias\nremote = gdrive-oauth,shared_with_me=true:\n\n"
            "[gdrive]\ntype = combine\nupstreams = \"Mon Drive=gdrive-mydrive:\" "
            "\"Drive partagés=gdrive-shareddrives:\" \"Partagés avec moi=gdrive-sharedwithme:\"\n\n");
  // Rebuilding from its own output gives the same file.
  EXPECT_EQ(rebuilt(out, {{"0AAA", "", "Ventes"},
                          {"0BBB", "", " Ventes "},
                          {"x.y", "", "R&D / \"Labo\"\n"},
                          {"0CCC", "", ""}}),
            out);
}

TEST(GoogleDriveLayout, EdgeCases) {
  // Without shared drives the combine for them is left out, and so is its entry in the top-level
  // upstreams.
  std::string none = rebuilt(kConnected, {});
  EXPECT_EQ(none.find("gdrive-shareddrives"), std::string::npos);
  EXPECT_NE(none.find("upstreams = \"Mon Drive=gdrive-mydrive:\" \"Partagés avec moi=gdrive-sharedwithme:\"\n"),
            std::string::npos);

  // Two ids that only differ in replaced characters get two sections.
  std::string twins = rebuilt(kConnected, {{"a.b", "", "One"}, {"a_b", "", "Two"}});
  EXPECT_NE(twins.find("\"One=gdrive-td-a_b:\" \"Two=gdrive-td-a_b_2:\""), std::string::npos) << twins;
  // The number is added to the section name alone; team_drive still holds the drive's own id, a_b.
  EXPECT_NE(twins.find("[gdrive-td-a_b_2]\ntype = alias\nremote = gdrive-oauth,team_drive=a_b,"), std::string::npos);

  // The layout's aliases point at gdrive-oauth, so a file that has just a [gdrive] section is
  // refused with an error.
  auto missing = buildGoogleDriveLayout(rclone::parseConfigSections("[gdrive]\ntype = drive\n"), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no [gdrive-oauth] section in rclone.conf: Google Drive is not connected");
}

TEST(GoogleDriveLegacyMigration, TurnsTheDriveSectionIntoTheTokenSection) {
  struct Case {
    const char* name;
    std::string in;
    // An empty value means that there is nothing to migrate, which differs from a configuration
    // that comes back unchanged.
    std::optional<std::string> want;
  };
  // What makes a section a legacy one is the name gdrive together with the type drive; the combine
  // of the newer layout has the same name but another type.
  const std::string legacy = "[gdrive]\ntype = drive\nscope = drive.readonly\ntoken = {\"access_token\":\"old\"}\n";
  const Case cases[] = {
      {"renamed", "[box]\ntype = box\n\n" + legacy,
       "[box]\ntype = box\n\n[gdrive-oauth]\ntype = drive\nscope = drive.readonly\ntoken = {\"access_token\":\"old\"}\n\n"},
      {"dropped next to a token section", "[gdrive-oauth]\ntype = drive\ntoken = {}\n\n" + legacy,
       "[gdrive-oauth]\ntype = drive\ntoken = {}\n\n"},
      {"the combine is no legacy section", "[gdrive-oauth]\ntype = drive\n[gdrive]\ntype = combine\n", std::nullopt},
      {"no Google Drive", "[box]\ntype = box\n", std::nullopt},
      {"the last drive section counts", "[gdrive]\ntype = combine\n\n" + legacy,
       "[gdrive]\ntype = combine\n\n[gdrive-oauth]\ntype = drive\nscope = drive.readonly\ntoken = "
       "{\"access_token\":\"old\"}\n\n"},
  };
  for (const auto& c : cases) {
    // The legacy section is renamed to gdrive-oauth with its settings kept. If a gdrive-oauth
    // section exists already, that one stays as it is, even with the token {}, and the legacy
    // section is dropped. A combine in front of the legacy section is left alone.
    auto r = migrateLegacyGoogleDrive(rclone::parseConfigSections(c.in));
    // Comparing presence first makes it certain that want holds a text whenever the next line
    // reads it.
    ASSERT_EQ(r.has_value(), c.want.has_value()) << c.name;
    if (r) EXPECT_EQ(rclone::renderConfigSections(r->preamble, r->sections), *c.want) << c.name;
  }
}

}  // namespace
}  // namespace ozmir::sources
