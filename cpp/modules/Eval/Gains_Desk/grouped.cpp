// Gains tables of a score column or of a model's score (_get_gains_table_single),
// of the whole frame or per segment on shared edges (get_gains_table).
#include "gains_desk.hpp"

#include "bridge/door/roles.hpp"

#include <limits>

namespace orvane::gains_desk {

namespace {

// The sorted distinct edges read from a table's interval labels, with both
// infinities added.
py::object shared_edges(py::handle table) {
  py::object labels = table.attr("reset_index")();
  py::list edges(module_attr("get_bin_range_list")(labels));
  edges.append(-std::numeric_limits<double>::infinity());
  edges.append(std::numeric_limits<double>::infinity());
  py::handle b = bridge::builtins();
  return b.attr("sorted")(b.attr("set")(edges));
}

// The segment value on every row of a table; a tuple is one value, not a
// row of values.
void set_segment(py::handle table, py::handle name, py::handle value) {
  if (!py::isinstance<py::tuple>(value)) return bridge::set_column(table, name, value);
  const std::size_t n = py::len(table);
  py::object held = bridge::numpy().attr("empty")(n, py::arg("dtype") = "object");
  for (std::size_t i = 0; i < n; ++i) held[py::int_(i)] = value;
  bridge::set_column(table, name, held);
}

}  // namespace

void require_column(py::handle frame, const std::string& frame_name, const char* arg,
                    py::handle name) {
  bridge::require_column_label(frame, frame_name, arg, name);
}

void require_columns(py::handle frame, const std::string& frame_name, const char* arg,
                     py::handle names) {
  for (py::handle name : names) require_column(frame, frame_name, arg, name);
}

py::object model_columns(py::handle varlist) {
  // a list, tuple, Index, array or iterator of names as a list; one name
  // given as text is the list type's TypeError
  return bridge::canonical_names("varlist", varlist);
}

py::object model_score(py::handle data, py::handle model, py::handle varlist) {
  py::object cols = py::reinterpret_borrow<py::object>(varlist);
  if (py::isinstance<py::tuple>(cols)) cols = py::list(cols);
  py::object proba = model.attr("predict_proba")(data[cols]);
  return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

void write_model_score(py::handle data, py::handle model, py::handle varlist, const char* name) {
  bridge::set_column(data, py::str(name), model_score(data, model, varlist));
}

py::object on_score_source(const GainsArgs& a, py::object (*table_of)(const GainsArgs&)) {
  if (a.score.is_none()) {
    if (a.model.is_none() && a.varlist.is_none()) return py::int_(-1);
    if (a.model.is_none()) return py::int_(-2);
    if (a.varlist.is_none()) return py::int_(-3);
    // The model and its columns are read only here: with a score they are
    // ignored whatever they hold.
    GainsArgs m = a;
    m.varlist = model_columns(a.varlist);
    require_columns(m.data, "data", "varlist", m.varlist);
    write_model_score(m.data, m.model, m.varlist, kModelScore);
    m.score = py::str(kModelScore);
    return table_of(m);
  }
  return table_of(a);
}

py::object gains_table_single(const GainsArgs& in) {
  if (in.target_checked) return on_score_source(in, &gains_table_scr);
  // Before the model writes its score into the frame.
  check_binary_target(in.data, in.dep);
  GainsArgs a = in;
  a.target_checked = true;
  return on_score_source(a, &gains_table_scr);
}

void check_score_args(const GainsArgs& a) {
  if (!a.score.is_none()) {
    bridge::require_numeric_column(a.data, a.score);
  } else if (!a.model.is_none() && !a.varlist.is_none()) {
    model_columns(a.varlist);
  }
}

void require_score_source(const GainsArgs& a) {
  // Every segment would fail on a return code: say why once, up front.
  if (a.score.is_none() && (a.model.is_none() || a.varlist.is_none())) {
    bridge::raise_value_error(kNoScoreSource);
  }
}

// The numpy arrays of the score and target columns where a segment's table
// reads only those (a score column, no add_func, both held plainly by numpy,
// named once); None otherwise.
py::object score_and_target(const GainsArgs& a) {
  if (a.score.is_none() || !a.add_func.is_none()) return py::none();
  py::object cols = a.data.attr("columns");
  if (py::int_(cols.attr("nlevels")).cast<long>() != 1 ||
      !bridge::arg_bool(cols.attr("is_unique"))) {
    return py::none();
  }
  if (a.score.equal(a.dep) || !cols.attr("__contains__")(a.score).cast<bool>() ||
      !cols.attr("__contains__")(a.dep).cast<bool>()) {
    return py::none();  // the tables report what is missing
  }
  py::handle np = bridge::numpy();
  py::list arrays;
  for (py::handle name : {a.score, a.dep}) {
    py::object col = a.data[name];
    py::object dtype = col.attr("dtype");
    if (!py::isinstance(dtype, np.attr("dtype"))) return py::none();
    const char kind = py::str(dtype.attr("kind")).cast<std::string>()[0];
    if (kind != 'i' && kind != 'u' && kind != 'f' && kind != 'b') return py::none();
    arrays.append(col.attr("to_numpy")());
  }
  return py::tuple(arrays);
}

// The kept segments (values in segment order) and each one's rows as a frame
// of the call's own: the score and target values gathered segment by segment
// where score_and_target allows, else every column taken by row (one
// segment's copy at a time).
struct SegmentFrames {
  std::vector<py::object> values;
  std::vector<Segment> rows;         // taken by row
  std::vector<py::object> gathered;  // gathered
  SegmentSplit split;                // the split, when gathered
  bool synced = false;               // later segments tabulated by synced_tables

  std::size_t size() const { return values.size(); }
  py::object frame(const GainsArgs& a, std::size_t t) const {
    return gathered.empty() ? take_rows(a.data, rows[t].rows) : gathered[t];
  }
};

SegmentFrames segment_frames(const GainsArgs& a) {
  SegmentFrames out;
  py::object two = score_and_target(a);
  if (two.is_none()) {
    out.rows = segments_of(a.data, a.grp_name, a.min_data_size);
    for (const Segment& s : out.rows) out.values.push_back(s.value);
    return out;
  }
  out.split = split_segments(a.data, a.grp_name, a.min_data_size);
  const SegmentSplit& split = out.split;
  out.values = split.values;
  if (split.kept.empty()) return out;
  // Only the first segment's frame is made here when the later ones are
  // tabulated together (synced_tables).
  SegmentSplit first = split;
  out.synced = synced_serves(a, split, 1);
  if (out.synced) {
    first.kept.resize(1);
    first.values.resize(1);
  }
  std::vector<py::object> score = gather_segments(first, two[py::int_(0)]);
  std::vector<py::object> target = gather_segments(first, two[py::int_(1)]);
  for (std::size_t t = 0; t < score.size(); ++t) {
    py::dict cols;
    cols[a.score] = score[t];
    cols[a.dep] = target[t];
    out.gathered.push_back(bridge::pandas().attr("DataFrame")(cols, py::arg("copy") = false));
  }
  return out;
}

py::object empty_table(py::handle columns) {
  py::handle pd = bridge::pandas();
  py::list names, arrays;
  names.append(kBinNum);
  names.append(kBinRange);
  arrays.append(py::list());
  arrays.append(py::list());
  py::object idx = pd.attr("MultiIndex").attr("from_arrays")(arrays, py::arg("names") = names);
  return pd.attr("DataFrame")(py::arg("columns") = columns, py::arg("index") = idx);
}

py::object gains_table(const GainsArgs& in) {
  bridge::arg_frame("data", in.data);
  // A text target is refused before anything is binned.
  if (in.data.attr("columns").attr("__contains__")(in.dep).cast<bool>()) {
    bridge::require_numeric_target(in.data, in.dep);
  }
  check_score_args(in);
  if (in.grp_name.is_none()) return gains_table_single(in);
  const py::object grp_col = in.grp_colname.is_none() ? in.grp_name : in.grp_colname;
  require_score_source(in);
  check_binary_target(in.data, in.dep);
  GainsArgs a = in;
  a.target_checked = true;
  a.withSummary = py::bool_(false);
  const bool ret_summary = bridge::arg_bool(a.retSummary);
  const bool sync = bridge::arg_bool(a.sync_range);
  py::handle pd = bridge::pandas();

  const SegmentFrames segs = segment_frames(a);
  if (segs.size() == 0) {
    py::object whole = gains_table_single(a);
    set_segment(whole, grp_col, py::float_(std::nan("")));
    return empty_table(whole.attr("columns"));
  }

  py::list parts;
  // Each segment's rows become a frame of the call's own.
  GainsArgs seg = a;
  seg.data = segs.frame(a, 0);
  seg.private_data = true;
  py::object first;
  py::object edges = py::none();
  if (sync && ret_summary) {
    GainsArgs edge = a;
    const bool whole = bridge::arg_bool(a.wholeGroup);
    edge.data = whole ? a.data : seg.data;
    edge.private_data = !whole;
    edge.retSummary = py::bool_(false);
    edges = shared_edges(gains_table_single(edge));
    first = gains_table_single(seg);
  } else {
    // Without summaries the first segment's own table gives the shared edges
    // (wholeGroup acts with retSummary only).
    first = gains_table_single(seg);
    if (sync) edges = shared_edges(first);
  }
  set_segment(first, grp_col, segs.values[0]);
  parts.append(first);
  if (sync) {
    a.nbins = edges;
    a.equal_freq = py::bool_(false);
    a.chi2_method = py::bool_(false);
  }
  if (segs.synced) {
    // The later segments on the shared edges: one binning, one table.
    parts.append(synced_tables(a, segs.split, 1, grp_col));
    return pd.attr("concat")(parts);
  }
  for (std::size_t i = 1; i < segs.size(); ++i) {
    GainsArgs later = a;
    later.data = segs.frame(a, i);
    later.private_data = true;
    py::object t = gains_table_single(later);
    set_segment(t, grp_col, segs.values[i]);
    parts.append(t);
  }
  return pd.attr("concat")(parts);
}

}  // namespace orvane::gains_desk
