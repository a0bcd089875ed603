// File URIs of chosen local folders, and back.
#include <gtest/gtest.h>

#include <filesystem>

#include "sources/file_uri.h"
#include "sources/local_walk.h"

namespace ozmir::sources {
namespace {

TEST(LocalFileURI, WindowsAndPosixPathsRoundTrip) {
  // back differs from path where the path gets normalised on the way: "C:\Users\Ana\.\x\..\" loses
  // its dot segments and its trailing separator.
  struct Case {
    std::string path, uri, back;
  };
  // The server of a share becomes the URI's host, while a drive path has an empty host and so
  // three slashes. Escapes are made per UTF-8 byte, so "é" gives %C3%A9, and a literal "%" becomes
  // %25 so that it is not read as an escape on the way back.
  std::vector<Case> cases{
      {"\\\\srv\\partage\\Dossier A", "file://srv/partage/Dossier%20A", "\\\\srv\\partage\\Dossier A"},
      {"\\\\srv\\partage", "file://srv/partage", "\\\\srv\\partage"},
      {"C:\\Users\\Ana", "file:///C:/Users/Ana", "C:\\Users\\Ana"},
      {"C:\\Users\\Ana\\.\\x\\..\\", "file:///C:/Users/Ana", "C:\\Users\\Ana"},
      {"D:\\100% #1 ?é", "file:///D:/100%25%20%231%20%3F%C3%A9", "D:\\100% #1 ?é"},
  };
  // A rooted path without a drive is absolute on Linux; on Windows it is on
  // the current folder's drive.
#ifdef _WIN32
  const std::string drive = std::filesystem::current_path().root_name().string();
  cases.push_back({"/home/ana/Été 2024/l'été \"x\"",
                   "file:///" + drive + "/home/ana/%C3%89t%C3%A9%202024/l%27%C3%A9t%C3%A9%20%22x%22",
                   drive + "\\home\\ana\\Été 2024\\l'été \"x\""});
#else
  cases.push_back({"/home/ana/Été 2024/l'été \"x\"",
                   "file:///home/ana/%C3%89t%C3%A9%202024/l%27%C3%A9t%C3%A9%20%22x%22",
                   "/home/ana/Été 2024/l'été \"x\""});
#endif
  for (const auto& c : cases) {
    auto uri = fileURIFromPath(c.path);
    ASSERT_TRUE(uri) << c.path;
    EXPECT_EQ(*uri, c.uri);
    auto back = pathFromFileURI(*uri);
    ASSERT_TRUE(back) << *uri;
    EXPECT_EQ(*back, c.back);
  }
}

TEST(LocalFileURI, RelativePathsBecomeAbsolute) {
  auto uri = fileURIFromPath("some dir");
  ASSERT_TRUE(uri);
  auto back = pathFromFileURI(*uri);
  ASSERT_TRUE(back);
  // A relative path is resolved against the process's current folder, so the expected text has to
  // be worked out at run time.
  EXPECT_EQ(*back, (std::filesystem::current_path() / "some dir").string());
}

TEST(LocalFileURI, RejectsOtherSchemesAndBadEscapes) {
  auto http = pathFromFileURI("https://srv/x");
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error().message(), "unsupported URI scheme: https");
  // "%2" lacks its second digit and "%zz" has no hex digits. Either one fails the whole conversion
  // instead of being kept as text.
  EXPECT_FALSE(pathFromFileURI("file:///C:/a%2"));
  EXPECT_FALSE(pathFromFileURI("file:///C:/a%zz"));
  EXPECT_FALSE(pathFromFileURI("no scheme"));
}

TEST(LocalRecords, RootNamesAndMimeTypes) {
  EXPECT_EQ(localRootName("D:\\Data\\Projets"), "Projets");
  EXPECT_EQ(localRootName("D:\\Data\\Projets\\"), "Projets");
  EXPECT_EQ(localRootName("/srv/data/Projets/"), "Projets");
  // For the root of a share the name is the share, not the server.
  EXPECT_EQ(localRootName("\\\\srv\\partage"), "partage");
  EXPECT_EQ(localMimeType("archive.tar.gz"), ".gz");
  EXPECT_EQ(localMimeType("README"), "");
  // The type is the text from the last dot on, dot included. A name whose only dot comes first is
  // therefore all extension, unlike with std::filesystem, where extension() would be empty.
  EXPECT_EQ(localMimeType(".bashrc"), ".bashrc");
}

}  // namespace
}  // namespace ozmir::sources
