// Chart text from data: escaped for matplotlib and cut to a bounded length.
#include "bridge/charts/chart_text.hpp"

#include "bridge/runtime/text.hpp"

namespace orvane::bridge::chart_text {

namespace {

constexpr std::string_view kEllipsis = "…";

// Byte length of the UTF-8 sequence that starts with `lead` (1 for a stray
// continuation byte, so malformed text still advances).
std::size_t seq_len(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Byte offset after the first `n` code points of `text` (its size when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) {
    pos += seq_len(static_cast<unsigned char>(text[pos]));
  }
  return std::min(pos, text.size());
}

}  // namespace

std::string literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '$') out += '\\';
    out += c;
  }
  return out;
}

std::string cut(std::string_view text, std::size_t max_chars) {
  if (max_chars == 0) return {};
  // Fits when it has at most max_chars code points.
  if (prefix_bytes(text, max_chars) == text.size()) return std::string(text);
  std::string out(text.substr(0, prefix_bytes(text, max_chars - 1)));
  out += kEllipsis;
  return out;
}

std::string shown(std::string_view text, std::size_t max_chars) {
  return literal(cut(text, max_chars));
}

py::str shown(py::handle obj, std::size_t max_chars) {
  return py::str(shown(py_str(obj), max_chars));
}

std::string cut_members(const std::vector<std::string>& items, std::string_view sep,
                        std::size_t max_chars) {
  std::string out;
  const std::size_t listed = std::min(items.size(), kMaxMembers);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i) out += sep;
    out += cut(items[i], max_chars);
  }
  std::string more;
  if (items.size() > listed) more = " (+" + std::to_string(items.size() - listed) + " more)";
  // The count stays whole: the listed members give way to it.
  const std::size_t more_chars = more.size();
  const std::size_t room = max_chars > more_chars ? max_chars - more_chars : 1;
  return cut(out, room) + more;
}

std::string cut_member_label(std::string_view label, std::string_view sep, std::size_t max_chars) {
  std::vector<std::string> parts;
  if (!sep.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t at = label.find(sep, start);
      parts.emplace_back(
          label.substr(start, at == std::string_view::npos ? label.npos : at - start));
      if (at == std::string_view::npos) break;
      start = at + sep.size();
    }
  }
  if (parts.size() <= 1) return cut(label, max_chars);
  return cut_members(parts, sep, max_chars);
}

py::list shown_list(py::handle texts, std::size_t max_chars) {
  py::list out;
  for (py::handle t : texts) out.append(shown(t, max_chars));
  return out;
}

}  // namespace orvane::bridge::chart_text
