// The platform's folder tree: roots and sub-folders for the destination
// picker, file counts, the chosen destination and folder ids from names.
#include "core/logger.h"
#include "core/path_text.h"
#include "core/text.h"
#include "platform/arvello_headers.h"
#include "platform/http_client.h"
#include "platform/json_fields.h"
#include "platform/platform_api.h"
#include "rclone/config_file.h"

namespace ozmir::platform {
namespace {

using rclone::RcloneItem;
using nlohmann::json;

RcloneItem folderItem(std::string name, std::string path) { return RcloneItem{std::move(name), std::move(path), 0, true}; }

std::string idText(const std::optional<int64_t>& id) { return id ? std::to_string(*id) : std::string(); }

struct SubFolder {
  std::optional<int64_t> id;
  std::string name;
};

// A folder answer: "id", "type", "name", "content": {"folders": [{"id", "name"}]}.
struct FolderAnswer {
  std::optional<int64_t> id;
  std::string type;
  std::string name;
  std::vector<SubFolder> folders;
};

// Missing or null "content" or "folders" means no sub-folders, while a value of the wrong type is
// an error. parseSubFolders relies on such errors to move on to its next shape.
Result<FolderAnswer> decodeFolderAnswer(const json& j) {
  if (!j.is_object()) return failf("folder is {}, not an object", j.type_name());
  FolderAnswer f;
  f.id = OZ_TRY(optInt(j, "id"));
  f.type = OZ_TRY(optString(j, "type")).value_or("");
  f.name = OZ_TRY(optString(j, "name")).value_or("");
  auto content = j.find("content");
  if (content == j.end() || content->is_null()) return f;
  if (!content->is_object()) return failf("field content is {}, not an object", content->type_name());
  auto folders = content->find("folders");
  if (folders == content->end() || folders->is_null()) return f;
  if (!folders->is_array()) return failf("field folders is {}, not an array", folders->type_name());
  for (const auto& e : *folders) {
    if (!e.is_object()) return failf("folder entry is {}, not an object", e.type_name());
    f.folders.push_back(SubFolder{OZ_TRY(optInt(e, "id")), OZ_TRY(optString(e, "name")).value_or("")});
  }
  return f;
}

// A SimpleFolder: "id", "name", "parent_id"; other keys are ignored.
Result<RcloneItem> decodeSimpleFolder(const json& j) {
  if (!j.is_object()) return failf("folder is {}, not an object", j.type_name());
  auto id = OZ_TRY(optInt(j, "id"));
  auto name = OZ_TRY(optString(j, "name"));
  // The value isn't used; reading it makes an entry whose parent_id has the wrong type fail this
  // shape.
  OZ_TRY(optInt(j, "parent_id"));
  return folderItem(name.value_or(""), std::to_string(id.value_or(0)));
}

Result<std::vector<RcloneItem>> decodeSimpleFolders(const json& j) {
  if (!j.is_array()) return failf("answer is {}, not an array", j.type_name());
  // Refused so that parseSubFolders goes on to decodeFolderAnswers, which takes an empty array as
  // a folder without children.
  if (j.empty()) return fail("empty array");
  std::vector<RcloneItem> out;
  for (const auto& e : j) out.push_back(OZ_TRY(decodeSimpleFolder(e)));
  return out;
}

Result<std::vector<FolderAnswer>> decodeFolderAnswers(const json& j) {
  if (!j.is_array()) return failf("answer is {}, not an array", j.type_name());
  std::vector<FolderAnswer> out;
  for (const auto& e : j) out.push_back(OZ_TRY(decodeFolderAnswer(e)));
  return out;
}

// Cancels with the window when there is one; the folder calls have no time
// limit of their own.
struct TreeRequest {
  std::string platform;
  std::string token;
};

Result<TreeRequest> treeRequest(rclone::Rclone& rc) {
  session::ArvelloInfo info = rc.session().values();
  if (trimSpace(info.ArvelloPlatform).empty() || trimSpace(info.ArvelloToken).empty())
    return fail("arvello platform/token not configured");
  return TreeRequest{info.ArvelloPlatform, info.ArvelloToken};
}

// The last "/"-separated part of an entry's path: the folder id itself for
// entries of the roots listing ("10/11").
std::string lastIdPart(const std::string& path) {
  // Gives "11" for both "10/11" and "11", so it suits the entries of the roots listing and of a
  // folder listing.
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Tries three shapes in turn: one folder object with an id, an array of simple folders, and an
// array of folder answers. Only the last one's error is reported, so for an unreadable single
// object the text speaks of an array.
Result<std::vector<RcloneItem>> parseSubFolders(std::string_view body) {
  json j = OZ_TRY(parseJSONBody(body));
  // The id is required here because the decoder treats each field as optional: without the test,
  // an unrelated object such as {"error": "x"} would pass as a folder without children.
  if (auto one = decodeFolderAnswer(j); one && one->id) {
    std::vector<RcloneItem> out;
    for (const auto& f : one->folders) out.push_back(folderItem(f.name, idText(f.id)));
    return out;
  }
  // Extra keys are ignored, so this takes any non-empty array whose ids, names and parent ids can
  // be read. The decoder below gets the empty array and the arrays refused here.
  if (auto simple = decodeSimpleFolders(j)) return *simple;
  auto list = decodeFolderAnswers(j);
  if (!list) return wrapErr("error decoding folder list (tried all formats)", list.error());
  std::vector<RcloneItem> out;
  for (const auto& f : *list) {
    // An entry with sub-folders stands for them and isn't listed itself; one without is listed
    // itself, provided that it has an id.
    if (!f.folders.empty()) {
      for (const auto& sub : f.folders) out.push_back(folderItem(sub.name, idText(sub.id)));
    } else if (f.id) {
      out.push_back(folderItem(f.name, idText(f.id)));
    }
  }
  return out;
}

// Flattens each root and its first folders into one list. Root 10 with folders 11 and 12 gives the
// paths "10", "10/11" and "10/12"; the slash is what lets ResolveArvelloFolderPath tell
// sub-folders from roots.
Result<std::vector<RcloneItem>> parseRoots(std::string_view body) {
  auto j = parseJSONBody(body);
  if (!j) return wrapErr("decoding roots", j.error());
  auto roots = decodeFolderAnswers(*j);
  if (!roots) return wrapErr("decoding roots", roots.error());
  std::vector<RcloneItem> out;
  for (const auto& r : *roots) {
    if (r.type == "shared") continue;
    std::string rootPath = idText(r.id);
    out.push_back(folderItem(r.name, rootPath));
    for (const auto& f : r.folders) out.push_back(folderItem(f.name, rootPath + "/" + idText(f.id)));
  }
  return out;
}

// Takes the first "root = " line between "[arvello]" and the next line that starts with "[", so a
// root set in another section isn't used. For "root = 42" the result is "42".
Result<std::string> rootIDFromConfigText(std::string_view text) {
  bool inSection = false;
  for (const auto& raw : splitText(text, '\n')) {
    std::string line = trimSpace(raw);
    if (line == "[arvello]") {
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    if (line.starts_with("[")) break;
    // 7 is the length of "root = ". The spaces around the sign are required, so "root=42" isn't
    // matched.
    if (line.starts_with("root = ")) return trimSpace(line.substr(7));
  }
  return fail("root ID not found in arvello config section");
}

// An empty parent asks for the roots, whose sub-folder entries have paths like "10/11"; a given
// parent yields bare ids. The Resolve functions therefore cut a path with lastIdPart before using
// it as the next parent.
Result<std::vector<RcloneItem>> ListArvelloFolders(rclone::Rclone& rc, const Cancel& cancel,
                                                   std::string_view parentFolderID) {
  OZ_LOG("ListArvelloFolders called with parentFolderID={}", quote(parentFolderID));
  TreeRequest t = OZ_TRY(treeRequest(rc));
  std::string url = parentFolderID.empty()
                        ? fmt::format("https://{}/api/roots?mode", t.platform)
                        : fmt::format("https://{}/api/folder/{}?depth=1", t.platform, pathEscape(parentFolderID));
  OZ_LOG("Calling URL: {}", url);

  HttpRequest req;
  req.url = url;
  // Asks caches on the way to check with the platform first, so that a folder made a moment ago
  // isn't missed.
  req.header("Cache-Control", "no-cache");
  auto res = sendSignedIn(rc.session(), cancel, std::move(req));
  if (!res) return wrapErr("request failed", res.error());
  if (res->status != 200) return failf("request returned status {}", res->status);
  // The reader must match the URL chosen above, so the same test decides both.
  if (parentFolderID.empty()) return parseRoots(res->body);
  return parseSubFolders(res->body);
}

Result<int64_t> CountArvelloFiles(rclone::Rclone& rc, const Cancel& cancel, std::string_view folderID) {
  TreeRequest t = OZ_TRY(treeRequest(rc));
  std::string url = fmt::format("https://{}/api/folder/{}?full", t.platform, pathEscape(folderID));
  OZ_LOG("[CountArvelloFiles] GET {}", url);
  HttpRequest req;
  req.url = url;
  auto res = sendSignedIn(rc.session(), cancel, std::move(req));
  if (!res) {
    OZ_LOG("[CountArvelloFiles] HTTP error: {}", res.error());
    return std::unexpected(res.error());
  }
  if (res->status != 200) {
    OZ_LOG("[CountArvelloFiles] status {}", res->status);
    return failf("folder.get returned status {}", res->status);
  }
  OZ_LOG("[CountArvelloFiles] raw response: {}", res->body);
  // The lambda gathers parse, type and missing-field errors in one result, so that a single log
  // line covers them.
  auto count = [&]() -> Result<int64_t> {
    json j = OZ_TRY(parseJSONBody(res->body));
    if (!j.is_object()) return failf("folder answer is {}, not an object", j.type_name());
    auto n = OZ_TRY(optInt(j, "nb_files"));
    // An error rather than 0, so that an unknown count isn't taken for an empty folder.
    if (!n) return fail("folder answer has no nb_files");
    return *n;
  }();
  if (!count) {
    OZ_LOG("[CountArvelloFiles] JSON decode error: {}", count.error());
    return count;
  }
  OZ_LOG("[CountArvelloFiles] folder {} reports nb_files={}", folderID, *count);
  return *count;
}

// Depends on the destination root held by rc, which SetDestRoot sets, so the destination must be
// chosen first.
Result<int64_t> GetDestCount(rclone::Rclone& rc, const Cancel& cancel) {
  std::string root = rc.destRoot();
  OZ_LOG("[GetDestCount] counting files under Arvello folder {} via API", quote(root));
  auto n = CountArvelloFiles(rc, cancel, root);
  if (!n) {
    OZ_LOG("[GetDestCount] ✖ error counting files: {}", n.error());
    return std::unexpected(n.error());
  }
  OZ_LOG("[GetDestCount] ✔ got {} files", *n);
  return *n;
}

void SetDestRoot(rclone::Rclone& rc, std::string_view folderID) { rc.setDestRoot(folderID); }

Result<std::string> getArvelloRootIDFromConfig(const rclone::Rclone& rc) {
  // Under the file's lock: an edit of the file in flight is read whole.
  auto text = rc.config().read();
  if (!text) return wrapErr("failed to read rclone config", text.error());
  return rootIDFromConfigText(*text);
}

// Walks down with one listing per name. For "x:10/Docs" and "A" it starts at folder id 10, looks
// for "Docs" among its children, then for "A" among those of Docs. The first part is taken as an
// id and isn't looked up.
Result<std::string> ResolveArvelloFolderID(rclone::Rclone& rc, const Cancel& cancel, std::string_view destRemote,
                                           std::string_view folderName) {
  OZ_LOG("[Arvello-API] Resolving folder ID for {} in {}", folderName, destRemote);
  auto colon = destRemote.find(':');
  if (colon == std::string_view::npos) return failf("invalid destRemote format: {}", destRemote);
  std::string path(destRemote.substr(colon + 1));
  if (path.empty()) {
    auto root = getArvelloRootIDFromConfig(rc);
    if (!root) return wrapErr("failed to get root ID from config", root.error());
    path = *root;
  }
  path = trimSlashes(path);
  std::vector<std::string> parts = splitText(path, '/');
  std::string current = parts.empty() ? std::string() : parts.front();
  // The empty case is tested because begin() + 1 on an empty vector would step past its end.
  std::vector<std::string> names(parts.empty() ? parts.end() : parts.begin() + 1, parts.end());
  names.emplace_back(folderName);

  for (const auto& name : names) {
    // A doubled slash can leave an empty name, which stays at the current folder.
    if (name.empty()) continue;
    auto children = ListArvelloFolders(rc, cancel, current);
    if (!children) return wrapErr("failed to list folders", children.error());
    std::string want = toLowerAscii(name);
    // Compares lower-cased names and takes the first match in listing order; findFolderNamed
    // differs in preferring an exact match.
    auto it = std::find_if(children->begin(), children->end(),
                           [&](const RcloneItem& c) { return toLowerAscii(c.Name) == want; });
    if (it == children->end()) return failf("folder not found: {}", name);
    current = lastIdPart(it->Path);
  }
  return current;
}

// Makes two passes: with children "Docs" and "docs", asking for "docs" gives the second one, while
// "DOCS" falls to the first. The pointer leads into children, so it is valid only as long as that
// vector is unchanged.
const RcloneItem* findFolderNamed(const std::vector<RcloneItem>& children, std::string_view name) {
  for (const auto& c : children)
    if (c.Name == name) return &c;
  const std::string want = toLowerAscii(name);
  for (const auto& c : children)
    if (toLowerAscii(c.Name) == want) return &c;
  return nullptr;
}

// Unlike ResolveArvelloFolderID, this starts at the roots and takes names only. current holds the
// id for the next request, and reached the names walked so far, for the error texts.
Result<std::string> ResolveArvelloFolderPath(rclone::Rclone& rc, const Cancel& cancel,
                                             const std::vector<std::string>& names) {
  if (names.empty()) return fail("no folder named");
  std::string current, reached;
  for (const auto& name : names) {
    auto listed = ListArvelloFolders(rc, cancel, current);
    if (!listed) return wrapErr(current.empty() ? "cannot list the platform's roots" : "cannot list " + quote(reached),
                                listed.error());
    // On the first level a path with a slash is dropped, so that a sub-folder can't be mistaken
    // for a root of the same name.
    std::vector<RcloneItem> children;
    // The roots answer lists each root's first folders too, as "root/sub".
    for (auto& c : *listed)
      if (!current.empty() || c.Path.find('/') == std::string::npos) children.push_back(std::move(c));
    const RcloneItem* found = findFolderNamed(children, name);
    if (!found)
      return reached.empty() ? failf("the platform has no root folder {}", quote(name))
                             : failf("the platform folder {} has no folder {}", quote(reached), quote(name));
    current = lastIdPart(found->Path);
    // Appends the platform's own spelling, which may differ in case from the name asked for.
    reached += (reached.empty() ? "" : "/") + found->Name;
  }
  return current;
}

}  // namespace ozmir::platform
