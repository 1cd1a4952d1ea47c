// The role grammar: "param: role" declarations read into RoleSpec (see
// roles.hpp for every kind). A declaration the grammar does not read is a
// programming error: it throws std::logic_error while the module loads.
#include "bridge/door/role_spec.hpp"
#include "bridge/door/roles.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace orvane::bridge {

namespace {

[[noreturn]] void bad_role(const std::string& text) {
  throw std::logic_error("bad role declaration: '" + text + "'");
}

[[noreturn]] void bad_literal(const std::string& text) {
  throw std::logic_error("bad option literal: " + text);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Words split at blanks; a quoted part (with backslash escapes) stays in its
// word, blanks and all, so an option's text literals may hold any character.
std::vector<std::string> split_words(const std::string& text, const std::string& whole) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && is_space(text[i])) ++i;
    if (i == n) break;
    std::string word;
    while (i < n && !is_space(text[i])) {
      const char c = text[i];
      if (c != '\'' && c != '"') {
        word += c;
        ++i;
        continue;
      }
      word += c;
      ++i;
      while (i < n && text[i] != c) {
        if (text[i] == '\\') {
          if (i + 1 >= n) bad_role(whole);
          word += text[i++];
        }
        word += text[i++];
      }
      if (i == n) bad_role(whole);  // unterminated
      word += text[i++];
    }
    out.push_back(std::move(word));
  }
  return out;
}

// `text` cut at `sep` where it stands outside quotes.
std::vector<std::string> split_outside_quotes(const std::string& text, char sep) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      out.back() += c;
      if (c == '\\' && i + 1 < text.size()) out.back() += text[++i];
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.back() += c;
    } else if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Appends code point `cp` of UTF-8 text `s` at `i` (advancing i).
char32_t next_utf8(const std::string& s, std::size_t& i, const std::string& whole) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) bad_literal(whole);
  char32_t cp = b & (0x3F >> more);
  for (; more > 0; --more) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) bad_literal(whole);
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

char32_t hex_digits(const std::string& s, std::size_t& i, int count, const std::string& whole) {
  char32_t cp = 0;
  for (int k = 0; k < count; ++k, ++i) {
    if (i >= s.size()) bad_literal(whole);
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else bad_literal(whole);
    cp = cp * 16 + static_cast<char32_t>(d);
  }
  if (cp > 0x10FFFF) bad_literal(whole);
  return cp;
}

// The body of a quoted literal, with Python's escapes.
std::u32string unquote(const std::string& text) {
  const char q = text.front();
  std::u32string out;
  std::size_t i = 1;
  const std::size_t end = text.size() - 1;
  while (i < end) {
    if (text[i] == q) bad_literal(text);  // a quote inside: two literals, not one
    // as in Python source: no line break or NUL inside a quoted literal
    if (text[i] == '\n' || text[i] == '\r' || text[i] == '\0') bad_literal(text);
    if (text[i] != '\\') {
      out += next_utf8(text, i, text);
      continue;
    }
    if (++i >= end) bad_literal(text);
    const char c = text[i++];
    switch (c) {
      case '\\':
        out += U'\\';
        break;
      case '\'':
        out += U'\'';
        break;
      case '"':
        out += U'"';
        break;
      case 'n':
        out += U'\n';
        break;
      case 'r':
        out += U'\r';
        break;
      case 't':
        out += U'\t';
        break;
      case 'a':
        out += U'\a';
        break;
      case 'b':
        out += U'\b';
        break;
      case 'f':
        out += U'\f';
        break;
      case 'v':
        out += U'\v';
        break;
      case 'x':
        out += hex_digits(text, i, 2, text);
        break;
      case 'u':
        out += hex_digits(text, i, 4, text);
        break;
      case 'U':
        out += hex_digits(text, i, 8, text);
        break;
      default:
        if (c >= '0' && c <= '7') {  // octal, up to three digits
          char32_t cp = static_cast<char32_t>(c - '0');
          for (int k = 0; k < 2 && i < end && text[i] >= '0' && text[i] <= '7'; ++k)
            cp = cp * 8 + static_cast<char32_t>(text[i++] - '0');
          out += cp;
        } else {
          bad_literal(text);
        }
    }
  }
  return out;
}

