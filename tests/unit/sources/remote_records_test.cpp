// Catalogue records made of listed entries.
#include <gtest/gtest.h>

#include "sources/remote_records.h"

namespace ozmir::sources {
namespace {

// The result is dereferenced unchecked, so this helper is only for JSON that decodes. Bad entries
// are passed to decodeListedEntry directly.
ListedEntry entry(const char* json) { return *decodeListedEntry(nlohmann::json::parse(json)); }

TEST(RemoteRecords, PathsAndParents) {
  // The chosen folder and the entry's path are joined, then cleaned: "A//B" with "./c/../d" gives
  // "A/B/d", and backslashes become slashes. The parent of a top-level path is ".", not an empty
  // string.
  struct Case {
    std::string chosen, entryPath, path, parent;
  } cases[] = {
      {"Projects", "Sub/x.txt", "Projects/Sub/x.txt", "Projects/Sub"},
      {"Projects/", "x.txt", "Projects/x.txt", "Projects"},
      {"", "Top", "Top", "."},
      {"", "Top/y", "Top/y", "Top"},
      {"A//B", "./c/../d", "A/B/d", "A/B"},
      {"A\\B", "c", "A/B/c", "A/B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cataloguePath(c.chosen, c.entryPath), c.path) << c.chosen << " " << c.entryPath;
    EXPECT_EQ(catalogueParent(c.path), c.parent) << c.path;
  }
}

TEST(RemoteRecords, FolderIdsAndTimes) {
  auto withId = folderRecord(7, "Projects",
                             entry(R"({"Path":"Sub","Name":"Sub","IsDir":true,"ID":"1AbC","ModTime":"2024-03-01T10:00:00Z"})"));
  EXPECT_EQ(withId.RemoteID, "1AbC");
  EXPECT_EQ(withId.Path, "Projects/Sub");
  EXPECT_EQ(withId.ParentRemote, "Projects");
  EXPECT_EQ(withId.ProviderID, 7);
  EXPECT_EQ(formatRfc3339(withId.ModifiedTime), "2024-03-01T10:00:00Z");
  // The entry carries only a ModTime, so the same value serves as the creation time.
  EXPECT_EQ(withId.CreatedTime, withId.ModifiedTime);

  // Without an ID the path stands in as RemoteID, here "Sub". A ModTime that cannot be read gives
  // a zero time and does not make the entry fail.
  auto noId = folderRecord(7, "", entry(R"({"Path":"Sub","Name":"Sub","IsDir":true,"ModTime":"garbage"})"));
  EXPECT_EQ(noId.RemoteID, "Sub");
  EXPECT_EQ(noId.ParentRemote, ".");
  EXPECT_TRUE(noId.ModifiedTime.isZero());
}

TEST(RemoteRecords, FileHashesAndTypes) {
  // The SHA1 field also takes a provider's own hash, such as quickxorhash or DropboxHash, when
  // there is no SHA-1. Several spellings of a hash name are accepted, and an empty value is passed
  // over: "md5" empty and "MD5" set to "x" gives "x".
  struct Case {
    std::string json, md5, sha1, mime;
  } cases[] = {
      {R"({"Path":"a/r.pdf","Name":"r.pdf","Hashes":{"md5":"m","sha1":"s","crc32":"c"}})", "m", "s", ".pdf"},
      {R"({"Path":"o.docx","Name":"o.docx","Hashes":{"quickxorhash":"q"}})", "", "q", ".docx"},
      {R"({"Path":"d","Name":"d","Hashes":{"MD5":"M","DropboxHash":"D"}})", "M", "D", ""},
      {R"({"Path":"e.tar.gz","Name":"e.tar.gz","Hashes":{"md5":"","MD5":"x","sha1":"","SHA-1":"y"}})", "x", "y", ".gz"},
  };
  for (const auto& c : cases) {
    auto f = fileRecord(3, "P", entry(c.json.c_str()));
    EXPECT_EQ(f.MD5, c.md5) << c.json;
    EXPECT_EQ(f.SHA1, c.sha1) << c.json;
    EXPECT_EQ(f.MimeType, c.mime) << c.json;
  }
  auto f = fileRecord(3, "P", entry(R"({"Path":"a/r.pdf","Name":"r.pdf","Size":42})"));
  // The folder comes from the joined path: "P" and "a/r.pdf" give "P/a".
  EXPECT_EQ(f.FolderRemote, "P/a");
  EXPECT_EQ(f.Name, "r.pdf");
  EXPECT_EQ(f.Size, 42);
}

TEST(RemoteRecords, BadEntriesAreErrors) {
  // A missing Path, a Size given as text and an entry that is not an object are each refused.
  EXPECT_FALSE(decodeListedEntry(nlohmann::json::parse(R"({"Name":"x"})")));
  EXPECT_FALSE(decodeListedEntry(nlohmann::json::parse(R"({"Path":"x","Size":"big"})")));
  EXPECT_FALSE(decodeListedEntry(nlohmann::json::parse(R"([1])")));
}

}  // namespace
}  // namespace ozmir::sources
