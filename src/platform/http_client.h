#pragma once
// The one HTTP client of the program: libcurl underneath, TLS 1.2 at least,
// the trust store of the AV_CA_BUNDLE setting, the proxy of platform/proxy.h,
// per-request time-outs, a redirect limit and cancellation through Cancel.
// Requests and answers are plain records; one client serves any number of
// threads at once.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "platform/url_text.h"

namespace ozmir::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (any letter case), or empty.
std::string headerValue(const Headers& headers, std::string_view name);
bool hasHeader(const Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Whole-request limit; zero leaves it to the Cancel's deadline.
  std::chrono::milliseconds timeout{0};
  // Keep at most this many body bytes and stop reading there (zero: all).
  std::size_t maxBodyBytes = 0;

  HttpRequest& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // "Authorization: Bearer <token>".
  HttpRequest& bearer(std::string_view token);
};

struct HttpResponse {
  int status = 0;
  Headers headers;       // of the last answer when redirects were followed
  std::string body;
  std::string finalUrl;  // after redirects

  std::string header(std::string_view name) const { return headerValue(headers, name); }
  bool ok() const { return status >= 200 && status < 300; }
  // The lower-cased Content-Type holds "application/json".
  bool isJSON() const;
};

struct HttpClientOptions {
  // Redirects followed; one more ends the request with "redirects limit".
  long maxRedirects = 10;
  bool followRedirects = true;
  // Connection set-up, TLS handshake included.
  std::chrono::milliseconds connectTimeout{10000};
  // Pooled connections idle longer than this are not reused.
  std::chrono::seconds maxIdleConnection{30};
  // Trust store (PEM file) used instead of the system's. Empty: the
  // AV_CA_BUNDLE setting at the time of each request, else the system's.
  std::string caBundle;
};

// "OzmirImport/<product version>": set on requests that carry no User-Agent.
std::string defaultUserAgent();

class HttpClient {
public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole answer. Any status is a success
  // here; callers judge it. Errors: transport failures, "redirects limit",
  // ErrorKind::Cancelled when the Cancel was stopped, ErrorKind::Timeout when
  // the request's or the Cancel's time ran out.
  Result<HttpResponse> send(const Cancel& cancel, HttpRequest request) const;

  Result<HttpResponse> get(const Cancel& cancel, std::string url, Headers headers = {}) const;
  // POST of an application/x-www-form-urlencoded body, keys in byte order.
  Result<HttpResponse> postForm(const Cancel& cancel, std::string url, const QueryValues& form,
                                Headers headers = {}) const;
  // POST of a JSON text with Content-Type application/json.
  Result<HttpResponse> postJSON(const Cancel& cancel, std::string url, std::string json,
                                Headers headers = {}) const;

  const HttpClientOptions& options() const { return options_; }
  // Transfer handles waiting for reuse: with one request at a time, never
  // more than one, whatever the requests' outcomes.
  std::size_t idleHandleCount() const;

private:
  struct Pool;
  HttpClientOptions options_;
  std::unique_ptr<Pool> pool_;
};

// The process-wide client with default options (platform, Graph, Dropbox).
const HttpClient& sharedHttpClient();

}  // namespace ozmir::platform
