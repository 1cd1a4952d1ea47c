// Fan-out of one evaluation over named subsets, target labels and the values
// of a group column, by substitution: each run puts its slice into the
// facade's `data` (and a label into `dep`), calls the evaluation with keyword
// arguments only, and the previous state is put back afterwards, also when
// the evaluation raises.
//
// Subset conditions are the analyst's query texts; label and group slices are
// boolean masks. The frame a wrapper starts from is held by reference while it
// runs (its slices are the only new frames), and the copy it leaves behind in
// `data` is made after the last run, so a run never holds two full copies.
#include "suite.hpp"

namespace orvane::review_suite {

namespace {

// Puts `data` (and `dep`) back when a run ends or raises. After a wrapper that
// completed a run, `data` is a copy of the frame it started from.
class Substitution {
 public:
  // Takes a reference to the current frame, not a copy. `dep_` stays a null object unless
  // `with_dep` is set, and the later `if (dep_)` tests use that to leave the target alone in
  // wrappers that do not change it.
  explicit Substitution(py::object self, bool with_dep = false)
      : self_(std::move(self)), data_(self_.attr("data")) {
    if (with_dep) dep_ = self_.attr("dep");
  }
  ~Substitution() {
    // Nothing to undo when no slice was put in, or when `finish` has already closed the wrapper.
    if (!active_) return;
    py::error_scope keep;  // an exception in flight stays as it is
    // The destructor can run while a C++ exception unwinds the stack, where a second exception
    // leaving it would end the process. A failed attribute write is therefore dropped.
    try {
      self_.attr("data") = data_;
      if (dep_) self_.attr("dep") = dep_;
    } catch (py::error_already_set&) {
    }
  }
  // Two copies would both write the starting state back, the later one over whatever had been set
  // in between, so copying is ruled out.
  Substitution(const Substitution&) = delete;
  Substitution& operator=(const Substitution&) = delete;

  // Stays the starting frame even while a slice sits in the facade's `data`.
  const py::object& start() const { return data_; }
  void put(py::handle slice, py::handle dep = py::handle()) {
    // The flag is raised before the first write, so if setting `dep` fails after `data` was
    // replaced, the destructor still puts both back.
    active_ = true;
    self_.attr("data") = slice;
    if (dep) self_.attr("dep") = dep;
  }
  // The end of one run: the starting frame goes back into `data`.
  void restore() {
    // The next round of the subset and label loops reads `data` again, so it must find the whole
    // frame here and not the slice of the last run. `active_` stays true, which keeps the
    // destructor on guard between runs.
    self_.attr("data") = data_;
    if (dep_) self_.attr("dep") = dep_;
    // Records that at least one run completed; `finish` makes its copy only in that case.
    ran_ = true;
  }
  // The end of the wrapper.
  void finish() {
    // Cleared first, otherwise the destructor would write the starting frame over the copy made on
    // the next line. If that copy raises, `data` still holds the starting frame from the last
    // `restore`.
    active_ = false;
    // When every slice was skipped, no run completed and `data` remains the very object it was
    // before.
    if (ran_) self_.attr("data") = data_.attr("copy")();
  }

