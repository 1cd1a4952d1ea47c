// The PSI batch: expected sets binned through quick_binning and actual rows
// counted without the GIL, both in jobs on the core pool while the calling
// thread prepares the next variable, then shares, terms and sums of every
// comparison in one go (one numpy log over all ratios, so the terms are
// numpy's to the last bit).
#include "bridge/runtime/gil.hpp"
#include "drift.hpp"

#include "bridge/runtime/lib_threads.hpp"

#include <cmath>
#include <unordered_set>
#include <utility>

namespace orvane::drift {

namespace {
using bridge::numpy;
using bridge::pandas;

// Computes PSI values in batches. A caller wraps a column, keeps it in a Batch, has the expected
// values binned by a Python call in a pool job, adds comparisons against that set and asks for
// counts. Counts asked for before the bins exist are parked on the set and posted once it is
// resolved. finish() resolves what is left, waits for the counts and computes shares, terms and
// sums; only then may the result helpers read a comparison. Counting jobs work on plain arrays
// without the GIL, so what they read must stay alive in the batch.
py::object* g_module = nullptr;
py::object* g_logger = nullptr;

// Only numpy's float64 matches. float32 and the nullable Float64 of pandas do not, and take the
// path through make_ready.
bool is_float64(py::handle series) {
  py::object dtype = series.attr("dtype");
  return dtype.equal(numpy().attr("dtype")("float64"));
}

// Python's == between two names, False when the comparison fails or is ambiguous.
bool same_name(py::handle a, py::handle b) {
  // Identity is tested first so that a NaN name matches itself, although NaN == NaN is false.
  if (a.ptr() == b.ptr()) return true;
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
  if (!r) {
    bridge::clear_failure();
    return false;
  }
  // The comparison may return an object without a single truth value, such as an array, so this
  // step can raise as well.
  const int t = PyObject_IsTrue(r);
  Py_DECREF(r);
  if (t < 0) {
    bridge::clear_failure();
    return false;
  }
  return t == 1;
}
}  // namespace

void set_module(py::module_& m) {
  // Held through pointers that are never freed: a static py::object would drop its reference in a
  // destructor that can run after the interpreter is gone.
  g_module = new py::object(m);
  g_logger = new py::object(bridge::get_logger(kModuleName));
}

py::handle module() { return *g_module; }

void warn_zero_psi(const std::string& what) { bridge::log_warning(*g_logger, what); }

double to_float(py::handle obj) {
  if (PyFloat_CheckExact(obj.ptr())) return PyFloat_AS_DOUBLE(obj.ptr());
  const double v = PyFloat_AsDouble(obj.ptr());
  // -1.0 is both a legal result and the error signal, so the error flag decides: the integer -1
  // converts normally, a str raises.
  if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

void read_bin_settings(Settings& s, py::handle min_bin_prop, py::handle content,
                       py::handle precision) {
  s.min_bin_prop = to_float(min_bin_prop);
  s.content = to_float(content);
  s.precision = bridge::arg_int("precision", precision);
}

// ---- columns -----------------------------------------------------------------

VarColumn var_column(py::object series) {
  VarColumn c;
  c.name = series.attr("name");
  // Binned as numbers: dates, text and categories of text are refused by name.
  bridge::require_numeric_variable(series, c.name);
  // A NaN value of a nullable float column is missing, as in the float64 copy.
  series = bridge::nan_as_missing(series);
  // For other dtypes only the series is set here; data stays null and size 0 until make_ready
  // fills them.
  c.series = series;
  if (is_float64(series)) {
    c.f64 = true;
    c.values = bridge::DoubleArray::ensure(numpy().attr("asarray")(series));
    if (!c.values) throw py::error_already_set();
    c.round = true;
    c.ready = true;
    // The pointer refers to the buffer that values holds, so it stays valid when the VarColumn is
    // moved into the batch.
    c.data = c.values.data();
    c.size = static_cast<std::size_t>(c.values.shape(0));
  }
  return c;
}

void make_ready(VarColumn& c, const Settings& s) {
  // Float64 columns arrive ready, and a second call on a converted column costs nothing.
  if (c.ready) return;
  // Missing values dropped, the rest rounded by pandas, put back at their rows.
  py::handle np = numpy();
  py::object present = np.attr("asarray")(c.series.attr("notna")(), py::arg("dtype") = "bool");
  py::object rounded = c.series.attr("dropna")().attr("round")(s.precision);
  py::object vals = rounded.attr("to_numpy")(py::arg("dtype") = "float64",
                                             py::arg("na_value") = np.attr("nan"));
  // Row positions must survive because row lists and group codes index this array. With precision
  // 2, the column 1.234, missing, 5.678 gives the mask true, false, true and the rounded values
  // 1.23, 5.68, which land as 1.23, NaN, 5.68.
  py::object full = np.attr("full")(py::len(c.series), np.attr("nan"));
  full[present] = vals;
  c.values = bridge::DoubleArray::ensure(full);
  if (!c.values) throw py::error_already_set();
  // The values are already rounded, so the bin cutter is told not to round them again.
  c.round = false;
  c.ready = true;
  c.data = c.values.data();
  c.size = static_cast<std::size_t>(c.values.shape(0));
}

py::object clean_series(const VarColumn& col, const std::vector<std::int64_t>* rows) {
  if (!col.f64) {
    py::object s = col.series;
    if (rows) {
      // Copied because to_numpy takes the vector over, while the caller's list may still be needed
      // for counting.
      std::vector<std::int64_t> r(*rows);
      s = s.attr("take")(bridge::to_numpy<std::int64_t>(std::move(r)));
    }
    return s.attr("dropna")();
  }
  const double* x = col.data;
  if (!rows) {
    std::size_t missing = 0;
    for (std::size_t i = 0; i < col.size; ++i) missing += std::isnan(x[i]);
    // The original series is returned itself, without a copy.
    if (missing == 0) return col.series;  // nothing to drop
  }
  std::vector<double> kept;
  {
    // The loops touch only raw doubles, so binning jobs that need the GIL can run meanwhile. Row
    // numbers are not checked and must lie within the column.
    orvane::bridge::ReleaseGil nogil;
    if (rows) {
      kept.reserve(rows->size());
      for (std::int64_t r : *rows) {
        if (!std::isnan(x[r])) kept.push_back(x[r]);
      }
    } else {
      kept.reserve(col.size);
      for (std::size_t i = 0; i < col.size; ++i) {
        if (!std::isnan(x[i])) kept.push_back(x[i]);
      }
    }
  }
  // The new series has a fresh index from 0; only the name carries over from the column.
  return pandas().attr("Series")(bridge::to_numpy<double>(std::move(kept)),
                                 py::arg("name") = col.name);
}

// ---- batch -------------------------------------------------------------------

namespace {
// The ninth unresolved binning makes bin_expected resolve the first one, which also bounds how
// many input frames are held at once.
constexpr std::size_t kUnderWay = 8;  // binnings started ahead of the counting
}  // namespace

Batch::Batch(const Settings& s) : s_(s) {}

Batch::~Batch() {
  // Binnings still under way (the batch is left on an error) are skipped if
  // not started; the GIL goes while the started ones end, as they need it.
  leaving_ = true;
  orvane::bridge::ReleaseGil nogil;
  try {
    binning_.wait();
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
    // The jobs keep their errors themselves; nothing to pass on from here.
  }
}

// The stores are deques because push_back on a deque leaves references to existing elements valid.
// Jobs and comparisons hold such references while more data is added; a vector would move its
// elements when it grows.
VarColumn& Batch::keep(VarColumn col) {
  columns_.push_back(std::move(col));
  return columns_.back();
}

const std::vector<std::int64_t>& Batch::keep_rows(std::vector<std::int64_t> rows) {
  rows_.push_back(std::move(rows));
  return rows_.back();
}

const std::vector<std::int32_t>& Batch::keep_codes(std::vector<std::int32_t> codes) {
  codes_.push_back(std::move(codes));
  return codes_.back();
}

const ExpectedBins& Batch::bin_expected(py::object clean, std::string context) {
  ExpectedBins e;
  e.name = clean.attr("name");
  // quick_binning reads the values as the column of that name of the frame
  // made from them; a Series without a name makes a frame with no such column
  // (the lookup's KeyError, named here before any job starts)
  if (e.name.is_none())
    bridge::raise_key_error(
        py::str("the expected series has no name: the frame made from it "
                "has no column None for quick_binning to bin"));
  e.context = std::move(context);
  e.frame = pandas().attr("DataFrame")(clean);
  e.pending = true;
  // Stored before the job is posted, since the job captures a reference to the stored element and
  // not to the local one.
  expected_.push_back(std::move(e));
  ExpectedBins& out = expected_.back();
  // The job takes the GIL for the call; quick_binning lets it go around its
  // own native passes, so a few binnings overlap. It never throws: an error is
  // kept for the calling thread, which raises it when it resolves the set.
  out.job = binning_.post([this, &out] {
    if (leaving_) return;
    if (bridge::gil_closed_to_this_thread()) {  // asking for the GIL would end the thread
      out.error = std::make_exception_ptr(std::runtime_error("the interpreter is shutting down"));
      return;
    }
    orvane::bridge::AcquireGil gil;
    try {
      run_binning(out);
    } catch (core::ForcedUnwind&) {
      // Passed on, because the handler below would otherwise keep it as an ordinary error and stop
      // the unwind.
      throw;
    } catch (...) {
      out.error = std::current_exception();
    }
  });
  under_way_.push_back(&out);
  while (under_way_.size() > kUnderWay) resolve_oldest();
  return out;
}

void Batch::run_binning(ExpectedBins& e) {
  // The job only stores the packed result. resolve_oldest unpacks it on the calling thread, so
  // edges, counts and the waiting lists are never changed from a pool thread.
  e.result = module().attr("quick_binning")(
      e.frame, e.name, py::arg("labels") = py::none(), py::arg("nbins") = s_.buckets,
      py::arg("precision") = s_.precision, py::arg("equal_freq") = s_.equal_freq,
      py::arg("right") = true, py::arg("include_lowest") = false,
      py::arg("min_bin_prop") = s_.min_bin_prop, py::arg("tree_binning") = false,
      py::arg("target") = py::none(), py::arg("random_state") = 42);
}

void Batch::resolve_oldest() {
  ExpectedBins& e = *under_way_.front();
  // Removed before the wait and before any error is rethrown, so a later settle() goes on with the
  // next set instead of meeting this one again.
  under_way_.pop_front();
  {
    // The job needs the GIL to call quick_binning; waiting with it held would deadlock.
    orvane::bridge::ReleaseGil nogil;
    binning_.wait(e.job);
  }
  e.pending = false;
  e.frame = py::object();
  if (e.error) std::rethrow_exception(std::exchange(e.error, nullptr));
  py::tuple r = std::exchange(e.result, py::object());
  py::object binned = r[0];
  bridge::DoubleColumn edges = bridge::as_double_column(r[1]);
  e.edges.assign(edges.data, edges.data + edges.size);
  // No edges means there was no value to bin. counts then stays empty, which is what empty()
  // tests, and no counting job is posted for the set.
  if (!e.edges.empty()) {
    py::object cat = binned.attr("cat");
    e.dtype = binned.attr("dtype");
    // k bins need k + 1 edges, so 4 edges go with 3 categories. A mismatch must stop here, because
    // the expected counts follow the categories while the actual values are cut by the edges.
    const std::size_t k = py::len(cat.attr("categories"));
    if (k + 1 != e.edges.size()) {
      bridge::raise_runtime_error("quick_binning returned " + std::to_string(e.edges.size()) +
                                  " edges for " + std::to_string(k) + " bins");
    }
    // pandas stores category codes in small integer types such as int8, hence the cast to one
    // fixed type.
    auto codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
        numpy().attr("asarray")(cat.attr("codes")));
    if (!codes) throw py::error_already_set();
    e.counts.assign(k, 0);
    const std::int64_t* cp = codes.data();
    const std::size_t n = static_cast<std::size_t>(codes.size());
    orvane::bridge::ReleaseGil nogil;
    for (std::size_t i = 0; i < n; ++i) {
      // Code -1 marks a value in no bin. Codes 0, 2, -1, 2 over three bins give the counts 1, 0,
      // 2.
      if (cp[i] >= 0) ++e.counts[static_cast<std::size_t>(cp[i])];
    }
  }
  // Must come before the parked jobs are run: they post counting work that writes straight into
  // these arrays.
  for (Comparison* c : e.waiting) c->actual_counts.assign(e.counts.size(), 0);
  e.waiting.clear();
  std::vector<std::function<void()>> jobs;
  jobs.swap(e.on_ready);
  for (auto& job : jobs) job();
}

void Batch::settle() {
  while (!under_way_.empty()) resolve_oldest();
}

Comparison& Batch::add(const ExpectedBins& e, py::object actual_name, std::string context) {
  Comparison c;
  c.expected = &e;
  c.actual_name = std::move(actual_name);
  c.context = std::move(context);
  comparisons_.push_back(std::move(c));
  Comparison& out = comparisons_.back();
  if (e.resolved()) {
    out.actual_counts.assign(e.counts.size(), 0);
  } else {
    // The number of bins is not known yet, so resolve_oldest sizes actual_counts later.
    e.waiting.push_back(&out);
  }
  return out;
}

void Batch::count_rows(const VarColumn& col, const std::vector<std::int64_t>* rows, Comparison& c) {
  if (!c.expected->resolved()) {
    // The closure keeps references and the raw rows pointer, and may run long after the caller has
    // moved on. The column and the rows must therefore come from keep and keep_rows, not from
    // locals.
    c.expected->on_ready.push_back([this, &col, rows, &c] { post_count_rows(col, rows, c); });
    return;
  }
  post_count_rows(col, rows, c);
}

void Batch::count_groups(const VarColumn& col, const std::vector<std::int32_t>& groups,
                         const ExpectedBins& e, std::vector<Comparison*> per_group) {
  if (!e.resolved()) {
    e.on_ready.push_back(
        [this, &col, &groups, &e, per_group] { post_count_groups(col, groups, e, per_group); });
    return;
  }
  post_count_groups(col, groups, e, std::move(per_group));
}

void Batch::post_count_rows(const VarColumn& col, const std::vector<std::int64_t>* rows,
                            Comparison& c) {
  if (c.expected->empty()) return;
  const int precision = static_cast<int>(s_.precision);
  // The job reads col when it runs, so a column that is not float64 must have gone through
  // make_ready before this. It writes only to the counts of its own comparison, so jobs for
  // different comparisons need no lock.
  counting_.post([&c, &col, rows, precision] {
    core::BinCutter cut(c.expected->edges, precision, col.round);
    if (rows) {
      core::count_bins_at(col.data, rows->data(), rows->size(), cut, c.actual_counts.data());
    } else {
      core::count_bins(col.data, col.size, cut, c.actual_counts.data());
    }
  });
}

void Batch::post_count_groups(const VarColumn& col, const std::vector<std::int32_t>& groups,
                              const ExpectedBins& e, std::vector<Comparison*> per_group) {
  if (e.empty()) return;
  const int precision = static_cast<int>(s_.precision);
  counting_.post([&col, &groups, &e, per_group = std::move(per_group), precision] {
    core::BinCutter cut(e.edges, precision, col.round);
    const std::size_t k = cut.bins();
    // One flat table, group after group: bin b of group g is at g * k + b, so with 3 bins group 2
    // fills places 6 to 8. per_group needs an entry for each group number in the codes, a null one
    // included.
    std::vector<std::int64_t> counts(per_group.size() * k, 0);
    core::count_bins_by_group(col.data, groups.data(), col.size, cut, counts.data());
    for (std::size_t g = 0; g < per_group.size(); ++g) {
      // Rows of a group that is not compared are counted in the shared pass and their counts
      // dropped here.
      if (!per_group[g]) continue;
      std::copy(counts.begin() + g * k, counts.begin() + (g + 1) * k,
                per_group[g]->actual_counts.begin());
    }
  });
}

void Batch::finish() {
  // Has to come before the wait below, because resolving a set is what posts its parked counting
  // jobs.
  settle();
  {
    orvane::bridge::ReleaseGil nogil;
    counting_.wait();
  }
  std::size_t total = 0;
  // All ratios share one array, so comparisons with 3 and 5 bins take places 0 to 2 and 3 to 7.
  // The two loops below must visit the comparisons in the same order and advance the offset alike,
  // or logs would be paired with the wrong terms.
  for (const Comparison& c : comparisons_) total += c.expected->counts.size();
  std::vector<double> ratios(total);
  std::size_t off = 0;
  for (Comparison& c : comparisons_) {
    const std::size_t k = c.expected->counts.size();
    c.expected_share.resize(k);
    c.actual_share.resize(k);
    c.terms.resize(k);
    core::floored_shares(c.expected->counts.data(), k, s_.content, c.expected_share.data());
    core::floored_shares(c.actual_counts.data(), k, s_.content, c.actual_share.data());
    core::psi_ratios(c.expected_share.data(), c.actual_share.data(), k, c.terms.data(),
                     ratios.data() + off);
    off += k;
  }
  py::object logs_obj = numpy().attr("log")(bridge::to_numpy<double>(std::move(ratios)));
  bridge::DoubleColumn logs = bridge::as_double_column(logs_obj);
  off = 0;
  std::unordered_set<const ExpectedBins*> warned;
  for (Comparison& c : comparisons_) {
    const std::size_t k = c.expected->counts.size();
    c.psi = core::psi_finish(c.terms.data(), logs.data + off, k);
    off += k;
    if (c.expected->empty()) {
      // Several comparisons can share one expected set, for instance one per group, so an empty
      // set is reported once and not for each of them.
      if (warned.insert(c.expected).second) {
        warn_zero_psi("PSI of " + c.expected->context +
                      " is 0: the expected set has no non-missing value");
      }
      continue;
    }
    // Only values that fell into a bin are summed, so n is 0 when the actual values are all
    // missing and also when they all lie outside the bins.
    std::int64_t n = 0;
    for (std::int64_t v : c.actual_counts) n += v;
    if (n == 0) {
      warn_zero_psi("PSI of " + c.context +
                    " is 0: the actual set has no non-missing value in any bin");
    }
  }
}

// ---- results -----------------------------------------------------------------

py::object psi_value(const Comparison& c) { return numpy().attr("float64")(c.psi); }

py::object detail_table(const Comparison& c) {
  py::handle pd = pandas();
  py::handle np = numpy();
  const ExpectedBins& e = *c.expected;
  // Copied because to_numpy takes the vectors over and the comparison must keep its own.
  std::vector<std::int64_t> ec = e.counts, ac = c.actual_counts;
  std::vector<double> ep = c.expected_share, ap = c.actual_share, t = c.terms;
  py::dict cols;
  cols["expected_count"] = bridge::to_numpy<std::int64_t>(std::move(ec));
  cols["actual_count"] = bridge::to_numpy<std::int64_t>(std::move(ac));
  cols["expected_percent"] = bridge::to_numpy<double>(std::move(ep));
  cols["actual_percent"] = bridge::to_numpy<double>(std::move(ap));
  cols["psi_component"] = bridge::to_numpy<double>(std::move(t));
  py::object index;
  if (e.empty()) {
    // Gives a table with the same five columns and no rows.
    index = pd.attr("Index")(py::list(), py::arg("dtype") = "object");
  } else {
    // The bins as pandas' value counts index them; the index keeps the name
    // only when both series carry the same one.
    py::object name = same_name(e.name, c.actual_name) ? e.name : py::none();
    // One code per bin in bin order, so bins with a count of 0 keep their row and the index lines
    // up with the count columns.
    py::object codes = np.attr("arange")(e.counts.size());
    py::object cat = pd.attr("Categorical").attr("from_codes")(codes, py::arg("dtype") = e.dtype);
    index = pd.attr("CategoricalIndex")(cat, py::arg("name") = name);
  }
  return pd.attr("DataFrame")(cols, py::arg("index") = index);
}

// ---- grouping ----------------------------------------------------------------

Grouping group_rows(py::handle frame, py::handle by) {
  py::object g = frame.attr("groupby")(by, py::arg("sort") = true, py::arg("observed") = true);
  Grouping out;
  py::object index = g.attr("size")().attr("index");
  const bool by_list = PyList_Check(by.ptr());
  const bool multi = py::isinstance(index, pandas().attr("MultiIndex"));
  for (py::handle k : index) {
    // Grouping by a list of one column still yields a flat index, so its keys are wrapped: "north"
    // becomes ("north",). With two or more columns the MultiIndex already yields tuples.
    if (by_list && !multi) {
      out.keys.append(py::make_tuple(k));
    } else {
      out.keys.append(k);
    }
  }
  // A row with a missing key can come back as NaN, which has no int32 value; it becomes -1, the
  // code the counting and rows_of_groups leave out.
  py::object ng = g.attr("ngroup")().attr("fillna")(-1);
  auto codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(
      ng.attr("to_numpy")(py::arg("dtype") = "int32"));
  if (!codes) throw py::error_already_set();
  out.codes.assign(codes.data(), codes.data() + codes.size());
  return out;
}

std::vector<std::vector<std::int64_t>> rows_of_groups(const Grouping& g, std::size_t from,
                                                      std::size_t to) {
  std::vector<std::vector<std::int64_t>> rows(g.n_groups());
  for (std::size_t i = from; i < to; ++i) {
    const std::int32_t c = g.codes[i];
    // Numbers are relative to from, so a slice of stacked frames indexes its own frame: with from
    // at 100, row 103 is stored as 3. Groups without rows in the slice keep an empty list.
    if (c >= 0) rows[static_cast<std::size_t>(c)].push_back(static_cast<std::int64_t>(i - from));
  }
  return rows;
}

// ---- progress ----------------------------------------------------------------

Progress::Progress(py::handle items, const char* desc) {
  py::object tqdm = module().attr("tqdm");
  py::object bar = desc ? tqdm(items, py::arg("desc") = desc) : tqdm(items);
  it_ = py::reinterpret_steal<py::object>(PyObject_GetIter(bar.ptr()));
  if (!it_) throw py::error_already_set();
}

Progress::Progress(py::handle items, const std::string& desc) : Progress(items, desc.c_str()) {}

void Progress::step() {
  PyObject* item = PyIter_Next(it_.ptr());
  if (item) {
    Py_DECREF(item);
  } else if (PyErr_Occurred()) {
    throw py::error_already_set();
  }
}

void Progress::close() {
  // tqdm counts an item as done when the next one is asked for. After three steps over three items
  // the bar stands at 2, and the request made here brings it to 3 and ends it.
  for (;;) {
    PyObject* item = PyIter_Next(it_.ptr());
    if (!item) break;
    Py_DECREF(item);
  }
  if (PyErr_Occurred()) throw py::error_already_set();
}

}  // namespace orvane::drift
