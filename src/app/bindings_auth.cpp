#include "app/bindings.h"
#include "auth/auth.h"
#include "core/time_text.h"

namespace ozmir::app {

void bindAuth(bridge::Registry& r, auth::Auth& a, CancelSource cancel) {
  r.bind("Auth", "ValidatePlatform", [&a](std::string address) { return a.ValidatePlatform(address); });
  r.bind("Auth", "IsAuthenticated", [&a]() { return a.IsAuthenticated(); });
  r.bind("Auth", "QuickStart", [&a, cancel]() { return a.QuickStart(cancel()); });
  // The page reaches it as a method of Rclone, whose fields it sets; the
  // platform token has one owner, so the call goes through Auth's lock. The
  // page passes the expiry as text; an empty text means "unknown".
  r.bind("Rclone", "SetArvelloInfo",
         [&a](std::string platform, std::string token, std::string refresh, int64_t expiresIn,
              std::string expiry) -> Status {
           auto when = parseCatalogueTime(expiry);
           if (!when) return std::unexpected(when.error());
           a.SetArvelloInfo(platform, token, refresh, expiresIn, *when);
           return {};
         });
}

// The browser flows of App drive the sign-in through this narrow view.
class AuthFlowsOf final : public AuthFlows {
public:
  explicit AuthFlowsOf(auth::Auth& a) : a_(a) {}
  Result<std::string> BuildAuthURL(const std::string& platform, const std::string& redirectTemplate,
                                   int port) override {
    return a_.BuildAuthURL(platform, redirectTemplate, port);
  }
  Status ExchangeCodeForToken(const Cancel& cancel, const std::string& platform, const std::string& code) override {
    return a_.ExchangeCodeForToken(cancel, platform, code);
  }
  std::string CurrentPlatformHint(const Cancel& cancel) override { return a_.CurrentPlatformHint(cancel); }
  std::string SignInState() override { return a_.SignInState(); }

private:
  auth::Auth& a_;
};

std::unique_ptr<AuthFlows> authFlowsOf(auth::Auth& a) { return std::make_unique<AuthFlowsOf>(a); }

}  // namespace ozmir::app
