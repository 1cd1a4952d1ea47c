// Many columns written into a frame in one step, and frames made from their
// blocks: every use of pandas' block internals, each with its public path.
#include "bridge/frames/frame_columns.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/frames/frame.hpp"
#include "bridge/frames/frame_set.hpp"
#include "bridge/runtime/libs.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <string>

namespace orvane::bridge {

namespace {

// pandas inserts warn past this many blocks other than extension arrays.
constexpr std::size_t kFragmentedAt = 100;

// How this pandas takes a frame made of blocks: the public constructor of
// pandas 3, or the block maker and manager of pandas 2.
enum class BlockApi { kPublic, kManager };

// The answer of the check: 0 not yet asked, 1 the internals, 2 the public
// path. Set once per extension module: found on the first call (the check
// calls Python, where another thread may take the GIL and ask too; both find
// the same answer) and turned to the public path at most once, when an
// internal raises.
std::atomic<int> g_internals{0};
BlockApi g_block_api = BlockApi::kManager;  // written before g_internals is 1

// An error an internal of another pandas may raise: a name gone, a signature
// or a check of its own changed. Anything else (an interrupt, memory) is the
// call's own error.
bool internal_fault(const py::error_already_set& e) {
  return e.matches(PyExc_AttributeError) || e.matches(PyExc_TypeError) ||
         e.matches(PyExc_ValueError) || e.matches(PyExc_ImportError) ||
         e.matches(PyExc_AssertionError) || e.matches(PyExc_NotImplementedError) ||
         e.matches(PyExc_KeyError) || e.matches(PyExc_IndexError);
}

// The internal path where the check passed, the public one otherwise or once
// an internal has raised. `fast` changes nothing it is given until its last
// step, so the public path starts from the frame as it was.
template <class Fast, class Slow>
void guarded(Fast&& fast, Slow&& slow) {
  if (block_internals()) {
    try {
      fast();
      return;
    } catch (py::error_already_set& e) {
      if (!internal_fault(e)) throw;
      g_internals.store(2);
    }
  }
  slow();
}

py::handle block_placement() {
  return lazy_import("pandas._libs.internals").attr("BlockPlacement");
}

py::object positions(std::vector<std::int64_t> at) { return to_numpy(std::move(at)); }

// pandas' numpy-backed array itself, whose values are a plain numpy column.
// Not its subclasses: the str dtype kept in Python objects (StringArray) is
// one, and converted to numpy it would become an object column, not text.
bool numpy_backed(py::handle a) {
  return Py_TYPE(a.ptr()) ==
         reinterpret_cast<PyTypeObject*>(pandas().attr("arrays").attr("NumpyExtensionArray").ptr());
}

// A column's values as the block they join holds them: a numpy array, or an
// extension array (a Series gives its array; pandas' numpy-backed array its
// numpy values).
py::object plain_values(py::handle v) {
  py::handle pd = pandas();
  py::object out = py::reinterpret_borrow<py::object>(v);
  if (py::isinstance(out, pd.attr("Series"))) {
    if (py::isinstance(out.attr("dtype"), numpy().attr("dtype"))) return out.attr("to_numpy")();
    return out.attr("array");
  }
  if (numpy_backed(out)) return out.attr("to_numpy")();
  return out;
}

bool object_array(py::handle v) {
  return py::isinstance<py::array>(v) && py::reinterpret_borrow<py::array>(v).dtype().kind() == 'O';
}

// ---- the internal path --------------------------------------------------

py::object frame_from_blocks_fast(const py::list& blocks, py::handle index, py::handle columns) {
  if (g_block_api == BlockApi::kPublic) {
    return lazy_import("pandas.api.internals")
        .attr("create_dataframe_from_blocks")(blocks, py::arg("index") = index,
                                              py::arg("columns") = columns);
  }
  py::handle make_block = lazy_import("pandas.core.internals.api").attr("make_block");
  py::list made;
  for (py::handle b : blocks) {
    made.append(
        make_block(b.attr("__getitem__")(0), py::arg("placement") = b.attr("__getitem__")(1)));
  }
  py::list axes;
  axes.append(columns);
  axes.append(index);
  py::object manager =
      lazy_import("pandas.core.internals").attr("BlockManager")(py::tuple(made), axes);
  return pandas()
      .attr("DataFrame")
      .attr("_from_mgr")(manager, py::arg("axes") = manager.attr("axes"));
}

// The frame's blocks without the columns at `replaced` positions, plus
// `added`, installed as the frame's own in one step: its other blocks are
// kept (a shallow copy shares their values, and copy-on-write keeps track of
// the reference), a block that held a replaced column is remade without it.
void install_blocks(py::handle frame, py::handle columns, const std::vector<bool>& replaced,
                    const py::list& added) {
  py::handle placement = block_placement();
  py::list blocks;
  for (py::handle blk : frame.attr("_mgr").attr("blocks")) {
    auto locs = py::array_t<std::int64_t, py::array::forcecast>::ensure(
        blk.attr("mgr_locs").attr("as_array"));
    if (!locs) throw py::error_already_set();
    std::vector<std::int64_t> keep_rows, keep_at;
    for (py::ssize_t k = 0; k < locs.size(); ++k) {
      if (replaced[static_cast<std::size_t>(locs.at(k))]) continue;
      keep_rows.push_back(k);
      keep_at.push_back(locs.at(k));
    }
    if (keep_rows.empty()) continue;  // every column of it replaced
    if (keep_rows.size() == static_cast<std::size_t>(locs.size())) {
      blocks.append(blk.attr("copy")(py::arg("deep") = false));
      continue;
    }
    blocks.append(blk.attr("take_nd")(positions(std::move(keep_rows)), py::arg("axis") = 0,
                                      py::arg("new_mgr_locs") = placement(positions(keep_at))));
  }
  for (py::handle b : added) blocks.append(b);
  py::list axes;
  axes.append(columns);
  axes.append(frame.attr("index"));
  py::object manager =
      lazy_import("pandas.core.internals").attr("BlockManager")(py::tuple(blocks), axes);
  py::object whole =
      pandas().attr("DataFrame").attr("_from_mgr")(manager, py::arg("axes") = manager.attr("axes"));
  // pandas' own in-place methods end this way: the frame takes the new
  // manager and drops its cached columns.
  frame.attr("_update_inplace")(whole);
}

// Where each name goes: `rows` the name's index for each position filled,
// `at` that position, `replaced` the frame's positions that take new values.
struct Placed {
  py::object columns;
  std::vector<std::int64_t> rows, at;
  std::vector<bool> replaced;
};

Placed place(py::handle frame, const std::vector<py::object>& names) {
  std::vector<std::vector<std::int64_t>> pos;
  Placed p;
  p.columns = columns_with(frame.attr("columns"), names, pos);
  const std::size_t n_old = py::len(frame.attr("columns"));
  p.replaced.assign(n_old, false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::int64_t at : pos[i]) {
      p.rows.push_back(static_cast<std::int64_t>(i));
      p.at.push_back(at);
      if (static_cast<std::size_t>(at) < n_old) p.replaced[static_cast<std::size_t>(at)] = true;
    }
  }
  return p;
}

void put_fast(py::handle frame, const std::vector<py::object>& names, const py::array& values) {
  Placed p = place(frame, names);
  bool as_given = p.rows.size() == names.size();
  for (std::size_t k = 0; as_given && k < p.rows.size(); ++k) {
    as_given = p.rows[k] == static_cast<std::int64_t>(k);
  }
  py::object block_values = values;
  if (!as_given) block_values = values.attr("take")(positions(p.rows), py::arg("axis") = 0);
  py::list added;
  added.append(lazy_import("pandas.core.internals.blocks")
                   .attr("new_block")(block_values, block_placement()(positions(p.at)),
                                      py::arg("ndim") = 2));
  install_blocks(frame, p.columns, p.replaced, added);
}

void set_fast(py::handle frame, const std::vector<py::object>& names,
              const std::vector<py::object>& values) {
  Placed p = place(frame, names);
  py::handle np = numpy();
  // Object columns stacked as one block (pandas' constructor would infer a
  // str dtype for text on pandas 3); the others through pandas' constructor,
  // which joins the numpy ones of a dtype into one block and copies the
  // extension arrays.
  py::list objects;
  std::vector<std::int64_t> object_at, other_at;
  py::dict others;
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    py::object v = values[static_cast<std::size_t>(p.rows[k])];
    if (object_array(v)) {
      objects.append(v);
      object_at.push_back(p.at[k]);
    } else {
      others[py::int_(other_at.size())] = v;
      other_at.push_back(p.at[k]);
    }
  }
  py::handle placement = block_placement();
  py::list added;
  if (!objects.empty()) {
    added.append(lazy_import("pandas.core.internals.blocks")
                     .attr("new_block")(np.attr("stack")(objects), placement(positions(object_at)),
                                        py::arg("ndim") = 2));
  }
  if (!other_at.empty()) {
    py::object made = pandas().attr("DataFrame")(others);
    py::object to = positions(other_at);
    for (py::handle blk : made.attr("_mgr").attr("blocks")) {
      py::object moved = blk.attr("copy")(py::arg("deep") = false);
      moved.attr("mgr_locs") = placement(to.attr("take")(blk.attr("mgr_locs").attr("as_array")));
      added.append(moved);
    }
  }
  install_blocks(frame, p.columns, p.replaced, added);
}

