// Reading a mapping table file with its checks. A damaged file loads today
// and maps to wrong or missing WOE values much later (a row cut short, a
// label that is not an interval, an empty WOE, a bin written twice with two
// WOE values, overlapping bins), so the file is checked whole at load and
// refused with a ValueError naming the file, the variable and the fault. A
// file cut exactly at a line boundary reads as a shorter, valid table; that
// one is left to transform's warning about rows it could not map.
//
// Two reads of the same path, both through pandas (so compressed files and
// everything else read_csv takes keep working): the structure is read as
// text by the python engine, which pads a row cut short with None where a
// field that is present but empty reads as ""; the table itself is read as
// before, and its VAR column is the text cells of the first read (names such
// as "", "NA" or "nan" as written: a str converter does not keep them on
// pandas 3, which still reads its missing-value markers in converted
// columns).
#include "keeper.hpp"

#include "bridge/files/files.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::keeper {

namespace {

// One interval label: lower and upper edge, and which ends hold their edge.
struct Interval {
  double lo = 0, hi = 0;
  bool lo_closed = false, hi_closed = false;
  bool operator<(const Interval& o) const {
    if (lo != o.lo) return lo < o.lo;
    if (hi != o.hi) return hi < o.hi;
    if (lo_closed != o.lo_closed) return lo_closed;
    return hi_closed < o.hi_closed;
  }
};

// Labels the binning writes for a variable that had no values to cut.
bool is_plain_label(std::string_view s) { return s == "Missing" || s == "All"; }

// An edge as transform reads it: Python's float() of the text between the
// bracket and the comma (blanks around it allowed); NaN is no edge.
std::optional<double> parse_edge(std::string_view s) {
  py::str text(s.data(), s.size());
  PyObject* f = PyFloat_FromString(text.ptr());
  if (!f) {
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
  }
  const double v = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  if (std::isnan(v)) return std::nullopt;
  return v;
}

// "(lo, hi]", "[lo, hi)" and the like: a bracket at each end (transform reads
// which ends are closed from the first and last character), two edges
// separated by one comma, the lower edge not above the upper one.
std::optional<Interval> parse_interval(std::string_view s) {
  if (s.size() < 5) return std::nullopt;
  const char open = s.front(), close = s.back();
  if ((open != '(' && open != '[') || (close != ')' && close != ']')) return std::nullopt;
  std::string_view inner = s.substr(1, s.size() - 2);
  const std::size_t comma = inner.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto lo = parse_edge(inner.substr(0, comma));
  auto hi = parse_edge(inner.substr(comma + 1));
  if (!lo || !hi || *lo > *hi) return std::nullopt;
  return Interval{*lo, *hi, open == '[', close == ']'};
}

// The text of a cell as a string, or nullopt for anything else (a number, NaN).
std::optional<std::string> cell_text(py::handle v) {
  if (!PyUnicode_Check(v.ptr())) return std::nullopt;
  return py::cast<std::string>(v);
}

class FileChecks {
 public:
  explicit FileChecks(py::handle path)
      : prefix_("cannot load the mapping table " + br::py_repr(path) + ": ") {}

  [[noreturn]] void fail(const std::string& fault) const { br::raise_value_error(prefix_ + fault); }

  // Line of the file holding data row i (the header is line 1).
  static std::string line(std::size_t i) { return "line " + std::to_string(i + 2); }

  // The file as text cells: a parse failure or an empty file is refused here;
  // a row with fewer fields than the header is found by its cells that are
  // not text. Returns the VAR cells as written (None without a VAR column).
  py::object check_structure(py::object path) const {
    py::handle pd = br::pandas();
    py::object grid;
    try {
      grid = pd.attr("read_csv")(path, py::arg("engine") = "python",
                                 py::arg("dtype") = br::builtins().attr("str"),
                                 py::arg("na_filter") = false);
    } catch (py::error_already_set& e) {
      py::handle errs = pd.attr("errors");
      if (e.matches(errs.attr("EmptyDataError"))) {
        br::raise_with_context(e, PyExc_ValueError, prefix_ + "the file is empty");
      }
      if (e.matches(errs.attr("ParserError"))) {
        br::raise_with_context(e, PyExc_ValueError,
                               prefix_ + "the file does not read as a CSV table (" +
                                   br::py_str(e.value()) +
                                   "): a row is cut short or has more fields than the header");
      }
      throw;
    }
    const std::size_t n_cols = py::len(grid.attr("columns"));
    py::list rows = grid.attr("values").attr("tolist")();
    py::list names = grid.attr("columns").attr("tolist")();
    py::ssize_t var_at = -1;
    for (std::size_t c = 0; c < n_cols; ++c) {
      if (py::str(names[c]).equal(py::str("VAR"))) var_at = static_cast<py::ssize_t>(c);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      py::list row = rows[i];
      std::size_t present = 0;
      // With missing values unread every field present is a str; a field the
      // row lacks is None (pandas 2) or NaN (pandas 3's str dtype).
      while (present < n_cols && PyUnicode_Check(py::object(row[present]).ptr())) ++present;
      if (present == n_cols) continue;
      std::string where = line(i) + " is cut short: " + std::to_string(present) + " of " +
                          std::to_string(n_cols) + " fields";
      if (i > 0 && var_at >= 0) {
        py::list before = rows[i - 1];
        where += " (the line before is of variable " +
                 br::py_repr(before[static_cast<std::size_t>(var_at)]) + ")";
      }
      fail(where);
    }
    if (var_at < 0) return py::none();
    py::list var;
    for (py::handle r : rows) var.append(r[py::int_(var_at)]);
    return var;
  }

