// select_sample_seed: the performance of a development/validation split for
// every seed of a range, each split made by the module's CohortDivider and
// summarised by the performance evaluator.
#include "cohort.hpp"

namespace orvane::cohort_divide {

namespace {

constexpr const char* kSampleCol = "sample_ind_fnl";

// A flag column without the value 1 (text "1", say) leaves nothing to split:
// refused by name rather than by the splitter's "n_samples=0".
[[noreturn]] void raise_no_in_time_rows(py::handle flag, py::handle oot_split_col) {
  br::raise_value_error("Column " + py::repr(oot_split_col).cast<std::string>() +
                        " (oot_split_col) marks no in-time rows: expected the number 1 for "
                        "in-time rows and 2 for out-of-time rows; found " +
                        shown_values(flag));
}

// A score named by its column is looked up before any seed runs, and refused
// in the words the door uses for a column name.
void require_score_column(py::handle master_df, py::handle model) {
  py::object columns = master_df.attr("columns");
  if (!columns.attr("__contains__")(model).cast<bool>()) {
    const std::string msg = "model " + py::repr(model).cast<std::string>() +
                            " is not a column of master_df";
    PyErr_SetString(PyExc_KeyError, msg.c_str());
    throw py::error_already_set();
  }
  if (!py::isinstance<py::int_>(columns.attr("get_loc")(model)))
    br::raise_value_error("master_df has more than one column labelled " +
                          py::repr(model).cast<std::string>());
}

// The target column's name is handed to CohortDivider.split_df, whose `target`
// takes exactly a str: a name of another type is refused as that call refuses
// it (naming `target`), before the frame is asked for the column. Then the
// column must exist and hold a 0/1 target; the frame the seeds split holds it
// as its float64 copy (a shallow copy of the caller's frame).
py::object with_target(py::object master_df, py::handle tgt_name) {
  if (Py_TYPE(tgt_name.ptr()) != &PyUnicode_Type) br::raise_arg_type("target", "str", tgt_name);
  if (!master_df.attr("columns").attr("__contains__")(tgt_name).cast<bool>()) {
    const std::string msg = "tgt_name " + py::repr(tgt_name).cast<std::string>() +
                            " is not a column of master_df";
    PyErr_SetString(PyExc_KeyError, msg.c_str());
    throw py::error_already_set();
  }
  if (!py::isinstance<py::int_>(master_df.attr("columns").attr("get_loc")(tgt_name)))
    br::raise_value_error("master_df has more than one column labelled " +
                          py::repr(tgt_name).cast<std::string>());
  py::object target = br::canonical_target(master_df[tgt_name], tgt_name);
  py::object out = master_df.attr("copy")(py::arg("deep") = false);
  br::set_column(out, tgt_name, target);
  return out;
}

py::object select_sample_seed(py::object master_df, py::object oot_split_col, py::object model,
                              py::object tgt_name, py::object seed_range, py::object ins_prop) {
  br::arg_frame("master_df", master_df);
  master_df = with_target(master_df, tgt_name);
  py::object tqdm = orvane::bridge::import_module("tqdm").attr("tqdm");
  const bool by_column = py::isinstance<py::str>(model);
  if (by_column) require_score_column(master_df, model);
  py::object result = pd().attr("DataFrame")();
  py::object seeds = br::builtins().attr("range")(seed_range[py::int_(0)], seed_range[py::int_(1)]);
  py::object flag = master_df[oot_split_col];
  for (py::handle seed : tqdm(seeds)) {
    py::object in_time = master_df.attr("loc")[flag.attr("isin")(list_of(py::int_(1)))];
    if (py::len(in_time) == 0) raise_no_in_time_rows(flag, oot_split_col);
    py::object oot = master_df.attr("loc")[flag.attr("isin")(list_of(py::int_(2)))].attr("copy")();
    py::object divider = mod_attr("CohortDivider")(
        py::arg("test_size") = py::float_(1.0) - ins_prop, py::arg("random_state") = seed,
        py::arg("stratify") = true);
    py::tuple parts(divider.attr("split_df")(in_time, tgt_name));
    py::object dev = parts[0], val = parts[1];
    br::set_column(dev, py::str(kSampleCol), py::str("ins"));
    br::set_column(val, py::str(kSampleCol), py::str("oos"));
    br::set_column(oot, py::str(kSampleCol), py::str("oot"));
    py::list frames;
    frames.append(dev);
    frames.append(val);
    frames.append(oot);
    py::object stacked = pd().attr("concat")(frames);
    py::object tag = stacked[kSampleCol];
    py::object evaluator;
    if (by_column) {
      evaluator = mod_attr("PerformanceEvaluator")(py::arg("tgt_name") = tgt_name,
                                                   py::arg("scr_name") = model);
    } else {
      py::object features = mod_attr("get_feature_names")(model);
      evaluator = mod_attr("PerformanceEvaluator")(py::arg("tgt_name") = tgt_name,
                                                   py::arg("model") = model,
                                                   py::arg("feature_cols") = features);
    }
    const std::pair<const char*, const char*> datasets[] = {
        {"train", "ins"}, {"validation", "oos"}, {"oot", "oot"}};
    for (const auto& [name, label] : datasets) {
      py::object rows = stacked.attr("loc")[tag.attr("isin")(list_of(py::str(label)))];
      if (py::len(rows) > 0) evaluator = evaluator.attr("add_dataset")(name, rows);
    }
    py::object table = evaluator.attr("evaluate")(py::arg("to_show") = false,
                                                  py::arg("display") = false);
    // An integer code from the evaluator fails here, as setting a column of an int does.
    if (py::isinstance(table, pd().attr("DataFrame"))) {
      br::set_column(table, py::str("seed"), seed);
    } else {
      table[py::str("seed")] = seed;
    }
    result = pd().attr("concat")(two(result, table), py::arg("axis") = 0);
  }
  return result;
}

}  // namespace

void def_seed_search(py::module_& m) {
  br::def_function(m, "select_sample_seed", &select_sample_seed, py::arg("master_df"),
                   py::arg("oot_split_col"), py::arg("model"), py::arg("tgt_name"),
                   py::arg("seed_range") = py::make_tuple(3000, 3050), py::arg("ins_prop") = 0.7,
                   orvane::bridge::Roles{
                       "ins_prop: number (0,1)", "master_df: frame", "model: text or model",
                       "oot_split_col: name in master_df", "seed_range: values number",
                       "tgt_name: any as given (the target column's name, checked by the entry as "
                       "CohortDivider.split_df checks its target: a non-str refused naming "
                       "`target`)"},
                   R"doc(Performance of a development/validation split for every seed of a range.

For each seed the in-time rows (``oot_split_col`` == 1) are split by
CohortDivider (stratified on the target, ``1 - ins_prop`` to test) into
"ins" and "oos" rows, the out-of-time rows (``oot_split_col`` == 2)
are added as "oot", and PerformanceEvaluator summarises the three
datasets ("train", "validation", "oot"). A console progress bar runs
over the seeds.

Parameters
----------
master_df : pandas.DataFrame
    The modelling sample; not changed.
oot_split_col : str
    Column flagging in-time rows (1) and out-of-time rows (2); other
    values are left out.
model : str or fitted model
    Name of a score column of `master_df`, or a fitted model whose
    feature names are read from it and which scores the rows.
tgt_name : str
    Name of the 0/1 target column.
seed_range : tuple of (int, int), default (3000, 3050)
    Seeds tried: ``range(seed_range[0], seed_range[1])``.
ins_prop : float, default 0.7
    Share (0 to 1) of the in-time rows in the development set.

Returns
-------
pandas.DataFrame
    The evaluator's summary table of every seed stacked, with a column
    ``seed`` added to each.

Raises
------
TypeError
    `master_df` is not a DataFrame, or `tgt_name` is not exactly a str
    (named ``target``, as CohortDivider.split_df names it).
KeyError
    A named column is missing from `master_df` ("model 'scroe' is not a
    column of master_df").
ValueError
    `oot_split_col` marks no in-time rows (no value 1), or the target
    holds text ("Target column 'y' must hold 0/1 numbers; ...").)doc");
}

}  // namespace orvane::cohort_divide
