// Correlated variable pairs (var_corr_filter), the correlation filter that
// keeps the strongest variable of each correlated group by IV or KS from the
// variable analysis report (CorrelationFilter), and variance inflation
// factors. Pearson coefficients are computed natively on worker threads, equal
// to pandas' DataFrame.corr; other methods go through pandas. Groups are
// selected with boolean masks, so any variable name works.
#include "bridge/runtime/gil.hpp"
#include "core/pearson.hpp"
#include "var_lens.hpp"

#include <climits>

namespace orvane::varlens {

namespace {
using bridge::numpy;
using bridge::pandas;

void require_columns(py::handle frame, py::handle cols) {
  py::object have = frame.attr("columns");
  for (py::handle c : cols) {
    if (!have.contains(c)) {
      frame[cols];  // pandas' own KeyError
      return;
    }
  }
}

// The coefficient matrix of the listed columns, row-major, in list order.
std::vector<double> coefficients(py::object data, py::object varlist, py::object method) {
  py::handle np = numpy();
  const std::size_t k = py::len(varlist);
  // Only the exact string "pearson" takes the native path. Any other name, and a callable, falls
  // through to DataFrame.corr below, which does its own checking of the method.
  if (PyUnicode_Check(method.ptr()) && method.cast<std::string>() == "pearson") {
    require_columns(data, varlist);
    // Owns the converted columns while cols holds bare pointers into them. Growing this vector
    // moves the array handles, not their buffers, so pointers taken earlier stay valid. Dropping
    // an array before pearson_matrix returns would leave its pointer dangling.
    std::vector<bridge::DoubleArray> arrays;
    std::vector<const double*> cols;
    std::size_t n = py::len(data);
    for (py::handle v : varlist) {
      // Missing entries of nullable columns become NaN here, so the native code has a single form
      // of missing value to deal with.
      py::object a = data[v].attr("to_numpy")(py::arg("dtype") = "float64",
                                              py::arg("na_value") = np.attr("nan"));
      arrays.push_back(bridge::DoubleArray::ensure(a));
      if (!arrays.back()) throw py::error_already_set();
      cols.push_back(arrays.back().data());
    }
    // From here on nothing may touch a Python object: the computation reads plain double buffers
    // and returns a plain vector. Because nogil is declared after arrays, it is destroyed first,
    // so the lock is held again when the arrays give up their references. Keep that order of
    // declaration.
    orvane::bridge::ReleaseGil nogil;
    return core::pearson_matrix(cols, n);
  }
  py::object mat = data[varlist].attr("corr")(py::arg("method") = method);
  auto a = bridge::DoubleArray::ensure(mat.attr("to_numpy")(py::arg("dtype") = "float64"));
  if (!a) throw py::error_already_set();
  // The caller reads entry i * k + j, so a matrix of another size would give wrong pairs or reads
  // out of bounds. This happens, for example, when the frame has two columns labelled "a":
  // selecting ["a", "b"] yields three columns and 9 coefficients instead of 4.
  if (static_cast<std::size_t>(a.size()) != k * k) {
    bridge::raise_value_error("the correlation matrix does not match the variable list");
  }
  return std::vector<double>(a.data(), a.data() + a.size());
}

// Walks the upper triangle of the coefficient matrix, so a pair appears once, with VAR1 standing
// before VAR2 in varlist. filter_single_iteration relies on that order when it forms its groups.
py::object var_corr_filter(py::object data, py::object varlist, py::object corr_cutpoint,
                           py::object method) {
  bridge::arg_frame("data", data);
  bridge::arg_name_list("varlist", varlist);
  const double cut = py::float_(corr_cutpoint);
  std::vector<double> mat = coefficients(data, varlist, method);
  py::list names(varlist);
  const std::size_t k = py::len(names);
  py::list records;
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = i + 1; j < k; ++j) {
      // Row-major lookup: with k = 3 the loops visit entries 1 (0,1), 2 (0,2) and 5 (1,2),
      // skipping the diagonal and the mirrored half.
      const double c = mat[i * k + j];
      // Written as a negated "greater than" so that a NaN coefficient, as a constant column gives,
      // is skipped; testing c <= cut instead would let it through. With a cut of 0.8, -0.85 is
      // listed and exactly 0.8 is not.
      if (!(std::fabs(c) > cut)) continue;
      py::dict r;
      r["VAR1"] = names[i];
      r["VAR2"] = names[j];
      r["CORR"] = numpy().attr("float64")(c);
      records.append(r);
    }
  }
  // With no records the frame has no columns either, so a caller must check its length before
  // reading VAR1.
  return pandas().attr("DataFrame")(records);
}

