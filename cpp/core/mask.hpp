// XOR masking with a repeated key and URL-safe Base64 (RFC 4648 section 5).
//
// Masked text = URL-safe Base64 (with "=" padding) of
//   [n >> 8, n & 0xFF] ++ (text[i] XOR key[i mod key.size()] for i in 0..n-1)
// where n = text.size() <= kMaxMaskedBytes. The length field is never XOR-ed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

// The length field holds an unsigned 16-bit count.
inline constexpr std::size_t kMaxMaskedBytes = 65535;

// out[i] = data[i] XOR key[i mod key.size()]; key must not be empty.
std::string xor_repeat(std::string_view data, std::string_view key);
// The same, in place over n bytes.
void xor_repeat_inplace(char* data, std::size_t n, std::string_view key);

// URL-safe alphabet ("-", "_") with "=" padding.
std::string base64_urlsafe_encode(std::string_view bytes);

// Decodes as Python's base64.urlsafe_b64decode does: "+"/"/" and "-"/"_" both
// accepted, characters outside the alphabet skipped, wrong padding an error.
// Returns std::nullopt on a padding error.
std::optional<std::string> base64_urlsafe_decode(std::string_view text);
// The same into a reused buffer; false on a padding error (out is then unspecified).
bool base64_urlsafe_decode_into(std::string_view text, std::string& out);

// Number of characters of the masked text of n bytes: 4 * ceil((n + 2) / 3).
constexpr std::size_t masked_size(std::size_t n) { return 4 * ((n + 2 + 2) / 3); }

// Writes the masked text of `text` to out[0 .. masked_size(text.size())).
// Preconditions: text.size() <= kMaxMaskedBytes, key not empty.
void mask_into(std::string_view text, std::string_view key, char* out);
std::string mask(std::string_view text, std::string_view key);

// The stored length of decoded bytes B: the big-endian value of B's first two
// bytes (of the one byte when B has only one, 0 when B is empty).
std::uint32_t stored_length(std::string_view decoded);
// The payload of decoded bytes B (B from its third byte on; empty when shorter).
inline std::string_view payload_of(std::string_view decoded) {
  return decoded.size() > 2 ? decoded.substr(2) : std::string_view();
}

}  // namespace orvane::core
