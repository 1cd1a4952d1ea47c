// XOR-and-Base64 masking kernel; no allocation beyond the output buffers.
#include "core/mask.hpp"

#include <array>

namespace orvane::core {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;

// Both alphabets decode: "+" and "-" are 62, "/" and "_" are 63.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  t[static_cast<unsigned char>('+')] = 62;
  t[static_cast<unsigned char>('/')] = 63;
  return t;
}
constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

// Encodes one group of 1..3 bytes into 4 characters with "=" padding.
inline void encode_group(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, int count,
                         char* out) {
  const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = count > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = count > 2 ? kAlphabet[v & 63] : '=';
}

// Base64 of the bytes produced by byte_at(0 .. n-1), written to out.
template <class ByteAt>
void encode_bytes(std::size_t n, ByteAt byte_at, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) {
    encode_group(byte_at(i), byte_at(i + 1), byte_at(i + 2), 3, out);
  }
  const std::size_t rest = n - i;
  if (rest == 1) encode_group(byte_at(i), 0, 0, 1, out);
  if (rest == 2) encode_group(byte_at(i), byte_at(i + 1), 0, 2, out);
}

}  // namespace

void xor_repeat_inplace(char* data, std::size_t n, std::string_view key) {
  const std::size_t m = key.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^
                                static_cast<unsigned char>(key[k]));
    if (++k == m) k = 0;
  }
}

std::string xor_repeat(std::string_view data, std::string_view key) {
  std::string out(data);
  xor_repeat_inplace(out.data(), out.size(), key);
  return out;
}

std::string base64_urlsafe_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  auto byte_at = [&](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[i]);
  };
  encode_bytes(bytes.size(), byte_at, out.data());
  return out;
}

// Follows CPython's non-strict a2b_base64: characters outside the alphabet are
// skipped; "=" ends the input once it completes a quad (one "=" after three
// characters, two after two; other "=" are ignored); a final partial quad of
// one character or of two or three characters without padding is an error.
bool base64_urlsafe_decode_into(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  int quad_pos = 0;
  int pads = 0;
  std::uint32_t left = 0;
  for (char ch : text) {
    if (ch == '=') {
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return true;
      continue;
    }
    const std::uint8_t v = kDecode[static_cast<unsigned char>(ch)];
    if (v == kInvalid) continue;
    pads = 0;
    switch (quad_pos) {
      case 0:
        quad_pos = 1;
        left = v;
        break;
      case 1:
        quad_pos = 2;
        out.push_back(static_cast<char>(((left << 2) | (v >> 4)) & 0xFF));
        left = v & 0x0F;
        break;
      case 2:
        quad_pos = 3;
        out.push_back(static_cast<char>(((left << 4) | (v >> 2)) & 0xFF));
        left = v & 0x03;
        break;
      default:
        quad_pos = 0;
        out.push_back(static_cast<char>(((left << 6) | v) & 0xFF));
        left = 0;
        break;
    }
  }
  return quad_pos == 0;
}

std::optional<std::string> base64_urlsafe_decode(std::string_view text) {
  std::string out;
  if (!base64_urlsafe_decode_into(text, out)) return std::nullopt;
  return out;
}

void mask_into(std::string_view text, std::string_view key, char* out) {
  const std::size_t n = text.size();
  const std::size_t m = key.size();
  // Byte j of the masked block: the two length bytes, then the XOR-ed text.
  auto byte_at = [&](std::size_t j) -> std::uint32_t {
    if (j == 0) return (n >> 8) & 0xFF;
    if (j == 1) return n & 0xFF;
    const std::size_t i = j - 2;
    return static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(key[i % m]);
  };
  encode_bytes(n + 2, byte_at, out);
}

std::string mask(std::string_view text, std::string_view key) {
  std::string out(masked_size(text.size()), '\0');
  mask_into(text, key, out.data());
  return out;
}

std::uint32_t stored_length(std::string_view decoded) {
  if (decoded.empty()) return 0;
  if (decoded.size() == 1) return static_cast<unsigned char>(decoded[0]);
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(decoded[0])) << 8) |
         static_cast<unsigned char>(decoded[1]);
}

}  // namespace orvane::core
