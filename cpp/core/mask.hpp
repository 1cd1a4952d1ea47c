// XOR masking with a repeated key and URL-safe Base64 (RFC 4648 section 5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

// out[i] = data[i] XOR key[i mod key.size()]; key must not be empty.
std::string xor_repeat(std::string_view data, std::string_view key);

// URL-safe alphabet ("-", "_") with "=" padding.
std::string base64_urlsafe_encode(std::string_view bytes);

// Decodes as Python's base64.urlsafe_b64decode does: "+"/"/" and "-"/"_" both
// accepted, characters outside the alphabet skipped, wrong padding an error.
// Returns std::nullopt on a padding error.
std::optional<std::string> base64_urlsafe_decode(std::string_view text);

}  // namespace orvane::core
