// Orvane.Sample.Declined_Fill: reject inference. Four strategies give rejected
// applications an inferred target so that approved and rejected rows can be
// modelled together; a factory creates a strategy from its name.
//
// Every strategy works on copies of the frames it writes to and returns one new
// frame: the approved rows, then the rejected rows, renumbered 0..n-1. The
// whole-column steps (comparisons, arithmetic, qcut/cut, group means) are the
// pandas operations that define the results, called once per column.
#include "bridge/bridge.hpp"
#include "bridge/frame_set.hpp"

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
  resolve_score_col(self, score_col);  // checked, though this strategy reads no score
  py::object target = self.attr("target_col");
  py::object rate = self.attr("bad_rate");
  if (rate.is_none()) rate = approved[target].attr("mean")();
  // Re-seeding on every call makes the draws repeat from call to call.
  py::object random = np().attr("random");
  random.attr("seed")(42);
  py::object draws = random.attr("binomial")(1, rate, py::len(rejected));
  py::object out = rejected.attr("copy")();
  br::set_column(out, target, draws);
  return combine(approved, out);
}

// ---- hard cut-off ------------------------------------------------------------

void hard_init(py::object self, py::object target_col, py::object score_col,
               py::object cutoff) {
  base_init(self, target_col, score_col);
  self.attr("cutoff") = py::float_(br::arg_float("cutoff", cutoff));
}

py::object hard_infer(py::object self, py::object approved, py::object rejected,
                      py::object score_col) {
  py::object score = resolve_score_col(self, score_col);
  py::object out = rejected.attr("copy")();
  // A missing score compares False, so it counts as good.
  py::object below = out[score].attr("__lt__")(self.attr("cutoff"));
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
  if (!outside.attr("any")().cast<bool>()) return;
  py::object first = scores[outside].attr("iloc")[py::int_(0)];
  br::raise_value_error("FuzzyAugmentInferrer needs scores between 0 and 1: column " +
                        py::repr(score).cast<std::string>() + " of " + frame_name +
                        " holds " + py::str(first).cast<std::string>());
}

py::object fuzzy_infer(py::object self, py::object approved, py::object rejected,
                       py::object score_col) {
  py::object score = resolve_score_col(self, score_col);
  py::object target = self.attr("target_col");
  py::object app = approved.attr("copy")();
  py::object rej = rejected.attr("copy")();
  py::object s = app[score];
  py::object t = app[target];
  py::object one = py::int_(1);
  // (s * t + (1 - s) * (1 - t)) * weight_factor
  py::object agree = s * t + (one - s) * (one - t);
  py::object rej_score = rej[score];
  py::object rej_target = one - rej_score;
  // After the arithmetic, so that non-numeric scores fail there as before.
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
  py::object score = resolve_score_col(self, score_col);
  py::object target = self.attr("target_col");
  py::object n_parcels = self.attr("n_parcels");
  py::object app = approved.attr("copy")();
  py::object rej = rejected.attr("copy")();
  // Equal-frequency parcels of the approved scores; tied edges merge parcels.
  br::set_column(app, py::str(kParcelCol),
                 pd().attr("qcut")(app[score], py::arg("q") = n_parcels,
                                   py::arg("labels") = false, py::arg("duplicates") = "drop"));
  py::object rates = app.attr("groupby")(kParcelCol)[target].attr("mean")();
  self.attr("parcel_rates_") = rates;
  py::object fill = app[target].attr("mean")();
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
                   pd().attr("cut")(rej[score], py::arg("bins") = n_parcels,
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

template <class Init>
py::object build_strategy(py::module_& m, py::handle base, const char* name, const char* doc,
                          Init init, const char* param, py::object default_value,
                          InferFn infer) {
  br::ClassBuilder cb(name, kModuleName, py::make_tuple(base), doc);
  cb.method("__init__", init, py::arg("self"), py::arg("target_col") = "target",
            py::arg("score_col") = "score", py::arg_v(param, default_value));
  cb.method("infer", infer, py::arg("self"), py::arg("df_approved"), py::arg("df_rejected"),
            py::arg("score_col") = py::none());
  return cb.build_into(m);
}

}  // namespace

}  // namespace orvane::declined_fill

PYBIND11_MODULE(Declined_Fill, m) {
  using namespace orvane::declined_fill;
  m.doc() = "Reject inference: strategies that give rejected applications an inferred target.";

  py::object abc_base = py::module_::import("abc").attr("ABC");
  br::ClassBuilder base("DeclinedFiller", kModuleName, py::make_tuple(abc_base),
                        "Base of the reject-inference strategies (abstract).");
  base.method("__init__", &base_init, py::arg("self"), py::arg("target_col") = "target",
              py::arg("score_col") = "score");
  base.method("infer", &base_infer, py::arg("self"), py::arg("df_approved"),
              py::arg("df_rejected"), py::arg("score_col") = py::none());
  py::object filler = base.build_into(m);
  // `infer` is abstract: the base itself cannot be created.
  filler.attr("__abstractmethods__") =
      py::reinterpret_steal<py::object>(PyFrozenSet_New(py::make_tuple("infer").ptr()));

  build_strategy(m, filler, "SimpleAugmentInferrer",
                 "Rejected rows get targets drawn at a bad rate.", &simple_init, "bad_rate",
                 py::none(), &simple_infer);
  build_strategy(m, filler, "HardCutoffInferrer",
                 "Rejected rows scoring below the cut-off are bad.", &hard_init, "cutoff",
                 py::float_(0.5), &hard_infer);
  build_strategy(m, filler, "FuzzyAugmentInferrer",
                 "Rejected rows get the score's complement as target, approved rows a weight.",
                 &fuzzy_init, "weight_factor", py::float_(1.0), &fuzzy_infer);
  build_strategy(m, filler, "ParcelingInferrer",
                 "Rejected rows get the bad rate of their score parcel.", &parcel_init,
                 "n_parcels", py::int_(10), &parcel_infer);

  py::dict registry;
  for (const MethodEntry& e : kMethods) registry[e.name] = m.attr(e.class_name);
  br::ClassBuilder factory("DeclinedFillFactory", kModuleName, py::tuple(),
                           "Creates a reject-inference strategy from its name.");
  factory.add_raw("_methods", registry);
  factory.class_method("create", &factory_create, py::arg("cls"),
                       py::arg("method") = "parceling");
  factory.class_method("available_methods", &factory_available, py::arg("cls"));
  factory.build_into(m);
}
