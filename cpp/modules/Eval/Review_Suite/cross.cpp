// Cross-risk summary: the base score against each challenger, one cross table
// per aggregated column, melted into one long table with text labels for the
// bins ("n_03_(a, b]").
#include "suite.hpp"

namespace orvane::review_suite {

namespace {

// Builds the three-part key that addresses one column of a cross table, whose column labels have
// three levels. Callers put the column's name in the middle part and leave the outer two empty, so
// that `column_label` later reduces ("", "eval_metric", "") to plain "eval_metric".
py::tuple three(const char* a, const char* b, const char* c) {
  return py::make_tuple(py::str(a), py::str(b), py::str(c));
}

// Text of a bin number part: a text shorter than two characters gets a
// leading "0" (bin 3 reads "03").
std::string padded(py::handle part) {
  // Padding makes the labels sort as text in bin order: "02" comes before "10", while "2" would
  // come after it. An empty part becomes "0", and a longer part such as "Total_Avg_Risk" passes
  // through unchanged.
  std::string t = br::py_str(part);
  return t.size() < 2 ? "0" + t : t;
}

std::string strip_underscores(const std::string& s) {
  const auto b = s.find_first_not_of('_');
  // A text that is empty or all underscores has no first kept character; returning here keeps npos
  // out of the substr arithmetic below.
  if (b == std::string::npos) return std::string();
  const auto e = s.find_last_not_of('_');
  // `e` is the position of the last kept character, hence the + 1: "_eval_metric_" gives b = 1 and
  // e = 11, so 11 characters are kept.
  return s.substr(b, e - b + 1);
}

// (a, b, c) -> "a_b_c" and (b, c) -> "b_c", the bin number padded, leading and
// trailing underscores stripped.
py::str column_label(py::handle label) {
  // The borrow does no conversion or check, so the label must already be a tuple with three parts.
  py::tuple p = py::reinterpret_borrow<py::tuple>(label);
  // ("n", 3, "(a, b]") becomes "n_03_(a, b]". When the first part is empty, the joined text starts
  // with an underscore, and stripping leaves "03_(a, b]".
  return py::str(strip_underscores(br::py_str(p[0]) + "_" + padded(p[1]) + "_" + br::py_str(p[2])));
}
// The row counterpart of `column_label`: the bin number is the first of two parts, so (3, "(0.65,
// 0.84]") becomes "03_(0.65, 0.84]".
py::str row_label(py::handle label) {
  py::tuple p = py::reinterpret_borrow<py::tuple>(label);
  return py::str(strip_underscores(padded(p[0]) + "_" + br::py_str(p[1])));
}

// The share function of "flow_id": non-missing values of the cell over the
// rows of the challenger's selection. Named as an anonymous function.
py::object share_function(py::ssize_t selected) {
  // The row count is captured by value because the function object outlives this call. The count
  // must not be zero; the caller skips a challenger with no selected rows before it gets here.
  // With 200 selected rows, a cell with 30 present values gives 30 / 200 = 0.15. pandas labels the
  // aggregated column with the function's name, and the later rename looks for exactly "<lambda>".
  return py::cpp_function(
      [selected](py::object x) { return x.attr("count")() / py::int_(selected); },
      py::name("<lambda>"), py::arg("x"), py::call_guard<orvane::bridge::NativeCall>());
}

// Turns one challenger's wide stack into rows of one value each. Labels are flattened first,
// because the melt below addresses its id columns by plain text names.
py::object long_form(py::handle stack) {
  // The relabelling is done on a copy, so the stack passed in keeps its multi-level labels.
  py::object t = stack.attr("copy")();
  py::list cols, rows;
  for (py::handle c : t.attr("columns")) cols.append(column_label(c));
  for (py::handle r : t.attr("index")) rows.append(row_label(r));
  t.attr("columns") = cols;
  // A plain list leaves the index without a name, which is why `reset_index` calls the new column
  // "index", the name that the melt and the rename rely on.
  t.attr("index") = rows;
  py::object melted = t.attr("reset_index")().attr("melt")(
      py::arg("id_vars") = py::make_tuple("index", "eval_metric", "score_name"),
      py::arg("var_name") = "comp_scr_range");
  py::dict rename;
  rename["index"] = "base_scr_range";
  return melted.attr("rename")(py::arg("columns") = rename);
}

// Works challenger by challenger: select the rows, build one table per aggregated column, stack
// them, then melt everything at the end. Argument types are checked before an attribute of the
// suite is read.
py::object get_cross_risk_summary(py::object self, py::object cross_agg_dict, py::object nbins,
                                  py::object equal_freq, py::object disp, py::object spec_values) {
  br::arg_dict_or_none("cross_agg_dict", cross_agg_dict);
  py::object nb = arg_int_obj("nbins", nbins);
  arg_bool_or_none("equal_freq", equal_freq);
  const bool show_tables = br::arg_bool(disp);

  py::object data = self.attr("data");
  py::object dep = self.attr("dep");
  py::object min_bin_prop = self.attr("min_bin_prop");
  py::object precision = self.attr("precision");
  py::object tree_binning = self.attr("tree_binning");
  // Only None falls back to the attribute; an explicit False is kept as the caller's choice.
  if (equal_freq.is_none()) {
    equal_freq = setting_exact(self, "equal_freq", &PyBool_Type, "bool", false);
  }
  py::object missing_rate_ref = self.attr("missing_rate_ref");
  py::object include_missing = self.attr("include_missing");
  py::object base = self.attr("base_score");
  py::object comp = self.attr("comp_scrlist");
  if (cross_agg_dict.is_none()) {
    // Copying the attribute keeps this call's working dict apart from the one stored on the suite.
    cross_agg_dict =
        setting_exact(self, "cross_agg_dict", &PyDict_Type, "dict", false).attr("copy")();
  }
  require_scored_columns(self, data);
  require_single_columns("get_cross_risk_summary", data,
                         py::make_tuple(dep, base) + py::tuple(comp));
  data = canonical_columns(data, py::none(), py::make_tuple(base) + py::tuple(comp));
  require_numeric_scores(data, py::make_tuple(base) + py::tuple(comp));
  // The comparison is strict and uses the whole frame, not a challenger's selection: with nbins =
  // 5, five rows are too few and six are enough.
  const bool enough_rows = static_cast<py::ssize_t>(py::len(data)) > nb.cast<py::ssize_t>();

  py::object cross_risk = mod_attr("cross_risk");
  // One flag for each score of the pair, base first and challenger second.
  py::list binning_numeric;
  binning_numeric.append(true);
  binning_numeric.append(true);
  py::list stacks;
  for (py::handle ch : comp) {
    log_info(ch);
    py::list pair;
    pair.append(base);
    pair.append(ch);
    // Selection is made per challenger, so the tables of two challengers may rest on different
    // rows of the base score.
    py::object selected = select_rows(data, positive_mask(data, pair, "comp_scrlist"));
    // This count is the denominator of the "flow_id" shares, so they are relative to the selected
    // rows and not to the whole frame.
    const py::ssize_t n_selected = py::len(selected);
    if (n_selected == 0) {
      // No row where both scores are positive: this challenger has no table;
      // the others keep theirs.
      log_info(py::str("INFO:: Cross_Risk_Summary: no row where both {} and {} are positive, "
                       "skipped")
                   .format(base, ch));
      continue;
    }
    // A fresh copy for each challenger, because the "flow_id" entry carries that challenger's row
    // count and must not reach the caller's dict.
    py::dict agg(cross_agg_dict.attr("copy")());
    py::list share;
    share.append(py::str("count"));
    share.append(share_function(n_selected));
    // Replaces an aggregation the caller may have given for "flow_id". An existing key keeps its
    // place in the dict order; a new one goes last, and so does its table.
    agg["flow_id"] = share;

    py::list kept;
    for (auto item : agg) {
      if (!enough_rows) continue;
      // A missing aggregated column is named with what puts it in the
      // tables, instead of pandas' bare KeyError from inside the aggregation.
      if (py::isinstance<py::str>(item.first) &&
          !data.attr("columns").attr("__contains__")(item.first).cast<bool>()) {
        const std::string col = py::repr(item.first).cast<std::string>();
        // "flow_id" is added by this method, not necessarily by the caller, so its absence gets a
        // message of its own instead of one that points at `cross_agg_dict`.
        if (py::str(item.first).cast<std::string>() == "flow_id")
          br::raise_key_error(py::str(
              "get_cross_risk_summary: the suite's data has no column 'flow_id'; every "
              "cross-risk table counts each cell's share of rows on it, so the frame given as "
              "`data` to Model_Review_Suite needs a 'flow_id' column"));
        br::raise_key_error(py::str("get_cross_risk_summary: the suite's data has no column " +
                                    col + ", which `cross_agg_dict` aggregates"));
      }
      py::object table = cross_risk(
          py::arg("data") = selected, py::arg("score_list") = pair, py::arg("dep") = dep,
          py::arg("nbins") = nb, py::arg("agg_col") = item.first, py::arg("precision") = precision,
          py::arg("min_bin_prop") = min_bin_prop, py::arg("include_missing") = include_missing,
          py::arg("equal_freq") = equal_freq, py::arg("binning_numeric") = binning_numeric,
          py::arg("tree_binning") = tree_binning, py::arg("agg_func") = item.second,
          py::arg("fillna") = missing_rate_ref, py::arg("spec_values") = spec_values);
      py::object t = tagged_copy(table, three("", "eval_metric", ""), item.first);
      py::dict names;
      // Only the aggregation level is renamed, which is what turns a bin label into "n_03_(a, b]"
      // for the count and "03_(a, b]" for the share. Other names, such as "mean", stay as they
      // are.
      names["count"] = "n";
      names["<lambda>"] = "";
      t = t.attr("rename")(py::arg("columns") = names, py::arg("level") = 0);
      if (show_tables) show(t);
      kept.append(t);
    }
    py::object stack = concat(kept);
    // Set once on the finished stack, so the tables of all aggregated columns carry the same
    // challenger name.
    br::set_column(stack, three("", "score_name", ""), ch);
    stacks.append(stack);
  }
  // Reached when there were challengers but each of them was skipped, which leaves nothing to
  // stack.
  if (py::len(comp) > 0 && py::len(stacks) == 0) return empty_frame();
  py::list blocks;
  // Each stack is melted before the final concat because bin edges differ between challengers. In
  // long form the edges are values in `comp_scr_range`, so the blocks share the same columns.
  for (py::handle s : stacks) blocks.append(long_form(s));
  return concat(blocks);
}

}  // namespace

void add_cross_risk(br::ClassBuilder& suite) {
  // the default list, set once at load (no call of ours writes to it)
  static py::list* cross_spec = new py::list();
  // `nbins` and `spec_values` have fixed defaults here and do not fall back to the suite's
  // attributes, while None for `cross_agg_dict` or `equal_freq` is resolved when the method runs.
  suite.method("get_cross_risk_summary", &get_cross_risk_summary, py::arg("self"),
               py::arg("cross_agg_dict") = py::none(), py::arg("nbins") = 5,
               py::arg("equal_freq") = py::none(), py::arg("disp") = true,
               py::arg("spec_values") = *cross_spec,
               br::Roles{"cross_agg_dict: typed dict", "nbins: count", "equal_freq: flag",
                         "disp: flag", "spec_values: values number"},
               R"doc(Cross-risk tables of the base score against each challenger, in long form.

For each challenger, the rows where both the base score and the
challenger are greater than 0 are binned on both scores
(``Gains_Desk.cross_risk``) and every column of ``cross_agg_dict`` is
aggregated per cell, together with ``flow_id`` (so ``data`` needs that
column, e.g. an account id): its count and its share of the selected
rows in the cell. The tables are melted into one long table with text
labels of the bins such as ``"03_(0.65, 0.84]"``. A challenger with no
row where both scores are positive is logged and skipped.
The binning uses the object's ``precision``, ``min_bin_prop``,
``include_missing``, ``tree_binning`` and ``missing_rate_ref``.

Parameters
----------
cross_agg_dict : dict, optional, default None
    Column -> aggregation (a name, a function or a list of them, e.g.
    ``['count', 'mean']``); None: a copy of the attribute
    ``cross_agg_dict``.
nbins : int, default 5
    Bins of each score. With no more rows than ``nbins`` no table is built.
equal_freq : bool, optional, default None
    Equal-frequency bins; None: the attribute ``equal_freq``.
disp : bool, default True
    Display (in a notebook) each cross table as it is built.
spec_values : list, default []
    Special values of the scores, given bins of their own.

Returns
-------
pandas.DataFrame
    Columns ``base_scr_range`` (base-score bin, numbered from 00, e.g.
    ``"00_(-inf, 0.41]"``, or the margin ``"Total_Avg_Risk"``),
    ``eval_metric`` (the aggregated column), ``score_name`` (the
    challenger), ``comp_scr_range`` (aggregation and challenger bin, e.g.
    ``"n_02_(0.46, 0.66]"`` or ``"mean_Total_Avg_Risk"``; ``n`` is the
    count, an anonymous function has no prefix) and ``value``. Empty when
    every challenger is skipped.

Raises
------
TypeError
    For an argument of the wrong type, or "Expected dict, got ..." /
    "Expected bool, got ..." for an attribute of the wrong type behind a
    None argument.
ValueError
    When the frame has several columns named like the target or a score.
KeyError
    If an aggregated column or ``flow_id`` is missing from ``data``.
)doc");
}

}  // namespace orvane::review_suite
