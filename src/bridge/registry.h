#pragma once
// The bound objects' exported methods by "Object.Method", each a handler from
// the JSON array of arguments to a JSON result. Typed binding decodes the
// arguments with the records' from_json and encodes results with to_json.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/result.h"

namespace ozmir::bridge {

struct CallError {
  enum class Kind { BadArguments, Failed };
  Kind kind = Kind::Failed;
  std::string text;
};

// A result already written as JSON text, put into the reply as it is: an
// answer of a million rows built as a document first would take several
// times its own size in memory.
struct RawJson {
  core::PiecedText text;
};

// What a method answered: a document, or JSON text already written.
struct Reply {
  Reply(nlohmann::json v) : value(std::move(v)) {}
  Reply(RawJson r) : raw(std::move(r.text)) {}

  nlohmann::json value;
  std::optional<core::PiecedText> raw;

  bool operator==(const nlohmann::json& j) const { return !raw && value == j; }
};

using Outcome = std::expected<Reply, CallError>;
using Handler = std::function<Outcome(const nlohmann::json& args)>;

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<std::expected<T, Error>> : std::true_type {
  using Value = T;
};
template <typename T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

template <typename R>
Outcome encode(R&& value) {
  using V = std::decay_t<R>;
  if constexpr (IsResult<V>::value) {
    if (!value) return std::unexpected(CallError{CallError::Kind::Failed, value.error().message()});
    if constexpr (std::is_void_v<typename IsResult<V>::Value>) return nlohmann::json(nullptr);
    else if constexpr (std::is_same_v<typename IsResult<V>::Value, RawJson>) return Reply(std::move(*value));
    else return nlohmann::json(std::move(*value));
  } else {
    return nlohmann::json(std::forward<R>(value));
  }
}

// An integer argument must hold the number the page sent: a conversion
// that wraps (2^64 read back as a negative count) is refused instead.
struct OutOfRange : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename T>
T checkedInteger(const nlohmann::json& j, std::size_t index) {
  using Limits = std::numeric_limits<T>;
  auto refuse = [&] { return OutOfRange("argument " + std::to_string(index + 1) + ": " + j.dump() + " is out of range"); };
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(Limits::max())) throw refuse();
  } else if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (!std::in_range<T>(v)) throw refuse();
  } else if (j.is_number_float()) {
    // T's range is [-2^digits, 2^digits) (from 0 when unsigned), exact as doubles.
    const double v = j.get<double>(), bound = std::ldexp(1.0, Limits::digits);
    if (v != std::trunc(v) || v >= bound || v < (std::is_signed_v<T> ? -bound : 0.0)) throw refuse();
  }
  return j.get<T>();
}

template <typename T>
T decodeArg(const nlohmann::json& j, std::size_t index) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return checkedInteger<T>(j, index);
  else return j.get<T>();
}

template <typename... A, std::size_t... I>
std::tuple<std::decay_t<A>...> decodeArgs(const nlohmann::json& args, std::index_sequence<I...>) {
  return std::tuple<std::decay_t<A>...>{decodeArg<std::decay_t<A>>(args.at(I), I)...};
}

}  // namespace detail

class Registry {
public:
  void add(std::string object, std::string method, Handler handler);
  const Handler* find(std::string_view object, std::string_view method) const;
  std::vector<std::string> names() const;  // "Object.Method", sorted

  // Binds a callable; its parameters are the method's arguments in order.
  template <typename R, typename... A>
  void bind(std::string object, std::string method, std::function<R(A...)> fn) {
    add(std::move(object), std::move(method), [fn = std::move(fn)](const nlohmann::json& args) -> Outcome {
      if (!args.is_array() || args.size() != sizeof...(A))
        return std::unexpected(CallError{CallError::Kind::BadArguments,
                                         "expected " + std::to_string(sizeof...(A)) + " arguments"});
      std::tuple<std::decay_t<A>...> decoded;
      try {
        decoded = detail::decodeArgs<A...>(args, std::index_sequence_for<A...>{});
      } catch (const nlohmann::json::exception& e) {
        return std::unexpected(CallError{CallError::Kind::BadArguments, e.what()});
      } catch (const detail::OutOfRange& e) {
        return std::unexpected(CallError{CallError::Kind::BadArguments, e.what()});
      }
      if constexpr (std::is_void_v<R>) {
        std::apply(fn, std::move(decoded));
        return nlohmann::json(nullptr);
      } else {
        return detail::encode(std::apply(fn, std::move(decoded)));
      }
    });
  }

  template <typename F>
  void bind(std::string object, std::string method, F fn) {
    bind(std::move(object), std::move(method), std::function(std::move(fn)));
  }

  // Runs a method; unknown methods are reported as nullopt.
  std::optional<Outcome> call(std::string_view object, std::string_view method, const nlohmann::json& args) const;

private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace ozmir::bridge
