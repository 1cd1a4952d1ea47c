// LRMaster.stepwise_selection: forward, backward or both-ways selection of
// features by AIC or BIC, accepting only strict improvements.
//
// The candidate columns of the design frame are turned into one float64 array
// once; every trial fits on a numpy column slice of it (the same numbers a fit
// on the frame's columns gets, with far less copying). A candidate whose
// column cannot be taken into the array (absent, not numeric, a repeated
// label) makes its trials fit on the frame itself, so they fail or succeed
// exactly as a frame fit would.
//
// The criterion and the direction are checked before any work. The hundreds
// of small fits run with the libraries' thread pools at one thread
// (bridge/runtime/lib_threads.hpp), the caller's settings put back afterwards.
#include "bridge/runtime/lib_threads.hpp"
#include "modules/Model/Logit_Kit/logit.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvane::logit_kit {

namespace br = orvane::bridge;

namespace {

enum class Direction { kForward, kBackward, kBoth };

// The value as the error message shows it: its repr, cut to 200 characters.
std::string shown(py::handle value) {
  py::str text = py::repr(value);
  if (py::len(text) <= 200) return text.cast<std::string>();
  return py::str(text[py::slice(0, 200, 1)]).cast<std::string>() + "...";
}

bool is_text(py::handle value, const char* text) {
  return py::isinstance<py::str>(value) && equals_text(value, text);
}

// True for "aic", false for "bic"; any other value is refused before any work,
// so that a misspelt criterion never scores silently with the other one. The
// door's option role refuses the same values in the same words; None (which
// the door hands on) is refused here.
bool parse_criterion(py::handle c) {
  if (is_text(c, "aic")) return true;
  if (is_text(c, "bic")) return false;
  br::raise_value_error("criterion must be one of 'aic', 'bic', got " + shown(c));
}

// A misspelt direction would otherwise run no step and return every candidate.
Direction parse_direction(py::handle d) {
  if (is_text(d, "forward")) return Direction::kForward;
  if (is_text(d, "backward")) return Direction::kBackward;
  if (is_text(d, "both")) return Direction::kBoth;
  br::raise_value_error("direction must be one of 'forward', 'backward', 'both', got " + shown(d));
}

// The design of one call: the frame trials index when they must, and the
// array columns of the candidates that could be converted.
class Design {
 public:
  Design(py::object frame, py::object array, py::dict position)
      : frame_(std::move(frame)), array_(std::move(array)), position_(std::move(position)) {}

  // The trial's features: a column slice of the array when every name has a
  // column there, the frame's columns otherwise.
  py::object features(const py::list& names) const {
    py::list idx;
    for (py::handle name : names) {
      py::object pos = position_.attr("get")(name);
      if (pos.is_none()) return frame_[names];
      idx.append(pos);
    }
    return br::numpy().attr("take")(array_, idx, py::arg("axis") = 1);
  }

 private:
  py::object frame_;
  py::object array_;
  py::dict position_;  // name -> column of array_
};

// One float64 array of the candidate columns that convert, with the position
// of each converted name.
Design build_design(py::object frame, const py::list& names, py::object scaled_values) {
  py::handle np = br::numpy();
  py::dict position;
  if (!scaled_values.is_none()) {
    // The scaled frame's columns are exactly `names`, in order.
    py::object arr = np.attr("asarray")(scaled_values, py::arg("dtype") = "float64");
    py::ssize_t i = 0;
    for (py::handle name : names) {
      if (!position.contains(name)) position[name] = py::int_(i);
      ++i;
    }
    return Design(frame, arr, position);
  }
  py::list columns;
  for (py::handle name : names) {
    if (position.contains(name)) continue;
    try {
      py::object col = frame[name];
      if (br::has_attr(col, "columns")) continue;  // a repeated label selects a frame
      py::object arr = np.attr("asarray")(col, py::arg("dtype") = "float64");
      if (arr.attr("ndim").cast<int>() != 1) continue;
      position[name] = py::int_(py::len(columns));
      columns.append(arr);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
    }
  }
  py::object arr = columns.size() == 0 ? np.attr("empty")(py::make_tuple(py::len(frame), 0))
                                       : np.attr("column_stack")(columns);
  return Design(frame, arr, position);
}

struct Scored {
  bool ok = false;
  double score = 0.0;
};

class Search {
 public:
  Search(py::object params, bool aic, const Design& design, py::object data, py::object tgt_name)
      : params_(std::move(params)),
        aic_(aic),
        design_(design),
        data_(std::move(data)),
        tgt_name_(std::move(tgt_name)) {
    try {
      y_ = data_[tgt_name_].attr("values");
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
    }
  }

