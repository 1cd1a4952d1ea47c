// Lift cut-offs of score_curves (calc_lift_apt): for each lift of a grid,
// the deepest selection of rows from the riskier end of the score whose
// cumulative lift still reaches it, read from a fine percentile table.
#include "sc.hpp"

#include <algorithm>

namespace orvane::score_curves {

namespace {

py::object calc_lift_apt(py::object y_true, py::object y_score, py::object start, py::object stop,
                         py::object step, py::object score_ascending) {
  py::handle np = br::numpy();
  // A step of 0 divides by zero in the bin count (ZeroDivisionError, as the
  // float division says it, also for a numpy zero); a negative or NaN step
  // would make a grid that runs away from stop: refused.
  if (step.equal(py::int_(0))) br::raise(PyExc_ZeroDivisionError, "float division by zero");
  if (!step.attr("__gt__")(py::int_(0)).cast<bool>()) {
    br::raise_value_error("step must be in (0, inf), got " + br::py_repr(step));
  }
  // bin count from the caller's range, before the range rule
  py::object quotient = (stop - start + step) / step;
  // (as Python ints: a range beyond 64 bits asks for that many bins, which
  // calc_equid_pct takes)
  py::object init_bins = br::builtins().attr("max")(py::int_(200), py::int_(quotient));
  if (py::float_(start).cast<double>() < 1) stop = py::int_(1);
  else start = py::int_(1);
  const bool lift_ascending = py::float_(start).cast<double>() < 1;
  py::object grid_obj = np.attr("arange")(start, stop + step, step);
  const std::vector<double> grid =
      grid_obj.attr("astype")("float64").attr("tolist")().cast<std::vector<double>>();
  const bool ascending = truthy(score_ascending) == lift_ascending;
  py::dict kw;
  kw["y_true"] = y_true;
  kw["y_score"] = y_score;
  kw["y_group"] = py::none();
  kw["bins"] = init_bins;
  kw["ascending"] = py::bool_(ascending);
  py::object table = module().attr("calc_equid_pct")(**kw);
  const char* limit_name = ascending ? "upper_limit" : "lower_limit";
  const std::size_t k = py::len(table);
  auto col = [&](const char* nm) {
    py::object a = np.attr("asarray")(table.attr("__getitem__")(nm), py::arg("dtype") = "float64");
    return a.cast<std::vector<double>>();
  };
  const std::vector<double> thr = col("thresholds"), mins = col("min_score"), lift = col("lift");
  // the cut-off of each row (rows by position)
  std::vector<double> limit(k);
  for (std::size_t i = 0; i < k; ++i) {
    if (ascending) limit[i] = (i + 1 < k) ? mins[i + 1] : kInf;
    else limit[i] = (i + 1 < k) ? mins[i] : -kInf;
  }
  // per grid lift: the qualifying row with the highest label (the deepest
  // cut); the cut-off is the first non-missing one in that order
  struct Pick {
    double lift;
    std::size_t row;
    double limit;
  };
  std::vector<Pick> picks;
  std::vector<std::size_t> by_label(k);
  for (std::size_t i = 0; i < k; ++i) by_label[i] = i;
  std::stable_sort(by_label.begin(), by_label.end(),
                   [&](std::size_t a, std::size_t b) { return thr[a] > thr[b]; });
  for (double L : grid) {
    bool found = false;
    Pick pk{L, 0, kNaN};
    for (std::size_t i : by_label) {
      const bool reaches = lift_ascending ? (L >= lift[i]) : (L <= lift[i]);
      if (!reaches) continue;
      if (!found) {
        pk.row = i;
        found = true;
      }
      if (std::isnan(pk.limit) && !std::isnan(limit[i])) pk.limit = limit[i];
      if (!std::isnan(pk.limit)) break;
    }
    if (found) picks.push_back(pk);
  }
  // grouping returns the lifts ascending with labels 0, 1, ...; then the sort
  std::sort(picks.begin(), picks.end(),
            [](const Pick& a, const Pick& b) { return a.lift < b.lift; });
  std::vector<std::int64_t> index(picks.size());
  for (std::size_t i = 0; i < picks.size(); ++i) index[i] = static_cast<std::int64_t>(i);
  if (!lift_ascending) {
    std::reverse(picks.begin(), picks.end());
    std::reverse(index.begin(), index.end());
  }
  std::vector<double> lifts, limits;
  std::vector<std::int64_t> rows;
  for (const Pick& pk : picks) {
    lifts.push_back(pk.lift);
    limits.push_back(pk.limit);
    rows.push_back(static_cast<std::int64_t>(pk.row));
  }
  py::object take = np_array_i64(std::move(rows));
  auto taken = [&](const char* nm) {
    return np.attr("asarray")(table.attr("__getitem__")(nm)).attr("take")(take);
  };
  br::FrameBuilder fb;
  fb.add("lift", std::move(lifts));
  fb.add("lift_actual", taken("lift"));
  fb.add(limit_name, std::move(limits));
  fb.add("cumsum_n", taken("cumsum_n"));
  fb.add("cumsum_proportion", taken("cumsum_proportion"));
  fb.add("cumsum_true", taken("cumsum_true"));
  fb.add("cumavg_true", taken("cumavg_true"));
  return fb.build(np_array_i64(std::move(index)));
}

}  // namespace

void register_lift_cutoffs(py::module_& m) {
  def_wrapped(m, "calc_lift_apt", &calc_lift_apt, py::arg("y_true"), py::arg("y_score"),
              py::arg("start"), py::arg("stop"), py::arg("step"),
              py::arg_v("score_ascending", py::bool_(true)),
              br::Roles{"y_true: target", "y_score: numeric", "start: number", "stop: number",
                        "step: number", "score_ascending: flag"},
              R"doc(Score cut-offs at which each lift of a grid is reached.

For each lift L of the grid, the deepest selection of rows taken from the
end of the score where the target is most frequent (for a grid below 1:
least frequent) whose cumulative lift still reaches L, read from a
percentile table of at least 200 bins (`calc_equid_pct`).

Parameters
----------
y_true : array-like of int or float
    0/1 target, 1 = bad.
y_score : array-like of float
    Score, same length.
start : float
    First lift of the grid. When ``start < 1`` the grid runs from `start`
    to 1 (`stop` is ignored); otherwise it runs from 1 to `stop`.
stop : float
    Last lift of the grid (see `start`).
step : float
    Distance between grid lifts, positive.
score_ascending : bool, default True
    True when higher scores mean a higher chance of target 1.

Returns
-------
pandas.DataFrame
    One row per lift reached, columns ``lift``, ``lift_actual``, the
    cut-off (``lower_limit`` when the table is ranked from the highest
    scores, else ``upper_limit``), ``cumsum_n``, ``cumsum_proportion``,
    ``cumsum_true`` and ``cumavg_true``.

Raises
------
ZeroDivisionError
    `step` is 0 ("float division by zero").
ValueError
    `step` is negative or NaN ("step must be in (0, inf), got -0.5"); a
    target other than 0/1.
)doc");
}

}  // namespace orvane::score_curves
