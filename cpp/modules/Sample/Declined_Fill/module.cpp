// Orvane.Sample.Declined_Fill: reject inference. Four strategies give rejected
// applications an inferred target so that approved and rejected rows can be
// modelled together; a factory creates a strategy from its name.
//
// Every strategy works on copies of the frames it writes to and returns one new
// frame: the approved rows, then the rejected rows, renumbered 0..n-1. The
// whole-column steps (comparisons, arithmetic, qcut/cut, group means) are the
// pandas operations that define the results, called once per column.
#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"

#include <string>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::declined_fill {

namespace {

constexpr const char* kModuleName = "Orvane.Sample.Declined_Fill";
constexpr const char* kWeightCol = "_weight";
constexpr const char* kParcelCol = "_parcel";

// Registry of strategy names, in the order the factory lists them.
struct MethodEntry {
  const char* name;
  const char* class_name;
};
constexpr MethodEntry kMethods[] = {
    {"simple", "SimpleAugmentInferrer"}, {"augment", "SimpleAugmentInferrer"},
    {"hard", "HardCutoffInferrer"},      {"hardcutoff", "HardCutoffInferrer"},
    {"fuzzy", "FuzzyAugmentInferrer"},   {"parceling", "ParcelingInferrer"},
    {"parcel", "ParcelingInferrer"},
};

py::object pd() { return py::reinterpret_borrow<py::object>(br::pandas()); }
py::object np() { return py::reinterpret_borrow<py::object>(br::numpy()); }

// Approved rows first, then rejected rows, index renumbered.
py::object combine(py::handle approved, py::handle rejected) {
  py::list frames;
  frames.append(approved);
  frames.append(rejected);
  return pd().attr("concat")(frames, py::arg("ignore_index") = true);
}

// The score column of one call: `score_col` when a non-empty string, else the instance's.
py::object resolve_score_col(py::handle self, py::handle score_col) {
  std::optional<py::str> given = br::arg_str_or_none("score_col", score_col);
  if (given && py::len(*given) > 0) return *given;
  return self.attr("score_col");
}

// The checks every strategy's infer makes before any work: both samples are
// DataFrames; then the call's score column.
py::object infer_inputs(py::handle self, py::handle approved, py::handle rejected,
                        py::handle score_col) {
  br::arg_frame("df_approved", approved);
  br::arg_frame("df_rejected", rejected);
  return resolve_score_col(self, score_col);
}

// frame[label] under the door's rule of a column name (KeyError "<arg> 'x'
// is not a column of <frame_arg>" for a label the frame lacks, the ValueError
// for one it holds twice, the TypeError for one that is no str and no
// column). `arg` names the setting the label came from. The score column may
// come from the call or from the instance, and "" stands for the instance's,
// so the strategies look their columns up here rather than through declared
// roles.
py::object column_of(py::handle frame, const char* frame_arg, py::handle label, const char* arg) {
  br::require_column_label(frame, frame_arg, arg, label);
  return frame[label];
}

// A score column read as numbers (float64, missing as NaN), as its float64
// copy; dates and text are refused naming the column.
py::object scores_of(py::handle frame, const char* frame_arg, py::handle score) {
  return br::canonical_numeric(column_of(frame, frame_arg, score, "score_col"), score);
}

// The approved target read as a 0/1 target (float64, or its 0/1 ints), as its
// float64 copy; anything but 0/1 is refused naming the column.
py::object targets_of(py::handle approved, py::handle target) {
  return br::canonical_target(column_of(approved, "df_approved", target, "target_col"), target);
}

// A strategy that infers without reading the approved targets still returns
// them in one column with the inferred 0/1 targets, so a target column the
// approved frame holds must be a 0/1 target too (a column it lacks is not
// required: such a strategy never reads it).
void check_approved_target(py::handle self, py::handle approved) {
  py::object target = self.attr("target_col");
  if (approved.attr("columns").attr("__contains__")(target).cast<bool>()) {
    targets_of(approved, target);
  }
}

void base_init(py::object self, py::object target_col, py::object score_col) {
  self.attr("target_col") = br::arg_str("target_col", target_col);
  self.attr("score_col") = br::arg_str("score_col", score_col);
}

// The abstract operation of the base: no behaviour of its own.
py::object base_infer(py::object, py::object, py::object, py::object) { return py::none(); }

// ---- simple augmentation -----------------------------------------------------

void simple_init(py::object self, py::object target_col, py::object score_col,
                 py::object bad_rate) {
  base_init(self, target_col, score_col);
  std::optional<double> rate = br::arg_float_or_none("bad_rate", bad_rate);
  self.attr("bad_rate") = rate ? py::object(py::float_(*rate)) : py::none();
}

py::object simple_infer(py::object self, py::object approved, py::object rejected,
                        py::object score_col) {
  infer_inputs(self, approved, rejected, score_col);  // score_col checked, though unread
  py::object target = self.attr("target_col");
  py::object rate = self.attr("bad_rate");
  if (rate.is_none()) {
    rate = targets_of(approved, target).attr("mean")();
  } else {
    check_approved_target(self, approved);
  }
  // Re-seeding on every call makes the draws repeat from call to call.
  py::object random = np().attr("random");
  random.attr("seed")(42);
  py::object draws = random.attr("binomial")(1, rate, py::len(rejected));
  py::object out = rejected.attr("copy")();
  br::set_column(out, target, draws);
  return combine(approved, out);
}

// ---- hard cut-off ------------------------------------------------------------

void hard_init(py::object self, py::object target_col, py::object score_col, py::object cutoff) {
  base_init(self, target_col, score_col);
  self.attr("cutoff") = py::float_(br::arg_float("cutoff", cutoff));
}

py::object hard_infer(py::object self, py::object approved, py::object rejected,
                      py::object score_col) {
  py::object score = infer_inputs(self, approved, rejected, score_col);
  check_approved_target(self, approved);
  py::object scores = scores_of(rejected, "df_rejected", score);
  py::object out = rejected.attr("copy")();
  // A missing score (NaN) compares False: it counts as good.
  py::object below = scores.attr("__lt__")(self.attr("cutoff"));
  br::set_column(out, self.attr("target_col"), below.attr("astype")(br::builtins().attr("int")));
  return combine(approved, out);
}

// ---- fuzzy augmentation ------------------------------------------------------

void fuzzy_init(py::object self, py::object target_col, py::object score_col,
                py::object weight_factor) {
  base_init(self, target_col, score_col);
  self.attr("weight_factor") = py::float_(br::arg_float("weight_factor", weight_factor));
}

// The fuzzy strategy reads scores as probabilities: a score outside [0, 1] would
// give rejected rows targets below 0 or above 1 and approved rows negative
// weights, so it is refused (missing scores pass and stay missing).
void check_probability_scores(py::handle scores, py::handle score, const char* frame_name) {
  py::object outside = scores.attr("__lt__")(0).attr("__or__")(scores.attr("__gt__")(1));
  outside = outside.attr("fillna")(false);  // NA of a nullable column: missing, not outside
  if (!outside.attr("any")().cast<bool>()) return;
  py::object first = scores[outside].attr("iloc")[py::int_(0)];
  br::raise_value_error("FuzzyAugmentInferrer needs scores between 0 and 1: column " +
                        py::repr(score).cast<std::string>() + " of " + frame_name + " holds " +
                        py::str(first).cast<std::string>());
}

py::object fuzzy_infer(py::object self, py::object approved, py::object rejected,
                       py::object score_col) {
  py::object score = infer_inputs(self, approved, rejected, score_col);
  py::object target = self.attr("target_col");
  // Scores and target read as numbers, as their float64 copies.
  py::object s = scores_of(approved, "df_approved", score);
  py::object t = targets_of(approved, target);
  py::object rej_score = scores_of(rejected, "df_rejected", score);
  py::object app = approved.attr("copy")();
  py::object rej = rejected.attr("copy")();
  py::object one = py::int_(1);
  // (s * t + (1 - s) * (1 - t)) * weight_factor
  py::object agree = s * t + (one - s) * (one - t);
  py::object rej_target = one - rej_score;
  check_probability_scores(s, score, "df_approved");
  check_probability_scores(rej_score, score, "df_rejected");
  br::set_column(app, py::str(kWeightCol), agree * self.attr("weight_factor"));
  br::set_column(rej, target, rej_target);
  br::set_column(rej, py::str(kWeightCol), py::float_(1.0));
  return combine(app, rej);
}

// ---- parceling ---------------------------------------------------------------

void parcel_init(py::object self, py::object target_col, py::object score_col,
                 py::object n_parcels) {
  base_init(self, target_col, score_col);
  self.attr("n_parcels") = py::int_(br::arg_pyint("n_parcels", n_parcels));
  self.attr("parcel_rates_") = py::none();
}

py::object parcel_infer(py::object self, py::object approved, py::object rejected,
                        py::object score_col) {
  py::object score = infer_inputs(self, approved, rejected, score_col);
  py::object target = self.attr("target_col");
  py::object n_parcels = self.attr("n_parcels");
  // Scores and target read as numbers, as their float64 copies (the approved
  // rows themselves pass through as given).
  py::object app_scores = scores_of(approved, "df_approved", score);
  py::object targets = targets_of(approved, target);
  py::object rej_scores = scores_of(rejected, "df_rejected", score);
  py::object app = approved.attr("copy")();
  py::object rej = rejected.attr("copy")();
  // Equal-frequency parcels of the approved scores; tied edges merge parcels.
  br::set_column(app, py::str(kParcelCol),
                 pd().attr("qcut")(app_scores, py::arg("q") = n_parcels, py::arg("labels") = false,
                                   py::arg("duplicates") = "drop"));
  py::object rates = targets.attr("groupby")(app[kParcelCol]).attr("mean")();
  self.attr("parcel_rates_") = rates;
  py::object fill = targets.attr("mean")();
  if (py::len(rej) == 0) {
    // Nothing to infer: an empty frame cannot be cut, and the result is the
    // approved rows, as every other strategy gives.
    br::set_column(rej, target,
                   pd().attr("Series")(py::list(), py::arg("index") = rej.attr("index"),
                                       py::arg("dtype") = "float64"));
  } else {
    // Equal-width parcels over the rejected scores' own range, matched to the
    // approved parcels by number.
    br::set_column(rej, py::str(kParcelCol),
                   pd().attr("cut")(rej_scores, py::arg("bins") = n_parcels,
                                    py::arg("labels") = false, py::arg("include_lowest") = true));
    br::set_column(rej, target, rej[kParcelCol].attr("map")(rates).attr("fillna")(fill));
  }
  app = app.attr("drop")(py::arg("columns") = kParcelCol);
  if (rej.attr("columns").attr("__contains__")(kParcelCol).cast<bool>()) {
    rej = rej.attr("drop")(py::arg("columns") = kParcelCol);
  }
  return combine(app, rej);
}

// ---- factory -----------------------------------------------------------------

py::list method_names(py::handle cls) { return py::list(cls.attr("_methods")); }

py::object factory_create(py::object cls, py::object method, py::kwargs kwargs) {
  std::string name = br::arg_str_value("method", method);
  py::object key = method.attr("lower")();
  py::object registry = cls.attr("_methods");
  if (!registry.attr("__contains__")(key).cast<bool>()) {
    std::string listed = py::repr(method_names(cls)).cast<std::string>();
    br::raise_value_error("Unknown method '" + name + "'. Available: " + listed);
  }
  return registry[key](**kwargs);
}

py::list factory_available(py::object cls) { return method_names(cls); }

// A strategy class: DeclinedFiller's subclass with its own constructor and infer.
using InferFn = py::object (*)(py::object, py::object, py::object, py::object);

// The roles of every strategy's infer. Which columns a strategy reads depends
// on the strategy (and the score column on the call: "" stands for the
// instance's), so the strategies read them themselves (column_of, scores_of,
// targets_of) with the door's refusals.
br::Roles infer_roles() {
  return br::Roles{"df_approved: frame", "df_rejected: frame", "score_col: typed str"};
}

template <class Init>
py::object build_strategy(py::module_& m, py::handle base, const char* name, const char* doc,
                          Init init, const char* param, py::object default_value,
                          const br::Roles& init_roles, InferFn infer, const char* infer_doc) {
  br::ClassBuilder cb(name, kModuleName, py::make_tuple(base), doc);
  cb.method("__init__", init, py::arg("self"), py::arg("target_col") = "target",
            py::arg("score_col") = "score", py::arg_v(param, default_value), init_roles);
  cb.method("infer", infer, py::arg("self"), py::arg("df_approved"), py::arg("df_rejected"),
            py::arg("score_col") = py::none(), infer_roles(), infer_doc);
  return cb.build_into(m);
}

}  // namespace

}  // namespace orvane::declined_fill

