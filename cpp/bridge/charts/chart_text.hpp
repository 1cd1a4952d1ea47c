// Text that a chart draws from data (feature, category and group names, bin
// labels, titles, legend entries). Every such text goes through shown() (or
// members() for a list of category values) before it reaches matplotlib, so
// that it is drawn as written and at a bounded size:
// - "$" is escaped, so matplotlib never reads the text as mathtext ("cost$ $5"
//   cannot fail the chart, "$x^{2}$" is drawn as typed, deep braces cannot
//   recurse); with usetex off matplotlib draws "\$" as "$".
// - the text is cut to a fixed number of characters with "…", so a chart's
//   pixel size does not grow with the length of a value or the number of
//   categories merged into one bin.
// Texts the toolkit writes itself ("WOE", "Proportion", axis names) do not
// need it. All functions are pure string work and need no GIL, except those
// taking Python objects.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvane::bridge::chart_text {

namespace py = pybind11;

// Longest tick label, legend entry or box text drawn from data, in characters.
inline constexpr std::size_t kMaxLabel = 40;
// Longest title (a name plus the chart's own words), in characters.
inline constexpr std::size_t kMaxTitle = 100;
// Members of a merged category bin listed before "(+N more)".
inline constexpr std::size_t kMaxMembers = 3;

// `text` with every "$" written "\$": matplotlib draws it as written.
std::string literal(std::string_view text);
// `text` cut to at most `max_chars` characters (code points), the last one "…"
// when anything was cut; unchanged when it fits.
std::string cut(std::string_view text, std::size_t max_chars);
// cut, then literal: a text from data ready to draw.
std::string shown(std::string_view text, std::size_t max_chars = kMaxLabel);
// The same for str(obj).
py::str shown(py::handle obj, std::size_t max_chars = kMaxLabel);
// A merged bin's label: the first kMaxMembers members joined by `sep`, then
// " (+N more)" for the rest, at most `max_chars` characters in all. Cut only,
// not escaped: a caller that wraps the text escapes it with literal() after
// wrapping (a line break between "\\" and "$" would undo the escape).
std::string cut_members(const std::vector<std::string>& items, std::string_view sep,
                        std::size_t max_chars = kMaxLabel);
// A label that may list the members of a merged bin joined by `sep`:
// cut_members() of its parts when it has more than one, else cut(). Not escaped.
std::string cut_member_label(std::string_view label, std::string_view sep,
                             std::size_t max_chars = kMaxLabel);
// shown() of every entry of an iterable, as a list of str.
py::list shown_list(py::handle texts, std::size_t max_chars = kMaxLabel);

}  // namespace orvane::bridge::chart_text
