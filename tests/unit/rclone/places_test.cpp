// Places the page names: only the program's remotes by name, and local
// folders by their full path; every form rclone reads as a place of its own
// is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "rclone/places.h"

namespace ozmir::rclone {
namespace {

TEST(Places, OnlyTheProgramsRemotesByName) {
  struct Case {
    Side side;
    std::string place;
    bool ok;
  } cases[] = {
      {Side::Platform, "arvello:Projets/2024", true},
      {Side::Platform, "arvello:", true},
      {Side::Source, "gdrive:Drive partagés/Ventes", true},
      {Side::Source, "sharepoint:", true},
      {Side::Source, "arvello:x", false},  // the platform is no source
      {Side::Platform, "gdrive:x", false},
      {Side::Platform, ":local:/tmp/secret", false},
      {Side::Source, ":http,url='http://127.0.0.1:8080/':", false},
      {Side::Platform, "arvello,root_folder_id=1:x", false},
      {Side::Source, "gdrive,team_drive=0AAA:x", false},
      {Side::Source, "/tmp/secret", false},
      {Side::Platform, "written", false},
      {Side::Source, "local:/tmp", false},
      {Side::Platform, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(checkPlace(c.side, c.place)), c.ok) << c.place;
  EXPECT_TRUE(checkRemote(Side::Platform, "arvello"));
  EXPECT_FALSE(checkRemote(Side::Platform, "--rc"));
  EXPECT_FALSE(checkRemote(Side::Source, ":local"));
}

TEST(Places, LocalFoldersByTheirFullPath) {
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {std::filesystem::temp_directory_path().string(), true},
      {windows ? "C:\\Nulle\\Part" : "/nulle/part", false},
      {":local:/srv", false},
      {"partage/compta", false},
      {"gdrive:x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(checkLocalFolder(c.path)), c.ok) << c.path;
}

}  // namespace
}  // namespace ozmir::rclone