PYBIND11_MODULE(Declined_Fill, m) {
  using namespace orvane::declined_fill;
  m.doc() = "Reject inference: strategies that give rejected applications an inferred target.";

  py::object abc_base = orvane::bridge::import_module("abc").attr("ABC");
  br::ClassBuilder base("DeclinedFiller", kModuleName, py::make_tuple(abc_base),
                        R"doc(Base of the reject-inference strategies (abstract).

A strategy gives rejected applications an inferred target so that
approved and rejected rows can be modelled together. The base cannot be
created; use a subclass or DeclinedFillFactory.create.

Parameters
----------
target_col : str, default "target"
    Name of the 0/1 target column (present in the approved rows; written
    into the rejected rows).
score_col : str, default "score"
    Name of the score column.

Raises
------
TypeError
    `target_col` or `score_col` is not a str; creating the base itself
    (abstract method ``infer``).)doc");
  base.method("__init__", &base_init, py::arg("self"), py::arg("target_col") = "target",
              py::arg("score_col") = "score",
              br::Roles{"target_col: typed str", "score_col: typed str"});
  base.method("infer", &base_infer, py::arg("self"), py::arg("df_approved"), py::arg("df_rejected"),
              py::arg("score_col") = py::none(), infer_roles(),
              R"doc(Give the rejected rows an inferred target (abstract).

Each strategy defines it; the frames are not changed.

Parameters
----------
df_approved : pandas.DataFrame
    Approved applications, with the target column; not changed.
df_rejected : pandas.DataFrame
    Rejected applications; not changed.
score_col : str, optional
    Score column of this call; None or "" (default) uses the instance's
    ``score_col``.

Returns
-------
pandas.DataFrame
    In a strategy: one new frame: the approved rows, then the rejected rows, index
    renumbered 0..n-1. The base itself returns None.)doc");
  py::object filler = base.build_into(m);
  // `infer` is abstract: the base itself cannot be created.
  filler.attr("__abstractmethods__") = py::reinterpret_steal<py::object>(
      PyFrozenSet_New(py::make_tuple("infer").ptr()));

  build_strategy(
      m, filler, "SimpleAugmentInferrer",
      R"doc(Reject inference by simple augmentation: rejected rows get targets drawn at a bad rate.

Parameters
----------
target_col : str, default "target"
    Name of the 0/1 target column (present in the approved rows; written
    into the rejected rows).
score_col : str, default "score"
    Name of the score column. Not read by this strategy.
bad_rate : float, optional
    Probability (0 to 1) that a rejected row is bad; None (default) uses
    the approved rows' target mean.

Raises
------
TypeError
    `target_col` or `score_col` is not a str, or `bad_rate` is not a
    number or None.)doc",
      &simple_init, "bad_rate", py::none(),
      br::Roles{"target_col: typed str", "score_col: typed str", "bad_rate: float [0,1]"},
      &simple_infer,
      R"doc(Draw a 0/1 target for every rejected row at the bad rate.

The draws use numpy's global generator seeded with 42 at every call, so
they repeat from call to call.

Parameters
----------
df_approved : pandas.DataFrame
    Approved applications, with the target column; not changed.
df_rejected : pandas.DataFrame
    Rejected applications; not changed.
score_col : str, optional
    Score column of this call; None or "" (default) uses the instance's
    ``score_col``. Checked, not read.

Returns
-------
pandas.DataFrame
    One new frame: the approved rows, then the rejected rows, index
    renumbered 0..n-1; the rejected rows'
    target column holds the draws.

Raises
------
TypeError
    `df_approved` or `df_rejected` is not a DataFrame (named), or
    `score_col` is neither a str nor None.
KeyError
    The target column is missing from `df_approved` (when ``bad_rate`` is
    None): "target_col 'target' is not a column of df_approved".
ValueError
    The approved target holds text (when ``bad_rate`` is None), or the
    rate is not a probability.

Notes
-----
Re-seeds numpy's process-wide random generator.)doc");
  build_strategy(
      m, filler, "HardCutoffInferrer",
      R"doc(Reject inference by hard cut-off: rejected rows scoring below the cut-off are bad.

Parameters
----------
target_col : str, default "target"
    Name of the 0/1 target column (present in the approved rows; written
    into the rejected rows).
score_col : str, default "score"
    Name of the score column.
cutoff : float, default 0.5
    Rejected rows whose score is below it get target 1, the others 0
    (a missing score counts as good), in the score's units.

Raises
------
TypeError
    `target_col` or `score_col` is not a str, or `cutoff` is not a
    number.)doc",
      &hard_init, "cutoff", py::float_(0.5),
      br::Roles{"target_col: typed str", "score_col: typed str", "cutoff: float"}, &hard_infer,
      R"doc(Set the rejected rows' target to 1 below the cut-off, 0 otherwise.

Parameters
----------
df_approved : pandas.DataFrame
    Approved applications, with the target column; not changed.
df_rejected : pandas.DataFrame
    Rejected applications; not changed.
score_col : str, optional
    Score column of this call; None or "" (default) uses the instance's
    ``score_col``.

Returns
-------
pandas.DataFrame
    One new frame: the approved rows, then the rejected rows, index
    renumbered 0..n-1; the rejected rows'
    target is an int 0/1.

Raises
------
TypeError
    `df_approved` or `df_rejected` is not a DataFrame (named), or
    `score_col` is neither a str nor None, or the score column is not
    numeric ("variable 'score' is not numeric (dtype ...)").
KeyError
    The score column is missing from `df_rejected` ("score_col 'score' is
    not a column of df_rejected"); the approved rows are not read.)doc");
  build_strategy(
      m, filler, "FuzzyAugmentInferrer",
      R"doc(Reject inference by fuzzy augmentation: rejected rows get 1 - score as target.

Scores are read as probabilities (0 to 1) of being good. Approved rows
get the weight ``(s * t + (1 - s) * (1 - t)) * weight_factor`` in a
column ``_weight``; rejected rows get weight 1.

Parameters
----------
target_col : str, default "target"
    Name of the 0/1 target column (present in the approved rows; written
    into the rejected rows).
score_col : str, default "score"
    Name of the score column.
weight_factor : float, default 1.0
    Factor of the approved rows' weights.

Raises
------
TypeError
    `target_col` or `score_col` is not a str, or `weight_factor` is not a
    number.)doc",
      &fuzzy_init, "weight_factor", py::float_(1.0),
      br::Roles{"target_col: typed str", "score_col: typed str", "weight_factor: float"},
      &fuzzy_infer,
      R"doc(Give rejected rows the target 1 - score and every row a weight.

Parameters
----------
df_approved : pandas.DataFrame
    Approved applications, with the target column; not changed.
df_rejected : pandas.DataFrame
    Rejected applications; not changed.
score_col : str, optional
    Score column of this call; None or "" (default) uses the instance's
    ``score_col``.

Returns
-------
pandas.DataFrame
    One new frame: the approved rows, then the rejected rows, index
    renumbered 0..n-1; an added column
    ``_weight`` (approved: agreement of score and target times
    ``weight_factor``; rejected: 1.0); the rejected rows' target is
    1 - score (a fraction; missing scores stay missing).

Raises
------
TypeError
    `df_approved` or `df_rejected` is not a DataFrame (named), or
    `score_col` is neither a str nor None.
ValueError
    A score outside [0, 1] in either frame ("FuzzyAugmentInferrer needs
    scores between 0 and 1: ..."), or the
    approved target holds text.
KeyError
    The score or target column is missing.)doc");
  build_strategy(
      m, filler, "ParcelingInferrer",
      R"doc(Reject inference by parceling: rejected rows get the bad rate of their score parcel.

Parameters
----------
target_col : str, default "target"
    Name of the 0/1 target column (present in the approved rows; written
    into the rejected rows).
score_col : str, default "score"
    Name of the score column.
n_parcels : int, default 10
    Number of score parcels.

Attributes
----------
parcel_rates_ : pandas.Series or None
    Target mean of each approved parcel (index: parcel number), set by
    infer.

Raises
------
TypeError
    `target_col` or `score_col` is not a str, or `n_parcels` is not an
    int.)doc",
      &parcel_init, "n_parcels", py::int_(10),
      br::Roles{"target_col: typed str", "score_col: typed str", "n_parcels: count"}, &parcel_infer,
      R"doc(Give each rejected row the bad rate of its score parcel.

The approved scores are cut into `n_parcels` equal-frequency parcels
(tied edges merge parcels) and each parcel's target mean is taken; the
rejected scores are cut into `n_parcels` equal-width parcels over their
own range and matched by parcel number; a parcel without an approved
rate gets the approved target mean.

Parameters
----------
df_approved : pandas.DataFrame
    Approved applications, with the target column; not changed.
df_rejected : pandas.DataFrame
    Rejected applications; not changed.
score_col : str, optional
    Score column of this call; None or "" (default) uses the instance's
    ``score_col``.

Returns
-------
pandas.DataFrame
    One new frame: the approved rows, then the rejected rows, index
    renumbered 0..n-1; the rejected rows'
    target is a rate (0 to 1).

Raises
------
TypeError
    `df_approved` or `df_rejected` is not a DataFrame (named), or
    `score_col` is neither a str nor None, or a score column is not
    numeric ("variable 'score' is not numeric (dtype ...)").
KeyError
    The score or target column is missing ("score_col 'score' is not a
    column of df_rejected", "target_col 'target' is not a column of
    df_approved").
ValueError
    The approved target holds text ("Target column 'target' must hold 0/1
    numbers; ...").

Side effects
------------
Sets the instance's ``parcel_rates_``.)doc");

  py::dict registry;
  for (const MethodEntry& e : kMethods) registry[e.name] = m.attr(e.class_name);
  br::ClassBuilder factory("DeclinedFillFactory", kModuleName, py::tuple(),
                           R"doc(Creates a reject-inference strategy from its name.

Names: "simple" and "augment" (SimpleAugmentInferrer), "hard" and
"hardcutoff" (HardCutoffInferrer), "fuzzy" (FuzzyAugmentInferrer),
"parceling" and "parcel" (ParcelingInferrer); case is ignored.)doc");
  factory.add_raw("_methods", registry);
  factory.class_method("create", &factory_create, py::arg("cls"), py::arg("method") = "parceling",
                       br::Roles{"method: typed str"},
                       R"doc(Create the strategy of a name.

Parameters
----------
method : str, default "parceling"
    Strategy name (see available_methods; case is ignored).
**kwargs
    Passed to the strategy's constructor (``target_col``, ``score_col``
    and its own setting).

Returns
-------
DeclinedFiller
    The new strategy.

Raises
------
ValueError
    Unknown name ("Unknown method '...'. Available: [...]").
TypeError
    `method` is not a str, or a keyword the strategy does not take.)doc");
  factory.class_method("available_methods", &factory_available, py::arg("cls"),
                       R"doc(The strategy names create accepts.

Returns
-------
list of str
    ['simple', 'augment', 'hard', 'hardcutoff', 'fuzzy', 'parceling',
    'parcel'].)doc");
  factory.build_into(m);
}
