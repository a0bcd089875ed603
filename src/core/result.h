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

// std::expected that cannot be dropped unseen: a call whose error is ignored
// by accident warns at compile time; an error ignored on purpose is
// discarded with a cast to void and a reason.
template <typename T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

public:
  using Base::Base;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};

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

#define OZ_CONCAT_INNER_(a, b) a##b
#define OZ_CONCAT_(a, b) OZ_CONCAT_INNER_(a, b)

// OZ_TRY(expr): evaluates a Result; on error returns it from the enclosing
// function, otherwise yields the value (GCC/Clang statement expression).
// The temporary's name is unique, so nested uses do not shadow each other.
#define OZ_TRY(expr) OZ_TRY_IMPL_(expr, OZ_CONCAT_(oz_try_result_, __COUNTER__))
#define OZ_TRY_IMPL_(expr, tmp)                                                   \
  ({                                                                              \
    auto&& tmp = (expr);                                                          \
    if (!tmp) return std::unexpected(std::move(tmp).error());                     \
    std::move(*tmp);                                                              \
  })

// OZ_CHECK(expr): for Status; returns the error from the enclosing function.
#define OZ_CHECK(expr) OZ_CHECK_IMPL_(expr, OZ_CONCAT_(oz_check_result_, __COUNTER__))
#define OZ_CHECK_IMPL_(expr, tmp)                                                 \
  do {                                                                            \
    auto tmp = (expr);                                                            \
    if (!tmp) return std::unexpected(std::move(tmp).error());                     \
  } while (0)
