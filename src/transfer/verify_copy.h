#pragma once
// Copy verification: rclone's `check` compares the platform copy with the
// source, by size or checksum; files found equal are marked copied, files
// found different (or missing) failed, and the counts and the differing
// files go back to the page.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ozmir::transfer {

struct VerifyDifference {
  std::string Path;    // "Path": catalogue path of the file
  std::string Reason;  // "Reason": rclone's words ("sizes differ", "file not in ...")

  bool operator==(const VerifyDifference&) const = default;
};

// The page reads the field names as keys.
struct VerifyStats {
  int Checked = 0;   // "Checked": files compared on both sides
  int Matches = 0;   // "Matches"
  int Mismatch = 0;  // "Mismatch": files found different
  int Missing = 0;   // "Missing": files on one side only
  std::vector<VerifyDifference> Differences;  // "Differences": the first kMaxDifferences
  // "Error", omitted when empty: why the check stopped before its end. What
  // it had compared by then still counts and is still shown.
  std::string Error;

  static constexpr std::size_t kMaxDifferences = 200;
  bool operator==(const VerifyStats&) const = default;
};
void to_json(nlohmann::json& j, const VerifyDifference& d);
void to_json(nlohmann::json& j, const VerifyStats& s);

// What one output line of `rclone check` means for the catalogue.
struct VerifyMark {
  bool copied = false;   // else failed
  std::string folder;    // catalogue folder ("" at the top)
  std::string name;
  std::string message;   // for a failed file
};

// Reads `rclone check` output, line by line, into the counts. Paths in the
// output are relative to the checked source folder; the catalogue paths
// start with that folder. Not thread-safe: one reader feeds it.
class VerifyTally {
public:
  // `src` is "remote:path".
  explicit VerifyTally(std::string_view src);

  std::optional<VerifyMark> line(std::string_view line);
  const VerifyStats& stats() const { return stats_; }
  // Whether rclone said it found differences.
  bool saidDifferences() const { return saidDifferences_; }
  const std::string& prefix() const { return prefix_; }

private:
  VerifyMark mark(std::string_view path, bool copied, std::string message);
  void difference(const VerifyMark& m, std::string reason);

  std::string prefix_;  // the source folder and "/", or "/" for the whole source
  VerifyStats stats_;
  bool perFile_ = false;  // per-file records seen: statistics are not needed
  bool saidDifferences_ = false;
};

}  // namespace ozmir::transfer
