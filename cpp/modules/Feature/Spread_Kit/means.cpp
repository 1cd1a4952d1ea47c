// Grouped descriptive statistics: the callable class proc_means and
// proc_means_by_grp (the MeansReport). Numeric variables are described
// natively straight from their columns, one pool job per variable, with
// pandas' own formulas (pairwise sums over each group's values in row order,
// numpy percentiles); the result carries the index and columns pandas' melt,
// groupby and describe would give. Variables that are not all numeric, or
// names that collide with the working columns, take that pandas route itself.
#include "bridge/runtime/gil.hpp"
#include "bridge/door/roles.hpp"
#include "core/grouped_stats.hpp"
#include "core/thread_pool.hpp"
#include "spread.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace orvane::spread {

// Roles shared by several entries.
constexpr const char* kSpecMissingRole =
    "spec_missing_value: any (a cell value of any type, or a list of them, counted as missing)";

// The proc_means object stores its lists as given (the frame it keeps may get
// the columns later); every statistics call checks them: lists of names, each
// a column of the stored frame.
constexpr const char* kStoredVarlistRole =
    "varlist: any (stored; each statistics call checks it is a list of columns of data)";
constexpr const char* kStoredGroupbyRole =
    "groupby: any (stored; each statistics call checks it is a list of columns of data)";