bool all_digits(const std::string& s, std::size_t from) {
  if (from >= s.size()) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A real number written as Python writes one (1, -2, 0.5, 1e-09, 1.5e+16),
// or inf / -inf.
bool read_real(const std::string& s, double* out) {
  if (s == "inf" || s == "+inf") {
    *out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == "-inf") {
    *out = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (s.empty()) return false;
  const std::size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digit = false;
  for (std::size_t i = start; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') return false;
  }
  if (!digit) return false;
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  const char* last = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(first, last, *out);
  return ec == std::errc() && ptr == last;
}

Interval parse_interval(const std::string& word, const std::string& whole) {
  Interval r;
  if (word.size() < 5) bad_role(whole);
  const char open = word.front(), close = word.back();
  if ((open != '[' && open != '(') || (close != ']' && close != ')')) bad_role(whole);
  const std::string body = word.substr(1, word.size() - 2);
  const auto comma = body.find(',');
  if (comma == std::string::npos || body.find(',', comma + 1) != std::string::npos) bad_role(whole);
  const std::string lo = body.substr(0, comma), hi = body.substr(comma + 1);
  if (!read_real(lo, &r.lo) || !read_real(hi, &r.hi) || std::isnan(r.lo) || std::isnan(r.hi) ||
      r.lo > r.hi)
    bad_role(whole);
  r.set = true;
  r.lo_closed = open == '[';
  r.hi_closed = close == ']';
  r.text = std::string(1, open) + lo + ", " + hi + std::string(1, close);
  return r;
}

bool is_interval_word(const std::string& w) {
  return !w.empty() && (w.front() == '[' || w.front() == '(');
}

bool is_identifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

bool value_word(const std::string& w) {
  return w == "number" || w == "int" || w == "float" || w == "count" || w == "flag" ||
         w == "option" || w == "text" || w == "path" || w == "seed" || w == "callable" ||
         w == "model" || w == "object" || w == "mapping" || w == "values" || w == "typed";
}

// One member of a value-only role: its words, the head first.
ValueRule parse_member(const std::vector<std::string>& w, const std::string& whole) {
  ValueRule r;
  const std::string& head = w[0];
  std::size_t i = 1;
  if (head == "number" || head == "int" || head == "float") {
    r.kind = ValueKind::kNumber;
    r.word = head;
    if (i < w.size() && is_interval_word(w[i])) r.range = parse_interval(w[i++], whole);
  } else if (head == "count") {
    r.kind = ValueKind::kCount;
    if (i < w.size() && w[i] == "max") {
      r.bounded = true;
      ++i;
    }
  } else if (head == "option") {
    r.kind = ValueKind::kOption;
    if (i >= w.size()) bad_role(whole);
    for (const std::string& lit : split_outside_quotes(w[i++], '|')) {
      try {
        r.options.push_back(parse_literal(lit));
      } catch (const std::logic_error&) {
        bad_role(whole);
      }
    }
  } else if (head == "object") {
    r.kind = ValueKind::kObject;
    if (i >= w.size()) bad_role(whole);
    for (const std::string& a : split_outside_quotes(w[i++], '|')) {
      if (!is_identifier(a)) bad_role(whole);
      r.attrs.push_back(a);
    }
  } else if (head == "values") {
    r.kind = ValueKind::kValues;
    if (i < w.size() && w[i] == "number") {
      r.items = ValueRule::Items::kNumbers;
      ++i;
      if (i < w.size() && is_interval_word(w[i])) r.range = parse_interval(w[i++], whole);
    } else if (i < w.size() && w[i] == "text") {
      r.items = ValueRule::Items::kTexts;
      ++i;
    }
  } else if (head == "typed") {
    r.kind = ValueKind::kTyped;
    if (i >= w.size() || (w[i] != "list" && w[i] != "dict" && w[i] != "tuple" && w[i] != "str"))
      bad_role(whole);
    r.typed = w[i++];
  } else if (head == "flag") {
    r.kind = ValueKind::kFlag;
  } else if (head == "text") {
    r.kind = ValueKind::kText;
  } else if (head == "path") {
    r.kind = ValueKind::kPath;
  } else if (head == "seed") {
    r.kind = ValueKind::kSeed;
  } else if (head == "callable") {
    r.kind = ValueKind::kCallable;
  } else if (head == "model") {
    r.kind = ValueKind::kModel;
  } else if (head == "mapping") {
    r.kind = ValueKind::kMapping;
  } else {
    bad_role(whole);
  }
  if (i != w.size()) bad_role(whole);
  return r;
}

bool data_kind(const std::string& word, RoleKind* out) {
  if (word == "numeric") *out = RoleKind::kNumeric;
  else if (word == "target") *out = RoleKind::kTarget;
  else if (word == "group") *out = RoleKind::kGroup;
  else if (word == "variable") *out = RoleKind::kVariable;
  else if (word == "feature") *out = RoleKind::kMatrix;
  else return false;
  return true;
}

// "any (reason)": the reason is required and fits on one line. "any as given
// (reason)": the value goes on exactly as the caller gave it, for an entry
// that holds it to the exact str type itself (a subclass refused there).
void parse_any(RoleSpec& spec, const std::string& rest, const std::string& whole) {
  std::string r = trim(rest);
  if (r.rfind("as given", 0) == 0) {
    spec.as_given = true;
    r = trim(r.substr(8));
  }
  if (r.size() < 3 || r.front() != '(' || r.back() != ')') bad_role(whole);
  spec.reason = trim(r.substr(1, r.size() - 2));
  if (spec.reason.empty() || spec.reason.find('\n') != std::string::npos) bad_role(whole);
  spec.kind = RoleKind::kAny;
}

}  // namespace

std::vector<std::string> split_frames(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Literal parse_literal(const std::string& text) {
  Literal lit;
  if (text == "None") return lit;
  if (text == "True" || text == "False") {
    lit.type = Literal::Type::kBool;
    lit.flag = text == "True";
    return lit;
  }
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    lit.type = Literal::Type::kStr;
    lit.chars = unquote(text);
    return lit;
  }
  const std::size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (all_digits(text, sign)) {
    // as Python reads ints: no leading zero before other digits ("007")
    if (text[sign] == '0' && text.find_first_not_of('0', sign) != std::string::npos)
      bad_literal(text);
    lit.type = Literal::Type::kInt;
    lit.digits = text[0] == '+' ? text.substr(1) : text;
    return lit;
  }
  if (read_real(text, &lit.number)) {
    lit.type = Literal::Type::kFloat;
    return lit;
  }
  bad_literal(text);
}

py::object literal_object(const Literal& lit) {
  switch (lit.type) {
    case Literal::Type::kStr: {
      PyObject* s = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, lit.chars.data(),
                                              static_cast<Py_ssize_t>(lit.chars.size()));
      if (!s) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(s);
    }
    case Literal::Type::kInt: {
      PyObject* n = PyLong_FromString(lit.digits.c_str(), nullptr, 10);
      if (!n) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(n);
    }
    case Literal::Type::kFloat:
      return py::float_(lit.number);
    case Literal::Type::kBool:
      return py::bool_(lit.flag);
    case Literal::Type::kNone:
      break;
  }
  return py::none();
}

