#pragma once
// The program's step before every rclone start: a run that reads or writes
// the platform starts with a token that lives long enough.
#include "rclone/runner.h"
#include "session/session.h"

namespace ozmir::rclone {

// Renews the session's token before a run that names the platform remote
// when the token is near its end; a renewal rewrites rclone.conf before the
// run reads it. A renewal that fails is logged: the run goes on with the
// token it has.
Runner::BeforeStart renewBeforePlatformRuns(session::Session& session);

}  // namespace ozmir::rclone
