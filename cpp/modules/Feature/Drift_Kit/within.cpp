// PSI within one dataset: the benchmark rows are the expected set and every
// group of the group column in turn the actual set. The benchmark and the
// groups are selected once per call; each variable's benchmark values are
// binned once and all its groups counted in one pass.
#include "drift.hpp"

namespace orvane::drift {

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

std::vector<std::int64_t> mask_positions(py::object mask) {
  return positions(
      numpy().attr("flatnonzero")(numpy().attr("asarray")(mask, py::arg("dtype") = "bool")));
}

// The benchmark rows: a callable's selection of the frame's rows, every row
// (None), or the rows whose group value equals the benchmark.
std::optional<std::vector<std::int64_t>> benchmark_rows(py::object data, py::object grp_name,
                                                        py::object benchmark) {
  if (PyCallable_Check(benchmark.ptr())) {
    py::object selected = benchmark(data);
    py::object pos = pandas().attr("Series")(numpy().attr("arange")(py::len(data)),
                                             py::arg("index") = data.attr("index"));
    return positions(pos[selected]);
  }
  if (benchmark.is_none()) return std::nullopt;
  return mask_positions(data[grp_name].attr("__eq__")(benchmark));
}

bool truth(PyObject* r) {
  if (!r) throw py::error_already_set();
  const int t = PyObject_IsTrue(r);
  Py_DECREF(r);
  if (t < 0) throw py::error_already_set();
  return t == 1;
}

// The compared groups: distinct values in order of first appearance that
// compare unequal to the benchmark, and the rows equal to each.
struct WithinGroups {
  py::list values;
  std::vector<std::int32_t> codes;             // one group per row (-1 none), when disjoint
  std::vector<std::vector<std::int64_t>> rows;  // per group, when a row is in several
  bool disjoint = true;
};

WithinGroups within_groups(py::object data, py::object grp_name, py::object benchmark) {
  WithinGroups w;
  py::object col = data[grp_name];
  for (py::handle v : col.attr("unique")()) {
    if (truth(PyObject_RichCompare(v.ptr(), benchmark.ptr(), Py_NE))) w.values.append(v);
  }
  const std::size_t n = py::len(col);
  w.codes.assign(n, -1);
  std::vector<py::object> masks;
  for (std::size_t g = 0; g < py::len(w.values); ++g) {
    py::object mask = numpy().attr("asarray")(col.attr("__eq__")(w.values[g]),
                                              py::arg("dtype") = "bool");
    auto m = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
    if (!m) throw py::error_already_set();
    const bool* mp = m.data();
    for (std::size_t i = 0; i < n; ++i) {
      if (!mp[i]) continue;
      if (w.codes[i] >= 0) w.disjoint = false;
      w.codes[i] = static_cast<std::int32_t>(g);
    }
    masks.push_back(mask);
  }
  if (!w.disjoint) {
    for (py::object& m : masks) w.rows.push_back(mask_positions(m));
  }
  return w;
}

// One variable's comparisons: its benchmark values binned once, every group
// counted against them.
std::vector<Comparison*> add_within(Batch& b, py::object data, py::object var,
                                    const std::optional<std::vector<std::int64_t>>& bench,
                                    const WithinGroups& w, const std::vector<std::int32_t>& codes,
                                    const std::vector<std::vector<std::int64_t>>& rows) {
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
  if (w.disjoint) {
    b.count_groups(col, codes, bins, out);
  } else {
    for (std::size_t g = 0; g < n_groups; ++g) b.count_rows(col, &rows[g], *out[g]);
  }
  return out;
}

// DataFrame(psi, index=["psi"]).T with the keys moved into the group column.
py::object within_table(const py::dict& psi, py::object grp_name) {
  py::list row;
  row.append("psi");
  py::object t = pandas().attr("DataFrame")(psi, py::arg("index") = row).attr("T");
  py::dict rename;
  rename["index"] = grp_name;
  return t.attr("reset_index")().attr("rename")(py::arg("columns") = rename);
}

// Benchmark rows, groups, and the kept group codes or rows for a batch.
struct WithinSetup {
  std::optional<std::vector<std::int64_t>> bench;
  WithinGroups groups;
};

py::object within_psi(py::object data, py::object grp_name, py::object target_col,
                      py::object benchmark, const Settings& s, bool details,
                      py::object display_name) {
  WithinSetup ws{benchmark_rows(data, grp_name, benchmark),
                 within_groups(data, grp_name, benchmark)};
  Batch b(s);
  const auto& codes = b.keep_codes(ws.groups.codes);
  std::vector<Comparison*> cmp = add_within(b, data, target_col, ws.bench, ws.groups, codes,
                                            ws.groups.rows);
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
  WithinSetup ws{benchmark_rows(data, grp_name, benchmark),
                 within_groups(data, grp_name, benchmark)};
  const std::size_t n_vars = py::len(varlist);
  Batch b(s);
  const auto& codes = b.keep_codes(ws.groups.codes);
  std::vector<std::vector<Comparison*>> cmp;
  Progress bar(varlist, nullptr);
  for (std::size_t v = 0; v < n_vars; ++v)
    in_order(b, [&] {
      bar.step();
      cmp.push_back(add_within(b, data, varlist[v], ws.bench, ws.groups, codes, ws.groups.rows));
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
  cols["var"] = np.attr("array")(names, py::arg("dtype") = "object");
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
      R"doc(PSI of one variable for every group of a dataset against a benchmark.

The benchmark rows form the expected set (the bins are cut on them) and
each group's rows in turn the actual set, through calculate_psi.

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
    and ``psi``, one row per compared group in ascending group order,
    index 0..n-1.
dict
    With `return_details` true: {"psi": that table, "details": {group
    value: detail table}}; a detail table has one row per bin, columns
    ``expected_count``, ``actual_count``, ``expected_percent``,
    ``actual_percent``, ``psi_component``.

Raises
------
TypeError
    `grp_name` or `target_col` is not a str, `benchmark_display_name` is
    neither a str nor None, or a binning setting has the wrong type.
KeyError
    `grp_name` or `target_col` is not a column of `data`.)doc");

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
        return within_dataset(data, grp_name, vars, benchmark, s);
      },
      py::arg("data"), py::arg("grp_name"), py::arg("varlist"), py::arg("benchmark") = py::none(),
      py::arg("equal_freq") = true, py::arg("buckets") = 10, py::arg("min_bin_prop") = 0.05,
      py::arg("content") = 1e-6, py::arg("precision") = 5,
      R"doc(PSI of every variable of a list for every group of a dataset against a benchmark.

Runs calculate_within_psi for each variable of `varlist` (with a
console progress bar) and stacks the tables.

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
    `grp_name` is not a str, `varlist` is not a list, or a binning
    setting has the wrong type.
ValueError
    `varlist` is empty (nothing to stack).
KeyError
    A column named in the call is missing from `data`.)doc");
}

}  // namespace orvane::drift