// Checks just the type of data and stores the arguments as they are. The target, the cutpoint, the
// method and base_metric are first used inside a pass, so a wrong value shows up there and not at
// construction.
py::object init_corr_filter(py::object self, py::object data, py::object dep,
                            py::object corr_cutpoint, py::object method, py::object tree_binning,
                            py::object chi2_method, py::object seed, py::object chi2_p,
                            py::object init_equi_bins, py::object missing_rate_ref,
                            py::object spec_values, py::object base_metric) {
  bridge::arg_frame("data", data);
  self.attr("data") = data;
  self.attr("dep") = dep;
  self.attr("corr_cutpoint") = corr_cutpoint;
  self.attr("method") = method;
  self.attr("tree_binning") = tree_binning;
  self.attr("chi2_method") = chi2_method;
  self.attr("seed") = seed;
  self.attr("chi2_p") = chi2_p;
  self.attr("init_equi_bins") = init_equi_bins;
  self.attr("missing_rate_ref") = missing_rate_ref;
  self.attr("spec_values") = spec_values;
  self.attr("base_metric") = base_metric;
  // Created per instance and not reset by the passes, so a second run of the filter on the same
  // instance adds to the entries of the first.
  self.attr("correlated_dict") = py::dict();
  self.attr("filtered_varlist") = py::list();
  return py::none();
}

// Membership by Python equality, found by a linear scan.
bool in_list(const py::list& l, py::handle v) { return l.contains(v); }

// Old rows followed by new rows, without repeated identical rows.
py::object stacked_once(py::object old_rows, py::object new_rows) {
  // drop_duplicates compares column values and ignores the index, so a pair recorded in one pass
  // at row 4 and in the next at row 0 is kept once. The surviving rows keep their old index
  // labels, which may therefore repeat.
  py::list both;
  both.append(old_rows);
  both.append(new_rows);
  return pandas().attr("concat")(both).attr("drop_duplicates")();
}

// The instance's frame as a pass reads it: the listed variables as numbers
// and the target as 0/1, by the rules the door applies to a frame handed to an
// entry (a shallow copy only when a column needs a new form; dates and text
// refused naming the column). The constructor keeps the caller's frame as it
// is, so the columns are read here, once per pass.
py::object frame_for_pass(py::handle self, py::handle varlist) {
  static const bridge::Door door(
      "CorrelationFilter.filter_single_iteration", {"data", "varlist", "dep"},
      {py::object(), py::object(), py::object()},
      bridge::Roles{"data: frame", "varlist: names empty numeric in data", "dep: target in data"});
  // The order of the values must match the names given to the door: data, varlist, dep. The frame
  // is read back from slot 0 after apply.
  std::vector<py::object> values{self.attr("data"), py::reinterpret_borrow<py::object>(varlist),
                                 self.attr("dep")};
  door.apply(values);
  return values[0];
}

