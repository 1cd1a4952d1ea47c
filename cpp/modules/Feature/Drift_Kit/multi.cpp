// PSI of variable lists between two sets (calculate_multivar_psi_two_sets),
// with per-bin details or split by a group column of the actual set
// (calculate_multigroup_psi_two_sets). Each variable's expected column is
// binned once and counted against every group; the tables are built once at
// the end.
#include "drift.hpp"

#include "bridge/door/roles.hpp"

namespace orvane::drift {

// The multigroup PSI hands group_by on to calculate_psi with return_details or
// group_name, and ignores it otherwise: its columns are checked against both
// frames only when they are read.
constexpr const char* kMultigroupGroupByRole =
    "group_by: any (group columns handed on to calculate_psi with return_details or group_name; "
    "ignored otherwise)";

namespace {
using bridge::numpy;
using bridge::pandas;

// These names head the empty detail table, while the filled table spells the same names out again
// as dict keys in stack_details. A renamed or moved column has to change in both places, or the
// empty and the filled table get different layouts.
const char* const kStatColumns[] = {"expected_count", "actual_count", "expected_percent",
                                    "actual_percent", "psi_component"};

// One piece of the stacked detail table: a comparison's bins with the values
// of the key columns and the variable.
struct DetailPiece {
  // Borrowed pointer to a comparison obtained from a Batch. The batch has to be alive while the
  // pieces are read, which holds in multigroup_psi because table() runs before the function's
  // locals are destroyed.
  const Comparison* c;
  // One value per key column, in the order of the key_cols list handed to stack_details. That
  // function indexes keys by column number without a length check, so a shorter vector would be
  // read past its end.
  std::vector<py::object> keys;
  py::object var;
};

// "bin", the five per-bin columns, the key columns, "var"; a fresh index.
// The bins stay categorical when every piece has the same ones, as stacking
// categorical columns keeps them; otherwise they are Interval objects.
py::object stack_details(const std::vector<DetailPiece>& pieces, const py::list& key_cols) {
  py::handle pd = pandas();
  py::handle np = numpy();
  py::list names;
  names.append("bin");
  for (const char* c : kStatColumns) names.append(c);
  for (py::handle k : key_cols) names.append(k);
  names.append("var");
  // With no pieces there is no first comparison to take a dtype from, so this return has to come
  // before pieces[0]. The caller still gets a table with the full set of column names.
  if (pieces.empty()) return pd.attr("DataFrame")(py::arg("columns") = names);

  // Comparisons of one variable against several groups point at the same ExpectedBins, so the
  // pointer test settles those without a Python call. The dtypes are compared for different
  // objects, which may still have equal bins.
  bool same_bins = true;
  const ExpectedBins* first = pieces[0].c->expected;
  for (const DetailPiece& p : pieces) {
    if (p.c->expected != first && !p.c->expected->dtype.equal(first->dtype)) same_bins = false;
  }
  // Flat columns that grow piece by piece and must end up equally long. Two pieces with 3 and 2
  // bins give 5 entries in each numeric vector, with codes 0, 1, 2, 0, 1.
  std::vector<std::int64_t> codes, ec, ac;
  std::vector<double> ep, ap, terms;
  py::list object_bins;
  // The sized constructor builds a separate Python list for each key column. Passing one py::list
  // as a fill value would copy the reference instead, and all columns would append to the same
  // list.
  std::vector<py::list> key_values(py::len(key_cols));
  py::list vars;
  // Remembers the bins of the previous piece, so a run of neighbouring pieces with the same
  // ExpectedBins is converted to objects once. A null start forces the conversion for the first
  // piece.
  const ExpectedBins* last = nullptr;
  py::object last_objects;
  for (const DetailPiece& p : pieces) {
    const Comparison& c = *p.c;
    const std::size_t k = c.expected->counts.size();
    // The code of a bin is its position among the categories of its own dtype. Codes from pieces
    // with different bins are therefore not comparable, and they are used further down only when
    // same_bins holds.
    for (std::size_t b = 0; b < k; ++b) codes.push_back(static_cast<std::int64_t>(b));
    ec.insert(ec.end(), c.expected->counts.begin(), c.expected->counts.end());
    ac.insert(ac.end(), c.actual_counts.begin(), c.actual_counts.end());
    ep.insert(ep.end(), c.expected_share.begin(), c.expected_share.end());
    ap.insert(ap.end(), c.actual_share.begin(), c.actual_share.end());
    terms.insert(terms.end(), c.terms.begin(), c.terms.end());
    if (!same_bins) {
      if (c.expected != last) {
        last = c.expected;
        last_objects = np.attr("asarray")(c.expected->dtype.attr("categories"),
                                          py::arg("dtype") = "object");
      }
      object_bins.append(last_objects);
    }
    for (std::size_t j = 0; j < key_values.size(); ++j) {
      // A key value belongs to the whole piece, so it is repeated once per bin to line up with the
      // numeric columns. A piece with 5 bins appends the group key 5 times, and the variable name
      // below likewise.
      for (std::size_t b = 0; b < k; ++b) key_values[j].append(p.keys[j]);
    }
    for (std::size_t b = 0; b < k; ++b) vars.append(p.var);
  }
  py::dict cols;
  if (same_bins) {
    // Building from codes and the shared dtype skips a search for the bin of each row and keeps
    // categories in the dtype even if no row were to use them. Here the codes of all pieces refer
    // to the same categories.
    cols["bin"] = pd.attr("Categorical")
                      .attr("from_codes")(bridge::to_numpy<std::int64_t>(std::move(codes)),
                                          py::arg("dtype") = first->dtype);
  } else {
    // Different edges have no common category list, so the Interval objects themselves are joined.
    // The arrays are of object dtype and stand in piece order, which matches the order of the
    // count vectors.
    cols["bin"] = np.attr("concatenate")(object_bins);
  }
  // Dict insertion order decides the column order of the DataFrame. These assignments therefore
  // follow the order of the name list used for the empty table, with the key columns and "var"
  // coming last.
  cols["expected_count"] = bridge::to_numpy<std::int64_t>(std::move(ec));
  cols["actual_count"] = bridge::to_numpy<std::int64_t>(std::move(ac));
  cols["expected_percent"] = bridge::to_numpy<double>(std::move(ep));
  cols["actual_percent"] = bridge::to_numpy<double>(std::move(ap));
  cols["psi_component"] = bridge::to_numpy<double>(std::move(terms));
  // Key columns through pandas' inference of a list of values, as stacking
  // tables that each hold one value gives.
  for (std::size_t j = 0; j < key_values.size(); ++j) {
    cols[key_cols[j]] = pd.attr("Series")(key_values[j]).attr("array");
  }
  cols["var"] = bridge::label_array(vars);
  return pd.attr("DataFrame")(cols);
}

// The values of a group key for its columns: the tuple's items.
std::vector<py::object> key_items(py::handle key) {
  // Works for keys from grouping by a list of columns, where the key is a tuple. A plain text key
  // would be split into its characters, which is why the keys of group_name are passed on whole
  // and do not go through here.
  std::vector<py::object> out;
  for (py::handle v : key) out.push_back(py::reinterpret_borrow<py::object>(v));
  return out;
}

// Takes an ordered vector of pairs because a Python dict keeps insertion order and pandas derives
// the column order of a list of dicts from it. Reordering the pairs reorders the result table.
py::dict record(const std::vector<std::pair<py::object, py::object>>& items) {
  py::dict r;
  for (const auto& [k, v] : items) r[k] = v;
  return r;
}

// Without groups: one comparison per variable over all rows.
std::vector<Comparison*> add_plain(Batch& b, py::object expected_df, py::object actual_df,
                                   const py::list& vars, Progress& bar) {
  // Holds one pointer per variable, in list order, so the callers can pair entry v with vars[v].
  // Both callers run b.finish() before they read a PSI through these pointers.
  std::vector<Comparison*> out;
  for (py::handle var : vars)
    in_order(b, [&] {
      bar.step();
      // The columns are stored in the batch and used through references, so they do not end with
      // this lambda. Expected and actual are separate columns here, unlike the grouped path, which
      // stacks both into one.
      VarColumn& e = b.keep(var_column(expected_df[var]));
      VarColumn& a = b.keep(var_column(actual_df[var]));
      // The null row list means all rows; the grouped path passes the row numbers of one group
      // instead. Bins come from the expected column alone, and the actual column is then counted
      // in them.
      const ExpectedBins& bins = b.bin_expected(clean_series(e, nullptr), bridge::py_repr(var));
      // The actual column is made ready before it is counted, here and at the other counting
      // sites. The expected column does not need the call for binning, since it goes through
      // clean_series.
      make_ready(a, b.settings());
      Comparison& c = b.add(bins, a.name, bridge::py_repr(var));
      b.count_rows(a, nullptr, c);
      out.push_back(&c);
    });
  bar.close();
  return out;
}

// Two result shapes share one batch setup. Without group_by the table is assembled from flat
// arrays with one row per variable; with it, one small table per variable is built, transposed and
// stacked. In both branches b.finish() comes before the first PSI is read.
py::object multivar(py::object expected_df, py::object actual_df, const py::list& vars,
                    py::object group_by, const Settings& s) {
  py::handle pd = pandas();
  const std::size_t n = py::len(vars);
  Batch b(s);
  Progress bar(vars, nullptr);
  if (group_by.is_none()) {
    std::vector<Comparison*> cmp = add_plain(b, expected_df, actual_df, vars, bar);
    b.finish();
    if (n == 0) return pd.attr("concat")(py::list());  // pandas' ValueError
    // The order of cmp is the order of vars, so the PSI array and the label array built from vars
    // line up row by row without any lookup by name.
    std::vector<double> psi;
    for (const Comparison* c : cmp) psi.push_back(c->psi);
    py::dict cols;
    cols["psi"] = bridge::to_numpy<double>(std::move(psi));
    cols["var"] = bridge::label_array(vars);
    // The index is all zeros, as stacking one-row tables would give: three variables produce the
    // index 0, 0, 0. Code that selects rows by label 0 therefore gets the whole table, not the
    // first variable.
    return pd.attr("DataFrame")(cols, py::arg("index") = numpy().attr("zeros")(n, "int64"));
  }
  // group_list turns a single name into a one-item list, so the group keys have the same form for
  // one column and for several.
  GroupedVars gv = add_grouped(b, expected_df, actual_df, vars, group_list(group_by), &bar);
  bar.close();
  b.finish();
  py::list tables;
  py::list row;
  row.append("psi");
  for (std::size_t v = 0; v < n; ++v) {
    // Maps each group key to its PSI for one variable. The dict becomes a one-row frame labelled
    // "psi" whose columns are the groups, and the transpose turns the groups into rows with a
    // "psi" column.
    py::dict psi;
    for (std::size_t j = 0; j < py::len(gv.keys); ++j) {
      // A null pointer marks a group that has no rows on one side. The marker is an integer, so
      // next to real PSI values the transpose brings the column to float, while a variable with
      // markers alone keeps an integer column.
      const Comparison* c = gv.cmp[v][j];
      psi[gv.keys[j]] = c ? psi_value(*c) : py::object(py::int_(kMarker));
    }
    py::object t = pd.attr("DataFrame")(psi, py::arg("index") = row).attr("T");
    // Set after the transpose, when the groups are rows. For variables x and y with groups A and B
    // the stacked rows read A x, B x, A y, B y, so a group key occurs once per variable in the
    // index.
    t.attr("__setitem__")("var", bridge::every_row(t, vars[v]));
    tables.append(t);
  }
  // An empty variable list leaves tables empty, and pandas refuses to concatenate nothing with a
  // ValueError, the same outcome as in the branch without groups.
  return pd.attr("concat")(tables);
}

// The actual set with missing group values as "__NULL__" (on a copy whose
// group column is of object dtype, so that any dtype takes the text). The
// copy is shallow: only the group column is new, the caller's other columns
// are shared, not copied (the work reads them and writes none).
py::object fill_group_nulls(py::object actual_df, py::object group_name) {
  // A NaN value of a nullable float column is missing like pd.NA.
  py::object col = bridge::nan_as_missing(actual_df[group_name]);
  // Without missing values the caller's own frame is returned, so the group column keeps its dtype
  // and the group keys their type. Callers must treat the result as read-only.
  if (!bridge::arg_bool(col.attr("isna")().attr("sum")().attr("__gt__")(0))) return actual_df;
  py::object copy = actual_df.attr("copy")(py::arg("deep") = false);
  // Rows that already hold the text "__NULL__" fall into the same group as the filled ones, since
  // nothing tells them apart afterwards.
  copy.attr("__setitem__")(group_name, col.attr("astype")("object").attr("fillna")("__NULL__"));
  return copy;
}

// The rows of the PSI table (key columns, var, psi) and the detail pieces of
// the comparisons that have expected values, gathered in result order.
struct KeyedResult {
  // One dict per result row, in final row order; nothing sorts them later, so the order of the
  // add() calls is the order of the PSI table.
  std::vector<py::dict> records;
  std::vector<DetailPiece> pieces;
  // Names of the key columns, outermost first. They must be complete before the first add(), which
  // indexes this list by key position: with group_name "m" and group_by ["r"] it holds m, r and a
  // row's keys are the values in that order.
  py::list key_cols;

