// A bounded reader of UBJSON documents (the form XGBoost serialises a booster
// in): the whole document into a Doc tree, arrays of numbers kept as plain
// numbers, nesting limited, and any malformed or truncated input refused.
#pragma once

#include "core/model_refused.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::core::model_check {

// ---- UBJSON documents ---------------------------------------------------------

// A parsed document. Arrays whose items are all numbers are kept as `nums`.
struct Doc {
  // The kind decides which member holds the value: number for kBool (1 or 0) and kNumber, str for
  // kString, items for kArray, nums for kNums, fields for kObject.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kNums, kObject };
  Kind kind = kNull;
  double number = 0;
  std::string str;
  std::vector<Doc> items;
  std::vector<double> nums;
  std::vector<std::pair<std::string, Doc>> fields;

  // Linear search in document order, so the first of two equal keys wins. The pointer refers into
  // fields and is valid only while this Doc lives and its fields stay unchanged.
  const Doc* get(std::string_view key) const {
    for (const auto& [k, v] : fields) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// Bounds the recursion of value(), array() and object(), so hostile nesting cannot exhaust the
// stack. The root is at depth 0, so a value at depth 64 is still read and one at 65 is refused.
constexpr int kMaxDepth = 64;

class UbjsonReader {
 public:
  // Keeps only a view: the caller's buffer must outlive the reader.
  explicit UbjsonReader(std::string_view data) : data_(data) {}

  Doc read_document() {
    Doc d = value(next(), 0);
    if (pos_ != data_.size()) refuse("the XGBoost model has bytes after its end");
    return d;
  }

 private:
  char next() {
    if (pos_ >= data_.size()) refuse("the XGBoost model ends early");
    return data_[pos_++];
  }
  // Reads n bytes, most significant first: 01 02 gives 0x0102 = 258. pos_ never passes the size,
  // so the subtraction in the check cannot wrap.
  std::uint64_t bytes(std::size_t n) {
    if (data_.size() - pos_ < n) refuse("the XGBoost model ends early");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos_++]);
    return v;
  }
  // strchr also matches the terminating zero of its string, hence the extra test for a zero
  // marker.
  static bool is_number_marker(char m) { return std::strchr("iUIlLdD", m) != nullptr && m != 0; }
  double number(char marker) {
    switch (marker) {
      case 'i':
        // The narrowing cast restores the sign: byte FF is read as 255 and becomes -1.
        return static_cast<std::int8_t>(bytes(1));
      case 'U':
        return static_cast<double>(bytes(1));
      case 'I':
        return static_cast<std::int16_t>(bytes(2));
      case 'l':
        return static_cast<std::int32_t>(bytes(4));
      case 'L':
        // Integers beyond 2^53 in magnitude may be rounded, since every number is held as a
        // double.
        return static_cast<double>(static_cast<std::int64_t>(bytes(8)));
      case 'd': {
        const auto bits = static_cast<std::uint32_t>(bytes(4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      case 'D': {
        const std::uint64_t bits = bytes(8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      default:
        refuse("the XGBoost model holds an unknown number marker");
    }
  }
  // Used for string sizes and item counts alike. Capping both at the bytes left bounds what
  // string_body() copies and array() reserves: with 3 bytes left, a length of 5 is refused.
  std::size_t length() {
    const char m = next();
    if (!is_number_marker(m) || m == 'd' || m == 'D')
      refuse("the XGBoost model holds a bad length");
    const double v = number(m);
    if (v < 0 || v > static_cast<double>(data_.size() - pos_)) {
      refuse("the XGBoost model holds a length past its end");
    }
    return static_cast<std::size_t>(v);
  }
  std::string string_body() {
    const std::size_t n = length();
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // After '[' or '{': the optional "$type" and "#count".
  void container_header(char& type, std::size_t& count, bool& counted) {
    // count is written only when "#" is present, so callers start it at 0 and look at counted
    // first.
    type = 0;
    counted = false;
    if (pos_ < data_.size() && data_[pos_] == '$') {
      ++pos_;
      type = next();
      if (pos_ >= data_.size() || data_[pos_] != '#')
        refuse("the XGBoost model has a typed container without a count");
    }
    if (pos_ < data_.size() && data_[pos_] == '#') {
      ++pos_;
      count = length();
      counted = true;
    }
  }
  Doc value(char marker, int depth) {
    if (depth > kMaxDepth) refuse("the XGBoost model is nested too deeply");
    Doc d;
    switch (marker) {
      case 'Z':
        return d;
      case 'T':
      case 'F':
        d.kind = Doc::kBool;
        d.number = marker == 'T';
        return d;
      case 'S':
        d.kind = Doc::kString;
        d.str = string_body();
        return d;
      case 'C':
        d.kind = Doc::kString;
        d.str = std::string(1, next());
        return d;
      case '[':
        return array(depth);
      case '{':
        return object(depth);
      default:
        if (!is_number_marker(marker)) refuse("the XGBoost model holds an unknown marker");
        d.kind = Doc::kNumber;
        d.number = number(marker);
        return d;
    }
  }
  Doc array(int depth) {
    char type;
    std::size_t count = 0;
    bool counted;
    container_header(type, count, counted);
    Doc d;
    // Items of a typed array carry no marker of their own, so the numbers are read straight into
    // nums without a Doc for each.
    if (type != 0 && is_number_marker(type)) {
      d.kind = Doc::kNums;
      d.nums.reserve(count);
      for (std::size_t i = 0; i < count; ++i) d.nums.push_back(number(type));
      return d;
    }
    d.kind = Doc::kArray;
    bool all_numbers = true;
    for (std::size_t i = 0; !counted || i < count; ++i) {
      char m = type != 0 ? type : next();
      while (!counted && m == 'N') m = next();
      if (!counted && m == ']') break;
      d.items.push_back(value(m, depth + 1));
      all_numbers &= d.items.back().kind == Doc::kNumber;
    }
    // An empty array also ends up here, as kNums with no numbers. One item of another kind, a bool
    // included, keeps the whole array as kArray.
    if (all_numbers) {
      d.kind = Doc::kNums;
      for (const Doc& item : d.items) d.nums.push_back(item.number);
      d.items.clear();
    }
    return d;
  }
  Doc object(int depth) {
    char type;
    std::size_t count = 0;
    bool counted;
    container_header(type, count, counted);
    Doc d;
    d.kind = Doc::kObject;
    for (std::size_t i = 0; !counted || i < count; ++i) {
      if (!counted) {
        while (pos_ < data_.size() && data_[pos_] == 'N') ++pos_;
        // Only peeks: if the byte is not the closing brace, it is the length marker of the next
        // key and must stay for string_body().
        if (pos_ < data_.size() && data_[pos_] == '}') {
          ++pos_;
          break;
        }
      }
      // Keys come without an 'S' marker. The key is read in its own statement because the
      // evaluation order of the arguments below is unspecified, and the key's bytes precede the
      // value's.
      std::string key = string_body();
      d.fields.emplace_back(std::move(key), value(type != 0 ? type : next(), depth + 1));
    }
    return d;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace orvane::core::model_check
