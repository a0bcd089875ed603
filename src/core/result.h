#pragma once
// Errors are values: every fallible operation returns Result<T>, and callers
// wrap the error with what they were doing ("failed to X: cause").
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace ozmir {

enum class ErrorKind {
  Other,
  NoRows,     // a look-up found nothing; callers treat it as "none"
  Cancelled,  // the caller's Cancel was triggered
  Timeout,    // a deadline passed
  Busy,       // SQLite's busy/locked answers
  Uniqueness, // a uniqueness constraint refused an insert
};

class Error {
public:
  Error() = default;
  explicit Error(std::string text, ErrorKind kind = ErrorKind::Other)
      : text_(std::move(text)), kind_(kind) {}

  // "context: cause" with the cause kept for callers that inspect it; the
  // kind of the innermost error carries through so "no rows" stays
  // recognisable after wrapping.
  static Error wrap(std::string context, Error cause) {
    Error e(std::move(context), cause.kind());
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  // The whole chain as one text.
  std::string message() const {
    return cause_ ? text_ + ": " + cause_->message() : text_;
  }
  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }
  bool is(ErrorKind k) const { return kind_ == k; }

private:
  std::string text_;
  ErrorKind kind_ = ErrorKind::Other;
  std::shared_ptr<const Error> cause_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected(Error(std::move(text), kind));
}

template <typename... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> wrapErr(std::string context, Error cause) {
  return std::unexpected(Error::wrap(std::move(context), std::move(cause)));
}

inline Status ok() { return {}; }

}  // namespace ozmir

template <>
struct fmt::formatter<ozmir::Error> : fmt::formatter<std::string> {
  auto format(const ozmir::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.message(), ctx);
  }
};

// OZ_TRY(expr): evaluates a Result; on error returns it from the enclosing
// function, otherwise yields the value (GCC/Clang statement expression).
#define OZ_TRY(expr)                                             \
  ({                                                             \
    auto&& oz_try_result_ = (expr);                              \
    if (!oz_try_result_) return std::unexpected(std::move(oz_try_result_).error()); \
    std::move(*oz_try_result_);                                  \
  })

// OZ_CHECK(expr): for Status; returns the error from the enclosing function.
#define OZ_CHECK(expr)                                           \
  do {                                                           \
    auto oz_check_result_ = (expr);                              \
    if (!oz_check_result_) return std::unexpected(std::move(oz_check_result_).error()); \
  } while (0)