  // One row by group keys; the marker where the group has no comparison.
  void add(const Comparison* c, const std::vector<py::object>& keys, py::object var) {
    std::vector<std::pair<py::object, py::object>> items;
    for (std::size_t i = 0; i < keys.size(); ++i) items.emplace_back(key_cols[i], keys[i]);
    items.emplace_back(py::str("var"), var);
    // The explicit py::object gives both arms of the conditional one type. The marker row is kept,
    // so a group missing on one side stays visible in the PSI table.
    items.emplace_back(py::str("psi"), c ? psi_value(*c) : py::object(py::int_(kMarker)));
    records.push_back(record(items));
    // A comparison without expected values has no bins to list. It keeps its row in the PSI table
    // but adds nothing to the details, so the two tables need not cover the same groups and
    // variables.
    if (c && !c->expected->empty()) pieces.push_back({c, keys, var});
  }

  // Rows of calculate_psi's grouped form: every variable by every key.
  void add_grouped_vars(const GroupedVars& gv, const py::list& vars,
                        const std::vector<py::object>& outer_keys) {
    // The loop runs over gv.cmp, which is empty for an empty variable list, so no row is made
    // then. Variables are the outer loop: x and y with groups A and B give x/A, x/B, y/A, y/B.
    for (std::size_t v = 0; v < gv.cmp.size(); ++v) {
      for (std::size_t j = 0; j < py::len(gv.keys); ++j) {
        // A fresh copy for each row, because the items of the inner key are appended to it.
        // Appending to outer_keys itself would pile up the keys of earlier rows.
        std::vector<py::object> keys = outer_keys;
        for (py::object& it : key_items(gv.keys[j])) keys.push_back(it);
        add(gv.cmp[v][j], keys, vars[v]);
      }
    }
  }

