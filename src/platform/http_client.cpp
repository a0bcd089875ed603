#include "platform/http_client.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/build_settings.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/proxy.h"

namespace ozmir::platform {
namespace {

// Idle easy handles kept for reuse; each keeps its own live connections, so
// a later request to the same host skips the TLS handshake.
constexpr std::size_t kMaxIdleHandles = 16;

void globalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const Cancel* cancel = nullptr;
  std::size_t maxBodyBytes = 0;
  bool truncated = false;
  bool cancelled = false;
  // An exception may not cross libcurl's C frames: a callback keeps it here,
  // stops the transfer, and send throws it once curl has returned.
  std::exception_ptr thrown;
  HttpResponse response;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  try {
    if (t->maxBodyBytes > 0) {
      std::size_t room = t->maxBodyBytes - std::min(t->maxBodyBytes, t->response.body.size());
      if (n > room) {
        t->response.body.append(data, room);
        t->truncated = true;
        return 0;  // stops the transfer; reported as a write error and forgiven
      }
    }
    t->response.body.append(data, n);
    return n;
  } catch (...) {
    t->thrown = std::current_exception();
    return 0;
  }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  try {
    // Each answer of a redirect chain starts with its status line; only the
    // last answer's headers are kept.
    if (line.starts_with("HTTP/")) {
      t->response.headers.clear();
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t->response.headers.emplace_back(trimSpace(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
    return n;
  } catch (...) {
    t->thrown = std::current_exception();
    return 0;
  }
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel->stopRequested()) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string headerValue(const Headers& headers, std::string_view name) {
  std::string want = toLowerAscii(name);
  for (const auto& [k, v] : headers)
    if (toLowerAscii(k) == want) return v;
  return {};
}

bool hasHeader(const Headers& headers, std::string_view name) {
  std::string want = toLowerAscii(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return toLowerAscii(h.first) == want; });
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

bool HttpResponse::isJSON() const {
  return containsText(toLowerAscii(header("Content-Type")), "application/json");
}

std::string defaultUserAgent() { return std::string("OzmirImport/") + build::kProductVersion; }

struct HttpClient::Pool {
  std::mutex idleHandlesMu;  // guards idleHandles
  std::vector<CURL*> idleHandles;

  // Room reserved so that giving a handle back cannot throw.
  Pool() { idleHandles.reserve(kMaxIdleHandles); }

  std::size_t idleCount() {
    std::lock_guard lock(idleHandlesMu);
    return idleHandles.size();
  }

  CURL* take() {
    {
      std::lock_guard lock(idleHandlesMu);
      if (!idleHandles.empty()) {
        CURL* h = idleHandles.back();
        idleHandles.pop_back();
        curl_easy_reset(h);
        return h;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* h) {
    {
      std::lock_guard lock(idleHandlesMu);
      if (idleHandles.size() < kMaxIdleHandles) {
        idleHandles.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }

  ~Pool() {
    for (CURL* h : idleHandles) curl_easy_cleanup(h);
  }

  // One request's easy handle, back in its pool on every way out of send:
  // answers, errors and exceptions alike.
  class Handle {
  public:
    explicit Handle(Pool& pool) : pool_(pool), h_(pool.take()) {}
    ~Handle() {
      if (!h_) return;
      // The idle handle keeps no pointer into the finished call.
      curl_easy_setopt(h_, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, nullptr);
      pool_.give(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    CURL* get() const { return h_; }

  private:
    Pool& pool_;
    CURL* h_;
  };
};


HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  globalInitOnce();
}

HttpClient::~HttpClient() = default;

std::size_t HttpClient::idleHandleCount() const { return pool_->idleCount(); }

Result<HttpResponse> HttpClient::send(const Cancel& cancel, HttpRequest request) const {
  const std::string what = fmt::format("{} {}", request.method, request.url);
  if (auto st = cancel.check(); !st) return wrapErr(what, st.error());
  if (!hasHeader(request.headers, "User-Agent")) request.header("User-Agent", defaultUserAgent());
  // libcurl would otherwise wait for "100 Continue" before larger bodies.
  if (!request.body.empty() && !hasHeader(request.headers, "Expect")) request.header("Expect", "");
  // Nor should a body be labelled a form unless the caller says it is one.
  if (!request.body.empty() && !hasHeader(request.headers, "Content-Type")) request.header("Content-Type", "");

  const Pool::Handle handle(*pool_);
  CURL* h = handle.get();
  if (!h) return fail(what + ": cannot create a transfer handle");

  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  for (const auto& [name, value] : request.headers) {
    // "Name:" tells libcurl to drop a header it would add itself (the two
    // suppressions above); "Name;" sends a header with an empty value.
    std::string line = name + ": " + value;
    if (value.empty()) {
      std::string lower = toLowerAscii(name);
      line = lower == "expect" || lower == "content-type" ? name + ":" : name + ";";
    }
    curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
    if (!grown) return fail(what + ": out of memory for headers");
    headerList.release();
    headerList.reset(grown);
  }

  Transfer t;
  t.cancel = &cancel;
  t.maxBodyBytes = request.maxBodyBytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A copy: the settings may be replaced while this request runs.
  const std::string caBundle = options_.caBundle.empty() ? core::settings().caBundle : options_.caBundle;
  if (!caBundle.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // Always set, "" included: libcurl would otherwise read the environment by
  // rules of its own, which are not rclone's.
  const ProxyChoice proxy = proxyFor(request.url);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  // Whatever the proxy asks for with the URL's credentials: Basic, Digest,
  // NTLM or Negotiate.
  if (!proxy.url.empty()) curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options_.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.maxIdleConnection.count()));

  // The tighter of the request's own limit and the Cancel's deadline.
  auto limit = std::chrono::milliseconds::max();
  if (request.timeout.count() > 0) limit = request.timeout;
  if (cancel.deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        cancel.remaining(std::chrono::hours(24 * 365)));
    limit = std::min(limit, std::max(left, std::chrono::milliseconds(1)));
  }
  if (limit != std::chrono::milliseconds::max())
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

  const std::string method = toLowerAscii(request.method);
  if (method == "get") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "head") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    if (method != "post") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const char* finalUrl = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl);
  if (finalUrl) t.response.finalUrl = finalUrl;
  if (t.thrown) std::rethrow_exception(t.thrown);

  if (rc == CURLE_WRITE_ERROR && t.truncated) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    if (t.cancelled || rc == CURLE_ABORTED_BY_CALLBACK)
      return wrapErr(what, Error("operation cancelled", ErrorKind::Cancelled));
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return wrapErr(what, Error(fmt::format("timed out after {} ms", limit.count()), ErrorKind::Timeout));
    if (rc == CURLE_TOO_MANY_REDIRECTS) return wrapErr(what, Error("redirects limit"));
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return wrapErr(what, Error(trimSpace(detail)));
  }
  t.response.status = static_cast<int>(status);
  return std::move(t.response);
}

Result<HttpResponse> HttpClient::get(const Cancel& cancel, std::string url, Headers headers) const {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return send(cancel, std::move(r));
}

Result<HttpResponse> HttpClient::postForm(const Cancel& cancel, std::string url, const QueryValues& form,
                                          Headers headers) const {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  if (!hasHeader(r.headers, "Content-Type")) r.header("Content-Type", "application/x-www-form-urlencoded");
  r.body = encodeQuery(form);
  return send(cancel, std::move(r));
}

Result<HttpResponse> HttpClient::postJSON(const Cancel& cancel, std::string url, std::string json,
                                          Headers headers) const {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  if (!hasHeader(r.headers, "Content-Type")) r.header("Content-Type", "application/json");
  r.body = std::move(json);
  return send(cancel, std::move(r));
}

const HttpClient& sharedHttpClient() {
  static const HttpClient client;
  return client;
}

}  // namespace ozmir::platform
