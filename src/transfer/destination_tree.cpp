/*
 * Reads what the platform holds below a target with two rclone lsjson runs. The first, with
 * --stat, settles that the target is a folder; the second lists it recursively, and its entries
 * are split into a map of file sizes and a set of folders, with "/" as separator. A failure in
 * either run ends the read with an error, so the caller gets a tree only when both went through.
 */
#include "transfer/destination_tree.h"

#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "core/path_text.h"
#include "core/text.h"
#include "os/process.h"
#include "rclone/command_line.h"
#include "rclone/runner.h"
#include "sources/lsjson_stream.h"
#include "sources/remote_listing.h"
#include "sources/remote_records.h"

namespace ozmir::transfer {

Result<std::vector<sources::ListedEntry>> listPlatform(rclone::Runner& runner, const Cancel& cancel,
                                                       std::vector<std::string> flags, const std::string& target) {
  auto entries = sources::listEntries(runner, cancel, std::move(flags), target);
  if (!entries) return wrapErr("reading " + quote(target) + " on the platform failed", entries.error());
  return entries;
}

Result<DestinationTree> listDestinationTree(rclone::Runner& runner, const Cancel& cancel, const std::string& target) {
  // A recursive listing of a file lists the file: only a folder will do.
  {
    std::vector<std::string> args{"lsjson", "--stat"};
    rclone::appendOperands(args, {target});
    auto run = runner.capture(cancel, args);
    if (auto st = run.asStatus(); !st)
      return failf("reading {} on the platform failed: {}\n{}", quote(target), st.error(), run.err);
    // Parsed without exceptions: output that is not JSON gives a discarded value, which
    // is_object() turns down, so it ends in the same error as a file.
    auto item = nlohmann::json::parse(run.out, nullptr, false);
    if (!item.is_object() || !item.value("IsDir", false)) return failf("{} is not a folder on the platform", quote(target));
  }
  DestinationTree tree;
  for (auto& e : OZ_TRY(listPlatform(runner, cancel, {"--recursive", "--fast-list"}, target))) {
    std::string path = toSlash(e.Path);
    if (e.IsDir) tree.folders.insert(std::move(path));
    else tree.files.emplace(std::move(path), e.Size);
  }
  OZ_LOG("[transfer] read back {}: {} file(s), {} folder(s)", quote(target), tree.files.size(), tree.folders.size());
  return tree;
}

}  // namespace ozmir::transfer
