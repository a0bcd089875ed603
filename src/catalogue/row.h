#pragma once
// One result row, read column by column with typed, NULL-aware reads: a
// NULL read into a plain type is an error, into std::optional it is empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/result.h"
#include "core/time_text.h"

struct sqlite3_stmt;

namespace ozmir::catalogue {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};

template <typename T>
inline constexpr bool kAlwaysFalse = false;

class Row {
public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int columnCount() const;
  bool isNull(int column) const;
  std::string columnName(int column) const;

  // Column `column` (0-based) as T: int64_t (or another integer type),
  // bool, double, std::string, Time (either stored time text), or
  // std::optional of one of these.
  template <typename T>
  Result<T> get(int column) const {
    if constexpr (IsOptional<T>::value) {
      if (isNull(column)) return T{};
      auto v = get<typename IsOptional<T>::Inner>(column);
      if (!v) return std::unexpected(v.error());
      return T(std::move(*v));
    } else if constexpr (std::is_same_v<T, bool>) {
      return readBool(column);
    } else if constexpr (std::is_integral_v<T>) {
      auto v = readInt64(column);
      if (!v) return std::unexpected(v.error());
      return static_cast<T>(*v);
    } else if constexpr (std::is_floating_point_v<T>) {
      auto v = readDouble(column);
      if (!v) return std::unexpected(v.error());
      return static_cast<T>(*v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return readText(column);
    } else if constexpr (std::is_same_v<T, Time>) {
      return readTime(column);
    } else {
      static_assert(kAlwaysFalse<T>, "unsupported column type");
    }
  }

  // Columns 0, 1, ... into the given variables; the first failing column
  // ends the read with its error.
  template <typename... T>
  Status scan(T&... out) const {
    Status st;
    int column = 0;
    auto one = [&](auto& dst) {
      if (!st) return;
      auto v = get<std::remove_reference_t<decltype(dst)>>(column++);
      if (v) dst = std::move(*v);
      else st = std::unexpected(v.error());
    };
    (one(out), ...);
    return st;
  }

  // Columns 0..n-1 as one value (n = 1) or a tuple.
  template <typename... T>
  auto values() const {
    if constexpr (sizeof...(T) == 1) {
      return get<T...>(0);
    } else {
      using Tuple = std::tuple<T...>;
      Tuple t;
      Status st = std::apply([&](auto&... dst) { return scan(dst...); }, t);
      return st ? Result<Tuple>(std::move(t)) : Result<Tuple>(std::unexpected(st.error()));
    }
  }

private:
  Error nullError(int column, std::string_view type) const;
  Result<int64_t> readInt64(int column) const;
  Result<bool> readBool(int column) const;
  Result<double> readDouble(int column) const;
  Result<std::string> readText(int column) const;
  Result<Time> readTime(int column) const;

  sqlite3_stmt* stmt_;
};

// The value type of a row read as T...: T itself for one column, else a tuple.
template <typename... T>
using RowValue = std::conditional_t<sizeof...(T) == 1, std::tuple_element_t<0, std::tuple<T...>>, std::tuple<T...>>;

}  // namespace ozmir::catalogue
