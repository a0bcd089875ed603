#pragma once
// Helpers of the cloud listings shared by browsing, counting and cataloguing.
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "sources/remote_records.h"

namespace ozmir::rclone {
class Runner;
}

namespace ozmir::sources {

// A remote name the front-end passed: letters, digits, "-" and "_", not
// starting with "-", so that "<remote>:<path>" stays one rclone operand.
Status checkRemoteName(std::string_view remote);

// "[a b c]", the way lists are written in the log.
std::string logList(const std::vector<std::string>& items);

// `rclone lsjson` of `target` ("remote:path") with `flags`, decoded.
Result<std::vector<ListedEntry>> listEntries(rclone::Runner& runner, const Cancel& cancel, std::vector<std::string> flags,
                                             const std::string& target);

}  // namespace ozmir::sources