// The frame's numpy blocks joined, in place: per dtype, the blocks in `own`
// (without it, the largest block: the caller's own columns, typically) stay
// as they are, not copied, and the other blocks of that dtype join one new
// block. Extension arrays and blocks
// whose values are no plain numpy array (dates) stay as they are.
void join_fast(py::handle frame, const FrameBlocks* own) {
  py::handle np = numpy();
  py::list blocks(frame.attr("_mgr").attr("blocks"));
  struct Group {
    py::object dtype;
    std::vector<std::size_t> members;
    std::size_t largest = 0;
  };
  std::vector<Group> groups;
  std::vector<bool> joined(blocks.size(), false);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    py::handle blk = blocks[i];
    if (blk.attr("is_extension").cast<bool>()) continue;
    py::object values = blk.attr("values");
    if (!py::isinstance<py::array>(values)) continue;
    py::object dtype = values.attr("dtype");
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.dtype.equal(dtype); });
    if (g == groups.end()) g = groups.insert(groups.end(), Group{dtype, {}, 0});
    g->members.push_back(i);
  }
  py::list out, added;
  for (Group& g : groups) {
    std::vector<bool> stays(blocks.size(), false);
    std::size_t others = g.members.size();
    if (own) {
      for (std::size_t i : g.members) {
        stays[i] = own->holds(blocks[i].attr("values"));
        others -= stays[i] ? 1 : 0;
      }
    } else {
      std::size_t largest = g.members[0];
      for (std::size_t i : g.members) {
        if (py::len(blocks[i].attr("mgr_locs")) > py::len(blocks[largest].attr("mgr_locs"))) {
          largest = i;
        }
      }
      stays[largest] = true;
      --others;
    }
    if (others < 2) continue;  // joined already
    py::list values, locs;
    for (std::size_t i : g.members) {
      if (stays[i]) continue;
      values.append(blocks[i].attr("values"));
      locs.append(blocks[i].attr("mgr_locs").attr("as_array"));
      joined[i] = true;
    }
    added.append(lazy_import("pandas.core.internals.blocks")
                     .attr("new_block")(np.attr("concatenate")(values, py::arg("axis") = 0),
                                        block_placement()(np.attr("concatenate")(locs)),
                                        py::arg("ndim") = 2));
  }
  if (added.empty()) return;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!joined[i]) out.append(blocks[i].attr("copy")(py::arg("deep") = false));
  }
  for (py::handle b : added) out.append(b);
  py::list axes;
  axes.append(frame.attr("columns"));
  axes.append(frame.attr("index"));
  py::object manager =
      lazy_import("pandas.core.internals").attr("BlockManager")(py::tuple(out), axes);
  frame.attr("_update_inplace")(
      pandas()
          .attr("DataFrame")
          .attr("_from_mgr")(manager, py::arg("axes") = manager.attr("axes")));
}

