#pragma once
// What one lsjson entry becomes: the entry as decoded, and the catalogue
// folder or file made of it under a chosen folder.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/records.h"
#include "core/result.h"

namespace ozmir::sources {

// One element of rclone lsjson's array.
struct ListedEntry {
  std::string Path;  // relative to the listed folder
  std::string Name;
  int64_t Size = 0;
  bool IsDir = false;
  std::string ModTime;  // RFC 3339
  std::string ID;       // the service's object id; may be empty
  std::map<std::string, std::string> Hashes;
};

// Fails when a field has the wrong type or Path is missing.
Result<ListedEntry> decodeListedEntry(const nlohmann::json& item);

// The chosen folder and the entry's path joined and cleaned, "/"-separated.
std::string cataloguePath(std::string_view chosen, std::string_view entryPath);
// A chosen folder as the catalogue paths below it start: "" for the whole
// source.
std::string chosenFolderPath(std::string_view chosen);
// The folder part of a catalogue path, "." at the top.
std::string catalogueParent(std::string_view path);

catalogue::Folder folderRecord(int64_t providerId, std::string_view chosen, const ListedEntry& e);
catalogue::File fileRecord(int64_t providerId, std::string_view chosen, const ListedEntry& e);

}  // namespace ozmir::sources