namespace {
using bridge::numpy;
using bridge::pandas;

// a + b for Python lists: a tuple or a text fails with the interpreter's TypeError.
py::list concat_lists(py::handle a, py::handle b) {
  PyObject* r = PyNumber_Add(a.ptr(), b.ptr());
  if (!r) throw py::error_already_set();
  py::object out = py::reinterpret_steal<py::object>(r);
  if (!PyList_Check(out.ptr())) {
    PyErr_SetString(PyExc_TypeError, "groupby and varlist must be lists");
    throw py::error_already_set();
  }
  return out;
}

// The statistics step's percentiles: q sorted, 0.5 added when q lacks it, and
// their labels as pandas' describe writes them (its errors for a bad q).
struct Percentiles {
  std::vector<double> values;  // ascending
  py::list labels;
  std::vector<double> percents() const {
    std::vector<double> out;
    for (double v : values) out.push_back(v * 100.0);
    return out;
  }
};

Percentiles refine(py::handle q) {
  Percentiles p;
  py::object series = pandas().attr("Series")(py::make_tuple(0.0));
  // The first call raises pandas' own errors for a bad q.
  series.attr("describe")(py::arg("percentiles") = q);
  bool has_half = false;
  for (py::handle v : q) {
    const double d = py::float_(py::reinterpret_borrow<py::object>(v));
    has_half = has_half || d == 0.5;
    p.values.push_back(d);
  }
  if (!has_half) p.values.push_back(0.5);
  std::sort(p.values.begin(), p.values.end());
  p.values.erase(std::unique(p.values.begin(), p.values.end()), p.values.end());
  // The labels come from the full list, median included: pandas 3 no longer
  // adds the median to the percentiles it is given, and the labels' precision
  // depends on every percentile listed.
  py::list full;
  for (double v : p.values) full.append(v);
  py::list idx(series.attr("describe")(py::arg("percentiles") = full).attr("index"));
  for (std::size_t i = 4; i + 1 < py::len(idx); ++i) p.labels.append(idx[i]);
  return p;
}

// The names the statistics columns take: a label equal to "<int(100 p)>%" for
// some p of q becomes "Q<int(100 p)>", then count -> N, sum_all -> N_ALL, and
// every name upper-cased.
py::dict rename_map(py::handle q) {
  py::dict m;
  for (py::handle p : q) {
    const std::string digits = percent_digits(p);
    m[py::str(digits + "%")] = py::str("Q" + digits);
  }
  return m;
}

py::object renamed(py::handle label, const py::dict& m) {
  py::object l = py::reinterpret_borrow<py::object>(label);
  if (m.contains(l)) return m[l];
  return l;
}

py::object upper(py::handle name) { return name.attr("upper")(); }

// ---- native statistics -------------------------------------------------------

struct Stats {
  py::object index;
  std::vector<std::int64_t> n_all;
  std::vector<double> count, mean, std, min, max;
  std::vector<std::vector<double>> quantiles;  // [percentile][row]
};

bool is_plain_number_dtype(py::handle dtype, char& kind) {
  if (!py::isinstance(dtype, numpy().attr("dtype"))) return false;
  kind = py::str(dtype.attr("kind")).cast<std::string>()[0];
  return kind == 'i' || kind == 'u' || kind == 'f';
}

// Whether the native statistics may describe these columns: str or int
// names, none repeated, none a working column name of the pandas route, and
// variable names sortable among themselves (not str and int mixed).
bool names_allow_native(const py::list& groupby, const py::list& varlist) {
  std::set<std::string> seen;
  for (py::handle c : concat_lists(groupby, varlist)) {
    if (!PyUnicode_Check(c.ptr()) && !PyLong_Check(c.ptr())) return false;
    if (!seen.insert(bridge::py_repr(c)).second) return false;
    if (PyUnicode_Check(c.ptr())) {
      const std::string s = c.cast<std::string>();
      if (s == "attribute" || s == "value" || s == "_sum_ind") return false;
    }
  }
  bool texts = false, numbers = false;
  for (py::handle v : varlist) (PyUnicode_Check(v.ptr()) ? texts : numbers) = true;
  return !(texts && numbers);
}

// Whether every variable is of a plain numeric dtype whose stacked dtype is
// float64 or an integer (nullopt: the pandas route), and if so whether all
// are integers.
std::optional<bool> integer_values(py::handle data, const py::list& varlist) {
  py::list dtypes;
  bool integer = py::len(varlist) > 0;
  for (py::handle v : varlist) {
    py::object dt = data[v].attr("dtype");
    char kind = 0;
    if (!is_plain_number_dtype(dt, kind)) return std::nullopt;
    integer = integer && kind != 'f';
    dtypes.append(dt);
  }
  if (py::len(varlist) > 0) {
    py::object common = numpy().attr("result_type")(*dtypes);
    const std::string kind = py::str(common.attr("kind"));
    if (kind == "f" && py::int_(common.attr("itemsize")).cast<int>() != 8) return std::nullopt;
  }
  return integer;
}

// The variables in name order, and each variable's place in it.
struct VarOrder {
  py::object index;  // the sorted names as the "attribute" index
  std::vector<std::size_t> rank;
};

VarOrder var_order(const py::list& varlist) {
  const std::size_t n_vars = py::len(varlist);
  py::list sorted_names = bridge::builtins().attr("sorted")(varlist);
  VarOrder o;
  o.rank.assign(n_vars, 0);
  for (std::size_t i = 0; i < n_vars; ++i) {
    for (std::size_t j = 0; j < n_vars; ++j) {
      if (sorted_names[j].equal(varlist[i])) o.rank[i] = j;
    }
  }
  o.index = n_vars == 0 ? pandas().attr("Index")(py::list(), py::arg("dtype") = "object",
                                                 py::arg("name") = "attribute")
                        : pandas().attr("Index")(sorted_names, py::arg("name") = "attribute");
  return o;
}

// Group number of every row (sorted keys, rows with a missing key -1); no
// group columns make one group of all rows.
struct RowGroups {
  std::vector<std::int32_t> codes;
  std::size_t n_groups = 0;
  py::object keys;  // the group keys as pandas' index (with group columns)
};

RowGroups row_groups(py::handle data, const py::list& groupby) {
  RowGroups g;
  const std::size_t n_rows = py::len(data);
  if (py::len(groupby) == 0) {
    g.n_groups = n_rows > 0 ? 1 : 0;
    g.codes.assign(n_rows, 0);
    return g;
  }
  py::object grouped = data.attr("groupby")(groupby, py::arg("sort") = true,
                                            py::arg("observed") = true, py::arg("dropna") = true);
  g.keys = grouped.attr("size")().attr("index");
  g.n_groups = py::len(g.keys);
  auto c = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(
      grouped.attr("ngroup")().attr("fillna")(-1).attr("to_numpy")(py::arg("dtype") = "int32"));
  if (!c) throw py::error_already_set();
  g.codes.assign(c.data(), c.data() + c.size());
  return g;
}

// The result index: group keys, each repeated for the variables in name order.
py::object stats_index(const py::list& groupby, const RowGroups& g, const VarOrder& o,
                       std::size_t n_vars) {
  py::handle np = numpy();
  py::object tile = np.attr("tile")(np.attr("arange")(n_vars), g.n_groups);
  if (py::len(groupby) == 0) return o.index.attr("take")(tile);
  py::object rep = np.attr("repeat")(np.attr("arange")(g.n_groups), n_vars);
  py::list arrays;
  for (std::size_t i = 0; i < py::len(groupby); ++i) {
    arrays.append(g.keys.attr("get_level_values")(i).attr("take")(rep));
  }
  arrays.append(o.index.attr("take")(tile));
  py::list names = concat_lists(groupby, py::list());
  names.append("attribute");
  return pandas().attr("MultiIndex").attr("from_arrays")(arrays, py::arg("names") = names);
}

// Describes every (group, variable) into `st`, one pool job per variable (GIL
// released: the columns are read as plain arrays).
void describe_columns(const std::vector<const double*>& col_data, const RowGroups& g,
                      const VarOrder& o, bool integer, const std::vector<double>& percents,
                      Stats& st) {
  const std::size_t n_vars = col_data.size(), n_out = g.n_groups * n_vars;
  const std::size_t k = percents.size();
  st.n_all.assign(n_out, 0);
  st.count.assign(n_out, 0.0);
  st.mean.assign(n_out, 0.0);
  st.std.assign(n_out, 0.0);
  st.min.assign(n_out, 0.0);
  st.max.assign(n_out, 0.0);
  st.quantiles.assign(k, std::vector<double>(n_out, 0.0));
  orvane::bridge::ReleaseGil nogil;
  const core::GroupIndex gi = core::index_groups(g.codes.data(), g.codes.size(), g.n_groups);
  core::run_jobs(n_vars, [&](std::size_t v) {
    const double* x = col_data[v];
    std::vector<double> buf(gi.rows.size()), work;
    for (std::size_t i = 0; i < gi.rows.size(); ++i) buf[i] = x[gi.rows[i]];
    core::DescribeStats d;
    for (std::size_t grp = 0; grp < g.n_groups; ++grp) {
      const std::size_t r = grp * n_vars + o.rank[v];
      const std::size_t m = gi.size(grp);
      core::describe_values(buf.data() + gi.offsets[grp], m, integer, percents, work, d);
      st.n_all[r] = static_cast<std::int64_t>(m);
      st.count[r] = d.count;
      st.mean[r] = d.mean;
      st.std[r] = d.std;
      st.min[r] = d.min;
      st.max[r] = d.max;
      for (std::size_t j = 0; j < k; ++j) st.quantiles[j][r] = d.quantiles[j];
    }
  });
}

// The statistics of every (group, variable), rows ordered by group then by
// variable name; nullopt when the pandas route must be taken.
std::optional<Stats> native_stats(py::object data, const py::list& groupby, const py::list& varlist,
                                  const std::vector<double>& percents) {
  if (!names_allow_native(groupby, varlist)) return std::nullopt;
  const std::optional<bool> integer = integer_values(data, varlist);
  if (!integer) return std::nullopt;
  const VarOrder order = var_order(varlist);
  const RowGroups groups = row_groups(data, groupby);
  Stats st;
  st.index = stats_index(groupby, groups, order, py::len(varlist));
  // Columns as float64 arrays, kept alive until the jobs are done.
  py::handle np = numpy();
  std::vector<bridge::DoubleArray> cols;
  std::vector<const double*> col_data;
  for (py::handle v : varlist) {
    auto a = bridge::DoubleArray::ensure(
        np.attr("asarray")(data[v], py::arg("dtype") = np.attr("float64")));
    if (!a) throw py::error_already_set();
    cols.push_back(a);
    col_data.push_back(a.data());
  }
  describe_columns(col_data, groups, order, *integer, percents, st);
  return st;
}

py::object array_of(std::vector<double> v) { return bridge::to_numpy<double>(std::move(v)); }

// ---- pandas route ------------------------------------------------------------

// q with 0.5 appended when it lacks it: pandas 2's describe adds the median
// itself, pandas 3's reports only the percentiles it is given.
py::list with_median(py::handle q) {
  py::list out;
  bool has_half = false;
  for (py::handle v : q) {
    has_half = has_half || py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>() == 0.5;
    out.append(v);
  }
  if (!has_half) out.append(0.5);
  return out;
}

py::object pandas_group_means(py::object data, const py::list& groupby, const py::list& varlist,
                              py::handle q) {
  py::object frame = data[concat_lists(groupby, varlist)];
  py::object long_ = frame.attr("melt")(
      py::arg("id_vars") = groupby, py::arg("value_vars") = varlist,
      py::arg("var_name") = "attribute", py::arg("value_name") = "value");
  py::list keys = concat_lists(groupby, py::list());
  keys.append("attribute");
  py::list value;
  value.append("value");
  py::object out = long_
                       .attr("groupby")(keys, py::arg("sort") = true, py::arg("observed") = true,
                                        py::arg("dropna") = true)[value]
                       .attr("describe")(py::arg("percentiles") = with_median(q));
  out.attr("columns") = out.attr("columns").attr("droplevel")(0);
  return out;
}

py::object pandas_group_sum(py::object data, const py::list& groupby, const py::list& varlist) {
  py::object frame = data.attr("copy")();
  frame.attr("__setitem__")("_sum_ind", 1);
  py::list cols = concat_lists(groupby, varlist);
  cols.append("_sum_ind");
  py::list ids = concat_lists(groupby, py::list());
  ids.append("_sum_ind");
  py::object long_ = frame[cols].attr("melt")(
      py::arg("id_vars") = ids, py::arg("value_vars") = varlist, py::arg("var_name") = "attribute",
      py::arg("value_name") = "value");
  py::list keys = concat_lists(groupby, py::list());
  keys.append("attribute");
  return long_
      .attr("groupby")(keys, py::arg("sort") = true, py::arg("observed") = true,
                       py::arg("dropna") = true)
      .attr("agg")(py::arg("sum_all") = py::make_tuple("_sum_ind", "sum"));
}

// ---- the class -----------------------------------------------------------------

struct Inputs {
  py::object data;
  py::list groupby, varlist;
};

// The stored lists under the door's rule of a list of names, as
// proc_means_by_grp takes them (each a list, since the statistics join them
// by list concatenation; [] for no grouping or no variable), each name a
// column of the stored frame, named once.
void require_name_lists(py::handle self) {
  const bridge::RoleFrames frames{{"data", self.attr("data")}};
  bridge::apply_role("groupby: names exact empty in data", self.attr("groupby"), frames);
  bridge::apply_role("varlist: names exact empty in data", self.attr("varlist"), frames);
}

// The stored inputs, the frame read under the missing-value rule (a NaN value
// of a nullable float column is missing, in the variables and the group
// columns alike); the stored frame itself is not changed.
Inputs inputs_of(py::handle self) {
  require_name_lists(self);
  Inputs in{self.attr("data"), self.attr("groupby"), self.attr("varlist")};
  py::list gb = in.groupby, vl = in.varlist;
  in.data = bridge::frame_nan_as_missing(in.data);
  // The constructor keeps the caller's frame itself; its group and variable
  // columns are read here in the form other entries get them at the door
  // (one missing value in a group, numbers as float64, text and categories of
  // text as they are: described as categories), in a shallow copy.
  py::object labels = in.data.attr("columns");
  bool copied = false;
  auto canonical = [&](py::handle name, bool group) {
    py::object loc = labels.attr("get_loc")(name);
    if (!py::isinstance<py::int_>(loc)) return;  // a repeated label: the statistics report it
    py::object col = in.data.attr("iloc").attr("__getitem__")(
        py::make_tuple(py::slice(py::none(), py::none(), py::none()), loc));
    py::object canon = group ? bridge::canonical_group(col) : bridge::canonical_variable(col);
    if (canon.is(col)) return;
    if (!copied) {
      in.data = in.data.attr("copy")(py::arg("deep") = false);
      copied = true;
    }
    in.data.attr("isetitem")(loc, canon);
  };
  for (py::handle g : gb) canonical(g, true);
  for (py::handle v : vl) canonical(v, false);
  return in;
}

py::object q_or_default(py::object q) { return q.is_none() ? py::object(default_quantiles()) : q; }

// The one check of the constructor: the statistics need a DataFrame with one
// level of column names (the long form names each variable in one
// `attribute` column; with MultiIndex columns the working columns could not
// be added to the frame).
void require_flat_frame(py::handle data) {
  bridge::arg_frame("data", data);
  if (py::isinstance(data.attr("columns"), pandas().attr("MultiIndex"))) {
    bridge::raise_value_error(
        "Argument 'data' has MultiIndex columns (expected a DataFrame with one level of column "
        "names: join the levels into single names first)");
  }
}

py::object means_init(py::object self, py::object data, py::object varlist, py::object groupby,
                      py::object spec_missing_value) {
  require_flat_frame(data);
  self.attr("data") = data;
  self.attr("varlist") = varlist;
  self.attr("groupby") = groupby;
  self.attr("spec_missing_value") = spec_missing_value;
  return py::none();
}

py::object treat_spec_missing(py::object self) {
  py::object spec = self.attr("spec_missing_value");
  if (!spec.is_none()) {
    self.attr("data") = self.attr("data").attr("replace")(spec, numpy().attr("nan"));
  }
  return self.attr("data");
}

py::object group_means(py::object self, py::object q) {
  q = q_or_default(q);
  Inputs in = inputs_of(self);
  Percentiles p = refine(q);
  const std::vector<double> percents = p.percents();
  std::optional<Stats> st = native_stats(in.data, in.groupby, in.varlist, percents);
  if (!st) return pandas_group_means(in.data, in.groupby, in.varlist, q);
  py::dict cols;
  cols["count"] = array_of(st->count);
  cols["mean"] = array_of(st->mean);
  cols["std"] = array_of(st->std);
  cols["min"] = array_of(st->min);
  for (std::size_t j = 0; j < percents.size(); ++j) cols[p.labels[j]] = array_of(st->quantiles[j]);
  cols["max"] = array_of(st->max);
  return pandas().attr("DataFrame")(cols, py::arg("index") = st->index);
}

py::object group_sum(py::object self) {
  Inputs in = inputs_of(self);
  std::optional<Stats> st = native_stats(in.data, in.groupby, in.varlist, {});
  if (!st) return pandas_group_sum(in.data, in.groupby, in.varlist);
  py::dict cols;
  cols["sum_all"] = bridge::to_numpy<std::int64_t>(std::move(st->n_all));
  return pandas().attr("DataFrame")(cols, py::arg("index") = st->index);
}

py::object call(py::object self, py::object q) {
  q = q_or_default(q);
  require_name_lists(self);  // before the stored frame is replaced
  self.attr("data") = self.attr("treat_spec_missing")();
  Inputs in = inputs_of(self);
  Percentiles p = refine(q);
  const std::vector<double> percents = p.percents();
  py::dict names = rename_map(q);
  std::optional<Stats> st = native_stats(in.data, in.groupby, in.varlist, percents);
  if (!st) {
    // The pandas route, step by step.
    py::object s = self.attr("group_sum")();
    py::object d = self.attr("group_means")(q);
    py::object t = s.attr("join")(d, py::arg("how") = "inner");
    py::object rate = py::int_(1) - t["count"].attr("__truediv__")(t["sum_all"]);
    t.attr("__setitem__")("missing_rate", rate);
    names["count"] = "N";
    names["sum_all"] = "N_ALL";
    t = t.attr("rename")(py::arg("columns") = names);
    py::list upper_cols;
    for (py::handle c : t.attr("columns")) upper_cols.append(upper(c));
    t.attr("columns") = upper_cols;
    return t;
  }
  const std::size_t n = st->count.size();
  std::vector<double> rate(n);
  for (std::size_t i = 0; i < n; ++i) {
    rate[i] = 1.0 - st->count[i] / static_cast<double>(st->n_all[i]);
  }
  py::dict cols;
  cols["N_ALL"] = bridge::to_numpy<std::int64_t>(std::move(st->n_all));
  cols["N"] = array_of(st->count);
  cols["MEAN"] = array_of(st->mean);
  cols["STD"] = array_of(st->std);
  cols["MIN"] = array_of(st->min);
  for (std::size_t j = 0; j < percents.size(); ++j) {
    cols[upper(renamed(p.labels[j], names))] = array_of(st->quantiles[j]);
  }
  cols["MAX"] = array_of(st->max);
  cols["MISSING_RATE"] = array_of(std::move(rate));
  return pandas().attr("DataFrame")(cols, py::arg("index") = st->index);
}

}  // namespace

