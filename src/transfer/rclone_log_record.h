#pragma once
// One reading of rclone's copy log, shared by the local and the cloud copy:
// a pure decoder from one output line (a JSON record of --use-json-log, or
// rclone's plain text form) to what the line says, before any catalogue
// mapping. The two parsers map decoded records to their own events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ozmir::transfer {

// What a line reports about one file.
enum class FileReport {
  None,
  Copied,  // arrived (or was skipped as already there, or a dry run's skip)
  Failed,  // "Failed to copy"
};

struct LogRecord {
  bool json = false;
  // JSON: `level` as written ("info", "NOTICE", ...). Plain: the level word
  // of rclone's prefix ("INFO", "ERROR", ...), empty when there is none.
  std::string level;
  // JSON: `msg` as written. Plain: the whole line without surrounding blanks.
  std::string message;
  // JSON: `object` as written; plain lines have none.
  std::string object;
  // The file or folder the line is about: a non-blank `object`, else the
  // text before ": Copied|Transferred|Skipped" or ": Failed to copy:"
  // (plain lines: after the level word; also before ": Made directory").
  std::string path;
  bool pathFromMessage = false;  // JSON: `path` came out of `msg`
  int64_t size = -1;             // JSON: `size`, -1 when absent
  bool stats = false;            // rclone's transfer statistics, not an event
  bool directoryEvent = false;   // the line speaks of a folder being made
  bool rateLimited = false;      // a debug record about an HTTP 429 answer
  FileReport report = FileReport::None;

  bool operator==(const LogRecord&) const = default;
};

LogRecord decodeLogLine(std::string_view line);

// The level in lower case is one of the two given (JSON levels are lower
// case, rclone's plain prefix upper case).
bool levelIs(const LogRecord& r, std::string_view a, std::string_view b = {});

// The quoted value after "fullPath=" ("..." or '...', a backslash keeps the
// next character inside the value); nothing when there is none. Unquoted:
// the escapes of Go's quoting (\n, \t, \", \\, \xHH, \u...) are resolved; a
// value with an escape that is not one of them is kept raw.
std::optional<std::string> fullPathValue(std::string_view text, bool unquote);

}  // namespace ozmir::transfer
