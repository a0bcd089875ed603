/*
 * Checks two text functions through tables of input and expected output: one draws a short code
 * from an error message, the other presses a text into one line for the log.
 */
#include <gtest/gtest.h>

#include "status/service.h"

namespace ozmir::status {
namespace {

// Many messages fit several rules, so the table pins their order: "Http 404 after error code 12"
// gives 404, a source that cannot be opened wins over "permission denied", and a refused name wins
// over its HTTP 400.
TEST(ExtractErrorCode, FirstMatchingRuleWins) {
  struct Case {
    std::string message, code;
  } cases[] = {
      {"upload failed: HTTP response code 503 Service Unavailable", "503"},
      {"got http  429 too many", "429"},
      {"Http 404 after error code 12", "404"},
      {"server said Error Code 87", "ERROR_87"},
      {"googleapi: got Error 403: quota, error code x", "GOOGLE_403"},
      {"GoogleAPI: ERROR 500", "GOOGLE_500"},
      {"rclone: copy aborted, error 7", "RCLONE_7"},
      {"failed to open source object: permission denied", "FILE_OPEN_FAILED"},
      {"open C:\\x: permission denied", "PERMISSION_DENIED"},
      {"directory not found", "NOT_FOUND"},
      {"i/o timeout", "TIMEOUT"},
      {"Timeout waiting", "UNKNOWN"},  // the text tests are case-sensitive
      {"Permission Denied", "UNKNOWN"},
      {"", "UNKNOWN"},
      // Told apart whatever else the text holds: they never pass.
      {"Failed to copy: [File] arvello: invalid name \"a: b\": forbidden character \":\" (HTTP 400)", "INVALID_NAME"},
      {"name exceeds 200 characters", "INVALID_NAME"},
      {"no longer in the source: it was removed", "SOURCE_GONE"},
      {"write failed: no space left on device", "DISK_FULL"},
      {"HTTP response code 507 insufficient storage", "507"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractErrorCode(c.message), c.code) << c.message;
}

// A "\r\n" pair becomes one space and the ends are trimmed. A text of exactly 280 bytes stays
// whole; a longer one is cut there and the ellipsis comes on top.
TEST(AuditCompact, OneLineOfAtMost280Bytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a\r\nb\nc\rd\te  ", "a b c d e"},
      {"\r\n\r\n", ""},
      {std::string(280, 'x'), std::string(280, 'x')},
      {std::string(300, 'y'), std::string(280, 'y') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(auditCompact(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ozmir::status