// One greedy pass: find the correlated pairs, let each undecided VAR1 open a group with its VAR2
// partners, keep the group's best variable and mark the others removed. Overlapping groups are not
// merged, so the result may still hold correlated variables; remove_highly_correlated repeats the
// pass for that reason.
py::object filter_single_iteration(py::object self, py::object varlist) {
  bridge::arg_name_list("varlist", varlist);
  py::object data = frame_for_pass(self, varlist);
  py::object dep = self.attr("dep");
  // Looked up in the module and not called directly, so a replacement set on the module takes
  // effect here, as it does for VarExtractionInsights and tqdm below.
  py::object pairs = module().attr("var_corr_filter")(
      data, varlist, py::arg("corr_cutpoint") = self.attr("corr_cutpoint"),
      py::arg("method") = self.attr("method"));
  // Must come before any column is read, since an empty result has no VAR1. The caller gets its
  // own varlist object back, not a copy, so changing the result changes the argument.
  if (py::len(pairs) == 0) return varlist;
  // unique keeps the order of first appearance, so groups are opened in varlist order.
  py::list anchors(pairs["VAR1"].attr("unique")());
  py::list kept, removed;
  // When the attribute is a dict this is a reference to it, not a copy: entries are written
  // straight into the instance, and those of finished groups remain if a later group raises.
  py::dict record = self.attr("correlated_dict");
  py::object insights = module().attr("VarExtractionInsights");
  for (py::handle anchor : module().attr("tqdm")(anchors)) {
    // A variable already decided opens no group of its own. Take pairs (a,b), (a,c), (b,d) with a
    // winning the first group: b and c are removed, anchor b is skipped, and d, being in neither
    // list, is returned with a. The next pass then compares a with d directly.
    if (in_list(kept, anchor) || in_list(removed, anchor)) continue;
    // Holds the pairs that have the anchor as VAR1. For pairs (a,b), (a,c), (b,c) and anchor a,
    // the pair (b,c) is left out, though both variables join the group.
    py::object rows = pairs[bridge::rows_labelled(pairs["VAR1"], anchor)];
    py::list members;
    members.append(anchor);
    for (py::handle v : rows["VAR2"].attr("unique")()) {
      if (!in_list(members, v)) members.append(v);
    }
    // The number of bins, the smallest bin share and the precision are fixed here; the chi-square,
    // tree, seed and missing-value settings come from the instance. The object is built anew for
    // each group, on the same converted frame the correlations were computed from.
    py::object vi = insights(
        py::arg("data") = data, py::arg("dep") = dep, py::arg("plot_path") = py::none(),
        py::arg("nbins") = 10, py::arg("equal_freq") = true, py::arg("min_bin_prop") = 0.05,
        py::arg("precision") = 5, py::arg("chi2_method") = self.attr("chi2_method"),
        py::arg("chi2_p") = self.attr("chi2_p"),
        py::arg("init_equi_bins") = self.attr("init_equi_bins"),
        py::arg("tree_binning") = self.attr("tree_binning"), py::arg("include_missing") = true,
        py::arg("seed") = self.attr("seed"),
        py::arg("missing_rate_ref") = self.attr("missing_rate_ref"));
    py::object report = vi.attr("get_var_analysis_report")(
        py::arg("data") = data, py::arg("varlist") = members, py::arg("dep") = dep,
        py::arg("iv_cut") = 0);
    py::dict metrics;
    metrics["iv"] = "iv";
    metrics["ks"] = "ks_in_gains";
    // Lowercasing makes "KS" select the ks_in_gains column; a name other than iv or ks raises
    // KeyError at this point, after the group's report has been built. In the sort below pandas
    // puts missing metrics last, so such a member wins only if no member has a value.
    py::object metric = metrics[self.attr("base_metric").attr("lower")()];
    // Largest metric first; among equal values the member listed first wins.
    py::object winner = report
                            .attr("sort_values")(metric, py::arg("ascending") = false,
                                                 py::arg("kind") = "stable")["var"]
                            .attr("iloc")[py::int_(0)];
    // The winner may have been kept by an earlier group, or even removed by one. With pairs (a,c)
    // and (b,c), c can lose to a and then beat b. It then stands in both lists, and its place in
    // kept decides that it is returned.
    if (!in_list(kept, winner)) kept.append(winner);
    for (py::handle m : members) {
      if (!m.equal(winner) && !in_list(removed, m)) removed.append(m);
    }
    if (record.contains(winner)) {
      // entry refers to the dict stored in record, so the two assignments below update the stored
      // entry without writing it back.
      py::dict entry = record[winner];
      entry["corr"] = stacked_once(entry["corr"], rows);
      entry["gains"] = stacked_once(entry["gains"], report);
    } else {
      py::dict entry;
      // These are the anchor's pairs, whoever won. If anchor a has rows (a,b) and (a,c) and c
      // wins, the entry of c also holds the pair (a,b), in which c does not appear.
      entry["corr"] = rows;
      entry["gains"] = report;
      record[winner] = entry;
    }
  }
  // out is a second reference to the list behind kept, not a copy. Names appended below are
  // therefore seen by the test on kept, and a name repeated in varlist is added once. Winners come
  // first: for [x, a, b] with a winning over b, the result is [a, x].
  py::list out(kept);
  for (py::handle v : varlist) {
    if (!in_list(kept, v) && !in_list(removed, v)) out.append(v);
  }
  self.attr("correlated_dict") = record;
  return out;
}

