// SPDX-License-Identifier: GPL-2.0-or-later
#include "nowplaying/json_value.h"

#include "locale/text_error.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace radio {

namespace {

const char *const kBadJson = "NowPlaying.BadJson";
// Deepest nesting of arrays and objects accepted; the Now Playing application's replies are a
// few levels deep.
constexpr int kMaxDepth = 200;

// True when arrays and objects nest deeper than `limit` anywhere in `text`. Exact for valid JSON
// (brackets inside strings are skipped); on invalid JSON either answer leads to a refusal.
bool nests_deeper_than(const std::string &text, int limit)
{
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // A backslash shields exactly one character: in "a\"[" the inner quote does not end the
      // string, so the bracket after it is not counted.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 200 the 200th open bracket still passes and the 201st returns true. For
      // parsed documents this also bounds the recursion of write_value, which goes one call deeper
      // for each level.
      if (++depth > limit)
        return true;
    } else if (c == ']' || c == '}') {
      // A stray closer can take the depth below zero; such text is not valid JSON, so the parser
      // refuses it afterwards.
      --depth;
    }
  }
  return false;
}

// string_value returns a reference, so its fallback has to be an object that outlives the call.
const std::string &empty_string()
{
  static const std::string empty;
  return empty;
}

// The node of every Json that has no document. Because it is static, node_ can point here without
// an owner, and the accessors need no check for a null pointer.
const nlohmann::json &null_node()
{
  static const nlohmann::json null_value;
  return null_value;
}

void write_string(const std::string &text, std::string &out)
{
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
    // control characters below; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (byte < 0x20) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

void write_value(const nlohmann::json &value, std::string &out)
{
  switch (value.type()) {
  case nlohmann::json::value_t::boolean:
    out += value.get<bool>() ? "true" : "false";
    break;
  case nlohmann::json::value_t::number_integer:
    out += std::to_string(value.get<std::int64_t>());
    break;
  case nlohmann::json::value_t::number_unsigned:
    out += std::to_string(value.get<std::uint64_t>());
    break;
  case nlohmann::json::value_t::number_float: {
    const double number = value.get<double>();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) {
      out += "null";
      break;
    }
    char buffer[32];
    // Seventeen significant digits are enough to read the same double back: 0.1 is written as
    // 0.10000000000000001, and 2.0 as plain 2. The longest result has 24 characters, so the buffer
    // suffices.
    std::snprintf(buffer, sizeof buffer, "%.17g", number);
    out += buffer;
    break;
  }
  case nlohmann::json::value_t::string:
    write_string(value.get_ref<const std::string &>(), out);
    break;
  case nlohmann::json::value_t::array: {
    out += '[';
    bool first = true;
    for (const nlohmann::json &element : value) {
      if (!first)
        out += ", ";
      first = false;
      write_value(element, out);
    }
    out += ']';
    break;
  }
  case nlohmann::json::value_t::object: {
    // The object type is a std::map keyed by std::string: members come in ascending byte order.
    out += '{';
    bool first = true;
    for (const auto &member : value.items()) {
      if (!first)
        out += ", ";
      first = false;
      write_string(member.key(), out);
      out += ": ";
      write_value(member.value(), out);
    }
    out += '}';
    break;
  }
  default:
    out += "null";
    break;
  }
}

// Moves a finished tree into shared, read-only ownership. Handles made from it can then point at
// inner nodes, which stay in place because nothing changes the tree.
std::shared_ptr<const nlohmann::json> own(nlohmann::json value)
{
  return std::make_shared<const nlohmann::json>(std::move(value));
}

} // namespace

// `node` must lie inside `document`: holding the document is what keeps the node alive, even after
// the handle it was reached from is gone.
Json::Json(std::shared_ptr<const nlohmann::json> document, const nlohmann::json *node)
    : document_(std::move(document)), node_(node)
{
}

Json::Json() : node_(&null_node()) {}

Json::Json(std::nullptr_t) : Json() {}

Json::Json(double value) : document_(own(value)), node_(document_.get()) {}

