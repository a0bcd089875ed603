/*
 * Turns one lsjson element into catalogue rows. decodeListedEntry checks the JSON and fills a
 * ListedEntry; folderRecord and fileRecord then build the row from it, given the provider and the
 * chosen folder. Both get their paths from cataloguePath and catalogueParent, so a file's
 * FolderRemote matches the Path of its folder's row.
 */
#include "sources/remote_records.h"

#include <array>

#include "core/path_text.h"
#include "core/text.h"

namespace ozmir::sources {

namespace {
// An unreadable time becomes the default Time and does not reject the entry.
Time parsedTime(const std::string& text) {
  auto t = parseCatalogueTime(text);
  return t ? *t : Time{};
}

// The order of names is the order of preference; empty hashes are passed over.
std::string firstHash(const ListedEntry& e, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    auto it = e.Hashes.find(n);
    if (it != e.Hashes.end() && !it->second.empty()) return it->second;
  }
  return "";
}

// Keeps the dot: "a.tar.gz" gives ".gz", "README" gives "".
std::string extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}
}  // namespace

// Only Path is required; other absent fields get defaults. A field present with the wrong type
// makes value() throw, which the catch turns into an error.
Result<ListedEntry> decodeListedEntry(const nlohmann::json& item) {
  if (!item.is_object()) return fail("entry is not a JSON object");
  try {
    ListedEntry e;
    if (!item.contains("Path") || !item["Path"].is_string()) return fail("entry has no Path");
    e.Path = item["Path"].get<std::string>();
    e.Name = item.value("Name", "");
    e.Size = item.value("Size", int64_t{0});
    e.IsDir = item.value("IsDir", false);
    e.ModTime = item.value("ModTime", "");
    e.ID = item.value("ID", "");
    if (auto h = item.find("Hashes"); h != item.end() && h->is_object())
      for (const auto& [k, v] : h->items())
        if (v.is_string()) e.Hashes[k] = v.get<std::string>();
    return e;
  } catch (const nlohmann::json::exception& ex) {
    return failf("entry field of the wrong type: {}", ex.what());
  }
}

std::string cataloguePath(std::string_view chosen, std::string_view entryPath) {
  std::string joined = chosen.empty() ? std::string(entryPath) : std::string(chosen) + "/" + std::string(entryPath);
  return toSlash(cleanPath(toSlash(joined)));
}

std::string chosenFolderPath(std::string_view chosen) {
  // Joining "." yields the folder itself in the same cleaned form as entry paths; an empty choice
  // comes out as "." and is returned as "".
  std::string p = cataloguePath(chosen, ".");
  return p == "." ? std::string() : p;
}

// "Docs/a" gives "Docs", "Docs" gives "." and "/Docs" gives "/".
std::string catalogueParent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

catalogue::Folder folderRecord(int64_t providerId, std::string_view chosen, const ListedEntry& e) {
  catalogue::Folder f;
  f.ProviderID = providerId;
  f.Path = cataloguePath(chosen, e.Path);
  // Without an ID from the remote, the path serves as one. ParentRemote is a path in either case.
  f.RemoteID = e.ID.empty() ? f.Path : e.ID;
  f.ParentRemote = catalogueParent(f.Path);
  f.CreatedTime = f.ModifiedTime = parsedTime(e.ModTime);
  return f;
}

catalogue::File fileRecord(int64_t providerId, std::string_view chosen, const ListedEntry& e) {
  catalogue::File f;
  f.ProviderID = providerId;
  f.FolderRemote = catalogueParent(cataloguePath(chosen, e.Path));
  f.Name = e.Name;
  f.Size = e.Size;
  f.MD5 = firstHash(e, {"md5", "MD5"});
  // This field takes the first hash found, so it can hold a Dropbox or QuickXor hash instead of a
  // SHA-1.
  f.SHA1 = firstHash(e, {"sha1", "SHA-1", "dropboxhash", "DropboxHash", "quickxorhash", "QuickXorHash"});
  // Holds the file extension, such as ".pdf", not a MIME type.
  f.MimeType = extensionOf(e.Name);
  f.CreatedTime = f.ModifiedTime = parsedTime(e.ModTime);
  return f;
}

}  // namespace ozmir::sources