std::size_t numpy_blocks(py::handle frame) {
  std::size_t n = 0;
  for (py::handle blk : frame.attr("_mgr").attr("blocks")) {
    n += blk.attr("is_extension").cast<bool>() ? 0 : 1;
  }
  return n;
}

// ---- the public path ----------------------------------------------------

void set_public(py::handle frame, const std::vector<py::object>& names,
                const std::vector<py::object>& values) {
  all_or_none(frame, [&] {
    for (std::size_t i = 0; i < names.size(); ++i) {
      // (joined where the internals stand; never while they are checked)
      if (g_internals.load() == 1) join_if_fragmented(frame, 1);
      set_column(frame, names[i], values[i]);
    }
  });
}

// ---- reads ----------------------------------------------------------------

py::object held_values_public(py::handle obj) {
  py::object a = obj.attr("array");
  if (numpy_backed(a)) return a.attr("to_numpy")();
  return a;
}

py::object column_values_public(py::handle frame, std::size_t j) {
  const py::slice all{py::none(), py::none(), py::none()};
  return held_values_public(frame.attr("iloc")[py::make_tuple(all, j)]);
}

std::pair<py::object, py::object> masked_parts_public(py::handle array) {
  py::object dtype = array.attr("dtype").attr("numpy_dtype");
  const char kind = dtype.attr("kind").cast<std::string>()[0];
  py::object fill = kind == 'f'   ? py::object(py::float_(std::numeric_limits<double>::quiet_NaN()))
                    : kind == 'b' ? py::object(py::bool_(false))
                                  : py::object(py::int_(0));
  return {array.attr("to_numpy")(py::arg("dtype") = dtype, py::arg("na_value") = fill),
          array.attr("isna")()};
}

