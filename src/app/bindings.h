#pragma once
// The exported methods of the bound objects, registered by name. Each call
// runs under the shell's cancellation, which ends when the window closes.
#include <functional>
#include <memory>

#include "app/app.h"
#include "bridge/registry.h"
#include "core/cancel.h"

namespace ozmir::status {
class Service;
}
namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::auth {
class Auth;
}

namespace ozmir::app {

struct Backend;

using CancelSource = std::function<Cancel()>;

void bindService(bridge::Registry& r, status::Service& service, CancelSource cancel);
void bindRclone(bridge::Registry& r, Backend& backend, CancelSource cancel);
void bindAuth(bridge::Registry& r, auth::Auth& auth, CancelSource cancel);
std::unique_ptr<AuthFlows> authFlowsOf(auth::Auth& auth);
void bindTransfer(bridge::Registry& r, Backend& backend, CancelSource cancel);
// NTFS rights: scanning, matching, the mapping file, the application.
void bindNtfs(bridge::Registry& r, Backend& backend, CancelSource cancel);
// The import the page starts and follows.
void bindImport(bridge::Registry& r, Backend& backend);
// Cloud sources: connections, listings, cataloguing, cloud import, name check.
void bindSources(bridge::Registry& r, Backend& backend, CancelSource cancel);

}  // namespace ozmir::app