  // A column the mapping needs: KeyError naming the file and the column.
  void require_column(py::handle table, const char* name) const {
    if (table.attr("columns").attr("__contains__")(name).cast<bool>()) return;
    br::raise_key_error(py::str(prefix_ + "the file has no column '" + name + "'"));
  }

  // Every row: a label that reads as an interval (or "Missing" / "All") and a
  // WOE that is a number; then per variable, one WOE per bin and no overlap.
  void check_rows(py::handle table) const {
    py::list vars = table["VAR"].attr("tolist")();
    py::list labels = table["BIN_RANGE"].attr("tolist")();
    py::list woe_cells = table["WOE"].attr("tolist")();
    py::list woes = br::pandas()
                        .attr("to_numeric")(table["WOE"], py::arg("errors") = "coerce")
                        .attr("astype")("float64")
                        .attr("tolist")();
    std::vector<std::string> order;
    std::map<std::string, std::vector<Row>> by_var;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      const std::string var = py::cast<std::string>(py::str(vars[i]));
      const std::string at = line(i) + " (variable " + br::py_repr(vars[i]) + "): ";
      Row r{i, cell_text(labels[i]).value_or(""), {}, py::cast<double>(woes[i])};
      if (!is_plain_label(r.label)) {
        r.interval = parse_interval(r.label);
        if (!r.interval) {
          if (br::pandas().attr("isna")(labels[i]).cast<bool>()) fail(at + "BIN_RANGE is empty");
          fail(at + "BIN_RANGE " + br::py_repr(labels[i]) +
               " does not read as an interval such as '(1.5, 3.0]', nor as 'Missing' or 'All'");
        }
      }
      if (std::isnan(r.woe)) {
        const bool empty = br::pandas().attr("isna")(woe_cells[i]).cast<bool>();
        fail(at + (empty ? std::string("the WOE is empty")
                         : "the WOE " + br::py_repr(woe_cells[i]) + " is not a number"));
      }
      auto [it, fresh] = by_var.try_emplace(var);
      if (fresh) order.push_back(var);
      it->second.push_back(std::move(r));
    }
    for (const std::string& var : order) check_bins(var, by_var[var]);
  }

 private:
  struct Row {
    std::size_t pos;
    std::string label;
    std::optional<Interval> interval;
    double woe;
  };

  static std::string named(const Row& r) {
    return br::py_repr(py::str(r.label)) + " (" + line(r.pos) + ")";
  }

  void check_bins(const std::string& var, const std::vector<Row>& rows) const {
    const std::string who = "variable " + br::py_repr(py::str(var)) + ": ";
    // The same bin (the same interval, or the same plain label) twice is
    // harmless with one WOE and ambiguous with two.
    std::map<Interval, const Row*> intervals;
    std::map<std::string, const Row*> plain;
    for (const Row& r : rows) {
      const Row* first = nullptr;
      if (r.interval) {
        first = intervals.try_emplace(*r.interval, &r).first->second;
      } else {
        first = plain.try_emplace(r.label, &r).first->second;
      }
      if (first != &r && first->woe != r.woe) {
        fail(who + "the bin " + named(*first) + " appears again as " + named(r) +
             " with another WOE (" + br::py_repr(py::float_(first->woe)) + " and " +
             br::py_repr(py::float_(r.woe)) + ")");
      }
    }
    // Distinct intervals in order of their lower edge: each must start at or
    // above the highest upper edge so far (touching at an edge is not overlap:
    // transform cuts on the edges with one closed side for every bin).
    const Row* reach = nullptr;
    for (const auto& [iv, r] : intervals) {
      if (reach != nullptr && iv.lo < reach->interval->hi) {
        fail(who + "the bins " + named(*reach) + " and " + named(*r) + " overlap");
      }
      if (reach == nullptr || iv.hi > reach->interval->hi) reach = r;
    }
  }

  std::string prefix_;
};

}  // namespace

py::object read_mapping_file(py::object path) {
  FileChecks checks(path);
  py::object names = checks.check_structure(path);
  py::handle pd = br::pandas();
  // Every number as written: a reloaded table maps to the same WOE, bit for bit.
  py::object table = br::files::read_csv_exact(path);
  // VAR as written: no number, boolean or missing-value reading of names. The
  // column takes the dtype pandas gives text by default (object on pandas 2,
  // its text dtype on pandas 3), as the VAR column of a fitted table does, so
  // a reloaded table equals the one saved.
  if (!names.is_none() && py::len(names) == py::len(table) &&
      table.attr("columns").attr("__contains__")("VAR").cast<bool>()) {
    table["VAR"] = pd.attr("Series")(names, py::arg("index") = table.attr("index"));
  }
  // The columns transform reads.
  for (const char* name : {"VAR", "BIN_NUM", "BIN_RANGE", "WOE", "N"}) {
    checks.require_column(table, name);
  }
  if (py::len(table) == 0) checks.fail("the file holds no rows, only its header");
  checks.check_rows(table);
  return table;
}

}  // namespace orvane::keeper
