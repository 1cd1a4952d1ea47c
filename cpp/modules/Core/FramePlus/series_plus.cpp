// SeriesPlus: a pandas Series subclass with score and frequency methods.
#include "frameplus.hpp"

namespace orvane::frameplus {

namespace {

// Assembles a Python class on top of pandas.Series at run time and returns the class object.
// Methods are registered as native lambdas that receive their arguments as a vector, with self
// first, and pass the column to a helper or back to pandas. Two constructor properties tell pandas
// which class to use for derived results, which keeps the extra methods available along a chain of
// operations. Shared module state is read when a lambda runs, not while the class is being built.
constexpr const char* kSeriesCls = "SeriesPlus";

}  // namespace

py::object build_series_plus() {
  bridge::ClassBuilder cb(kSeriesCls, kModuleName, py::make_tuple(bridge::pandas().attr("Series")),
                          R"doc(A pandas Series with scorecard utility methods.

Wrap a column once (``SeriesPlus(s)``); copies, selections, arithmetic and
element-wise ``apply`` then give ``SeriesPlus`` again, and expanding it to a
frame gives a ``FramePlus``.

Parameters
----------
data : pandas.Series, array-like, dict or scalar
    Passed unchanged, with `*args` and `**kwargs`, to ``pandas.Series``.
*args
    Further positional arguments of ``pandas.Series`` (index, dtype, name,
    copy).
**kwargs
    Further keyword arguments of ``pandas.Series``.

Examples
--------
>>> from Orvane.Core.FramePlus import SeriesPlus
>>> p = SeriesPlus([1 / 16, 0.5])
>>> p.odds_score().round(5).tolist()
[500.0, 421.86219]
>>> type(p * 2).__name__
'SeriesPlus'
)doc");
  // The lambda takes the raw call, so self is the first item of args. The names vector and the
  // vector of two null objects run in parallel: a name added to one needs a slot in the other.
  cb.method_with_signature(
      "__init__",
      [](py::args args, py::kwargs kwargs) {
        // Looked up at each construction rather than captured, so series_init must be set before
        // the first instance is made, not before the class is built.
        return init_instance(kSeriesCls, state().series_init, args, kwargs);
      },
      bridge::ParamList().add("self").add("data").var_args().var_kwargs(), nullptr,
      // `data` goes to pandas unchanged, whatever it holds.
      std::make_shared<bridge::Door>(std::string(kSeriesCls) + ".__init__",
                                     std::vector<std::string>{"self", "data"},
                                     std::vector<py::object>(2),
                                     bridge::Roles{"data: any (passed unchanged to the pandas "
                                                   "Series constructor, which takes any data)"}));
  // Returns the class itself, not an instance; pandas calls it to wrap same-dimension results.
  // Without it, `s * 2` would be a plain Series and lose odds_score.
  cb.readonly_property("_constructor", [](py::object) { return module_class("SeriesPlus"); });
  // Used by to_frame(), for example. The lookup waits until then, so FramePlus need not exist
  // while this class is built.
  cb.readonly_property("_constructor_expanddim",
                       [](py::object) { return module_class("FramePlus"); });

  add_method(cb, kSeriesCls, "to_pdSeries",
             {required("self"), optional("inplace", py::bool_(false))}, bridge::Roles{kInplaceRole},
             R"doc(The series as a plain pandas Series.

Parameters
----------
inplace : bool, default False
    True: build it from the series itself (pandas shares the values);
    False: from a deep copy, so changing the result leaves this series as
    it is.

Returns
-------
pandas.Series
    An object whose type is exactly ``pandas.Series``.
)doc",
             [](std::vector<py::object>& v) -> py::object {
               const bool inplace = bridge::arg_bool(v[1]);
               // copy() is deep by default, yet in an object column both arrays still refer to the
               // same Python objects.
               py::object source = inplace ? v[0] : v[0].attr("copy")();
               // Calling pandas.Series directly bypasses _constructor, which would give the
               // subclass again. Index and name come from the source.
               return bridge::pandas().attr("Series")(source);
             });
  // One doubling as an example: p = 2/17 has odds 2:15, so it scores 480.
  add_method(cb, kSeriesCls, "odds_score", {required("self")}, bridge::Roles{},
             R"doc(Score points from probabilities of the bad outcome.

Each value p becomes 500 - 20 / ln 2 * (ln 15 + ln(p / (1 - p))): 500 points
where the odds p / (1 - p) are 1:15 (p = 1/16), 20 points fewer each time
the odds double, so a higher probability gives fewer points (p = 0.5 gives
421.86219). p = 0 gives +inf, p = 1 gives -inf, p outside [0, 1] or missing
gives NaN; nothing is clipped or validated. Numbers held in another form
(pandas' nullable or Arrow numbers, Python numbers with None in an object
series, a categorical of numbers) are scored as their float64 copy.

Returns
-------
SeriesPlus
    The score points, with the same index and name.

Raises
------
TypeError
    The series does not hold numbers (dates, time spans, periods,
    intervals, text, complex numbers): "variable '<name>' is not numeric
    (dtype ...)", named by the series' name ('self' without one).
)doc",
             [](std::vector<py::object>& v) { return odds_score_column(v[0]); });
  // The cap takes effect from about x = 0.89928: 0.5 gives 0.556, while 0.95 would give 1.0564 and
  // becomes 0.9999999.
  add_method(cb, kSeriesCls, "scale_score", {required("self")}, bridge::Roles{},
             R"doc(The values scaled by 1.112 and capped at 0.9999999.

Every value x becomes x * 1.112, or 0.9999999 where that exceeds 0.9999999;
nothing is clipped from below and missing values stay missing.

Returns
-------
SeriesPlus
    The scaled values (floats), with the same index and name.

Raises
------
TypeError
    The series does not hold numbers (dates, time spans, periods,
    intervals, text, complex numbers): "variable '<name>' is not numeric
    (dtype ...)", named by the series' name ('self' without one).
)doc",
             [](std::vector<py::object>& v) { return scale_score_column(v[0]); });
  // For a, a, b, NaN the frequencies are 2, 1, 1 and cumPercent runs 0.5, 0.75, 1.0.
  add_method(cb, kSeriesCls, "proc_freq", {required("self")}, bridge::Roles{},
             R"doc(One-way frequency table of the values, with cumulative columns.

Returns
-------
pandas.DataFrame
    A plain frame with one row per distinct value (missing values counted
    as one value), most frequent first, and the columns ``frequency``
    (count), ``percent`` (share of all values, 0 to 1, not a percentage),
    ``cumFrequency`` and ``cumPercent`` (running sums).
)doc",
             [](std::vector<py::object>& v) { return proc_freq_column(v[0]); });
  // Comes after every method and property is registered. No module is passed in, so publishing the
  // class is left to the caller.
  return cb.build();
}

}  // namespace orvane::frameplus
