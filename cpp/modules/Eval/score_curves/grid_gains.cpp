// The gains path of evaluate_performance: the gains table of a dataset (from
// Gains_Desk's get_gains_table, or the function in its place) and its columns
// renamed as the percentile and gain panels read them (resturct_gains).
#include "grid.hpp"

#include <cmath>
#include <string>

namespace orvane::score_curves::grid {

const char* const kGainsModule = "Orvane.Eval.Gains_Desk";

namespace {

const char* kGainsCols[][2] = {
    {"_bin_num", "thresholds"},
    {"MIN", "min_score"},
    {"MAX", "max_score"},
    {"N", "n"},
    {"PROP", "proportion"},
    {"N_BAD", "sum_true"},
    {"AVG_BAD", "avg_true"},
    {"AVG_SCORE", "avg_score"},
    {"BAD_PCT_IN_EACH_BIN", "capture_rate"},
    {"N_CUM_BAD", "cumsum_true"},
    {"LIFT", "lift"},
    {"CUM_BAD_PCT", "gain"},
};

// Running sums of a float64 or int64 column as pandas' cumsum gives them
// (a missing value stays missing and adds nothing).
std::vector<double> running_sums(py::handle values) {
  std::vector<double> out;
  const std::string kind = values.attr("dtype").attr("kind").cast<std::string>();
  if (kind == "i") {
    auto a = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(values);
    std::uint64_t run = 0;  // wraps on overflow, as numpy's cumsum does
    for (py::ssize_t i = 0; i < a.size(); ++i) {
      run += static_cast<std::uint64_t>(a.data()[i]);
      out.push_back(static_cast<double>(static_cast<std::int64_t>(run)));
    }
    return out;
  }
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  const double* v = a.data();
  for (py::ssize_t i = 0; i < a.size(); ++i) {
    const double x = std::isnan(v[i]) ? 0.0 : v[i];
    out.push_back(i == 0 ? x : out.back() + x);
  }
  for (py::ssize_t i = 0; i < a.size(); ++i)
    if (std::isnan(v[i])) out[static_cast<std::size_t>(i)] = kNaN;
  return out;
}

// The gains-table column names and their new names, in the table's order.
py::dict gains_renames() {
  py::dict mapping;
  for (auto& p : kGainsCols) mapping[py::str(p[0])] = py::str(p[1]);
  return mapping;
}

}  // namespace

// resturct_gains read straight from the columns of a table of the form
// get_gains_table gives: exactly a DataFrame, the two index levels _bin_num
// (numbers, none missing) and _bin_range, unique text columns of numpy
// dtypes that the renaming cannot make collide, float64 or int64 `N` and
// `N_CUM_BAD`. None for any other table (pandas' own steps then apply).
// With `pct_thresholds`: the thresholds column is instead 100 x the running
// sum of the proportions (the gains-path percentile panel's x values, as the
// grid would set them with pandas' cumsum).
py::object resturct_gains_direct(py::handle gains_table, bool pct_thresholds) {
  py::handle pd = br::pandas(), np = br::numpy();
  if (!py::type::handle_of(gains_table).is(pd.attr("DataFrame"))) return py::none();
  py::object index = gains_table.attr("index");
  if (!py::isinstance(index, pd.attr("MultiIndex"))) return py::none();
  py::list names = index.attr("names");
  if (names.size() != 2) return py::none();
  py::object level_num = names[0], level_range = names[1];
  if (!level_num.equal(py::str(kGainsCols[0][0])) || !level_range.equal(py::str("_bin_range")))
    return py::none();
  py::object columns = gains_table.attr("columns");
  if (!truthy(columns.attr("is_unique"))) return py::none();
  py::dict mapping = gains_renames();
  py::set new_names(mapping.attr("values")());
  new_names.add(py::str("cumavg_true"));
  py::object dtypes = gains_table.attr("dtypes");
  py::handle np_dtype = np.attr("dtype");
  std::vector<std::pair<py::object, py::object>> kept;
  py::object n_values, cum_values, prop_values;
  for (py::handle c : columns) {
    if (!PyUnicode_CheckExact(c.ptr())) return py::none();
    if (c.equal(level_num) || c.equal(level_range)) return py::none();
    if (!mapping.contains(c)) {
      if (new_names.contains(c)) return py::none();
      continue;
    }
    if (!py::isinstance(dtypes[c], np_dtype)) return py::none();
    py::object values = gains_table.attr("__getitem__")(c).attr("to_numpy")();
    if (c.equal(py::str("N"))) n_values = values;
    if (c.equal(py::str("N_CUM_BAD"))) cum_values = values;
    if (c.equal(py::str("PROP"))) prop_values = values;
    kept.emplace_back(py::reinterpret_borrow<py::object>(mapping[c]), values);
  }
  if (!n_values || !cum_values) return py::none();
  for (py::handle v : {py::handle(n_values), py::handle(cum_values)}) {
    const std::string code = v.attr("dtype").attr("char").cast<std::string>();
    if (code != "d" && code != "l" && code != "q") return py::none();
  }
  py::object level = index.attr("levels")[py::int_(0)];
  if (!py::isinstance(level.attr("dtype"), np_dtype) ||
      level.attr("dtype").attr("kind").cast<std::string>() == "O")
    return py::none();
  py::object codes = index.attr("codes")[py::int_(0)];
  if (py::len(codes) > 0 && codes.attr("min")().cast<long long>() < 0) return py::none();
  py::dict cols;
  if (pct_thresholds) {
    if (!prop_values) return py::none();
    const std::string code = prop_values.attr("dtype").attr("char").cast<std::string>();
    if (code != "d") return py::none();
    std::vector<double> x = running_sums(prop_values);
    for (double& v : x) v *= 100.0;
    cols["thresholds"] = np_array_f64(std::move(x));
  } else {
    cols["thresholds"] = index.attr("get_level_values")(py::int_(0)).attr("to_numpy")();
  }
  for (auto& [name, values] : kept) cols[name] = values;
  // cumsum_true over the running sum of n, divided as floats
  const std::vector<double> n_run = running_sums(n_values);
  auto cum = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(cum_values);
  std::vector<double> cumavg(n_run.size());
  for (std::size_t i = 0; i < cumavg.size(); ++i) cumavg[i] = cum.data()[i] / n_run[i];
  cols["cumavg_true"] = np_array_f64(std::move(cumavg));
  return pd.attr("DataFrame")(cols);
}

py::object resturct_gains(py::object gains_table) {
  br::arg_frame("gains_table", gains_table);
  py::object direct = resturct_gains_direct(gains_table);
  if (!direct.is_none()) return direct;
  py::dict mapping = gains_renames();
  py::object df = gains_table.attr("reset_index")().attr("rename")("columns"_a = mapping);
  py::list keep, wanted(mapping.attr("values")());
  for (py::handle c : df.attr("columns"))
    if (wanted.contains(c)) keep.append(c);
  df = df[keep].attr("copy")();
  py::object cum_true = df["cumsum_true"];
  df.attr("__setitem__")("cumavg_true", cum_true / df["n"].attr("cumsum")());
  return df;
}

// The gains table of the finite pairs, with the keywords the grid fixes.
py::object gains_of(py::handle get_gains_table, py::handle yt, py::handle ys, py::handle pct_bins,
                    py::handle equal_freq, py::handle pct_bin_edges) {
  py::dict data;
  data["y_true"] = yt;
  data["y_score"] = ys;
  // Gains_Desk's own function only reads the two columns (with missing
  // scores left out it writes no bin columns), so its frame may share the
  // arrays; any other function gets a frame of its own.
  auto attr_is = [&](const char* name, const char* value) {
    return br::getattr_or(get_gains_table, name, py::none()).equal(py::str(value));
  };
  const bool own = PyCFunction_Check(get_gains_table.ptr()) &&
                   attr_is("__module__", kGainsModule) && attr_is("__name__", "get_gains_table");
  return get_gains_table(
      "data"_a = br::pandas().attr("DataFrame")(data, "copy"_a = !own), "dep"_a = "y_true",
      "nbins"_a = pct_bin_edges.is_none() ? pct_bins : pct_bin_edges, "precision"_a = 5,
      "min_bin_prop"_a = 0.05, "include_missing"_a = false, "score"_a = "y_score",
      "equal_freq"_a = equal_freq, "ascending"_a = true, "withSummary"_a = false);
}

}  // namespace orvane::score_curves::grid
