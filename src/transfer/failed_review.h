#pragma once
// The review of failed files after a resume: a failure whose message says
// nothing about the file leaves 'failed' only when the file is found on the
// platform with the size of its source.
#include <cstdint>
#include <string>

#include "core/cancel.h"
#include "core/result.h"

namespace ozmir::rclone {
class Runner;
}
namespace ozmir::catalogue {
class Repo;
}
namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

// Returns how many files became copied. Only a local source's folders have
// a known place on the platform (their own path below the remote's root);
// a cloud source's failures are left as they are.
Result<int64_t> verifyFailedFilesOnPlatform(rclone::Runner& runner, catalogue::Repo& repo, status::Service& svc,
                                            const Cancel& cancel, int64_t providerID, const std::string& dest);

}  // namespace ozmir::transfer