// pandas' str array kept in Python objects (a StringArray of any na value).
bool python_text(py::handle values) {
  py::handle pd = pandas();
  if (!py::isinstance(values, pd.attr("arrays").attr("StringArray"))) return false;
  return py::str(values.attr("dtype").attr("storage")).cast<std::string>() == "python";
}

py::object text_objects_public(py::handle values) {
  return values.attr("to_numpy")(py::arg("dtype") = "object");
}

py::object text_array_like_public(py::handle like, py::handle objects) {
  return pandas().attr("array")(objects, py::arg("dtype") = like.attr("dtype"));
}

// The same objects in the same order, each read as an object array.
bool same_objects(py::handle fast, py::handle slow) {
  if (!py::isinstance<py::array>(fast) || !py::isinstance<py::array>(slow)) return false;
  auto a = py::reinterpret_borrow<py::array>(fast), b = py::reinterpret_borrow<py::array>(slow);
  if (a.dtype().kind() != 'O' || b.dtype().kind() != 'O' || a.ndim() != 1 || b.ndim() != 1 ||
      a.shape(0) != b.shape(0)) {
    return false;
  }
  for (py::ssize_t i = 0; i < a.shape(0); ++i) {
    if (!a[py::int_(i)].is(b[py::int_(i)])) return false;
  }
  return true;
}

// Whether two reads give the same: a numpy array of the same dtype over the
// same memory, or an equal array of the same type.
bool same_read(py::handle fast, py::handle slow) {
  if (Py_TYPE(fast.ptr()) != Py_TYPE(slow.ptr())) return false;
  if (!py::isinstance<py::array>(fast)) {
    return fast.is(slow) || fast.attr("equals")(slow).cast<bool>();
  }
  auto a = py::reinterpret_borrow<py::array>(fast), b = py::reinterpret_borrow<py::array>(slow);
  return a.dtype().is(b.dtype()) && a.data() == b.data() && a.ndim() == 1 && b.ndim() == 1 &&
         a.strides(0) == b.strides(0) && a.shape(0) == b.shape(0);
}