  // Fits on `names` and scores the model; every error propagates.
  double fit_and_score(const py::list& names) {
    py::object y = y_ ? *y_ : data_[tgt_name_];
    py::object x = design_.features(names);
    py::object model = lr_model(x, y, py::none(), py::none(), params_);
    py::object s = aic_ ? compute_aic(model, x, y) : compute_bic(model, x, y);
    return s.cast<double>();
  }

  // A trial: errors of the Exception family drop the candidate.
  Scored trial(const py::list& names) {
    try {
      return {true, fit_and_score(names)};
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
    } catch (py::cast_error&) {
    }
    return {};
  }

 private:
  py::object params_;
  bool aic_;
  const Design& design_;
  py::object data_;
  py::object tgt_name_;
  std::optional<py::object> y_;
};

py::list without(const py::list& items, std::size_t skip) {
  py::list out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != skip) out.append(items[i]);
  }
  return out;
}

py::list with(const py::list& items, py::handle extra) {
  py::list out;  // a new list: py::list(items) would share the caller's
  for (py::handle item : items) out.append(item);
  out.append(extra);
  return out;
}

// Picks the best trial among `n` candidates: the smallest score, the first on ties.
template <class MakeTrial>
std::optional<std::pair<std::size_t, double>> best_of(std::size_t n, Search& search,
                                                      MakeTrial make) {
  std::optional<std::pair<std::size_t, double>> best;
  for (std::size_t i = 0; i < n; ++i) {
    Scored s = search.trial(make(i));
    if (s.ok && (!best || s.score < best->second)) best = std::make_pair(i, s.score);
  }
  return best;
}

void log_step(bool verbose, long it, const char* action, py::handle name, py::handle criterion,
              double score) {
  if (!verbose) return;
  const std::string label = br::py_str(criterion.attr("upper")());
  br::log_info(logger(), "[Step " + std::to_string(it + 1) + "] " + action + " '" +
                             br::py_str(name) + "', " + label + "=" +
                             br::py_format(py::float_(score), ".4f"));
}

}  // namespace

