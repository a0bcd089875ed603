#pragma once
// The log of a local-to-platform copy run: a pure mapping from one decoded
// rclone output line (transfer/rclone_log_record.h) to the event it
// reports, in catalogue terms. The same rules serve a first import
// (paths below a chosen root) and a resume (paths below one catalogued
// folder); the run tracker decides what the events change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/rclone_log_record.h"

namespace ozmir::transfer {

struct LocalRunScope {
  std::string localPath;  // the local folder rclone copies
  std::string base;       // its catalogue path: the root name, or the resumed folder
  bool resume = false;    // resume rules: folders stop at `base`, names are taken as logged
};

// A log path as catalogue folder, name and full path.
struct MappedFile {
  std::string folder, name, full;
  bool operator==(const MappedFile&) const = default;
};
std::optional<MappedFile> mapLocalLogPath(std::string_view logPath, const LocalRunScope& scope);

struct LocalLogEvent {
  enum class Kind {
    Ignored,
    SkippedDebug,
    SkippedStats,
    SkippedNoPath,
    PlatformNote,  // a "[arvello]" message, logged as it is
    Copied,        // a file arrived
    Failed,        // a file failed
    Folder,        // a folder exists on the platform (`folder`, ancestors up to the base)
  };
  Kind kind = Kind::Ignored;
  bool json = false;
  bool msgExtracted = false;  // the path came out of the message text
  bool countsAsJsonFailed = false;
  bool rateLimited = false;         // a debug record about an HTTP 429 answer
  std::string key;                  // the path as logged, "/"-separated: the run's status key
  std::optional<MappedFile> mapped;  // Copied/Failed: where it is in the catalogue
  int64_t size = -1;                // Copied: the record's size, -1 when unknown
  std::string message;              // Failed: the failure text; PlatformNote: the message
  std::string folder;               // Folder: catalogue path

  bool operator==(const LocalLogEvent&) const = default;
};

LocalLogEvent parseLocalLogLine(std::string_view line, const LocalRunScope& scope);

}  // namespace ozmir::transfer