// Feeds the result of each pass into the next, because a pass can leave correlated survivors whose
// group was settled by another variable. Entries of correlated_dict are added or extended but not
// deleted on the way, so a variable that wins in the first pass and loses in the second still has
// its entry there.
py::object remove_highly_correlated(py::object self, py::object varlist,
                                    py::object max_iterations) {
  bridge::arg_name_list("varlist", varlist);
  // Accepts what has __index__, so 10 is taken while 10.0 raises TypeError. The call returns a new
  // reference, which count takes over below.
  PyObject* idx = PyNumber_Index(max_iterations.ptr());  // as range() takes it
  if (!idx) throw py::error_already_set();
  py::object count = py::reinterpret_steal<py::object>(idx);
  // A count beyond 64 bits means as many passes as it takes (or none beyond
  // the first), as range() would give.
  int overflow = 0;
  // On overflow the returned number is meaningless and the sign of overflow tells the direction,
  // hence the two replacements that follow.
  long long passes = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
  if (overflow > 0) passes = LLONG_MAX;
  if (overflow < 0) passes = 0;
  // This first pass runs whatever the count is, even 0 or a negative one. The loop starts at 2, so
  // a count of 3 gives at most three passes in all. Calling through the attribute lets a subclass
  // override the single pass.
  py::object current = self.attr("filter_single_iteration")(varlist);
  for (long long pass = 2; pass <= passes; ++pass) {
    py::list next(self.attr("filter_single_iteration")(current));
    // Compared by membership and not by list equality, because a pass moves its winners to the
    // front: a changed order alone does not count as a removal.
    bool removed_none = true;
    for (py::handle v : current) removed_none = removed_none && next.contains(v);
    if (removed_none) break;
    current = next;
  }
  // Built from the original varlist, so it gathers the removals of all passes, in the order the
  // caller listed the variables.
  py::list filtered;
  py::list kept(current);
  for (py::handle v : varlist) {
    if (!kept.contains(v)) filtered.append(v);
  }
  self.attr("filtered_varlist") = filtered;
  return current;
}

// Runs one regression per column through statsmodels, which is imported here so that the rest of
// the module works without it installed.
py::object calculate_vif(py::object df) {
  bridge::arg_frame("df", df);
  py::object vif = orvane::bridge::import_module("statsmodels.stats.outliers_influence")
                       .attr("variance_inflation_factor");
  // Taken once as a single array for all the columns; the factors are then requested by column
  // position, so repeated column names cause no mix-up.
  py::object values = df.attr("values");
  py::list factors;
  const std::size_t k = py::len(df.attr("columns"));
  for (std::size_t i = 0; i < k; ++i) factors.append(vif(values, i));
  // The two lists match by position, both following the column order of df.
  py::dict cols;
  cols["index"] = py::list(df.attr("columns"));
  cols["VIF"] = factors;
  return pandas().attr("DataFrame")(cols);
}

}  // namespace

namespace {

constexpr const char* kCorrFilterFnDoc =
    R"doc(Pairs of variables whose absolute correlation exceeds a cut.

Parameters
----------
data : pandas.DataFrame
    Frame holding the variables (numbers).
varlist : list of str
    Variables to compare, every pair once.
corr_cutpoint : float, default 0.8
    Pairs whose absolute correlation is strictly greater are listed.
method : {'pearson', 'kendall', 'spearman'} or callable, default 'pearson'
    Correlation method, as ``DataFrame.corr`` takes it; Pearson uses the
    rows where both values are present.

Returns
-------
pandas.DataFrame
    One row per pair (first before second in ``varlist`` order) with
    ``VAR1``, ``VAR2`` and ``CORR`` (signed correlation); a frame without
    rows or columns when no pair passes the cut.

Raises
------
TypeError
    When ``data`` is not a DataFrame or ``varlist`` is a str (a list of
    names is expected).
KeyError
    When ``data`` lacks a variable.
ValueError
    For a ``method`` that pandas does not know.
)doc";

// The defaults quoted in this text repeat those given to __init__ in def_corr; a change to one
// needs the same change in the other.
constexpr const char* kCorrFilterDoc =
    R"doc(Correlation filter: keeps the strongest variable (by IV or KS) of each group of correlated variables; variance inflation factors.

