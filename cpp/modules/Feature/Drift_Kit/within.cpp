// PSI within one dataset: the benchmark rows are the expected set and every
// group of the group column in turn the actual set. The benchmark and the
// groups are selected once per call; each variable's benchmark values are
// binned once and all its groups counted in one pass.
#include "drift.hpp"

#include "bridge/frames/factorize.hpp"

#include <stdexcept>

namespace orvane::drift {

// Roles shared by several entries.
constexpr const char* kBenchmarkRole =
    "benchmark: any (a value of the group column, a callable selecting the benchmark rows, or "
    "None)";

namespace {
using bridge::numpy;
using bridge::pandas;

// Positions of rows selected by a mask or selector.
std::vector<std::int64_t> positions(py::object selected) {
  auto arr = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
      numpy().attr("asarray")(selected, py::arg("dtype") = "int64"));
  if (!arr) throw py::error_already_set();
  return std::vector<std::int64_t>(arr.data(), arr.data() + arr.size());
}

bool truth(PyObject* r) {
  if (!r) throw py::error_already_set();
  const int t = PyObject_IsTrue(r);
  Py_DECREF(r);
  if (t < 0) throw py::error_already_set();
  return t == 1;
}

// pandas.isna(x) for a scalar; false for anything else (a tuple, a list).
bool missing_scalar(py::handle x) {
  py::object r = pandas().attr("isna")(x);
  if (!py::isinstance<py::bool_>(r) && !py::isinstance(r, numpy().attr("bool_"))) return false;
  return truth(r.release().ptr());
}

// The compared groups: the distinct values of the group column in order of
// first appearance, found by one factorize of the column. Missing values
// (NaN, NaT, None, pd.NA) are one group, holding the rows whose value is
// missing, listed under the first missing value seen. A value is compared
// when it compares unequal to a benchmark value; the missing group unless
// the benchmark is itself a missing value other than None.
struct WithinGroups {
  py::list values;                      // the compared groups
  std::vector<std::int32_t> codes;      // per row: its compared group, -1 none
  std::vector<std::int64_t> bench_rows;  // rows of the group a benchmark value names
};

WithinGroups within_groups(py::object data, py::object grp_name, py::object benchmark) {
  WithinGroups w;
  // Read once under the missing-value rule, so that factorize's codes and the
  // values listed below see the same missing values.
  py::object col = bridge::nan_as_missing(data[grp_name]);
  bridge::Factorized f = bridge::factorize(col, {.na_sentinel = false});
  // unique() yields the values as the column holds them; its missing values
  // after the first are those factorize joined into the first one's group.
  py::object uniq = col.attr("unique")();
  auto na = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(
      numpy().attr("asarray")(pandas().attr("isna")(uniq), py::arg("dtype") = "bool"));
  if (!na) throw py::error_already_set();
  const bool by_value = !benchmark.is_none() && !PyCallable_Check(benchmark.ptr());
  const bool missing_bench = by_value && missing_scalar(benchmark);
  std::vector<std::int32_t> group;  // per factorize code: compared group, -1 none
  std::vector<std::uint8_t> is_bench;
  bool seen_na = false;
  std::size_t i = 0;
  for (py::handle v : uniq) {
    const bool missing = na.data()[i++];
    if (missing && seen_na) continue;
    seen_na = seen_na || missing;
    // A missing benchmark names the missing group only (pd.NA compares to nothing).
    const bool compared = missing
                              ? !missing_bench
                              : missing_bench ||
                                    truth(PyObject_RichCompare(v.ptr(), benchmark.ptr(), Py_NE));
    is_bench.push_back(by_value && !compared);
    group.push_back(compared ? static_cast<std::int32_t>(py::len(w.values)) : -1);
    if (compared) w.values.append(v);
  }
  if (group.size() != f.count) throw std::logic_error("group values and codes disagree");
  w.codes = std::move(f.codes);
  for (std::size_t r = 0; r < w.codes.size(); ++r) {
    const auto c = static_cast<std::size_t>(w.codes[r]);
    if (is_bench[c]) w.bench_rows.push_back(static_cast<std::int64_t>(r));
    w.codes[r] = group[c];
  }
  return w;
}

// The benchmark rows (a callable's selection of the frame's rows, every row
// for None, or the rows of the group a value names) and the compared groups.
struct WithinSetup {
  std::optional<std::vector<std::int64_t>> bench;
  WithinGroups groups;