 private:
  // Must be declared before `data_`: members are initialised in declaration order, and the
  // constructor reads `data` through `self_`.
  py::object self_;
  py::object data_;
  py::object dep_;
  bool active_ = false;
  bool ran_ = false;
};

// len(slice) > threshold, compared as Python compares them.
bool more_rows_than(py::handle slice, py::handle threshold) {
  // The threshold may be any Python number because Python does the comparison: 10 rows do not pass
  // a threshold of 10, and 11 rows pass 10.5.
  py::int_ n(py::len(slice));
  const int r = PyObject_RichCompareBool(n.ptr(), threshold.ptr(), Py_GT);
  // A negative result means the comparison itself raised, for instance against a value with no
  // order to an int; the pending Python error is passed on.
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// A result with no `empty` attribute counts as not empty, so the attribute is looked for before it
// is read.
bool is_empty_table(py::handle result) {
  return br::has_attr(result, "empty") && br::arg_bool(result.attr("empty"));
}

// The argument's type is checked first, and None then stands for the attribute as it is at this
// moment. A dict given by the caller is returned as the same object, not copied.
py::object resolve_dict(py::handle self, py::object arg, const char* name, const char* attr) {
  br::arg_dict_or_none(name, arg);
  return arg.is_none() ? setting_exact(self, attr, &PyDict_Type, "dict", true) : arg;
}

// The list counterpart of `resolve_dict`, used for target labels and group columns.
py::object resolve_list(py::handle self, py::object arg, const char* name, const char* attr) {
  br::arg_list_or_none(name, arg);
  return arg.is_none() ? setting_exact(self, attr, &PyList_Type, "list", true) : arg;
}

py::object default_eval(py::handle self, py::object func) {
  // Looked up on the instance at call time, so an override of `model_perf_compare` is honoured.
  // The explicit py::object gives both branches of the conditional the same type.
  return func.is_none() ? py::object(self.attr("model_perf_compare")) : func;
}

// The wrappers call this before their size tests, so a name in the log does not mean that its
// evaluation ran.
void announce(const char* text, py::handle key) { log_info(py::str(text + br::py_str(key))); }

// Runs query, size test, substitution, evaluation, restore and tagging for each named condition in
// dict order. It also serves as the outer layer of `multi_dim_eval`, which passes
// `multi_ylabel_wrapper` as `func`.
py::object multi_subset_wrapper(py::object self, py::object condition_dict,
                                py::object subset_var_name, py::object func,
                                py::object min_subset_size, py::kwargs kwargs) {
  br::arg_dict_or_none("condition_dict", condition_dict);
  br::arg_str("subset_var_name", subset_var_name);
  py::object conditions = resolve_dict(self, condition_dict, "condition_dict",
                                       "subset_condition_dict");
  // Wrappers can nest: the inner one starts from the slice this one put into `data` and leaves a
  // copy of that slice behind, which this one's `restore` then replaces with the full frame.
  Substitution sub(self);
  py::object eval = default_eval(self, func);
  py::list results;
  // Stays null until the first subset is visited, which later tells "no subsets at all" from
  // "every subset skipped".
  py::object last;
  if (!conditions.is_none()) {
    for (auto item : py::reinterpret_borrow<py::dict>(conditions)) {
      // Set before the size test, so a skipped subset can still be the one named in the fallback
      // row.
      last = py::reinterpret_borrow<py::object>(item.first);
      announce("INFO:: Multi_Subset_Eval: Running Subset ", item.first);
      py::object current = self.attr("data");
      py::object expr = py::reinterpret_borrow<py::object>(item.second);
      // "" selects every row: a new frame object over the same columns.
      const bool all_rows = PyUnicode_Check(expr.ptr()) && expr.cast<std::string>().empty();
      // The shallow copy shares the column data, so selecting every row costs no second full
      // frame, yet the evaluation receives a frame object distinct from the starting one.
      py::object slice = all_rows ? current.attr("copy")(py::arg("deep") = false)
                                  : current.attr("query")(expr);
      // Skipping happens before `put`, so there is nothing to restore for a subset that is too
      // small.
      if (!more_rows_than(slice, min_subset_size)) continue;
      sub.put(slice);
      // The same keyword arguments go to every run; what differs between runs is the frame in
      // `data`.
      py::object result = eval(**kwargs);
      // Gives up the local reference first, so that `restore` can release the slice when it
      // replaces `data`, before the next one is built.
      slice = py::object();
      sub.restore();
      // The state is already restored here, so leaving the round early for a None or empty result
      // is harmless to the next one.
      if (result.is_none() || is_empty_table(result)) continue;
      results.append(tagged_copy(result, subset_var_name, item.first));
    }
  }
  // Closes the substitution before the results are stacked, so an error in `concat` finds `data`
  // already settled.
  sub.finish();
  if (py::len(results) > 0) return concat(results);
  // No subset at all: nothing to name.
  if (!last) return empty_frame();
  // Every subset skipped or empty: one row naming the last subset.
  py::dict row;
  // The name is wrapped in a list so that the DataFrame constructor gets a column of length one:
  // {"eval_subset": ["FT"]} gives a single row.
  py::list value;
  value.append(last);
  row[subset_var_name] = value;
  return pd().attr("DataFrame")(row);
}

// Each run changes two attributes together: `data` becomes the rows where the label is present,
// and `dep` becomes the label. The evaluation thus needs no argument for its target.
py::object multi_ylabel_wrapper(py::object self, py::object ylabels, py::object ylabel_var_name,
                                py::object eval_func, py::kwargs kwargs) {
  br::arg_list_or_none("ylabels", ylabels);
  br::arg_str("ylabel_var_name", ylabel_var_name);
  // The target is captured along with the frame, so both come back even if an evaluation raises
  // halfway through the labels.
  Substitution sub(self, /*with_dep=*/true);
  // Noted before the default is filled in, because the label check below depends on whether the
  // caller supplied the evaluation.
  const bool own_eval = !eval_func.is_none();
  py::object eval = default_eval(self, eval_func);
  py::object labels = resolve_list(self, ylabels, "ylabels", "eval_ylabels");
  if (own_eval) {
    // the analyst's own evaluation reads the labels as it likes: only their
    // presence in the frame is checked before any run
    static const br::Door own(
        "Model_Review_Suite.multi_ylabel_wrapper", {"data", "ylabels"},
        {py::object(), py::object()},
        br::Roles{"data: frame", "ylabels: names exact repeats empty in data"});
    // Checked against the frame as it was at the start, so a label missing at the end of the list
    // stops the call before the first evaluation has run.
    frame_by_roles(own, {sub.start(), labels}, 0);
  } else {
    // the default evaluation takes each label as a 0/1 target: one the frame
    // lacks, or one of other values, is refused before any run
    static const br::Door own(
        "Model_Review_Suite.multi_ylabel_wrapper", {"data", "ylabels"},
        {py::object(), py::object()},
        br::Roles{"data: frame", "ylabels: names exact repeats empty target in data"});
    // The role text differs from the other branch by the word "target", which adds the demand on
    // the label's values. Each branch keeps its own static check object, built on first use.
    frame_by_roles(own, {sub.start(), labels}, 0);
  }
  py::list results;
  for (py::handle label : labels) {
    announce("INFO:: Multi_yLabel_Eval: Running Label ", label);
    py::object current = self.attr("data");
    py::list one;
    // The mask helper takes a list of columns, so the single label is wrapped in one.
    one.append(label);
    py::object present = present_mask(current, one, "ylabels");
    // A label present in every row keeps every row: a new frame object over the
    // same columns instead of a copy of the whole frame.
    py::object slice = br::arg_bool(present.attr("all")())
                           ? current.attr("copy")(py::arg("deep") = false)
                           : select_rows(current, present);
    // There is no minimum size here as in the other two wrappers: one row with a present label is
    // enough for a run.
    if (py::len(slice) == 0) continue;
    // Slice and label go in through one call, so the evaluation does not meet a new frame paired
    // with the previous target.
    sub.put(slice, label);
    py::object result = eval(**kwargs);
    slice = py::object();
    sub.restore();
    // Results are stacked as they come, without the None and empty tests that
    // `multi_subset_wrapper` applies.
    results.append(tagged_copy(result, ylabel_var_name, label));
  }
  sub.finish();
  return py::len(results) > 0 ? concat(results) : empty_frame();
}

// Splits the frame by the values of one column. All slices are cut from the starting frame and not
// from `data`, which holds a slice while an evaluation runs.
py::object multi_group_wrapper(py::object self, py::object group_name, py::object group_var_name,
                               py::object group_eval_func, py::object min_subset_size,
                               py::kwargs kwargs) {
  br::arg_str_or_none("group_name", group_name);
  br::arg_str("group_var_name", group_var_name);
  // Converted to a C++ integer once, unlike in `multi_subset_wrapper`, where the threshold stays a
  // Python number of any kind.
  const long long min_rows = br::arg_int("min_subset_size", min_subset_size);
  if (group_name.is_none()) {
    // Without a group column the function runs directly on the current `data`: no slice, no size
    // test and no added group column, and its result is returned unchanged.
    if (br::arg_bool(group_eval_func)) return group_eval_func(**kwargs);
    return empty_frame();
  }
  // Created after the early returns, so the path without a group column does not go through the
  // substitution or its final copy.
  Substitution sub(self);
  py::object start = sub.start();
  {
    // the group column is read as it is (a value matches by equality): only
    // its presence is checked
    static const br::Door own("Model_Review_Suite.multi_group_wrapper", {"data", "group_name"},
                              {py::object(), py::object()},
                              br::Roles{"data: frame", "group_name: name in data"});
    frame_by_roles(own, {start, group_name}, 0);
  }
  py::object column = start[group_name];
  py::object eval = default_eval(self, group_eval_func);
  py::list results;
  // Groups in order of first appearance; a value matches by equality, so a
  // numeric column matches its numbers and a missing value (a NaN value of a
  // nullable float column included) forms no group.
  column = br::nan_as_missing(column);
  // Taken after the NaN conversion above, so that NaN values and missing values are treated alike.
  // `unique` does not sort, which gives the order of first appearance.
  py::object values = column.attr("unique")();
  // Runs parallel to `values`, one flag per distinct value, and is read by position in the loop.
  py::object missing = br::isna(values);
  std::size_t i = 0;
  for (py::handle value : values) {
    announce("INFO:: Multi_Group_Eval: Running Group ", value);
    // The counter moves on in every round, before the round can be left early, and this keeps the
    // flags in step with the values. A missing value has to be skipped because it does not equal
    // itself and would select no rows.
    if (br::arg_bool(py::object(missing[py::int_(i++)]))) continue;
    // (a nullable column compares its missing rows as missing: not selected)
    py::object mask = column.attr("__eq__")(value).attr("fillna")(false);
    py::object slice = select_rows(start, mask);
    // A group needs strictly more rows than the threshold: with the default of 10, ten rows are
    // skipped and eleven are run.
    if (static_cast<long long>(py::len(slice)) <= min_rows) continue;
    sub.put(slice);
    py::object result = eval(**kwargs);
    slice = py::object();
    sub.restore();
    // The tag is the group value itself, not its text, so a numeric group column gives numeric
    // tags.
    results.append(tagged_copy(result, group_var_name, value));
  }
  sub.finish();
  return py::len(results) > 0 ? concat(results) : empty_frame();
}

bool declares(py::handle func, const char* name) {
  // Only a parameter literally called `name` counts. A function that would accept it through
  // **kwargs does not declare it, and `multi_dim_eval` then leaves the group column out of the
  // call.
  py::object params = mod_attr("inspect").attr("signature")(func).attr("parameters");
  return params.attr("__contains__")(name).cast<bool>();
}

// Nests the other wrappers: group columns outside, then subsets, then labels, then the evaluation.
// Two group columns, three subsets and two labels lead to at most 2 x 3 x 2 = 12 evaluations.
py::object multi_dim_eval(py::object self, py::object condition_dict, py::object eval_ylabels,
                          py::object grp_namelist, py::object eval_func, py::object subset_var_name,
                          py::object ylabel_var_name, py::object var_name, py::object value_name,
                          py::kwargs kwargs) {
  br::arg_dict_or_none("condition_dict", condition_dict);
  br::arg_list_or_none("eval_ylabels", eval_ylabels);
  br::arg_list_or_none("grp_namelist", grp_namelist);
  // The four column names are checked under their own argument names, so an error message points
  // at the right one.
  for (auto [n, v] : {std::pair{"subset_var_name", &subset_var_name},
                      {"ylabel_var_name", &ylabel_var_name},
                      {"var_name", &var_name},
                      {"value_name", &value_name}}) {
    br::arg_str(n, *v);
  }
  py::object conditions = resolve_dict(self, condition_dict, "condition_dict",
                                       "subset_condition_dict");
  py::object labels = resolve_list(self, eval_ylabels, "eval_ylabels", "eval_ylabels");
  py::object groups = resolve_list(self, grp_namelist, "grp_namelist", "grp_namelist");
  // Resolved here so that its signature can be inspected and the same function is handed to every
  // group run.
  py::object eval = default_eval(self, eval_func);

  // Stays false when there are no group columns, because the signature is looked at inside the
  // loop.
  bool grouped = false;
  py::list results;
  for (py::handle g : groups) {
    announce("INFO:: Multi_Dim_Eval: Running Group ", g);
    grouped = declares(eval, "grp_name");
    // `multi_subset_wrapper` takes the first three entries for itself; the rest reach
    // `multi_ylabel_wrapper` as keyword arguments, which in turn passes on what it does not take,
    // such as `grp_name`.
    py::dict kw;
    kw["condition_dict"] = conditions;
    kw["subset_var_name"] = subset_var_name;
    kw["func"] = self.attr("multi_ylabel_wrapper");
    kw["ylabels"] = labels;
    kw["ylabel_var_name"] = ylabel_var_name;
    kw["eval_func"] = eval;
    if (grouped) kw["grp_name"] = g;
    for (auto item : kwargs) {
      // Mirrors Python's own error for a repeated keyword; without this test the caller's value
      // would silently replace the one set above. `min_subset_size` is not among the entries, so a
      // caller can pass it through to the subset wrapper.
      if (kw.contains(item.first)) {
        br::raise_type_error("multi_subset_wrapper() got multiple values for keyword argument '" +
                             br::py_str(item.first) + "'");
      }
      kw[item.first] = item.second;
    }
    // Called through the instance, as is the label wrapper above, so overrides in a subclass take
    // part.
    py::object table = self.attr("multi_subset_wrapper")(**kw);
    results.append(tagged_copy(table, var_name, g));
  }
  py::object out = concat(results);
  // When the evaluation does not take the group column, the results hold no group values to
  // gather, and only the `var_name` tag tells the blocks apart.
  if (!grouped) return out;
  py::object columns = out.attr("columns");
  for (py::handle g : groups) {
    // A single absent group column is enough to return the table unmerged, since the selection and
    // the drop below need all of them.
    if (!columns.attr("__contains__")(g).cast<bool>()) return out;
  }
  // The row's group value: the first present value among the group columns.
  py::object first =
      py::object(out[groups])
          .attr("bfill")(py::arg("axis") = 1)
          .attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
  // With group columns "a" and "b", a row holding a missing "a" and "x" in "b" gets "x". The value
  // is stored before the source columns are dropped; if both are present, the earlier column in
  // `groups` wins.
  br::set_column(out, value_name, first);
  return out.attr("drop")(py::arg("columns") = groups);
}

}  // namespace

// Registers the four wrappers. None as a default means that the setting is read from the suite
// when the method runs, so the value is not fixed at registration.
void add_fanout(br::ClassBuilder& suite) {
  suite.method("multi_subset_wrapper", &multi_subset_wrapper, py::arg("self"),
               py::arg("condition_dict") = py::none(), py::arg("subset_var_name") = "eval_subset",
               py::arg("func") = py::none(), py::arg("min_subset_size") = 10,
               br::Roles{"condition_dict: typed dict", "subset_var_name: typed str",
                         "func: callable", "min_subset_size: number"},
               R"doc(Run an evaluation once per named row subset and stack the results.

For each subset, the rows of ``data`` matching its condition are put
into the attribute ``data`` and ``func(**kwargs)`` is called; the
previous ``data`` is put back after each run, also when the evaluation
raises. Subsets with no more than ``min_subset_size`` rows are skipped,
and so are runs that return None or an empty table.

Parameters
----------
condition_dict : dict of str to str, optional, default None
    Subset name -> pandas query condition written by the analyst
    (``''`` selects every row); None: the attribute
    ``subset_condition_dict``.
subset_var_name : str, default 'eval_subset'
    Column added to each result, holding the subset name.
func : callable, optional, default None
    The evaluation, called with keyword arguments only; None:
    ``self.model_perf_compare``.
min_subset_size : int, default 10
    A subset needs more rows than this to be evaluated.
**kwargs
    Keyword arguments of ``func``.

Returns
-------
pandas.DataFrame
    The results stacked in subset order, each with the column
    ``subset_var_name``. When every subset is skipped: one row with only
    ``subset_var_name`` (the last subset's name); with no subset at all,
    an empty DataFrame.

Raises
------
TypeError
    For an argument of the wrong type, or "Expected dict, got ..." when
    the attribute behind None is not a dict.
pandas.errors.UndefinedVariableError
    When a condition names a column the frame lacks.

Notes
-----
Side effects: after a completed run the attribute ``data`` holds a copy
of the frame it held before (no longer the caller's object).
)doc");
  // No size threshold is offered here, in line with the wrapper, which skips a label only when it
  // has no present value at all.
  suite.method(
      "multi_ylabel_wrapper", &multi_ylabel_wrapper, py::arg("self"),
      py::arg("ylabels") = py::none(), py::arg("ylabel_var_name") = "eval_ylabel",
      py::arg("eval_func") = py::none(),
      br::Roles{"ylabels: typed list", "ylabel_var_name: typed str", "eval_func: callable"},
      R"doc(Run an evaluation once per target label and stack the results.

For each label, the rows of ``data`` where that label column is present
are put into the attribute ``data`` and the label into ``dep``, and
``eval_func(**kwargs)`` is called; both are put back after each run,
also when the evaluation raises. A label with no present value is
skipped.

Parameters
----------
ylabels : list of str, optional, default None
    Target columns, 0/1; None: the attribute ``eval_ylabels``.
ylabel_var_name : str, default 'eval_ylabel'
    Column added to each result, holding the label.
eval_func : callable, optional, default None
    The evaluation, called with keyword arguments only; None:
    ``self.model_perf_compare``.
**kwargs
    Keyword arguments of ``eval_func``.

Returns
-------
pandas.DataFrame
    The results stacked in label order, each with the column
    ``ylabel_var_name``; an empty DataFrame when no label ran.

Raises
------
TypeError
    For an argument of the wrong type, or "Expected list, got ..." when
    the attribute behind None is not a list.
KeyError
    If a label column is missing.

Notes
-----
Side effects: after a completed run the attribute ``data`` holds a copy
of the frame it held before; ``dep`` is unchanged.
)doc");
  // The threshold is declared as an int, matching the integer conversion in the wrapper;
  // `multi_subset_wrapper` declares a number because it compares in Python.
  suite.method("multi_group_wrapper", &multi_group_wrapper, py::arg("self"),
               py::arg("group_name") = py::none(), py::arg("group_var_name") = "group_name",
               py::arg("group_eval_func") = py::none(), py::arg("min_subset_size") = 10,
               br::Roles{"group_name: typed str", "group_var_name: typed str",
                         "group_eval_func: callable", "min_subset_size: int"},
               R"doc(Run an evaluation once per value of a group column and stack the results.

For each distinct value of ``group_name`` (in order of first appearance;
missing values form no group), the rows with that value are put into
the attribute ``data`` and ``group_eval_func(**kwargs)`` is called;
``data`` is put back after each run, also when the evaluation raises.
Groups with no more than ``min_subset_size`` rows are skipped.

Parameters
----------
group_name : str, optional, default None
    Group column. None: ``group_eval_func(**kwargs)`` is called once on
    the whole data (an empty DataFrame when ``group_eval_func`` is None).
group_var_name : str, default 'group_name'
    Column added to each result, holding the group value.
group_eval_func : callable, optional, default None
    The evaluation, called with keyword arguments only; None:
    ``self.model_perf_compare``.
min_subset_size : int, default 10
    A group needs more rows than this to be evaluated.
**kwargs
    Keyword arguments of ``group_eval_func``.

Returns
-------
pandas.DataFrame
    The results stacked in group order, each with the column
    ``group_var_name``; an empty DataFrame when no group ran.

Raises
------
TypeError
    For an argument of the wrong type.
KeyError
    If ``group_name`` is missing from ``data``.

Notes
-----
Side effects: after a completed run the attribute ``data`` holds a copy
of the frame it held before.
)doc");
  // The defaults "eval_subset" and "eval_ylabel" repeat those of the inner wrappers. Change them
  // together, or the same tag column will have different names in direct and nested use.
  suite.method(
      "multi_dim_eval", &multi_dim_eval, py::arg("self"), py::arg("condition_dict") = py::none(),
      py::arg("eval_ylabels") = py::none(), py::arg("grp_namelist") = py::none(),
      py::arg("eval_func") = py::none(), py::arg("subset_var_name") = "eval_subset",
      py::arg("ylabel_var_name") = "eval_ylabel", py::arg("var_name") = "group_name",
      py::arg("value_name") = "group_value",
      br::Roles{"condition_dict: typed dict", "eval_ylabels: typed list",
                "grp_namelist: typed list", "eval_func: callable", "subset_var_name: typed str",
                "ylabel_var_name: typed str", "var_name: typed str", "value_name: typed str"},
      R"doc(Evaluate over group columns x row subsets x target labels.

For each column of ``grp_namelist`` runs ``multi_subset_wrapper`` whose
evaluation is ``multi_ylabel_wrapper`` of ``eval_func``; when
``eval_func`` declares a ``grp_name`` parameter, it receives the group
column, so its results are segmented by it.

Parameters
----------
condition_dict : dict of str to str, optional, default None
    Named row subsets (pandas query conditions); None: the attribute
    ``subset_condition_dict``.
eval_ylabels : list of str, optional, default None
    Target columns; None: the attribute ``eval_ylabels``.
grp_namelist : list of str, optional, default None
    Group columns; None: the attribute ``grp_namelist``.
eval_func : callable, optional, default None
    The evaluation; None: ``self.model_perf_compare``.
subset_var_name : str, default 'eval_subset'
    Column holding the subset name.
ylabel_var_name : str, default 'eval_ylabel'
    Column holding the target label.
var_name : str, default 'group_name'
    Column holding the group column's name.
value_name : str, default 'group_value'
    Column holding the group value, when ``eval_func`` takes ``grp_name``.
**kwargs
    Further keyword arguments of ``eval_func``.

Returns
-------
pandas.DataFrame
    The results of every group column stacked, with the columns
    ``subset_var_name``, ``ylabel_var_name`` and ``var_name``. When
    ``eval_func`` takes ``grp_name`` and every group column appears in the
    result, those columns are replaced by one column ``value_name``
    holding each row's group value.

Raises
------
TypeError
    For an argument of the wrong type, or a keyword of ``kwargs`` that the
    method passes itself ("multi_subset_wrapper() got multiple values for
    keyword argument ...").
ValueError
    When ``grp_namelist`` is empty (nothing to stack).

Notes
-----
Side effects: as ``multi_subset_wrapper``: the attribute ``data`` ends
as a copy of the frame it held before.
)doc");
}

}  // namespace orvane::review_suite