Parameters
----------
data : pandas.DataFrame
    Frame holding the variables and the target; the filter's gains tables
    are built on it (see "Side effects" of ``remove_highly_correlated``).
    Anything but a DataFrame raises TypeError naming it. It is stored as
    given; each pass reads the variables it compares as float64 numbers
    (nullable, Arrow, categorical and object numbers alike) and refuses a
    date or text column with TypeError naming it.
dep : str
    Name of the 0/1 target column (1 = bad); stored as given. Each pass
    reads it from ``data``: a missing column (KeyError) or values other
    than 0/1 (ValueError) are refused naming it.
corr_cutpoint : float, default 0.8
    Pairs whose absolute correlation is strictly greater are correlated.
method : str, default 'pearson'
    Correlation method ('pearson', 'kendall' or 'spearman').
tree_binning : bool, default False
    Whether the ranking's cut points come from a decision tree.
chi2_method : bool, default False
    Whether the ranking's bins are merged by chi-square test.
seed : int, default 42
    Random seed of the decision-tree binning.
chi2_p : float, default 0.999
    Confidence level of the chi-square merging.
init_equi_bins : int, default 1000
    Number of equal-frequency bins the chi-square merging starts from.
missing_rate_ref : float, default -9999999
    Value that stands for a missing value in the ranking.
spec_values : list, default []
    Kept as given (one list shared by the instances built without it); no
    pass reads it: the group reports bin without special values.
base_metric : {'iv', 'ks'}, default 'iv'
    Metric that ranks the variables of a correlated group (any letter
    case).

Attributes
----------
correlated_dict : dict
    Kept variable -> ``{'corr': its correlated pairs, 'gains': the
    variable analysis report of its group}``, filled by the passes.
filtered_varlist : list
    Variables removed by the last ``remove_highly_correlated``.
data, dep, corr_cutpoint, method, tree_binning, chi2_method, seed, chi2_p, init_equi_bins, missing_rate_ref, spec_values, base_metric
    The arguments, as given.
)doc";

// The paragraph on _bin_num and _bin_range also stands in kRemoveCorrDoc, so keep the two texts in
// step.
constexpr const char* kSinglePassDoc = R"doc(One pass of correlation filtering.

The correlated pairs of ``varlist`` are found with ``var_corr_filter``;
each variable that opens a pair forms a group with its partners, the
group is ranked by ``base_metric`` from a ``VarExtractionInsights``
report (``iv_cut=0``), the best variable is kept (the first listed among
equals) and the others removed.

Parameters
----------
varlist : list of str
    Variables to filter.

Returns
-------
list
    Kept variables: the group winners in order, then the variables of
    ``varlist`` in no correlated pair. ``varlist`` itself when no pair is
    correlated.

Raises
------
TypeError
    When ``varlist`` is a str (a list of names is expected) or a listed
    variable of ``data`` does not hold numbers (dates, text).
KeyError
    When ``data`` lacks a variable or ``base_metric`` is neither 'iv' nor
    'ks'.
ValueError
    When the target column of ``data`` holds values other than 0/1.

Side effects
------------
Updates ``correlated_dict``. The ranking's gains tables add the columns
``_bin_num`` and ``_bin_range`` to the instance's ``data`` (the caller's
frame), overwriting columns of those names, when its variables and target
are float64 or integer columns; for other number forms they go to the
pass's float64 copy and the caller's frame is left as it is.
)doc";

constexpr const char* kRemoveCorrDoc =
    R"doc(Filter correlated variables pass after pass until a pass removes nothing.

Runs ``filter_single_iteration`` on ``varlist`` and again on each result,
at most ``max_iterations`` passes in all, stopping after the first pass
that keeps every variable it was given.

Parameters
----------
varlist : list of str
    Variables to filter.
max_iterations : int, default 10
    Largest number of passes.

Returns
-------
list
    The variables kept after the last pass.

Raises
------
TypeError
    When ``varlist`` is a str (a list of names is expected),
    ``max_iterations`` is not an integer or a listed variable of ``data``
    does not hold numbers (dates, text).
KeyError
    When ``data`` lacks a variable or ``base_metric`` is neither 'iv' nor
    'ks'.
ValueError
    When the target column of ``data`` holds values other than 0/1.