// Each read of a scratch frame, its columns, its labels and a nullable array,
// through the internals and the public form alike.
bool reads_behave(py::handle frame) {
  py::object columns = frame.attr("columns");
  for (std::size_t j = 0; j < py::len(columns); ++j) {
    if (!same_read(frame.attr("_get_column_array")(j), column_values_public(frame, j))) {
      return false;
    }
  }
  if (!same_read(columns.attr("_values"), held_values_public(columns))) return false;
  py::object series = frame.attr("iloc")[py::make_tuple(py::slice(0, 4, 1), 0)];
  if (!same_read(series.attr("_values"), held_values_public(series))) return false;
  // pandas' str array kept in Python objects: its objects, and an array
  // made around them, read and made both ways.
  py::object text = pandas().attr("array")(py::make_tuple("p", py::none(), "q"),
                                           py::arg("dtype") = "string[python]");
  py::object cells = text.attr("_ndarray");
  if (!same_objects(cells, text_objects_public(text))) return false;
  py::object remade = text.attr("_from_backing_data")(
      cells.attr("__getitem__")(py::slice(py::none(), py::none(), py::int_(-1))));
  py::object public_remade = text_array_like_public(
      text, cells.attr("__getitem__")(py::slice(py::none(), py::none(), py::int_(-1))));
  if (Py_TYPE(remade.ptr()) != Py_TYPE(public_remade.ptr()) ||
      !remade.attr("dtype").equal(public_remade.attr("dtype")) ||
      !remade.attr("equals")(public_remade).cast<bool>()) {
    return false;
  }
  py::object masked = pandas().attr("array")(py::make_tuple(7, py::none(), -2), "Int64");
  auto [values, missing] = masked_parts_public(masked);
  py::handle np = numpy();
  py::object data = masked.attr("_data"), mask = masked.attr("_mask");
  return np.attr("array_equal")(mask, missing).cast<bool>() &&
         np.attr("array_equal")(data[missing.attr("__invert__")()],
                                values[missing.attr("__invert__")()])
             .cast<bool>() &&
         data.attr("dtype").equal(values.attr("dtype")) && py::isinstance<py::array>(mask);
}

// ---- the check ----------------------------------------------------------

bool same_frame(py::handle a, py::handle b) {
  return a.attr("equals")(b).cast<bool>() &&
         a.attr("columns").attr("equals")(b.attr("columns")).cast<bool>() &&
         a.attr("dtypes").attr("equals")(b.attr("dtypes")).cast<bool>();
}

BlockApi find_block_api() {
  if (!lazy_import("importlib.util").attr("find_spec")("pandas.api.internals").is_none() &&
      has_attr(lazy_import("pandas.api.internals"), "create_dataframe_from_blocks")) {
    return BlockApi::kPublic;
  }
  return BlockApi::kManager;
}

// A small write of each kind on a scratch frame, through the internals and
// through the public path: the same frame, in the blocks expected.
bool internals_behave() {
  py::handle pd = pandas(), np = numpy();
  g_block_api = find_block_api();
  py::dict d;
  d["a"] = np.attr("arange")(4.0);
  d["b"] = np.attr("arange")(4);
  d["c"] = np.attr("array")(py::make_tuple(1, "x", 2.5, py::none()), py::arg("dtype") = "object");
  py::object base = pd.attr("DataFrame")(d, py::arg("index") = py::make_tuple(5, 6, 7, 8));
  {
    py::object read = base.attr("copy")();
    set_column(read, py::str("e"),
               pd.attr("array")(py::make_tuple(1, py::none(), 3, 4), py::arg("dtype") = "Int64"));
    set_column(read, py::str("s"),
               pd.attr("Series")(py::make_tuple("p", "q", "r", "s"),
                                 py::arg("index") = read.attr("index")));
    if (!reads_behave(read)) return false;
  }
  std::vector<py::object> names{py::str("b"), py::str("n"), py::str("b")};
  py::array rows = np.attr("arange")(12.0).attr("reshape")(3, 4);
  py::object fast = base.attr("copy")(), slow = base.attr("copy")();
  put_fast(fast, names, rows);
  std::vector<py::object> row_list{rows[py::int_(0)], rows[py::int_(1)], rows[py::int_(2)]};
  set_public(slow, names, row_list);
  if (!same_frame(fast, slow) || numpy_blocks(fast) != 3) return false;
  // a third float block: the two smaller ones join
  set_fast(fast, {py::str("m")}, {np.attr("arange")(4.0)});
  set_public(slow, {py::str("m")}, {np.attr("arange")(4.0)});
  if (numpy_blocks(fast) != 4) return false;
  join_fast(fast, nullptr);
  if (!same_frame(fast, slow) || numpy_blocks(fast) != 3) return false;

  std::vector<py::object> mixed_names{py::str("c"), py::str("i"), py::str("e"), py::str("o")};
  std::vector<py::object> mixed{
      np.attr("arange")(4), np.attr("arange")(4).attr("__eq__")(2),
      pd.attr("array")(py::make_tuple(1, py::none(), 3, 4), py::arg("dtype") = "Int64"), d["c"]};
  fast = base.attr("copy")();
  slow = base.attr("copy")();
  set_fast(fast, mixed_names, mixed);
  set_public(slow, mixed_names, mixed);
  if (!same_frame(fast, slow)) return false;

  py::list blocks;
  blocks.append(py::make_tuple(np.attr("arange")(8.0).attr("reshape")(2, 4), positions({2, 0})));
  blocks.append(py::make_tuple(d["c"].attr("reshape")(1, 4), positions({1})));
  blocks.append(py::make_tuple(mixed[2], positions({3})));
  py::object index = pd.attr("RangeIndex")(4);
  py::object columns = pd.attr("Index")(py::make_tuple("p", "q", "r", "s"));
  if (!same_frame(frame_from_blocks_fast(blocks, index, columns),
                  frame_from_blocks_public(blocks, index, columns))) {
    return false;
  }

  fast = base.attr("copy")();
  slow = base.attr("copy")();
  fast.attr("_set_item_mgr")("k", d["c"].attr("copy")());
  set_column(slow, py::str("k"), d["c"]);
  return same_frame(fast, slow);
}

}  // namespace

