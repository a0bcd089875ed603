#pragma once
// The catalogue's records, one per table row. Text fields are empty when
// absent; times are the zero time when unset.
#include <cstdint>
#include <optional>
#include <string>

#include "core/time_text.h"

namespace ozmir::catalogue {

struct Provider {
  int64_t ID = 0;
  std::string Name;
  std::string Kind;
  std::string BaseURL;
  std::string LastCursor;
  std::string AccessToken;
  std::string RefreshToken;
  Time TokenIssuedAt;
  Time TokenExpires;
  std::optional<Time> LastUsedAt;  // read only by the resume look-ups
};

struct Config {
  int64_t ID = 0;
  std::string AccountLabel;
  std::string AccessToken;
  std::string RefreshToken;
  Time TokenIssuedAt;
  Time TokenExpires;
};

struct Folder {
  int64_t ID = 0;
  int64_t ProviderID = 0;
  std::string RemoteID;
  std::string ParentRemote;
  std::string Path;
  Time CreatedTime;
  Time ModifiedTime;
};

struct File {
  int64_t ID = 0;
  int64_t ProviderID = 0;
  std::string FolderRemote;
  std::string Name;
  int64_t Size = 0;
  std::string MD5;
  std::string SHA1;
  std::string MimeType;
  Time CreatedTime;
  Time ModifiedTime;
  std::string Status;
  std::optional<bool> HashOK;
};

// An element of the chosen folders that cannot be imported (a link, a
// special file): never sent, never failed, named to the user.
struct NotImported {
  int64_t ProviderID = 0;
  std::string Path;    // catalogue path
  std::string Reason;  // what it is, in the report's words
};

struct LocalRoot {
  int64_t ID = 0;
  int64_t ProviderID = 0;
  std::string RootName;
  std::string RootURI;
};

// One line of the import report.
struct ExportRow {
  std::string type;  // "file" or "folder"
  std::string path;
  std::string status;
  std::string errorMessage;
};

}  // namespace ozmir::catalogue
