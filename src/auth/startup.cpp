// The start-up decision: which wizard step the front-end opens.
#include <algorithm>
#include <chrono>

#include "auth/auth.h"
#include "core/logger.h"
#include "core/providers.h"

namespace ozmir::auth {
namespace {

// A remote token must last longer than this to count as fresh; QuickStart uses it in the query and
// again in its own check.
constexpr auto kFreshMargin = std::chrono::seconds(60);
constexpr const char* kLocalDisplayName = "Ordinateur Local";

// Files still "seen" plus folders still "pending"; 0 when it cannot be read,
// and 0 for a cataloguing that never finished: its rows are only part of the
// chosen folders, and resuming them would leave the rest behind unsaid.
int64_t remainingCount(catalogue::Repo& repo, const Cancel& cancel, int64_t providerID) {
  // A failed read is treated as unfinished and is tested first, before the value is dereferenced.
  if (auto unfinished = repo.CataloguingUnfinished(cancel, providerID); !unfinished || *unfinished) {
    OZ_LOG("[startup] the cataloguing of provider {} did not finish: its folders must be chosen again", providerID);
    return 0;
  }
  auto n = repo.CountLeftToCopy(cancel, providerID);
  return n.value_or(0);
}

StartupCheck resumeStep(const catalogue::Provider& p, std::string name, const std::string& platform, int64_t count) {
  return StartupCheck{3, p.ID, std::move(name), platform, count};
}

}  // namespace

// A token that ended 30 s ago gets expiresIn 0 instead of -30; its expiry is passed on unchanged.
void Auth::takeOverStoredSignIn(const catalogue::Config& row) {
  auto left = std::chrono::duration_cast<std::chrono::seconds>(row.TokenExpires.toSystem() -
                                                               std::chrono::system_clock::now());
  int64_t expiresIn = std::max<int64_t>(0, left.count());
  setSignedIn(row.AccountLabel, row.AccessToken, row.RefreshToken, expiresIn, row.TokenExpires);
}

Status Auth::UseStoredSignIn(const Cancel& cancel) {
  if (!repo_) return fail("no catalogue");
  GateResult gate = arvelloGate(cancel);
  // The gate's config is empty when no row could be read. Either token is enough to go on, but the
  // platform label is required.
  if (gate.config.AccountLabel.empty() || (gate.config.RefreshToken.empty() && gate.config.AccessToken.empty()))
    return fail("no platform sign-in is stored");
  if (gate.works) {
    takeOverStoredSignIn(gate.config);
    if (rclone_) {
      if (auto st = rclone_->UpdateArvelloTokenInConfig(); !st)
        OZ_LOG("[auth] warning: failed to update rclone.conf with the stored token: {}", st.error());
    }
    return {};
  }
  OZ_LOG("[auth] the stored token does not work: refreshing it");
  // Also reached when the platform did not answer, since the gate does not tell that from a
  // refused token.
  if (auto st = RefreshArvelloToken(cancel); !st)
    return wrapErr("the stored platform sign-in no longer works and could not be refreshed", st.error());
  return {};
}

// Picks the wizard step by a fixed order, first match wins: the local provider with items left,
// the most recent resumable remote, then a remote with a fresh token. No working sign-in gives
// step 1, and no match gives step 2. A stored token that fails is not refreshed here.
StartupCheck Auth::QuickStart(const Cancel& cancel) {
  if (repo_) {
    // Old rows go before the gate, so its FirstConfig reads what is left. A failure here does not
    // stop the start.
    if (auto st = repo_->DeleteOldConfigs(cancel); !st)
      OZ_LOG("[startup] Warning: failed to clean up old configs: {}", st.error());
  }
  GateResult gate = arvelloGate(cancel);
  if (!gate.works || !repo_) {
    OZ_LOG("[startup] Arvello token validation failed or no config found");
    return StartupCheck{1};
  }
  const catalogue::Config& row = gate.config;
  OZ_LOG("[startup] Using Arvello config: account={}, token_length={}, config_id={}", row.AccountLabel,
         row.AccessToken.size(), row.ID);
  takeOverStoredSignIn(row);
  const std::string& platform = row.AccountLabel;
  catalogue::Repo& repo = *repo_;

  // An ID of 0 counts as no provider. With nothing left to copy, the search goes on to the
  // remotes.
  if (auto local = repo.ProviderByKind(cancel, core::kLocalProviderKind); local && local->ID != 0) {
    if (int64_t n = remainingCount(repo, cancel, local->ID); n > 0)
      return resumeStep(*local, kLocalDisplayName, platform, n);
  }

  if (auto p = repo.MostRecentResumableProvider(cancel); p && p->ID != 0) {
    if (int64_t n = remainingCount(repo, cancel, p->ID); n > 0) {
      OZ_LOG("[startup] resumable remote provider found: {} ({}), remaining={}", p->Name, p->Kind, n);
      // The items left decide this branch, so TokenExpires is not looked at. A failed write to
      // rclone.conf is logged and the resume step is still returned.
      if (!p->AccessToken.empty() && rclone_) {
        if (auto st = rclone_->injectTokenIntoConfig(p->Kind, p->AccessToken); !st)
          OZ_LOG("[startup] failed to patch rclone.conf for resumable provider {}: {}", p->Kind, st.error());
      }
      return resumeStep(*p, p->Name, platform, n);
    }
  }

  if (auto p = repo.MostRecentFreshProvider(cancel, kFreshMargin); p && p->ID != 0) {
    // Checks the row itself as well, because the query's result may carry an empty access token.
    bool fresh = !p->AccessToken.empty() && p->TokenExpires > Time::now().plus(kFreshMargin);
    if (fresh) {
      // Unlike the two branches above, a count of 0 does not rule this provider out: a fresh token
      // is enough for step 3, and the JSON then has no "seenPending".
      int64_t n = remainingCount(repo, cancel, p->ID);
      OZ_LOG("[startup] remaining elements for {} = {}", p->Name, n);
      if (rclone_) {
        if (auto st = rclone_->injectTokenIntoConfig(p->Kind, p->AccessToken); !st)
          OZ_LOG("[startup] failed to patch rclone.conf for {}: {}", p->Kind, st.error());
      }
      return resumeStep(*p, p->Name, platform, n);
    }
  }

  return StartupCheck{2, 0, "", platform, 0};
}

}  // namespace ozmir::auth