RoleSpec parse_role(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) bad_role(text);
  RoleSpec spec;
  spec.param = trim(text.substr(0, colon));
  if (spec.param.empty()) bad_role(text);
  std::string body = trim(text.substr(colon + 1));
  // "<role> late": the entry applies the role itself (roles.hpp)
  if (body.size() > 5 && body.compare(body.size() - 5, 5, " late") == 0) {
    spec.late = true;
    body = trim(body.substr(0, body.size() - 5));
  }
  {
    const std::string t = trim(body);
    if (t.rfind("any", 0) == 0 && (t.size() == 3 || is_space(t[3]) || t[3] == '(')) {
      parse_any(spec, t.substr(3), text);
      return spec;
    }
  }
  const std::vector<std::string> words = split_words(body, text);
  if (words.empty()) bad_role(text);
  std::size_t i = 1;
  const std::string& head = words[0];
  auto read_in = [&] {
    if (i < words.size() && words[i] == "in") {
      if (i + 1 >= words.size() || split_frames(words[i + 1]).empty()) bad_role(text);
      spec.frame = words[i + 1];
      i += 2;
    }
  };
  // "... or None": None has a meaning for the entry (a column role)
  auto read_or_none = [&] {
    if (i + 1 < words.size() && words[i] == "or" && words[i + 1] == "None") {
      spec.takes_none = true;
      i += 2;
    }
  };
  if (value_word(head)) {
    // one kind, or several joined by "or"
    spec.kind = RoleKind::kValue;
    std::vector<std::string> member;
    for (const std::string& w : words) {
      if (w == "or") {
        if (member.empty()) bad_role(text);
        spec.members.push_back(parse_member(member, text));
        member.clear();
      } else {
        member.push_back(w);
      }
    }
    if (member.empty()) bad_role(text);
    spec.members.push_back(parse_member(member, text));
    return spec;
  }
  if (head == "name") {
    spec.kind = RoleKind::kName;
    if (i < words.size() && words[i] == "exact") {
      spec.exact = true;
      ++i;
    }
    read_in();
    if (spec.frame.empty()) bad_role(text);
    read_or_none();
  } else if (head == "frame") {
    spec.kind = RoleKind::kFrame;
    for (; i < words.size(); ++i) {
      if (words[i] == "inout" || words[i] == "keep") {
        (words[i] == "inout" ? spec.inout : spec.keep) = true;
        continue;
      }
      if (words[i] == "nullable") {
        spec.nullable = true;
        continue;
      }
      const auto eq = words[i].find("=self.");
      RoleKind k;
      if (eq == std::string::npos || !data_kind(words[i].substr(0, eq), &k) ||
          eq + 6 >= words[i].size())
        bad_role(text);
      spec.self_columns.emplace_back(k, words[i].substr(eq + 6));
    }
  } else if (head == "names") {
    spec.kind = RoleKind::kNames;
    if (i + 1 < words.size() && words[i] == "or" && words[i + 1] == "name") {
      spec.one_name_ok = true;
      i += 2;
    }
    if (i < words.size() && words[i] == "exact") {
      spec.exact = true;
      ++i;
    }
    for (; i < words.size() &&
           (words[i] == "repeats" || words[i] == "empty" || words[i] == "iterable");
         ++i)
      (words[i] == "repeats" ? spec.repeats
       : words[i] == "empty" ? spec.empty
                             : spec.iterable) = true;
    if (i < words.size() && data_kind(words[i], &spec.data)) ++i;
    read_in();
    if (i + 1 < words.size() && words[i] == "or" && words[i + 1].rfind("self.", 0) == 0) {
      spec.fallback = words[i + 1].substr(5);
      if (spec.fallback.empty()) bad_role(text);
      i += 2;
    }
    read_or_none();
  } else if (data_kind(head, &spec.kind)) {
    for (; i < words.size() && (words[i] == "both" || words[i] == "narrow" || words[i] == "exact" ||
                                words[i] == "label" || words[i] == "flattened");
         ++i)
      (words[i] == "both"        ? spec.both
       : words[i] == "narrow"    ? spec.narrow
       : words[i] == "label"     ? spec.any_label
       : words[i] == "flattened" ? spec.flattened
                                 : spec.exact) = true;
    read_in();
    if (spec.exact && spec.frame.empty()) bad_role(text);
    if (!spec.frame.empty()) read_or_none();
  } else if (head == "writes") {
    // "self: writes self.train_data": frames the instance holds, written by the entry
    spec.kind = RoleKind::kWrites;
    for (; i < words.size(); ++i) {
      if (words[i].rfind("self.", 0) != 0 || words[i].size() == 5) bad_role(text);
      spec.writes.push_back(words[i].substr(5));
    }
    if (spec.writes.empty()) bad_role(text);
  } else if (head == "matrix") {
    spec.kind = RoleKind::kMatrix;
    spec.data = RoleKind::kMatrix;
    if (i < words.size() && words[i] == "numeric") {
      spec.data = RoleKind::kNumeric;
      ++i;
    }
  } else {
    bad_role(text);
  }
  if (i != words.size()) bad_role(text);
  return spec;
}

Roles::Roles(std::initializer_list<const char*> specs) {
  for (const char* s : specs) {
    texts_.emplace_back(s);
    specs_.push_back(std::make_shared<const RoleSpec>(parse_role(s)));
  }
}

Roles::Roles(const std::vector<std::string>& specs) {
  for (const std::string& s : specs) {
    texts_.push_back(s);
    specs_.push_back(std::make_shared<const RoleSpec>(parse_role(s)));
  }
}

Roles::Roles(const Roles& base, std::initializer_list<const char*> more) : Roles(base) {
  for (const char* s : more) {
    texts_.emplace_back(s);
    specs_.push_back(std::make_shared<const RoleSpec>(parse_role(s)));
  }
}

}  // namespace orvane::bridge