namespace {

// The selection and the final fit, every fit with the libraries' threads limited.
// `data` is read (its columns as the door reads them); `stored` is the caller's
// frame, which the instance keeps.
py::object run_stepwise(py::object self, py::object data, py::object stored, py::object varlist,
                        py::object tgt_name, py::object criterion, bool aic, Direction dir,
                        py::object max_iter, bool verbose) {
  py::handle list_type = br::builtins().attr("list");
  py::list candidates = list_type(varlist);

  py::object design_frame = data;
  py::object scaled = py::none();
  if (truth(self.attr("standardize"))) {
    py::object scaler = self.attr("_make_scaler")();
    py::object raw = data[varlist];
    scaler.attr("fit")(raw);
    scaled = scaler.attr("transform")(raw);
    design_frame = br::pandas().attr("DataFrame")(scaled, py::arg("columns") = list_type(varlist),
                                                  py::arg("index") = data.attr("index"));
  }
  const Design design = build_design(design_frame, candidates, scaled);
  Search search(self.attr("params"), aic, design, data, tgt_name);

  py::list selected, remaining;
  if (dir == Direction::kForward) {
    remaining = list_type(varlist);
  } else {
    selected = list_type(varlist);
  }
  double current = std::numeric_limits<double>::infinity();
  if (selected.size() > 0) current = search.fit_and_score(selected);

  // range(max_iter): a value that is not an integer fails here, as a counted loop would.
  br::builtins().attr("range")(max_iter);
  const Py_ssize_t iterations = PyNumber_AsSsize_t(
      py::reinterpret_steal<py::object>(PyNumber_Index(max_iter.ptr())).ptr(), nullptr);
  const bool forward = dir == Direction::kForward || dir == Direction::kBoth;
  const bool backward = dir == Direction::kBackward || dir == Direction::kBoth;
  for (Py_ssize_t it = 0; it < iterations; ++it) {
    bool changed = false;
    if (forward && remaining.size() > 0) {
      auto best = best_of(remaining.size(), search,
                          [&](std::size_t i) { return with(selected, remaining[i]); });
      if (best && best->second < current) {
        py::object name = remaining[best->first];
        selected.append(name);
        remaining = without(remaining, best->first);
        current = best->second;
        changed = true;
        log_step(verbose, it, "ADD", name, criterion, current);
      }
    }
    if (backward && selected.size() >= 2) {
      auto best = best_of(selected.size(), search,
                          [&](std::size_t i) { return without(selected, i); });
      if (best && best->second < current) {
        py::object name = selected[best->first];
        selected = without(selected, best->first);
        if (dir == Direction::kBoth) remaining.append(name);
        current = best->second;
        changed = true;
        log_step(verbose, it, "REMOVE", name, criterion, current);
      }
    }
    if (!changed) break;
  }
  if (verbose) {
    br::log_info(logger(), "Stepwise selection complete. Selected " +
                               std::to_string(selected.size()) + " features.");
  }

  // The final fit is made aside and installed in one step (see fit).
  py::object features = data[selected];
  py::object scaler = scaler_fitted_on(self, features);
  features = scaled_by(scaler, features);
  py::object model = lr_model(features, data[tgt_name], py::none(), py::none(),
                              self.attr("params"));
  install_fit(self, selected, tgt_name, stored, scaler, model);
  return selected;
}

}  // namespace

namespace {

// Counts the iterations: an int (a numpy integer, a bool) and nothing else,
// refused before any fit. A float would bound no counted loop.
void require_iteration_count(py::handle max_iter) {
  PyObject* n = PyNumber_Index(max_iter.ptr());
  if (!n) {
    br::clear_failure();
    br::raise_type_error("Argument 'max_iter' has incorrect type (expected int, got " +
                         br::type_name(max_iter) + ")");
  }
  Py_DECREF(n);
}

// Every candidate a start set or the scaler reads must be a column of data,
// named as the door names a missing column ("varlist 'x' is not a column of
// data"); a forward search without scaling skips such a candidate instead.
void require_candidate_columns(py::object data, py::object varlist) {
  static const br::Door door("LRMaster.stepwise_selection", {"data", "varlist"},
                             {py::object(), py::object()},
                             br::Roles{"data: frame", "varlist: names in data"});
  std::vector<py::object> values{std::move(data), std::move(varlist)};
  door.check(values, {true, true});
}

}  // namespace

py::object lr_stepwise_selection(py::object self, py::object data, py::object varlist,
                                 py::object tgt_name, py::object criterion, py::object direction,
                                 py::object max_iter, py::object verbose_obj) {
  br::arg_frame("data", data);
  br::arg_name_list("varlist", varlist);
  require_iteration_count(max_iter);
  // The design array would read dates as their integer stamps.
  refuse_date_variables(data, varlist);
  // The caller's frame is stored; the selection reads its number columns as float64.
  py::object read = read_frame(data, varlist, tgt_name, /*variables=*/true);
  const bool aic = parse_criterion(criterion);
  const Direction dir = parse_direction(direction);
  if (dir != Direction::kForward || truth(self.attr("standardize"))) {
    require_candidate_columns(data, varlist);
  }
  const bool verbose = truth(verbose_obj);
  return br::with_library_threads_limited([&] {
    return run_stepwise(self, read, data, varlist, tgt_name, criterion, aic, dir, max_iter,
                        verbose);
  });
}

}  // namespace orvane::logit_kit