bool block_internals() {
  int state = g_internals.load();
  if (state == 0) {
    bool ok = false;
    try {
      ok = internals_behave();
    } catch (py::error_already_set& e) {
      // a missing or changed internal: the public path (an interrupt is the caller's)
      if (e.matches(PyExc_KeyboardInterrupt) || e.matches(PyExc_MemoryError)) throw;
    }
    int expected = 0;
    g_internals.compare_exchange_strong(expected, ok ? 1 : 2);
    state = g_internals.load();
  }
  return state == 1;
}

py::object column_values(py::handle frame, std::size_t j) {
  py::object out;
  guarded([&] { out = frame.attr("_get_column_array")(j); },
          [&] { out = column_values_public(frame, j); });
  return out;
}

py::object held_values(py::handle series_or_index) {
  py::object out;
  guarded([&] { out = series_or_index.attr("_values"); },
          [&] { out = held_values_public(series_or_index); });
  return out;
}

std::pair<py::object, py::object> masked_parts(py::handle array) {
  std::pair<py::object, py::object> out;
  guarded([&] { out = {array.attr("_data"), array.attr("_mask")}; },
          [&] { out = masked_parts_public(array); });
  return out;
}

py::object text_objects(py::handle values) {
  if (py::isinstance<py::array>(values)) {
    auto a = py::reinterpret_borrow<py::array>(values);
    return a.dtype().kind() == 'O' && a.ndim() == 1 ? a : py::object();
  }
  if (!python_text(values)) return py::object();
  py::object out;
  guarded([&] { out = values.attr("_ndarray"); }, [&] { out = text_objects_public(values); });
  return out;
}

py::object text_array_like(py::handle like, py::handle objects) {
  py::object out;
  guarded([&] { out = like.attr("_from_backing_data")(objects); },
          [&] { out = text_array_like_public(like, objects); });
  return out;
}

py::object frame_from_blocks(const py::list& blocks, py::handle index, py::handle columns) {
  py::object out;
  guarded([&] { out = frame_from_blocks_fast(blocks, index, columns); },
          [&] { out = frame_from_blocks_public(blocks, index, columns); });
  return out;
}

void put_columns(py::handle frame, const std::vector<py::object>& names, py::array values) {
  if (names.empty()) return;
  guarded([&] { put_fast(frame, names, values); },
          [&] {
            std::vector<py::object> rows;
            for (std::size_t i = 0; i < names.size(); ++i) rows.push_back(values[py::int_(i)]);
            set_public(frame, names, rows);
          });
}

