// Connecting a cloud source: rclone runs the service's browser sign-in and
// writes the remote; the token is kept in the catalogue, the remote's
// settings are repaired, and the window comes back to the front.
#include <thread>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "os/loopback.h"
#include "rclone/rclone.h"
#include "sources/cataloguer.h"
#include "sources/connect_command.h"
#include "sources/connect_result.h"
#include "sources/external_providers.h"
#include "status/service.h"

namespace ozmir::rclone {

namespace {
using namespace std::chrono_literals;

void runHook(const std::function<void(const Cancel&)>& hook, const Cancel& cancel) {
  if (hook) hook(cancel);
}

// The browser had the focus for the sign-in: bring the window back, a few
// times, as the browser may take it again while it closes its tab.
void raiseWindowSoon(Rclone& rc, std::shared_ptr<ShellContext> ctx) {
  if (!ctx || !ctx->hasWindow()) return;
  rc.startBackground([ctx = std::move(ctx)](std::stop_token stop) {
    Cancel wait(stop);
    if (!wait.sleepFor(1s)) return;
    for (int i = 0; i < 4; ++i) {
      ctx->raiseWindow();
      if (!wait.sleepFor(330ms)) return;
    }
  });
}

// Whether the sign-in's callback port can be listened on. Our own sign-in
// rclone that was just ended may still hold it for a moment.
bool callbackPortFree(const std::string& port) {
  int number = 0;
  try {
    number = std::stoi(port);
  } catch (...) {
    return true;  // rclone reports an unusable port itself
  }
  for (int attempt = 0;; ++attempt) {
    if (os::listenLoopback(number)) return true;
    if (attempt == 20) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// One sign-in run: the combined output, or the service's failure text.
Result<std::string> runSignIn(Rclone& rc, const Cancel& caller, const sources::ConnectionSpec& spec) {
  const std::string port = core::settings().rcloneAuthServerPort;
  if (!callbackPortFree(port)) {
    OZ_LOG("[rclone] {} sign-in not started: port {} is taken", spec.kind, port);
    return failf("failed to create {} remote: {}", spec.kind, sources::callbackPortTakenText(port));
  }
  Cancel cancel = caller.withTimeout(rc.connectLimit);
  auto run = rc.runner().capture(cancel, sources::connectArgs(spec), os::Output::Combined, ProcessRole::SignIn);
  if (!run.status && !run.status.error().is(ErrorKind::Timeout) && !run.status.error().is(ErrorKind::Cancelled))
    return fail(sources::connectFailureText(spec, run.status.error().message(), "", port));
  if (!run.status && run.status.error().is(ErrorKind::Timeout)) {
    OZ_LOG("[rclone] {} sign-in timed out; output so far: {}", spec.kind, run.out);
    return fail(sources::kOAuthTimeoutText, ErrorKind::Timeout);
  }
  if (auto st = run.asStatus(); !st) return fail(sources::connectFailureText(spec, st.error().message(), run.out, port));
  return run.out;
}

Result<std::string> connect(Rclone& rc, const Cancel& cancel, std::string_view kind) {
  auto spec = OZ_TRY(sources::connectionSpec(kind, core::settings()));
  auto out = OZ_TRY(runSignIn(rc, cancel, spec));
  // Each service's order: the Google layout is built from the saved token's
  // section, the Microsoft and Dropbox repairs before the token is kept.
  Status saved;
  if (spec.kind == "gdrive") {
    saved = rc.persistToken(spec.kind, out);
    runHook(rc.hooks.enforceGoogleDriveCombine, cancel);
  } else {
    if (spec.kind == "onedrive") runHook(rc.hooks.enforceOneDriveDrive, cancel);
    if (spec.kind == "sharepoint") runHook(rc.hooks.enforceSharePointDriveType, cancel);
    if (spec.kind == "dropbox") runHook(rc.hooks.enforceDropboxRootNamespace, cancel);
    saved = rc.persistToken(spec.kind, out);
  }
  // rclone rewrote the whole file from what it read when the sign-in began;
  // a platform token refreshed meanwhile goes back in. Should that fail, the
  // token loop's next refresh writes it again: the connection itself stands.
  if (rc.session().signedIn()) {
    if (auto st = rc.UpdateArvelloTokenInConfig(); !st)
      OZ_LOG("[rclone] {} connected, but the platform token could not be put back into rclone.conf: {}", spec.kind,
             st.error());
  }
  raiseWindowSoon(rc, rc.context());
  // The catalogue puts the token back into rclone.conf at each start: a
  // connection whose token was not stored would look made and be gone then.
  if (!saved)
    return wrapErr(
        fmt::format("failed to save the {} token in the catalogue (the connection would be lost at the next start)",
                    spec.kind),
        saved.error());
  return out;
}
}  // namespace

Result<std::string> Rclone::ConnectExternalProvider(const Cancel& cancel, const std::string& kind) {
  // At most one sign-in waits on the OAuth port.
  killOldAuthServers();
  if (kind == "box") return ConnectBox(cancel);
  if (kind == "gdrive") return ConnectGoogleDrive(cancel);
  if (kind == "dropbox") return ConnectDropbox(cancel);
  if (kind == "onedrive") return ConnectOneDrive(cancel);
  if (kind == "sharepoint") return ConnectSharePoint(cancel);
  return failf("unknown provider {}", quote(kind));
}

Result<std::string> Rclone::ConnectGoogleDrive(const Cancel& cancel) { return connect(*this, cancel, "gdrive"); }
Result<std::string> Rclone::ConnectOneDrive(const Cancel& cancel) { return connect(*this, cancel, "onedrive"); }
Result<std::string> Rclone::ConnectSharePoint(const Cancel& cancel) { return connect(*this, cancel, "sharepoint"); }
Result<std::string> Rclone::ConnectBox(const Cancel& cancel) { return connect(*this, cancel, "box"); }
Result<std::string> Rclone::ConnectDropbox(const Cancel& cancel) { return connect(*this, cancel, "dropbox"); }

}  // namespace ozmir::rclone

namespace ozmir::sources {

Result<ConnectResult> Cataloguer::ConnectAndIndex(const Cancel& cancel, const std::string& displayName) {
  auto connected = [&]() -> Result<ConnectResult> {
    auto kind = OZ_TRY(providerKind(displayName));
    auto out = OZ_TRY(rc_.ConnectExternalProvider(cancel, kind));
    auto provider = repo_.ProviderByKind(cancel, kind);
    if (!provider) {
      if (provider.error().is(ErrorKind::NoRows))
        return fail("provider row not found after OAuth; was token save skipped?");
      return std::unexpected(provider.error());
    }
    return ConnectResult{.out = out, .id = provider->ID};
  }();
  if (!connected) {
    OZ_LOG("[ConnectAndIndex] provider={} failed: {}", quote(displayName), connected.error());
    return connected;
  }
  // The stamp only orders the sources offered for a resume: a connection
  // whose stamp was not written is still whole.
  if (auto st = repo_.TouchProviderLastUsed(cancel, connected->id); !st)
    OZ_LOG("[ConnectAndIndex] provider={} connected, but its last use could not be recorded: {}", quote(displayName),
           st.error());
  return connected;
}

}  // namespace ozmir::sources