  // The PSI table, with the stacked details when asked for.
  py::object table(bool details) const {
    py::list recs;
    for (const py::dict& r : records) recs.append(r);
    // The frame gets a plain 0..n-1 index and its columns from the dict keys. Without records it
    // has no columns at all, whereas the detail table keeps its column names when empty.
    py::object psi = pandas().attr("DataFrame")(recs);
    if (!details) return psi;
    py::dict out;
    out["psi"] = psi;
    out["details"] = stack_details(pieces, key_cols);
    return out;
  }
};

// Without group_name: every variable over all rows, or per group of group_by.
void collect_whole(Batch& b, KeyedResult& res, py::object expected_df, py::object actual_df,
                   const py::list& vars, py::object group_by) {
  Progress bar(vars, "Calculating PSI with details");
  if (group_by.is_none()) {
    std::vector<Comparison*> cmp = add_plain(b, expected_df, actual_df, vars, bar);
    b.finish();
    // The key list is empty and so is res.key_cols, which leaves "var" and "psi" as the columns of
    // the PSI table.
    for (std::size_t v = 0; v < cmp.size(); ++v) res.add(cmp[v], {}, vars[v]);
    return;
  }
  py::object gb = group_list(group_by);
  GroupedVars gv = add_grouped(b, expected_df, actual_df, vars, gb, &bar);
  bar.close();
  b.finish();
  // The key columns are registered after the computation but before add_grouped_vars, which needs
  // them for naming. Iterating gb works because group_list has already wrapped a single name; a
  // bare string would yield its characters.
  for (py::handle k : gb) res.key_cols.append(k);
  res.add_grouped_vars(gv, vars, {});
}

// Every group of the actual set against the whole expected set: one binning
// per variable, one pass over the actual column for all groups. The first
// group's bar runs while that work is done, the others' while its rows are
// gathered.
void collect_by_name(Batch& b, KeyedResult& res, py::object expected_df, py::object actual,
                     const py::list& vars, const Grouping& outer) {
  const std::size_t n_outer = outer.n_groups();
  auto bar_of = [&](std::size_t g) {
    return Progress(vars, "Processing group " + bridge::py_str(outer.keys[g]));
  };
  // The group codes are handed to the batch once, outside the variable loop, and the returned
  // reference serves the count of each variable.
  const auto& codes = b.keep_codes(outer.codes);
  std::vector<std::vector<Comparison*>> cmp;  // [var][group]
  // An actual set without rows has no groups, and bar_of(0) would then read a key that does not
  // exist. cmp stays empty and the gathering loop below adds nothing.
  if (n_outer > 0) {
    Progress first = bar_of(0);
    for (py::handle var : vars)
      in_order(b, [&] {
        first.step();
        VarColumn& e = b.keep(var_column(expected_df[var]));
        VarColumn& a = b.keep(var_column(actual[var]));
        const std::string vtext = bridge::py_repr(var);
        const ExpectedBins& bins = b.bin_expected(clean_series(e, nullptr), vtext);
        make_ready(a, b.settings());
        // One comparison per group, in the order of outer.keys, all tied to the same expected
        // bins. The groups come from the actual set itself, so unlike in add_grouped no entry
        // stays null and no marker arises on this path.
        std::vector<Comparison*> per(n_outer);
        for (std::size_t g = 0; g < n_outer; ++g) {
          per[g] = &b.add(bins, a.name, vtext + " for group " + bridge::py_repr(outer.keys[g]));
        }
        b.count_groups(a, codes, bins, per);
        cmp.push_back(std::move(per));
      });
    first.close();
  }
  b.finish();
  // cmp is laid out as variable then group, the order of the work, while the result wants group
  // then variable, so the loops are swapped here. Variables x, y and groups a, b give rows a/x,
  // a/y, b/x, b/y.
  for (std::size_t g = 0; g < n_outer; ++g) {
    // Left empty for the first group, whose bar has already run during the computation; a second
    // bar for it would report the same group twice.
    std::optional<Progress> bar;
    if (g > 0) bar.emplace(bar_of(g));
    for (std::size_t v = 0; v < cmp.size(); ++v) {
      if (bar) bar->step();
      res.add(cmp[v][g], {outer.keys[g]}, vars[v]);
    }
    if (bar) bar->close();
  }
}

// Each group of the actual set split again by group_by against the expected
// set (calculate_psi's grouped form per group).
void collect_by_name_grouped(Batch& b, KeyedResult& res, py::object expected_df, py::object actual,
                             const py::list& vars, const Grouping& outer, py::object group_by) {
  const std::size_t n_outer = outer.n_groups();
  py::object gb = group_list(group_by);
  std::vector<GroupedVars> per_group;
  // The range spans all rows of the actual set, so rows[g] lists the positions of group g in the
  // whole frame.
  std::vector<std::vector<std::int64_t>> rows = rows_of_groups(outer, 0, outer.codes.size());
  for (std::size_t g = 0; g < n_outer; ++g) {
    Progress bar(vars, "Processing group " + bridge::py_str(outer.keys[g]));
    // to_numpy takes its vector by move, so a copy is given up and rows[g] stays intact. The
    // numbers are positions, which is what take() expects; the frame's index labels play no part.
    std::vector<std::int64_t> r(rows[g]);
    py::object part = actual.attr("take")(bridge::to_numpy<std::int64_t>(std::move(r)));
    // The whole expected set is stacked with this part, so inner groups known only to the expected
    // set appear too. If it has r = x and y but group "a" has only x, the row for (a, y) carries
    // the marker. The expected side is also grouped and binned again for each outer group.
    per_group.push_back(add_grouped(b, expected_df, part, vars, gb, &bar));
    bar.close();
  }
  // One finish for the comparisons of all outer groups, after the last of them has been added and
  // before any result is read.
  b.finish();
  for (py::handle k : gb) res.key_cols.append(k);
  for (std::size_t g = 0; g < n_outer; ++g) {
    res.add_grouped_vars(per_group[g], vars, {outer.keys[g]});
  }
}

}  // namespace

// Chooses among four paths by group_name, details and group_by. The first returns early with the
// table of multivar; the other three fill one KeyedResult, which then builds the tables, so the
// output layout is decided in one place.
py::object multigroup_psi(py::object expected_df, py::object actual_df, py::list vars,
                          py::object group_by, const Settings& s, py::object group_name,
                          bool details) {
  if (group_name.is_none() && !details) {
    // the variable-list table: an empty list has nothing to stack, refused as
    // calculate_multivar_psi_two_sets refuses it
    if (py::len(vars) == 0)
      bridge::raise_value_error("varlist must name at least one column, got " +
                                py::repr(vars).cast<std::string>());
    return multivar(expected_df, actual_df, vars, py::none(), s);
  }
  KeyedResult res;
  Batch b(s);
  if (group_name.is_none()) {
    collect_whole(b, res, expected_df, actual_df, vars, group_by);
    return res.table(details);
  }
  // Filling comes before grouping, so that rows without a group value form a group of their own
  // with "__NULL__" as key.
  py::object actual = fill_group_nulls(actual_df, group_name);
  Grouping outer = group_rows(actual, group_name);
  // Must precede the collect calls: the group name is the first key column, and
  // collect_by_name_grouped appends the group_by columns behind it in the same order as the key
  // values.
  res.key_cols.append(group_name);
  if (group_by.is_none()) {
    collect_by_name(b, res, expected_df, actual, vars, outer);
  } else {
    collect_by_name_grouped(b, res, expected_df, actual, vars, outer, group_by);
  }
  return res.table(details);
}

void def_multi(py::module_& m) {
  bridge::def_function(
      m, "calculate_multivar_psi_two_sets",
      [](py::object expected_df, py::object actual_df, py::object varlist, py::object group_by,
         py::object buckets, py::object equal_freq, py::object min_bin_prop, py::object content,
         py::object precision) {
        // The arguments are converted in a fixed order, list and settings first and the frames
        // last. With several bad arguments this order decides which error the caller sees.
        py::list vars = bridge::arg_list("varlist", varlist);
        Settings s;
        s.buckets = bridge::arg_int("buckets", buckets);
        s.equal_freq = bridge::arg_bool(equal_freq);
        read_bin_settings(s, min_bin_prop, content, precision);
        // After the declared types, before any work.
        bridge::arg_frame("expected_df", expected_df);
        bridge::arg_frame("actual_df", actual_df);
        return multivar(expected_df, actual_df, vars, group_by, s);
      },
      py::arg("expected_df"), py::arg("actual_df"), py::arg("varlist"),
      py::arg("group_by") = py::none(), py::arg("buckets") = 10, py::arg("equal_freq") = true,
      py::arg("min_bin_prop") = 0.05, py::arg("content") = 1e-6, py::arg("precision") = 5,
      orvane::bridge::Roles{"actual_df: frame", "buckets: count or int (0,inf)", "content: float",
                            "equal_freq: flag", "expected_df: frame",
                            "group_by: names or name exact group in expected_df,actual_df",
                            "min_bin_prop: float", "precision: int",
                            "varlist: names exact numeric in expected_df,actual_df"},
      R"doc(PSI of every variable of a list between two datasets.

Runs calculate_psi for each variable of `varlist` (with a console
progress bar) and stacks the results.

Parameters
----------
expected_df : pandas.DataFrame
    Baseline dataset; its values decide the bins.
actual_df : pandas.DataFrame
    Comparison dataset.
varlist : list of str
    Names of the numeric columns to compare, in result order.
group_by : str or list of str, optional
    Group column(s) handed on to calculate_psi: one PSI per group and
    variable. None (default) gives one PSI per variable.
buckets : int, default 10
    Wanted number of bins of the expected values (a float is truncated).
    quick_binning may cut fewer: the count is capped by `min_bin_prop`
    and cut points that coincide after rounding merge.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the expected values);
    False cuts equal-width bins between their smallest and largest value.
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
    Columns ``psi`` and ``var``. Without `group_by` one row per variable
    in list order, each with index 0; with `group_by` each variable's
    rows per group (group key as index, 999999 for a group missing on one
    side).

Raises
------
TypeError
    `expected_df` or `actual_df` is not a DataFrame (naming it), `varlist`
    is not a list, a binning setting has the wrong type, or a variable is
    not numeric (dates, text; the message names it and its dtype).
KeyError
    A column named in the call is missing from a frame.
ValueError
    `varlist` is empty (nothing to stack).

Notes
-----
The frames are not changed.)doc");

