// Reading the aggregation of a cross-risk table: the ratio forms (text,
// sequence, dict) and the dict form of an ordinary aggregation, each into a
// complete configuration. The caller's dict is never changed.
#include "cross.hpp"

namespace orvane::gains_desk {

namespace {

constexpr const char* kRatioNeedsPair =
    "When agg_func='ratio', `agg_col` must be a two-element list/tuple: (numerator_col, "
    "denominator_col).";
constexpr const char* kRatioNeedsColumns =
    "Ratio aggregation requires both numerator and denominator columns. Use "
    "agg_func={'func': 'ratio', 'numerator': ..., 'denominator': ...}.";

// Any Python object is accepted: it goes through `str()` and is lowercased, so "Ratio" and "RATE"
// match. Spaces are not stripped, so " ratio" does not.
bool is_ratio_word(py::handle v) {
  const std::string s = py::str(v).attr("lower")().cast<std::string>();
  return s == "ratio" || s == "rate" || s == "divide";
}

bool is_seq(py::handle v) { return py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v); }

// The value under the first of `keys` the dict holds, else `fallback`.
py::object first_of(const py::dict& d, std::initializer_list<const char*> keys,
                    py::object fallback) {
  // The order of `keys` is the precedence. A key that is present wins even when its value is None,
  // so {"numerator": None, "num": "bad"} gives None and not "bad".
  for (const char* k : keys) {
    if (d.contains(k)) return d[k];
  }
  return fallback;
}

// Without one of these keys the result is "", which is no ratio word, so the dict is not taken for
// a ratio.
py::object kind_of(const py::dict& d) {
  return first_of(d, {"func", "type", "agg_func"}, py::str(""));
}

void set_default(py::dict& d, const char* key, py::object value) {
  if (!d.contains(key)) d[key] = std::move(value);
}

}  // namespace

// None means "not a ratio" and lets the caller try another reading; a ratio that lacks its columns
// raises instead.
py::object parse_ratio_agg(py::handle agg_col, py::handle agg_func) {
  py::dict cfg;
  if (py::isinstance<py::str>(agg_func) && is_ratio_word(agg_func)) {
    if (!is_seq(agg_col) || py::len(agg_col) != 2) bridge::raise_value_error(kRatioNeedsPair);
    cfg["numerator"] = agg_col[py::int_(0)];
    cfg["denominator"] = agg_col[py::int_(1)];
  } else if (is_seq(agg_func) && py::len(agg_func) > 2 && is_ratio_word(agg_func[py::int_(0)])) {
    // Sequence form: ("ratio", "bad", "bal", True) gives numerator "bad", denominator "bal" and
    // return_count True. Items after the fourth are ignored, and a sequence of fewer than three
    // falls through to None.
    cfg["numerator"] = agg_func[py::int_(1)];
    cfg["denominator"] = agg_func[py::int_(2)];
    if (py::len(agg_func) >= 4)
      cfg["return_count"] = py::bool_(bridge::arg_bool(agg_func[py::int_(3)]));
  } else if (py::isinstance<py::dict>(agg_func)) {
    py::dict d = py::reinterpret_borrow<py::dict>(agg_func);
    if (!is_ratio_word(kind_of(d))) return py::none();
    // The copy keeps extra keys and aliases: {"type": "rate", "num": "bad", "denom": "bal"} keeps
    // "num" and "denom" and gains the two standard names.
    cfg = d.attr("copy")();
    cfg["numerator"] = first_of(d, {"numerator", "num", "numerator_col"}, py::none());
    cfg["denominator"] = first_of(d, {"denominator", "denom", "denominator_col"}, py::none());
  } else {
    return py::none();
  }
  // All three forms meet here, so a None column is refused in each, and before `ratio_name` is
  // built from the two names.
  if (cfg["numerator"].is_none() || cfg["denominator"].is_none()) {
    bridge::raise_value_error(kRatioNeedsColumns);
  }
  set_default(cfg, "numerator_agg", py::str("sum"));
  set_default(cfg, "denominator_agg", py::str("sum"));
  set_default(cfg, "return_count", py::bool_(false));
  set_default(cfg, "return_count_pct", py::bool_(false));
  set_default(cfg, "count_name", py::str("N"));
  set_default(cfg, "count_pct_name", py::str("N_Pct"));
  // Numerator "bad" over denominator "bal" is named "bad/bal" unless the caller chose a name.
  set_default(cfg, "ratio_name",
              py::str(bridge::py_str(cfg["numerator"]) + "/" + bridge::py_str(cfg["denominator"])));
  set_default(cfg, "valid_only", py::bool_(true));
  set_default(cfg, "zero_division", py::float_(std::nan("")));
  return cfg;
}

py::object parse_regular_agg(py::handle agg_func) {
  if (!py::isinstance<py::dict>(agg_func)) return py::none();
  py::dict d = py::reinterpret_borrow<py::dict>(agg_func);
  if (is_ratio_word(kind_of(d))) return py::none();
  // "type" alone can mark a ratio but not an ordinary aggregation: {"type": "mean"} gives None
  // here.
  if (!d.contains("func") && !d.contains("agg_func")) return py::none();
  py::dict cfg = d.attr("copy")();
  // Later code can read "func" alone, whichever of the two spellings the caller used.
  cfg["func"] = first_of(d, {"func", "agg_func"}, py::none());
  set_default(cfg, "return_count_pct", py::bool_(false));
  set_default(cfg, "count_func_name", py::str("count"));
  set_default(cfg, "count_pct_name", py::str("N_Pct"));
  set_default(cfg, "margins_name", py::str(kTotalAvgRisk));
  return cfg;
}

}  // namespace orvane::gains_desk
