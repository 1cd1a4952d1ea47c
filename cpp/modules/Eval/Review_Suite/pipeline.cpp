// EvaluationPipeline: nested group and subset partitions of the facade's
// data, one evaluation per partition, the tagged partial results joined.
//
// Groups are boolean selections by value in order of first appearance;
// subsets are the analyst's query texts ("" keeps every row). A failing
// evaluation is logged and replaced by an empty result of the learned shape.
#include "suite.hpp"

#include "core/forced_unwind.hpp"

namespace orvane::review_suite {

namespace {

// Fixes the frame to partition at construction: assigning a new frame to the facade's `data` later
// does not alter what apply works on. The two `_expected` attributes start as None, meaning that
// no result shape has been learned yet; Run fills them in.
void pipeline_init(py::object self, py::object m_eval, py::object data) {
  br::arg_frame_or_none("data", data);
  self.attr("m_eval") = m_eval;
  self.attr("original_data") = data.is_none() ? py::object(m_eval.attr("data")) : data;
  self.attr("steps") = py::list();
  self.attr("_expected_columns") = py::none();
  self.attr("_expected_dict_keys") = py::none();
}

// Only records the step; the column is not looked up until apply runs. Steps nest in the order of
// the calls, and returning `self` is what allows chaining.
py::object group_by(py::object self, py::object group_name, py::object min_size,
                    py::object group_var_name) {
  py::dict step;
  step["type"] = "group";
  step["group_name"] = group_name;
  step["group_var_name"] = group_var_name.is_none() ? group_name : group_var_name;
  step["min_size"] = min_size;
  self.attr("steps").attr("append")(step);
  return self;
}

// Stores the conditions unread, as group_by does with its column name. The dictionary keys written
// here must match those subset_step reads, and the "type" text must match the test in
// Run::execute.
py::object subset_by(py::object self, py::object condition_dict, py::object name,
                     py::object min_size) {
  py::dict step;
  step["type"] = "subset";
  step["condition_dict"] = condition_dict;
  step["subset_var_name"] = name;
  step["min_size"] = min_size;
  self.attr("steps").attr("append")(step);
  return self;
}

// Compares through Python so that `min_size` need not be an integer: 3 rows satisfy 2.5. The bound
// is inclusive, so 100 rows pass a minimum of 100. A result of -1 means that the comparison itself
// raised, and that error is passed on.
bool at_least(py::handle frame, py::handle min_size) {
  py::int_ n(py::len(frame));
  const int r = PyObject_RichCompareBool(n.ptr(), min_size.ptr(), Py_GE);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// One run of `apply`: the steps, the callable and its keyword arguments.
class Run {
 public:
  Run(py::object pipeline, py::object func, py::dict kwargs, bool takes_data)
      : p_(std::move(pipeline)),
        func_(std::move(func)),
        kwargs_(std::move(kwargs)),
        takes_data_(takes_data) {}

  // Recursion over the steps: `idx` is the depth, `part` the rows left so far and `meta` the tags
  // gathered on the way. With a group step and then a subset step, execute(0) splits by value,
  // execute(1) splits each group by condition, and execute(2) finds no step and evaluates the
  // leaf. Without any steps the whole frame is one leaf with no tags.
  py::object execute(std::size_t idx, py::object part, py::dict meta) {
    py::list steps = p_.attr("steps");
    if (idx >= py::len(steps)) return leaf(part, meta);
    py::object step = steps[idx];
    const std::string type = br::py_str(step["type"]);
    if (type == "group") return group_step(idx, step, part, meta);
    if (type == "subset") return subset_step(idx, step, part, meta);
    // An unknown step type gives None, which group_step and subset_step leave out of their lists.
    return py::none();
  }

 private:
  // Stands in for a result that does not exist. Once a dict result has been seen, it is a dict
  // with an empty frame under each learned key, so that join can read the same keys from it;
  // otherwise it is a plain empty frame.
  py::object substitute() {
    py::object keys = p_.attr("_expected_dict_keys");
    if (keys.is_none()) return empty_frame();
    py::dict d;
    for (py::handle k : keys) d[k] = empty_frame();
    return d;
  }

  // Evaluates one partition with the facade's `data` swapped for it. The old frame is read before
  // the swap and put back on success, on a logged error and on rethrown errors, with the forced
  // unwind as the one exception.
  py::object call_protected(py::handle part, py::handle meta) {
    py::object m_eval = p_.attr("m_eval");
    py::object before = m_eval.attr("data");
    m_eval.attr("data") = part;
    py::object result;
    try {
      // The entry is overwritten for each partition, so a `current_data` given by the caller is
      // replaced as well.
      if (takes_data_) kwargs_["current_data"] = part;
      py::dict call_kw(kwargs_.attr("copy")());
      result = func_(**call_kw);
    } catch (py::error_already_set& e) {
      // KeyboardInterrupt and SystemExit do not derive from Exception, so they stop the whole run
      // instead of being logged as a failed partition. An ordinary exception continues past the
      // catch block to the common restore below.
      if (!e.matches(PyExc_Exception)) {
        m_eval.attr("data") = before;
        throw;
      }
      log_info(py::str("Error in group " + br::py_str(meta) + ": " + br::py_str(e.value())));
      result = substitute();
    } catch (orvane::core::ForcedUnwind&) {
      throw;  // the thread is being ended without the GIL: no Python call here
    } catch (...) {
      // Covers C++ exceptions that are not Python errors. ForcedUnwind has its own clause ahead of
      // this one, so this attribute write is not reached for it.
      m_eval.attr("data") = before;
      throw;
    }
    m_eval.attr("data") = before;
    return result;
  }

  // Tags a copy, so the frame returned by the callable keeps its own columns even if the callable
  // holds on to it.
  py::object tag_frame(py::handle frame, py::dict meta) {
    py::object out = frame.attr("copy")();
    for (auto item : meta) br::set_column(out, item.first, item.second);
    return out;
  }

  // Each tag is wrapped in a one-element list because pandas refuses to build a DataFrame from
  // bare scalars without an index. The tags {"channel": "web"} give one row with one column; no
  // tags give an empty frame.
  py::object tag_only_row(py::dict meta) {
    if (py::len(meta) == 0) return empty_frame();
    py::dict cols;
    for (auto item : meta) {
      py::list v;
      v.append(item.second);
      cols[item.first] = v;
    }
    return pd().attr("DataFrame")(cols);
  }

  // Evaluates a final partition and brings its result into a form that join can stack. Dicts and
  // frames take separate paths, and each path records its shape from the first result that has
  // one.
  py::object leaf(py::handle part, py::dict meta) {
    py::object result = call_protected(part, meta);
    if (py::isinstance<py::dict>(result)) {
      py::dict d = py::reinterpret_borrow<py::dict>(result);
      if (p_.attr("_expected_dict_keys").is_none() && py::len(d) > 0) {
        p_.attr("_expected_dict_keys") = br::builtins().attr("list")(d);
      }
      // The keys are listed before the loop because its body assigns into `d`.
      for (py::handle key : py::list(br::builtins().attr("list")(d))) {
        py::object v = d[key];
        if (v.is_none() || br::arg_bool(v.attr("empty"))) {
          d[key] = tag_only_row(meta);
        } else {
          for (auto item : meta) br::set_column(v, item.first, item.second);
        }
      }
      return d;
    }
    // The None test must come first, since None has no `empty` attribute to read.
    const bool has_rows = !result.is_none() && !br::arg_bool(result.attr("empty"));
    if (has_rows && p_.attr("_expected_columns").is_none()) {
      // Recorded before the tags are added, so the placeholder frame built below carries the
      // callable's own columns and no tag columns.
      p_.attr("_expected_columns") = br::builtins().attr("list")(result.attr("columns"));
    }
    if (has_rows) return tag_frame(result, meta);
    py::object cols = p_.attr("_expected_columns");
    if (cols.is_none()) return empty_frame();
    return pd().attr("DataFrame")(py::arg("columns") = cols);
  }

  // Stacks the results of one level, numbering the rows afresh from 0. The first result decides
  // between dict and frame, and its keys are read from all the others. When nothing was kept, for
  // instance because each partition was below its minimum size, the substitute gives the level
  // above something to join.
  py::object join(py::list kept) {
    if (py::len(kept) == 0) return substitute();
    py::object first = kept[0];
    if (py::isinstance<py::dict>(first)) {
      py::dict out;
      for (py::handle key : first) {
        py::list parts;
        for (py::handle r : kept) parts.append(r[key]);
        out[key] = pd().attr("concat")(parts, py::arg("ignore_index") = true);
      }
      return out;
    }
    return pd().attr("concat")(kept, py::arg("ignore_index") = true);
  }

  py::object group_step(std::size_t idx, py::handle step, py::handle part, py::dict meta) {
    py::object name = step["group_name"];
    py::object tag = step["group_var_name"];
    py::object min_size = step["min_size"];
    // a NaN value of a nullable float column is missing, as pd.NA is: one
    // listed value, which (like NaN) equals no row
    py::object column = br::nan_as_missing(part[name]);
    py::list kept;
    for (py::handle value : column.attr("unique")()) {
      // (a nullable column compares its missing rows as missing: not selected)
      py::object rows = select_rows(part, column.attr("__eq__")(value).attr("fillna")(false));
      // The size is tested at each level on the rows left there. A group of 500 rows passes a
      // minimum of 100, yet a nested subset that leaves 80 of them is skipped without calling the
      // callable.
      if (!at_least(rows, min_size)) continue;
      // Each partition gets its own copy of the tags, so one value's tag does not leak into its
      // siblings. If an outer step used the same tag name, the inner value replaces it.
      py::dict m(meta.attr("copy")());
      m[tag] = value;
      py::object r = execute(idx + 1, rows, m);
      if (!r.is_none()) kept.append(r);
    }
    return join(kept);
  }

  // Same pattern as group_step, with named conditions instead of column values. Each condition is
  // queried on the rows left by the outer steps, and a row that meets two conditions is evaluated
  // under both names.
  py::object subset_step(std::size_t idx, py::handle step, py::handle part, py::dict meta) {
    py::object conditions = step["condition_dict"];
    py::object tag = step["subset_var_name"];
    py::object min_size = step["min_size"];
    py::list kept;
    for (py::handle key : conditions.attr("keys")()) {
      py::object expr = conditions[key];
      // The string cast runs only after the type check; a value that is not a str goes to query as
      // it is.
      const bool all_rows = PyUnicode_Check(expr.ptr()) && expr.cast<std::string>().empty();
      // "" keeps every row: a new frame object over the same columns.
      py::object rows = all_rows ? part.attr("copy")(py::arg("deep") = false)
                                 : part.attr("query")(expr);
      if (!at_least(rows, min_size)) continue;
      py::dict m(meta.attr("copy")());
      m[tag] = key;
      py::object r = execute(idx + 1, rows, m);
      if (!r.is_none()) kept.append(r);
    }
    return join(kept);
  }

  // The pipeline object supplies the steps and keeps the learned shape, so the Run itself holds no
  // result state between partitions.
  py::object p_;
  py::object func_;
  py::dict kwargs_;
  bool takes_data_;
};

py::object apply(py::object self, py::object func, py::kwargs kwargs) {
  // The signature is read once, before any partition is swapped in, so a callable that cannot be
  // inspected fails with the facade's `data` untouched. A callable that takes only **kwargs does
  // not list `current_data` by name and is called without it.
  py::object params = mod_attr("inspect").attr("signature")(func).attr("parameters");
  const bool takes_data = params.attr("__contains__")("current_data").cast<bool>();
  py::dict kw;
  for (auto item : kwargs) kw[item.first] = item.second;
  Run run(self, func, kw, takes_data);
  // Starts from the frame held by the pipeline, not from the facade's present `data`, at depth 0
  // with no tags.
  return run.execute(0, self.attr("original_data"), py::dict());
}

py::object pipe(py::object self, py::object data) {
  // The class is looked up by name at call time, so this text and the name given to the builder in
  // build_pipeline must stay the same.
  return mod_attr("EvaluationPipeline")(self, data);
}

}  // namespace

py::object build_pipeline() {
  br::ClassBuilder p("EvaluationPipeline", kModuleName, py::tuple(),
                     R"doc(Chainable group and subset partitions of a facade's data.

Steps added by ``group_by`` and ``subset_by`` partition the data in
turn (nested, in the order added); ``apply`` runs one callable per
final partition with the partition put into the facade's ``data`` and
joins the results, each tagged with its group values and subset names.
Usually made by ``Model_Review_Suite.pipe``.

Parameters
----------
m_eval : Model_Review_Suite
    The facade whose ``data`` is substituted during ``apply``.
data : pandas.DataFrame, optional, default None
    Frame to partition; None: the facade's ``data`` at construction.
    Anything else but a DataFrame raises TypeError naming `data`.

Attributes
----------
steps : list of dict
    The partition steps, in order.
original_data : pandas.DataFrame
    The frame partitioned by ``apply``.

Examples
--------
>>> import numpy as np, pandas as pd
>>> from Orvane.Eval.Review_Suite import Model_Review_Suite
>>> rng = np.random.default_rng(2)
>>> bad = rng.integers(0, 2, 3000)
>>> df = pd.DataFrame({"bad": bad, "channel": rng.choice(["web", "shop"], 3000),
...                    "score_a": 0.5 * bad + rng.uniform(0.01, 1, 3000),
...                    "score_b": 0.1 * bad + rng.uniform(0.01, 1, 3000)})
>>> suite = Model_Review_Suite(df, dep="bad", comp_scrlist=["score_b"],
...                            base_score="score_a")
>>> res = (suite.pipe()
...        .group_by("channel")
...        .subset_by({"all": "", "high_a": "score_a > 0.5"}, name="subset")
...        .apply(suite.model_perf_compare))
>>> res[["channel", "subset", "score_name"]].drop_duplicates().shape
(8, 3)
)doc");
  // Whatever is passed as `m_eval` needs a `data` attribute that can be both read and assigned,
  // because each evaluation swaps it, even when a frame is given here.
  p.method("__init__", &pipeline_init, py::arg("self"), py::arg("m_eval"),
           py::arg("data") = py::none(), br::Roles{"m_eval: object data", "data: frame keep"});
  p.method(
      "group_by", &group_by, py::arg("self"), py::arg("group_name"), py::arg("min_size") = 100,
      py::arg("group_var_name") = py::none(),
      br::Roles{"group_name: text or number", "min_size: number", "group_var_name: text or number"},
      R"doc(Add a step that partitions by the values of a column.

Parameters
----------
group_name : str
    Column whose distinct values (in order of first appearance; missing
    values form no group) make the partitions.
min_size : int, default 100
    Partitions with fewer rows are skipped.
group_var_name : str, optional, default None
    Column of the result holding the group value; None: ``group_name``.

Returns
-------
EvaluationPipeline
    ``self``, for chaining.
)doc");
  p.method("subset_by", &subset_by, py::arg("self"), py::arg("condition_dict"),
           py::arg("name") = "eval_subset", py::arg("min_size") = 100,
           // None is held and fails when apply reads its items (AttributeError)
           br::Roles{"condition_dict: mapping or option None", "name: text or number",
                     "min_size: number"},
           R"doc(Add a step that partitions by named query conditions.

Parameters
----------
condition_dict : dict of str to str
    Subset name -> pandas query condition written by the analyst
    (``''`` keeps every row). Subsets may overlap.
name : str, default 'eval_subset'
    Column of the result holding the subset name.
min_size : int, default 100
    Partitions with fewer rows are skipped.

Returns
-------
EvaluationPipeline
    ``self``, for chaining.
)doc");
  p.method("apply", &apply, py::arg("self"), py::arg("func"), br::Roles{"func: callable"},
           R"doc(Run the steps and evaluate every partition.

For each final partition the facade's ``data`` is set to the partition,
``func(**kwargs)`` is called (with ``current_data=<partition>`` added
when ``func`` declares that parameter), and ``data`` is put back. An
exception (a subclass of ``Exception``) raised by ``func`` is logged
("Error in group {...}: ...") and the partition gets an empty result of
the shape learned from earlier partitions.

Parameters
----------
func : callable
    The evaluation; returns a DataFrame or a dict of DataFrames.
**kwargs
    Keyword arguments of ``func``.

Returns
-------
pandas.DataFrame or dict of str to pandas.DataFrame
    The partition results joined with a fresh index, each row tagged with
    one column per step (the group value or subset name). A DataFrame when
    ``func`` returns DataFrames; a dict of joined DataFrames (same keys)
    when it returns dicts. A partition whose result is empty contributes
    an empty frame with the learned columns (a dict entry: one row of its
    tags only).

Raises
------
KeyError
    If a group column is missing.
pandas.errors.UndefinedVariableError
    When a subset condition names a column the frame lacks.

Notes
-----
The caller's frame is not changed; partitions are new frames. The
facade's ``data`` is the same object before and after the call.
)doc");
  return p.build();
}

void add_pipe(br::ClassBuilder& suite) {
  suite.method("pipe", &pipe, py::arg("self"), py::arg("data") = py::none(),
               br::Roles{"data: frame keep"},
               R"doc(A new EvaluationPipeline on this facade.

Parameters
----------
data : pandas.DataFrame, optional, default None
    Frame to partition; None: the attribute ``data``. Anything else but
    a DataFrame raises TypeError naming `data`.

Returns
-------
EvaluationPipeline
    A pipeline with no steps; chain ``group_by`` / ``subset_by`` and
    finish with ``apply``.
)doc");
}

}  // namespace orvane::review_suite
