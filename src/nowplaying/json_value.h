// SPDX-License-Identifier: GPL-2.0-or-later
// The one JSON helper of the project: nlohmann-json behind a small value type with lenient,
// json11-style accessors, and a serialiser that writes the compact form the Now Playing
// application expects (", " between elements, ": " after keys, keys in byte order).
// Pure logic: no Windows header, so it also builds natively.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace radio {

// An immutable JSON value. Copies are cheap: a value found inside another one (a member, an
// element) shares the parsed document with it. Safe to read from several threads at once.
//
// Reading never raises: a member lookup on a value that is not an object, a missing key or an
// index out of range gives null; the number of a non-number is 0, the string of a non-string
// is empty, and so on.
class Json {
public:
  using array = std::vector<Json>;
  using object = std::map<std::string, Json>;

  Json();               // null
  Json(std::nullptr_t); // null
  Json(double value);
  Json(int value);
  Json(bool value);
  Json(const std::string &value);
  Json(const char *value);
  Json(const array &values);
  Json(const object &values);

  bool is_null() const;
  bool is_number() const;
  bool is_bool() const;
  bool is_string() const;
  bool is_array() const;
  bool is_object() const;

  double number_value() const; // 0 unless a number
  // A count written as digits alone (no sign, fraction or exponent) that fits 64 bits; none for
  // anything else, a number written any other way included.
  std::optional<uint64_t> count_value() const;
  bool bool_value() const;                 // false unless a boolean
  const std::string &string_value() const; // empty unless a string
  array array_items() const;               // empty unless an array
  Json operator[](const std::string &key) const;
  Json operator[](size_t index) const;

  // The value in compact form with a space after every comma and colon: elements separated by
  // ", ", members written as key ": " value, keys in ascending byte order. Strings are written
  // as they are (UTF-8 unescaped) except '"', '\\' and the bytes below 0x20. A number that is
  // not finite is written as null.
  std::string dump() const;

private:
  Json(std::shared_ptr<const nlohmann::json> document, const nlohmann::json *node);
  friend Json parse_json(const std::string &text);

  std::shared_ptr<const nlohmann::json> document_; // owns the tree `node_` points into
  const nlohmann::json *node_ = nullptr;           // never null
};

// Parses the whole text as one JSON value (RFC 8259, no comments, nothing after the value).
// Raises std::runtime_error("MetadataのJSON応答が不正です。") when it is not valid JSON, when it
// begins with a byte-order mark, or when arrays and objects nest more than 200 deep.
Json parse_json(const std::string &text);

} // namespace radio