Side effects
------------
Sets ``filtered_varlist`` to the variables of ``varlist`` not kept and
updates ``correlated_dict``. The ranking's gains tables add the columns
``_bin_num`` and ``_bin_range`` to the instance's ``data`` (the caller's
frame), overwriting columns of those names, when its variables and target
are float64 or integer columns; for other number forms they go to the
pass's float64 copy and the caller's frame is left as it is.
)doc";

constexpr const char* kVifDoc = R"doc(Variance inflation factor of every column of a frame.

Parameters
----------
df : pandas.DataFrame
    Numeric columns; each factor regresses one column on all the others
    (add a constant column yourself for a model with an intercept).

Returns
-------
pandas.DataFrame
    One row per column of ``df``, in column order, with ``index`` (the
    column name) and ``VIF``.

Raises
------
TypeError
    When ``df`` is not a DataFrame.
ImportError
    When statsmodels is not installed.
)doc";
}  // namespace

// The target column is only stored: each pass reads it from the stored frame
// (as it reads the variables the pass is given).
constexpr const char* kFilterDepRole =
    "dep: any (the target column's name, stored; each pass checks it against the stored "
    "frame)";

// Kept only: no pass reads the special values (the group reports bin without
// them), so whatever the caller gives is stored.
constexpr const char* kFilterSpecValuesRole = "spec_values: any (kept only: no pass reads it)";

// Registers the pair finder, the filter class and its methods under their Python names. The names
// matter to the C++ code too: a pass fetches var_corr_filter from the module, and
// remove_highly_correlated fetches filter_single_iteration from self, so renaming either here
// breaks those calls at run time.
void def_corr(py::module_& m) {
  bridge::def_function(
      m, "var_corr_filter", &var_corr_filter, py::arg("data"), py::arg("varlist"),
      py::arg("corr_cutpoint") = 0.8, py::arg("method") = "pearson",
      orvane::bridge::Roles{"corr_cutpoint: number", "data: frame",
                            "method: option 'pearson'|'spearman'|'kendall' or callable",
                            "varlist: names empty numeric in data"},
      py::doc(kCorrFilterFnDoc));

  bridge::ClassBuilder cb("CorrelationFilter", kModuleName, py::tuple(), kCorrFilterDoc);
  // The arguments must stay in the parameter order of init_corr_filter. The default for
  // spec_values is one list made at registration, so a change made to it through one instance
  // shows in the others that use the default.
  cb.method("__init__", &init_corr_filter, py::arg("self"), py::arg("data"), py::arg("dep"),
            py::arg("corr_cutpoint") = 0.8, py::arg("method") = "pearson",
            py::arg("tree_binning") = false, py::arg("chi2_method") = false, py::arg("seed") = 42,
            py::arg("chi2_p") = 0.999, py::arg("init_equi_bins") = 1000,
            py::arg("missing_rate_ref") = -9999999, py::arg("spec_values") = py::list(),
            py::arg("base_metric") = "iv",
            orvane::bridge::Roles{"base_metric: text", "chi2_method: flag", "chi2_p: number",
                                  "corr_cutpoint: number", "data: frame keep", kFilterDepRole,
                                  "init_equi_bins: count",
                                  "method: option 'pearson'|'spearman'|'kendall' or callable",
                                  "missing_rate_ref: number", "seed: seed", kFilterSpecValuesRole,
                                  "tree_binning: flag"});
  // The role on self records that a pass can write to the stored frame: the group reports are
  // built on it when no column needed converting.
  cb.method("filter_single_iteration", &filter_single_iteration, py::arg("self"),
            py::arg("varlist"),
            orvane::bridge::Roles{"self: writes self.data", "varlist: names empty"},
            py::doc(kSinglePassDoc));
  cb.method("remove_highly_correlated", &remove_highly_correlated, py::arg("self"),
            py::arg("varlist"), py::arg("max_iterations") = 10,
            orvane::bridge::Roles{"self: writes self.data", "max_iterations: number",
                                  "varlist: names empty"},
            py::doc(kRemoveCorrDoc));
  // Static because it works on the frame it is given and reads nothing from an instance.
  cb.static_method("calculate_vif", &calculate_vif, py::arg("df"),
                   orvane::bridge::Roles{"df: matrix numeric"}, py::doc(kVifDoc));
  cb.build_into(m);
}

}  // namespace orvane::varlens
