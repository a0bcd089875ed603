#pragma once
// Settling the catalogue after a local copy: the finalisation after every
// root ran well, and the narrower settling after a root failed.
#include <cstdint>
#include <string>
#include <vector>

namespace ozmir::status {
class Service;
}

namespace ozmir::transfer {

// Every root ran without error: files rclone did not mention were present
// already, so what is still 'seen' is copied; folders follow.
void finaliseLocalTransfer(status::Service& svc, int64_t providerID, const std::string& tag);

// The resume's finalisation (failures of the verification first).
void finaliseLocalResume(status::Service& svc, int64_t providerID);

// A root failed. Only the roots whose run ended without error are taken as
// complete; the failed root's and the later roots' files stay 'seen' and
// their folders 'pending' (unless rclone confirmed them), for a resume.
void settleAfterFailedRoot(status::Service& svc, int64_t providerID, const std::vector<std::string>& completedRoots,
                           const std::vector<std::string>& unfinishedRoots);

}  // namespace ozmir::transfer
