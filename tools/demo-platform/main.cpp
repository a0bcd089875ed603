// ozmir-demo-platform: the Arvello platform's loopback stand-in for tests and
// demos. Prints "listening https://HOST:PORT" on standard output once it
// accepts connections; SIGINT or SIGTERM ends it.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/stat.h>

#include "certs.h"
#include "os/crypto.h"
#include "server.h"

namespace {

using namespace ozmir;
using namespace ozmir::demo;
namespace fs = std::filesystem;

int failStart(const std::string& message) {
  std::fprintf(stderr, "ozmir-demo-platform: %s\n", message.c_str());
  return 1;
}

Status writeSecret(const fs::path& file, const std::string& secret) {
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    ::chmod(tmp.c_str(), 0600);
    out << secret << "\n";
    if (!out.flush()) return failf("cannot write {}", tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) return failf("cannot write {}: {}", file.string(), ec.message());
  return {};
}

bool storageHasRoots(const fs::path& storage) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(storage, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_directory()) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "ozmir-demo-platform: %s\n\n%s", parsed.error().message().c_str(), usageText().c_str());
    return 2;
  }
  if (parsed->showHelp) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }

  // Worker threads inherit this mask, so only the waiter below sees the
  // stop signals; a peer that hangs up must not kill the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Platform p;
  p.options = std::move(*parsed);
  if (auto st = p.behaviour.apply(p.options.behaviour); !st) return failStart(st.error().message());
  const fs::path dataDir = fs::absolute(p.options.dataDir);
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) return failStart("cannot make " + dataDir.string() + ": " + ec.message());

  auto identity = ensureCertificates(dataDir);
  if (!identity) return failStart("certificates: " + identity.error().message());

  p.oauth = std::make_unique<OAuth>(p.options.clientId, std::chrono::seconds(p.options.codeLifetimeSeconds), p.behaviour);
  p.oauth->recordIssuedTokens(dataDir / "tokens.jsonl");
  p.folders = std::make_unique<FolderStore>(dataDir);
  std::vector<std::string> roots = p.options.roots;
  if (roots.empty() && !storageHasRoots(dataDir / "storage")) roots.push_back("Documents");
  if (auto st = p.folders->open(roots); !st) return failStart("storage: " + st.error().message());
  auto directory = Directory::load(p.options.directoryFile, p.options.generatedUsers, p.options.generatedGroups);
  if (!directory) return failStart("directory: " + directory.error().message());
  p.directory = std::move(*directory);
  p.rights = std::make_unique<RightsLog>(dataDir / "rights.jsonl");
  p.controlSecret = p.options.controlSecret.empty() ? crypto::randomToken(24) : p.options.controlSecret;
  if (auto st = writeSecret(dataDir / "control.secret", p.controlSecret); !st) return failStart(st.error().message());

  httplib::SSLServer server(identity->cert.get(), identity->key.get());
  if (!server.is_valid()) return failStart("cannot set up TLS");
  SSL_CTX_set_min_proto_version(server.ssl_context(), TLS1_2_VERSION);
  // Injected delays park a worker each; keep enough for slow and normal
  // requests side by side.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  installGuards(server, p);
  registerOAuthRoutes(server, p);
  registerFolderRoutes(server, p);
  registerDirectoryRoutes(server, p);

  int port = p.options.port;
  if (port == 0) {
    port = server.bind_to_any_port(p.options.host);
    if (port < 0) return failStart("cannot listen on " + p.options.host);
  } else if (!server.bind_to_port(p.options.host, port)) {
    return failStart("cannot listen on " + p.options.host + ":" + std::to_string(port));
  }

  std::thread([&server, &p, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    p.behaviour.shutdown();  // parked delays end, so the workers can be joined
    server.stop();
    // Workers idling on a client's kept-alive connection would hold the
    // exit up for seconds; whatever is still running after a moment goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();

  const bool v6 = p.options.host.find(':') != std::string::npos;
  std::printf("listening https://%s%s%s:%d\n", v6 ? "[" : "", p.options.host.c_str(), v6 ? "]" : "", port);
  std::fflush(stdout);
  std::fprintf(stderr, "ozmir-demo-platform: data %s, CA %s, control secret in %s\n", dataDir.c_str(),
               (dataDir / "ca.pem").c_str(), (dataDir / "control.secret").c_str());
  return server.listen_after_bind() ? 0 : 1;
}