  WithinSetup(py::object data, py::object grp_name, py::object benchmark) {
    if (PyCallable_Check(benchmark.ptr())) {
      py::object selected = benchmark(data);
      py::object pos = pandas().attr("Series")(numpy().attr("arange")(py::len(data)),
                                               py::arg("index") = data.attr("index"));
      bench = positions(pos[selected]);
    }
    groups = within_groups(data, grp_name, benchmark);
    if (!benchmark.is_none() && !bench) bench = std::move(groups.bench_rows);
  }
};

// One variable's comparisons: its benchmark values binned once, every group
// counted against them.
std::vector<Comparison*> add_within(Batch& b, py::object data, py::object var,
                                    const std::optional<std::vector<std::int64_t>>& bench,
                                    const WithinGroups& w, const std::vector<std::int32_t>& codes) {
  const std::size_t n_groups = py::len(w.values);
  std::vector<Comparison*> out(n_groups, nullptr);
  if (n_groups == 0) return out;
  VarColumn& col = b.keep(var_column(data[var]));
  const std::string vtext = bridge::py_repr(var);
  const ExpectedBins& bins = b.bin_expected(clean_series(col, bench ? &*bench : nullptr),
                                            vtext + " (benchmark rows)");
  make_ready(col, b.settings());
  for (std::size_t g = 0; g < n_groups; ++g) {
    out[g] = &b.add(bins, col.name, vtext + " for group " + bridge::py_repr(w.values[g]));
  }
  b.count_groups(col, codes, bins, out);
  return out;
}

// DataFrame(psi, index=["psi"]).T with the keys moved into the group column,
// made from the keys and values at once (tuple keys stay values of one
// column).
py::object within_table(const py::dict& psi, py::object grp_name) {
  py::list keys, values;
  for (auto [k, v] : psi) {
    keys.append(k);
    values.append(v);
  }
  py::dict cols;
  cols["psi"] = values;
  py::handle pd = pandas();
  py::object index = pd.attr("Index")(keys, py::arg("tupleize_cols") = false);
  // pandas 3 infers its text dtype for text labels, in the index and again when
  // reset_index moves them into a column, and that dtype stores every missing
  // key as NaN. A None or pd.NA group value must come back as itself, so labels
  // that are not all text are kept as objects.
  bool keep_objects = false;
  if (py::isinstance(index.attr("dtype"), pd.attr("StringDtype"))) {
    for (py::handle k : keys) keep_objects = keep_objects || !PyUnicode_Check(k.ptr());
    if (keep_objects)
      index = pd.attr("Index")(keys, py::arg("dtype") = "object", py::arg("tupleize_cols") = false);
  }
  py::object t = pd.attr("DataFrame")(cols, py::arg("index") = index);
  py::dict rename;
  rename["index"] = grp_name;
  t = t.attr("reset_index")().attr("rename")(py::arg("columns") = rename);
  if (keep_objects)
    t.attr("isetitem")(0, pd.attr("Series")(index.attr("to_numpy")(), py::arg("dtype") = "object",
                                            py::arg("index") = t.attr("index")));
  return t;
}

py::object within_psi(py::object data, py::object grp_name, py::object target_col,
                      py::object benchmark, const Settings& s, bool details,
                      py::object display_name) {
  WithinSetup ws(data, grp_name, benchmark);
  Batch b(s);
  const auto& codes = b.keep_codes(ws.groups.codes);
  std::vector<Comparison*> cmp = add_within(b, data, target_col, ws.bench, ws.groups, codes);
  b.finish();
  py::dict psi, detail;
  if (!display_name.is_none()) psi[display_name] = py::int_(0);
  for (std::size_t g = 0; g < cmp.size(); ++g) {
    psi[ws.groups.values[g]] = psi_value(*cmp[g]);
    if (details) detail[ws.groups.values[g]] = detail_table(*cmp[g]);
  }
  py::object table = within_table(psi, grp_name);
  if (!details) return table;
  py::dict out;
  out["psi"] = table;
  out["details"] = detail;
  return out;
}

py::object within_dataset(py::object data, py::object grp_name, py::list varlist,
                          py::object benchmark, const Settings& s) {
  py::handle pd = pandas();
  py::handle np = numpy();
  WithinSetup ws(data, grp_name, benchmark);
  const std::size_t n_vars = py::len(varlist);
  Batch b(s);
  const auto& codes = b.keep_codes(ws.groups.codes);
  std::vector<std::vector<Comparison*>> cmp;
  Progress bar(varlist, nullptr);
  for (std::size_t v = 0; v < n_vars; ++v)
    in_order(b, [&] {
      bar.step();
      cmp.push_back(add_within(b, data, varlist[v], ws.bench, ws.groups, codes));
    });
  bar.close();
  b.finish();
  if (n_vars == 0) return pd.attr("concat")(py::list());  // nothing to stack: pandas' ValueError

  // Every variable's table has the same groups in the same order: the first
  // one's sort order and group column serve them all.
  const std::size_t m = py::len(ws.groups.values);
  auto table_of = [&](std::size_t v) {
    py::dict psi;
    for (std::size_t g = 0; g < m; ++g) psi[ws.groups.values[g]] = psi_value(*cmp[v][g]);
    return within_table(psi, grp_name);
  };
  py::object first = table_of(0).attr("sort_values")(py::arg("by") = grp_name);
  if (m == 0) {
    py::list tables;
    for (std::size_t v = 0; v < n_vars; ++v) {
      py::object t = table_of(v).attr("reset_index")(py::arg("drop") = true);
      t.attr("__setitem__")("var", varlist[v]);
      tables.append(t);
    }
    return pd.attr("concat")(tables);
  }
  auto order = positions(first.attr("index"));
  py::object groups_sorted = first[grp_name].attr("reset_index")(py::arg("drop") = true);
  py::object tile = np.attr("tile")(np.attr("arange")(m), n_vars);
  std::vector<double> psi(n_vars * m);
  py::list names;
  for (std::size_t v = 0; v < n_vars; ++v) {
    for (std::size_t j = 0; j < m; ++j) {
      psi[v * m + j] = cmp[v][static_cast<std::size_t>(order[j])]->psi;
      names.append(varlist[v]);
    }
  }
  py::dict cols;
  cols[grp_name] = groups_sorted.attr("take")(tile).attr("array");
  cols["psi"] = bridge::to_numpy<double>(std::move(psi));
  cols["var"] = bridge::label_array(names);
  return pd.attr("DataFrame")(cols, py::arg("index") = tile);
}

}  // namespace