void set_columns(py::handle frame, const std::vector<py::object>& names,
                 const std::vector<py::object>& values) {
  if (names.empty()) return;
  // One block set for flat labels and values that are one column each, of
  // the frame's length and (a Series) on the frame's own index; anything
  // else pandas places and aligns, column by column.
  bool one_step = frame.attr("columns").attr("nlevels").cast<int>() == 1;
  py::handle pd = pandas();
  py::object index = frame.attr("index");
  const std::size_t rows = py::len(frame);
  std::vector<py::object> plain;
  for (const py::object& v : values) {
    if (!one_step) break;
    if (py::isinstance(v, pd.attr("Series"))) {
      py::object at = v.attr("index");
      one_step = at.is(index) || at.attr("equals")(index).cast<bool>();
    }
    plain.push_back(plain_values(v));
    const py::object& p = plain.back();
    one_step = one_step &&
               (py::isinstance<py::array>(p) ||
                py::isinstance(p, pd.attr("api").attr("extensions").attr("ExtensionArray"))) &&
               p.attr("ndim").cast<int>() == 1 && py::len(p) == rows;
  }
  if (!one_step) return set_public(frame, names, values);
  guarded([&] { set_fast(frame, names, plain); }, [&] { set_public(frame, names, values); });
}

void install_column(py::handle frame, py::handle key, py::handle values) {
  guarded([&] { frame.attr("_set_item_mgr")(key, values); },
          [&] { set_column(frame, key, values); });
}

FrameBlocks::FrameBlocks(py::handle frame) {
  if (!block_internals()) return;  // (no joining on the public path)
  try {
    for (py::handle blk : frame.attr("_mgr").attr("blocks")) values_.append(blk.attr("values"));
  } catch (py::error_already_set& e) {
    if (!internal_fault(e)) throw;
    g_internals.store(2);
  }
}

bool FrameBlocks::holds(py::handle values) const {
  for (py::handle v : values_) {
    if (v.is(values)) return true;
  }
  return false;
}

void consolidate(py::handle frame, const FrameBlocks* own) {
  guarded([&] { join_fast(frame, own); }, [] {});
}

void join_if_fragmented(py::handle frame, std::size_t adding) {
  guarded(
      [&] {
        if (py::len(frame.attr("_mgr").attr("blocks")) + adding <= kFragmentedAt) return;
        if (numpy_blocks(frame) + adding > kFragmentedAt) join_fast(frame, nullptr);
      },
      [] {});
}

FrameRestore::FrameRestore(py::handle frame)
    : frame_(py::reinterpret_borrow<py::object>(frame)),
      saved_(frame.attr("copy")(py::arg("deep") = false)) {}

void FrameRestore::restore() const {
  // The added columns dropped (labels the frame did not hold), then the
  // frame's own columns compared with what they held and set back where they
  // differ: by position where the labels stand as they stood, else by label.
  py::object labels = saved_.attr("columns");
  py::list extra;
  for (py::handle c : frame_.attr("columns")) {
    if (!labels.attr("__contains__")(c).cast<bool>()) extra.append(c);
  }
  for (py::handle c : extra) {
    if (frame_.attr("columns").attr("__contains__")(c).cast<bool>()) {
      frame_.attr("__delitem__")(c);
    }
  }
  const py::slice all{py::none(), py::none(), py::none()};
  if (frame_.attr("columns").attr("equals")(labels).cast<bool>()) {
    const std::size_t n = py::len(labels);
    for (std::size_t j = 0; j < n; ++j) {
      py::object was = saved_.attr("iloc")[py::make_tuple(all, j)];
      py::object now = frame_.attr("iloc")[py::make_tuple(all, j)];
      if (!now.attr("equals")(was).cast<bool>()) frame_.attr("isetitem")(j, was);
    }
    return;
  }
  if (!labels.attr("is_unique").cast<bool>()) return;  // no label to set by
  for (py::handle c : labels) {
    py::object was = saved_[c];
    if (!frame_.attr("columns").attr("__contains__")(c).cast<bool>() ||
        !frame_[c].attr("equals")(was).cast<bool>()) {
      set_column(frame_, c, was);
    }
  }
}

void FrameRestore::restore_after_failure() const {
  try {
    restore();
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_KeyboardInterrupt)) throw;
  }
}

}  // namespace orvane::bridge