void def_means(py::module_& m) {
  bridge::ClassBuilder cb("proc_means", kModuleName, py::tuple(),
                          R"doc(Grouped descriptive statistics of numeric variables.

Calling the instance gives, per group and variable, the rows, the
non-missing count, mean, standard deviation, extremes, quantiles and
missing rate. When a variable is not numbers (text, categories of text),
all variables are described as categories instead: distinct values, most
frequent value and its count.

Parameters
----------
data : pandas.DataFrame
    The dataset, kept as the attribute ``data``.
varlist : list of str
    Names of the variables to describe; stored as given and checked by
    each statistics call (a list of columns of ``data``).
groupby : list of str
    Names of the group columns ([] for one group of all rows); stored and
    checked as `varlist`.
spec_missing_value : object, optional
    A special value (for example -999999) counted as missing. None
    (default) counts only real missing values.

Raises
------
TypeError
    `data` is not a DataFrame.
ValueError
    `data` has MultiIndex columns.

Notes
-----
Missing values are what pandas counts as missing and also a NaN value
held by a nullable float column (Float32, Float64), as in the float64
copy of the data.)doc");
  cb.method("__init__", &means_init, py::arg("self"), py::arg("data"), py::arg("varlist"),
            py::arg("groupby"), py::arg("spec_missing_value") = py::none(),
            orvane::bridge::Roles{"data: frame keep", kStoredGroupbyRole, kSpecMissingRole,
                                  kStoredVarlistRole});
  cb.method("treat_spec_missing", &treat_spec_missing, py::arg("self"),
            R"doc(Turn every cell equal to `spec_missing_value` into NaN.

Returns
-------
pandas.DataFrame
    The new frame (``data.replace(spec_missing_value, nan)``), or
    ``data`` unchanged when `spec_missing_value` is None.

Side effects
------------
The new frame replaces the instance's ``data`` attribute; the caller's
frame is not changed.)doc");
  cb.method("group_means", &group_means, py::arg("self"), py::arg("q") = py::none(),
            orvane::bridge::Roles{"q: values number [0,1]"},
            R"doc(Count, mean, standard deviation, extremes and quantiles per group and variable.

Parameters
----------
q : list of float, optional
    Quantiles to report, fractions 0 to 1. None (default) is
    [0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99]; the median is always
    reported.

Returns
-------
pandas.DataFrame
    Indexed by the group columns and ``attribute`` (the variable
    name); columns
    ``count``, ``mean``, ``std``, ``min``, one column per quantile
    labelled as pandas' describe labels it ("5%", "50%", ...) and
    ``max``; ``count``, ``unique``, ``top`` and ``freq`` when a
    variable is not numbers.

Raises
------
TypeError
    `varlist` or `groupby` is not a list (a str, a tuple, a set, a
    number: "Argument 'varlist' has incorrect type (expected list, got
    int)"), or holds a name that is no str and no column of ``data``.
ValueError
    A list names a column twice ("varlist names 'x' more than once").
KeyError
    A variable or group column is missing from ``data`` ("groupby 'g'
    is not a column of data").)doc");
  cb.method("group_sum", &group_sum, py::arg("self"),
            R"doc(Rows per group and variable, missing values included.

Returns
-------
pandas.DataFrame
    Indexed by the group columns and ``attribute`` (the variable
    name); one column
    ``sum_all``.

Raises
------
TypeError
    `varlist` or `groupby` is not a list (a str, a tuple, a set, a
    number: "Argument 'varlist' has incorrect type (expected list, got
    int)"), or holds a name that is no str and no column of ``data``.
ValueError
    A list names a column twice ("varlist names 'x' more than once").
KeyError
    A variable or group column is missing from ``data`` ("groupby 'g'
    is not a column of data").)doc");
  cb.method("__call__", &call, py::arg("self"), py::arg("q") = py::none(),
            orvane::bridge::Roles{"q: values number [0,1]"},
            R"doc(The statistics table per group and variable, special values counted as missing.

Parameters
----------
q : list of float, optional
    Quantiles to report, fractions 0 to 1. None (default) is
    [0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99]; the median is always
    reported.

Returns
-------
pandas.DataFrame
    Indexed by the group columns and ``attribute`` (the variable
    name); columns
    ``N_ALL`` (rows), ``N`` (non-missing values), ``MEAN``, ``STD``,
    ``MIN``, one column per quantile (``Q5``, ``Q15``, ... for 0.05, 0.15,
    ...), ``MAX`` and ``MISSING_RATE`` (1 - N / N_ALL). When a variable
    is not numbers, ``N_ALL``, ``N``, ``UNIQUE``, ``TOP``, ``FREQ`` and
    ``MISSING_RATE`` for every variable.

Raises
------
TypeError
    `varlist` or `groupby` is not a list (a str, a tuple, a set, a
    number: "Argument 'varlist' has incorrect type (expected list, got
    int)"), or holds a name that is no str and no column of ``data``.
ValueError
    A list names a column twice ("varlist names 'x' more than once").
KeyError
    A variable or group column is missing from ``data`` ("groupby 'g'
    is not a column of data").

Side effects
------------
Runs treat_spec_missing: the instance's ``data`` becomes the frame with
special values as NaN (the caller's frame is not changed).)doc");
  cb.build_into(m);

  bridge::def_function(
      m, "proc_means_by_grp",
      [](py::object data, py::object varlist, py::object groupby, py::object spec_missing_value,
         py::object q) {
        if (groupby.is_none()) groupby = py::list();
        if (q.is_none()) q = default_quantiles();
        py::object pm = module().attr("proc_means")(
            data, varlist, py::arg("groupby") = groupby,
            py::arg("spec_missing_value") = spec_missing_value);
        return pm(py::arg("q") = q).attr("reset_index")(py::arg("drop") = false);
      },
      py::arg("data"), py::arg("varlist"), py::arg("groupby") = py::none(),
      py::arg("spec_missing_value") = py::none(), py::arg("q") = py::none(),
      orvane::bridge::Roles{"data: frame keep", "groupby: names or name exact empty group in data",
                            "q: values number [0,1]", kSpecMissingRole,
                            "varlist: names exact empty variable in data"},
      R"doc(Grouped descriptive statistics of variables as a flat table.

``proc_means(data, varlist, groupby, spec_missing_value)(q)`` with its
index turned into columns.

Parameters
----------
data : pandas.DataFrame
    The dataset; not changed.
varlist : list of str
    Names of the variables to describe.
groupby : list of str, optional
    Names of the group columns. None (default) describes all rows as
    one group.
spec_missing_value : object, optional
    A special value (for example -999999) counted as missing.
q : list of float, optional
    Quantiles to report, fractions 0 to 1. None (default) is
    [0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99]; the median is always
    reported.

Returns
-------
pandas.DataFrame
    One row per group and variable: the group columns, ``attribute``
    (the variable name), then ``N_ALL`` (rows), ``N`` (non-missing values), ``MEAN``, ``STD``,
    ``MIN``, one column per quantile (``Q5``, ``Q15``, ... for 0.05, 0.15,
    ...), ``MAX`` and ``MISSING_RATE`` (1 - N / N_ALL). When a variable
    is not numbers (text, categories of text), every variable is
    described as categories: ``N_ALL``, ``N``, ``UNIQUE``, ``TOP``
    (the most frequent value), ``FREQ`` (its count) and ``MISSING_RATE``.

Raises
------
TypeError
    `data` is not a DataFrame, or `varlist` or `groupby` is a str (a
    list of names is expected) or holds a name that is no str and no
    column of `data`.
ValueError
    `data` has MultiIndex columns.
KeyError
    A variable or group column is missing from `data` ("varlist 'x' is
    not a column of data").)doc");
}

}  // namespace orvane::spread