// Stored as a signed integer, so count_value gives nothing for Json(5), while number_value gives
// 5.
Json::Json(int value) : document_(own(value)), node_(document_.get()) {}

Json::Json(bool value) : document_(own(value)), node_(document_.get()) {}

Json::Json(const std::string &value) : document_(own(value)), node_(document_.get()) {}

// Without this overload a string literal would become a bool, since the built-in pointer
// conversion is preferred to the one through std::string. `value` must not be a null pointer.
Json::Json(const char *value) : Json(std::string(value)) {}

// Copies each element's whole subtree into a new document, which then shares nothing with the
// documents the elements came from.
Json::Json(const array &values)
{
  nlohmann::json list = nlohmann::json::array();
  for (const Json &value : values)
    list.push_back(*value.node_);
  document_ = own(std::move(list));
  node_ = document_.get();
}

Json::Json(const object &values)
{
  nlohmann::json members = nlohmann::json::object();
  for (const auto &member : values)
    members[member.first] = *member.second.node_;
  document_ = own(std::move(members));
  node_ = document_.get();
}

bool Json::is_null() const
{
  return node_->is_null();
}
bool Json::is_number() const
{
  return node_->is_number();
}
bool Json::is_bool() const
{
  return node_->is_boolean();
}
bool Json::is_string() const
{
  return node_->is_string();
}
bool Json::is_array() const
{
  return node_->is_array();
}
bool Json::is_object() const
{
  return node_->is_object();
}

// Integers above 2^53 may be rounded here; count_value returns unsigned ones exactly.
double Json::number_value() const
{
  return node_->is_number() ? node_->get<double>() : 0.0;
}

std::optional<uint64_t> Json::count_value() const
{
  // The parser keeps digits without a sign that fit 64 bits as an unsigned integer; a sign,
  // a fraction, an exponent or an overflow makes another kind of number.
  if (!node_->is_number_unsigned())
    return std::nullopt;
  // 18446744073709551615 still comes back exactly; one more no longer fits and is kept as a
  // floating-point number, which gives nothing.
  return node_->get<uint64_t>();
}

// Nothing is converted: the number 1 and the string "true" both give false.
bool Json::bool_value() const
{
  return node_->is_boolean() && node_->get<bool>();
}

// The reference into the document stays valid only while some Json still holds that document, so
// copy the string when the handle is a temporary.
const std::string &Json::string_value() const
{
  return node_->is_string() ? node_->get_ref<const std::string &>() : empty_string();
}

// The items share this document instead of copying their subtrees, and each keeps all of it alive.
// Anything but an array gives an empty list.
Json::array Json::array_items() const
{
  array items;
  if (node_->is_array()) {
    items.reserve(node_->size());
    for (const nlohmann::json &element : *node_)
      items.push_back(Json(document_, &element));
  }
  return items;
}

// A missing key or a value that is no object gives a null Json, which can be indexed again, so
// value["a"]["b"] needs no check in between. A member that is itself null looks the same as a
// missing one.
Json Json::operator[](const std::string &key) const
{
  if (!node_->is_object())
    return Json();
  const auto found = node_->find(key);
  if (found == node_->end())
    return Json();
  return Json(document_, &*found);
}

Json Json::operator[](size_t index) const
{
  if (!node_->is_array() || index >= node_->size())
    return Json();
  return Json(document_, &(*node_)[index]);
}

std::string Json::dump() const
{
  std::string out;
  write_value(*node_, out);
  return out;
}

Json parse_json(const std::string &text)
{
  // nlohmann-json skips a leading byte-order mark and takes any depth; neither is JSON we accept.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0 || nests_deeper_than(text, kMaxDepth))
    throw radio::TextError(kBadJson);
  // No exceptions, no comments: an error gives the "discarded" value.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false, false);
  // Empty text ends here too, as it holds no value.
  if (value.is_discarded())
    throw radio::TextError(kBadJson);
  auto document = own(std::move(value));
  // Taken before the call below, since moving `document` into the argument leaves it empty.
  const nlohmann::json *root = document.get();
  return Json(std::move(document), root);
}

} // namespace radio