void def_within(py::module_& m) {
  bridge::def_function(
      m, "calculate_within_psi",
      [](py::object data, py::object grp_name, py::object target_col, py::object benchmark,
         py::object equal_freq, py::object buckets, py::object return_details,
         py::object min_bin_prop, py::object content, py::object precision,
         py::object benchmark_display_name) {
        bridge::arg_frame("data", data);
        bridge::arg_str("grp_name", grp_name);
        bridge::arg_str("target_col", target_col);
        Settings s;
        s.equal_freq = bridge::arg_bool(equal_freq);
        s.buckets = bridge::arg_int("buckets", buckets);
        const bool details = bridge::arg_bool(return_details);
        read_bin_settings(s, min_bin_prop, content, precision);
        bridge::arg_str_or_none("benchmark_display_name", benchmark_display_name);
        return within_psi(data, grp_name, target_col, benchmark, s, details,
                          benchmark_display_name);
      },
      py::arg("data"), py::arg("grp_name"), py::arg("target_col"),
      py::arg("benchmark") = py::none(), py::arg("equal_freq") = true, py::arg("buckets") = 10,
      py::arg("return_details") = false, py::arg("min_bin_prop") = 0.05, py::arg("content") = 1e-6,
      py::arg("precision") = 5, py::arg("benchmark_display_name") = py::none(),
      orvane::bridge::Roles{kBenchmarkRole, "benchmark_display_name: typed str",
                            "buckets: count or int (0,inf)", "content: float", "data: frame",
                            "equal_freq: flag", "grp_name: name exact in data",
                            "min_bin_prop: float", "precision: int", "return_details: flag",
                            "target_col: numeric exact in data"},
      R"doc(PSI of one variable for every group of a dataset against a benchmark.

The benchmark rows form the expected set (the bins are cut on them) and
each group's rows in turn the actual set, through calculate_psi.
The group column is read as it is (not as one missing group): None and NaN
stay the distinct group values the comparison with `benchmark` and the
labels of the table are made of.

Parameters
----------
data : pandas.DataFrame
    The dataset; not changed.
grp_name : str
    Name of the group column (a month, a cohort, a channel).
target_col : str
    Name of the numeric column to compare.
benchmark : object, optional
    The benchmark rows: a value of the group column (that group is the
    benchmark and is not compared with itself), a callable taking the
    frame and returning a boolean row mask, or None (default) for all
    rows.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the benchmark values);
    False cuts equal-width bins between their smallest and largest value.
buckets : int, default 10
    Wanted number of bins of the benchmark values (a float is truncated);
    capped by `min_bin_prop`.
return_details : bool, default False
    Also return the per-bin tables of every group.
min_bin_prop : float, default 0.05
    Smallest share of the expected values a bin should hold (0 to 1);
    caps the number of bins.
content : float, default 1e-6
    Floor of every bin share, so that an empty bin gives a finite PSI
    term.
precision : int, default 5
    Decimals to which values and cut points are rounded before binning.
benchmark_display_name : str, optional
    When given, the table starts with a benchmark row holding this text
    in the group column and PSI 0.

Returns
-------
pandas.DataFrame
    With `return_details` false: columns ``<grp_name>`` (the group value)
    and ``psi``, one row per compared group in order of first appearance
    in the group column, index 0..n-1.
dict
    With `return_details` true: {"psi": that table, "details": {group
    value: detail table}}; a detail table has one row per bin, columns
    ``expected_count``, ``actual_count``, ``expected_percent``,
    ``actual_percent``, ``psi_component``.

Raises
------
TypeError
    `data` is not a DataFrame, `grp_name` or `target_col` is not a str,
    `benchmark_display_name` is neither a str nor None, a binning
    setting has the wrong type, or `target_col` is not numeric (dates,
    text; the message names the variable and its dtype).
KeyError
    `grp_name` or `target_col` is not a column of `data`.

Notes
-----
Missing values of the group column (None, NaN, NaT, pd.NA, and a NaN
value of a nullable float column) form one group.)doc");

  bridge::def_function(
      m, "calculate_psi_within_dataset",
      [](py::object data, py::object grp_name, py::object varlist, py::object benchmark,
         py::object equal_freq, py::object buckets, py::object min_bin_prop, py::object content,
         py::object precision) {
        bridge::arg_str("grp_name", grp_name);
        py::list vars = bridge::arg_list("varlist", varlist);
        Settings s;
        s.equal_freq = bridge::arg_bool(equal_freq);
        s.buckets = bridge::arg_int("buckets", buckets);
        read_bin_settings(s, min_bin_prop, content, precision);
        // After the declared types, before any work.
        bridge::arg_frame("data", data);
        return within_dataset(data, grp_name, vars, benchmark, s);
      },
      py::arg("data"), py::arg("grp_name"), py::arg("varlist"), py::arg("benchmark") = py::none(),
      py::arg("equal_freq") = true, py::arg("buckets") = 10, py::arg("min_bin_prop") = 0.05,
      py::arg("content") = 1e-6, py::arg("precision") = 5,
      orvane::bridge::Roles{kBenchmarkRole, "buckets: count or int (0,inf)", "content: float",
                            "data: frame", "equal_freq: flag", "grp_name: name exact in data",
                            "min_bin_prop: float", "precision: int",
                            "varlist: names exact numeric in data"},
      R"doc(PSI of every variable of a list for every group of a dataset against a benchmark.

Runs calculate_within_psi for each variable of `varlist` (with a
console progress bar) and stacks the tables. The group column is read as it
is, as calculate_within_psi reads it.

Parameters
----------
data : pandas.DataFrame
    The dataset; not changed.
grp_name : str
    Name of the group column.
varlist : list of str
    Names of the numeric columns to compare, in result order.
benchmark : object, optional
    The benchmark rows: a group value, a callable returning a boolean row
    mask of the frame, or None (default) for all rows.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the benchmark values);
    False cuts equal-width bins between their smallest and largest value.
buckets : int, default 10
    Wanted number of bins of the benchmark values (a float is truncated);
    capped by `min_bin_prop`.
min_bin_prop : float, default 0.05
    Smallest share of the expected values a bin should hold (0 to 1);
    caps the number of bins.
content : float, default 1e-6
    Floor of every bin share, so that an empty bin gives a finite PSI
    term.
precision : int, default 5
    Decimals to which values and cut points are rounded before binning.

Returns
-------
pandas.DataFrame
    Columns ``<grp_name>``, ``psi``, ``var`` (the variable name); per
    variable in list order its groups in ascending order. Each variable's
    rows keep their index 0..m-1 (not renumbered across variables).

Raises
------
TypeError
    `data` is not a DataFrame, `grp_name` is not a str, `varlist` is not
    a list, a binning setting has the wrong type, or a variable is not
    numeric (dates, text; the message names it and its dtype).
ValueError
    `varlist` is empty (nothing to stack).
KeyError
    A column named in the call is missing from `data`.)doc");
}

}  // namespace orvane::drift