  bridge::def_function(
      m, "calculate_multigroup_psi_two_sets",
      [](py::object expected_df, py::object actual_df, py::object varlist, py::object group_by,
         py::object buckets, py::object equal_freq, py::object min_bin_prop, py::object content,
         py::object precision, py::object group_name, py::object return_details) {
        py::list vars = bridge::arg_list("varlist", varlist);
        Settings s;
        s.buckets = bridge::arg_int("buckets", buckets);
        s.equal_freq = bridge::arg_bool(equal_freq);
        read_bin_settings(s, min_bin_prop, content, precision);
        bridge::arg_str_or_none("group_name", group_name);
        const bool details = bridge::arg_bool(return_details);
        // After the declared types, before any work.
        bridge::arg_frame("expected_df", expected_df);
        bridge::arg_frame("actual_df", actual_df);
        // The condition is the exact opposite of the early return in multigroup_psi, so group_by
        // is checked in just those calls that read it. If one of the two conditions changes, the
        // other has to follow.
        if (!group_by.is_none() && (details || !group_name.is_none())) {
          static const bridge::Door used(
              "calculate_multigroup_psi_two_sets", {"expected_df", "actual_df", "group_by"},
              {py::object(), py::object(), py::object()},
              bridge::Roles{"expected_df: frame", "actual_df: frame",
                            "group_by: names or name exact group in expected_df,actual_df"});
          // apply() works on this vector in place, so the frames are taken back from it afterwards
          // and the computation uses what the check left there.
          std::vector<py::object> values{expected_df, actual_df, group_by};
          used.apply(values);
          expected_df = values[0];
          actual_df = values[1];
        }
        return multigroup_psi(expected_df, actual_df, vars, group_by, s, group_name, details);
      },
      py::arg("expected_df"), py::arg("actual_df"), py::arg("varlist"),
      py::arg("group_by") = py::none(), py::arg("buckets") = 10, py::arg("equal_freq") = true,
      py::arg("min_bin_prop") = 0.05, py::arg("content") = 1e-6, py::arg("precision") = 5,
      py::arg("group_name") = py::none(), py::arg("return_details") = false,
      orvane::bridge::Roles{"actual_df: frame", "buckets: count or int (0,inf)", "content: float",
                            "equal_freq: flag", "expected_df: frame", kMultigroupGroupByRole,
                            "group_name: group exact in actual_df", "min_bin_prop: float",
                            "precision: int", "return_details: flag",
                            "varlist: names exact empty numeric in expected_df,actual_df"},
      R"doc(PSI of a variable list between two datasets, optionally per group of the actual set.

With `group_name` the actual dataset is split by that column and each
group is compared with the whole expected dataset; with `return_details`
the per-bin tables come with the PSI table. With neither it is
calculate_multivar_psi_two_sets.

Parameters
----------
expected_df : pandas.DataFrame
    Baseline dataset; its values decide the bins.
actual_df : pandas.DataFrame
    Comparison dataset.
varlist : list of str
    Names of the numeric columns to compare, in result order.
group_by : str or list of str, optional
    Used only when `group_name` is None and `return_details` false: handed
    on to calculate_multivar_psi_two_sets.
buckets : int, default 10
    Wanted number of bins of the expected values (a float is truncated).
    quick_binning may cut fewer: the count is capped by `min_bin_prop`
    and cut points that coincide after rounding merge.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the expected values);
    False cuts equal-width bins between their smallest and largest value.
min_bin_prop : float, default 0.05
    Smallest share of the expected values a bin should hold (0 to 1);
    caps the number of bins.
content : float, default 1e-6
    Floor of every bin share, so that an empty bin gives a finite PSI
    term.
precision : int, default 5
    Decimals to which values and cut points are rounded before binning.
group_name : str, optional
    Column of `actual_df` whose values define the groups; missing values
    form a group named "__NULL__" (on a copy: the frame keeps them).
return_details : bool, default False
    Also return the stacked per-bin table.

Returns
-------
pandas.DataFrame or dict
    ``group_name`` None, ``return_details`` false: the table of
    calculate_multivar_psi_two_sets (columns ``psi``, ``var``).
    ``group_name`` None, ``return_details`` true: {"psi": table with
    columns ``var``, ``psi``; "details": table with columns ``bin``,
    ``expected_count``, ``actual_count``, ``expected_percent``,
    ``actual_percent``, ``psi_component``, ``var``}.
    ``group_name`` given, ``return_details`` true: {"psi": table with
    columns ``<group_name>``, ``var``, ``psi``; "details": the detail
    columns above with ``<group_name>`` before ``var``}.
    ``group_name`` given, ``return_details`` false: the grouped PSI table
    alone. PSI tables of these variants have index 0..n-1, groups in
    sorted order and variables in list order within a group.

Raises
------
TypeError
    `expected_df` or `actual_df` is not a DataFrame (naming it), `varlist`
    is not a list, `group_name` is neither a str nor None, a binning
    setting has the wrong type, or a variable is not numeric (dates,
    text; the message names it and its dtype).
KeyError
    A column named in the call is missing from a frame.
ValueError
    `varlist` is empty where the variable-list table is returned (no
    `group_name`, no details): nothing to stack.

Notes
-----
The frames are not changed. A console progress bar (tqdm) runs over the
variables.)doc");
}

}  // namespace orvane::drift
