// The folder tree's answers: the three sub-folder shapes, the roots listing
// and the root key of rclone.conf.
#include <gtest/gtest.h>

#include "platform/platform_api.h"

namespace ozmir::platform {
namespace {

using rclone::RcloneItem;
using Items = std::vector<RcloneItem>;

// Builds an expected folder entry: size 0 and the directory flag set.
RcloneItem dir(std::string name, std::string path) { return RcloneItem{std::move(name), std::move(path), 0, true}; }

// An object yields its sub-folders, and an array of simple folders yields its own entries, even if
// they carry content. In an array of folder answers, an entry with sub-folders is replaced by them
// and one without stands for itself: R gives A and B, Leaf gives Leaf, and the entry without an id
// is dropped.
TEST(FolderAnswers, SubFolderShapes) {
  struct Case {
    std::string what, body;
    Items want;
  } cases[] = {
      {"folder object", R"({"id":5,"type":"folder","name":"P","content":{"folders":[{"id":6,"name":"A"},{"id":7,"name":"B"}],"files":[]}})",
       {dir("A", "6"), dir("B", "7")}},
      {"folder object without sub-folders", R"({"id":5,"name":"P","content":{"folders":[]}})", {}},
      {"folder object without content", R"({"id":5,"name":"P"})", {}},
      {"simple folders", R"([{"id":5,"name":"A","parent_id":1}])", {dir("A", "5")}},
      {"simple folders, other keys ignored", R"([{"id":5,"name":"A","parent_id":1,"content":{"folders":[{"id":9,"name":"X"}]}},{"id":6,"name":"B"}])",
       {dir("A", "5"), dir("B", "6")}},
      // parent_id of another type is no simple folder: read as folder answers.
      {"folder answers", R"([{"id":1,"name":"R","parent_id":"none","content":{"folders":[{"id":2,"name":"A"},{"id":3,"name":"B"}]}},
                            {"id":4,"name":"Leaf","parent_id":"none"},
                            {"name":"No id","parent_id":"none"}])",
       {dir("A", "2"), dir("B", "3"), dir("Leaf", "4")}},
      {"empty array", "[]", {}},
  };
  for (const auto& c : cases) {
    auto got = parseSubFolders(c.body);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

// An error object must not pass for a folder without children, or a failed request would look like
// an empty folder.
TEST(FolderAnswers, SubFolderAnswersThatFitNoShape) {
  for (std::string body : {R"({"error":"not found"})", R"("folder")", R"([1,2])",
                           R"({"id":5,"content":{"folders":"none"}})", "<html>login</html>"}) {
    auto got = parseSubFolders(body);
    ASSERT_FALSE(got) << body;
    // Text that is not JSON gets its own message; valid JSON of the wrong shape gets the one that
    // covers all formats.
    if (body.starts_with("<")) EXPECT_TRUE(got.error().message().starts_with("invalid JSON")) << got.error().message();
    else EXPECT_TRUE(got.error().message().starts_with("error decoding folder list (tried all formats): "))
        << got.error().message();
  }
}

// Each kept root is followed by its direct sub-folders, whose paths are prefixed with the root's
// id: folder 11 under root 10 becomes "10/11". A shared root disappears together with its
// children, and a root without content yields only itself.
TEST(FolderAnswers, RootsWithoutSharedOnes) {
  auto got = parseRoots(R"([
    {"id":10,"type":"personal","name":"Mine","content":{"folders":[{"id":11,"name":"A"},{"id":12,"name":"B"}]}},
    {"id":20,"type":"shared","name":"Theirs","content":{"folders":[{"id":21,"name":"C"}]}},
    {"id":30,"type":"group","name":"Team"}])");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (Items{dir("Mine", "10"), dir("A", "10/11"), dir("B", "10/12"), dir("Team", "30")}));

  // An empty listing is a success with no items, while an object in place of the array is an
  // error.
  EXPECT_EQ(parseRoots("[]").value(), Items{});
  auto bad = parseRoots(R"({"id":1})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("decoding roots: ")) << bad.error().message();
}

// Only the root key inside the arvello section counts. In the second row the values 1 and 7 belong
// to other sections and are passed over, and the blanks around the header, key and value are
// trimmed to give "42".
TEST(FolderAnswers, RootIDFromConfigText) {
  // A missing section, a missing key and an empty text all end in this same message.
  const std::string missing = "root ID not found in arvello config section";
  struct Case {
    std::string text, want;
  } cases[] = {
      {"[arvello]\ntype = arvello\nroot = 42\n", "42"},
      {"[gdrive]\nroot = 1\n\n  [arvello]  \n  root = 42  \n[other]\nroot = 7\n", "42"},
      {"[arvello]\nroot=42\n", missing},  // the key is read only with blanks around "="
      {"[arvello]\ntype = arvello\n[box]\nroot = 9\n", missing},
      {"[gdrive]\nroot = 1\n", missing},
      {"", missing},
  };
  for (const auto& c : cases) {
    auto got = rootIDFromConfigText(c.text);
    // Folds the value and the error message into one string, so a single expected column serves
    // both outcomes.
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace ozmir::platform
