// Frames assembled from blocks, and many columns set on a frame in one step.
#include "bridge/frame_columns.hpp"

#include "bridge/frame.hpp"
#include "bridge/libs.hpp"

#include <algorithm>

namespace orvane::bridge {

// Groups are matched by dtype equality, and the result indexes slots_, not the frame's columns.
// Adding float64 at 0, int64 at 1 and float64 at 2 gives slots 0, 1 and 2, which map to (group,
// row) pairs (0,0), (1,0) and (0,1). Add every numpy column before allocate(), which sizes the
// arrays from the positions gathered so far.
std::size_t BlockAssembly::add_numpy(py::handle dtype, std::int64_t at) {
  auto g = std::find_if(groups_.begin(), groups_.end(),
                        [&](const Group& x) { return x.dtype.equal(dtype); });
  if (g == groups_.end()) {
    // The insert may reallocate groups_, so g has to be taken again from its result.
    g = groups_.insert(groups_.end(), Group{py::reinterpret_borrow<py::object>(dtype), {}, {}});
  }
  g->at.push_back(at);
  slots_.emplace_back(static_cast<std::size_t>(g - groups_.begin()),
                      static_cast<py::ssize_t>(g->at.size() - 1));
  return slots_.size() - 1;
}

// Returns no slot: the values are already complete, so row() has nothing to hand out for them.
void BlockAssembly::add_own(py::object values, std::int64_t at) {
  std::vector<std::int64_t> one{at};
  own_.append(py::make_tuple(std::move(values), to_numpy(std::move(one))));
}

void BlockAssembly::allocate(std::size_t rows) {
  for (Group& g : groups_) {
    g.values = numpy().attr("empty")(py::make_tuple(g.at.size(), rows), py::arg("dtype") = g.dtype);
  }
}

py::array BlockAssembly::row(std::size_t slot) const {
  const auto& [group, r] = slots_.at(slot);
  // Integer indexing of a 2-D array gives a view, so what the caller writes lands in the group's
  // block. An unknown slot throws from at() above.
  return groups_[group].values.attr("__getitem__")(r);
}

py::object BlockAssembly::frame(py::handle index, py::handle columns) const {
  py::list blocks;
  for (const Group& g : groups_) {
    // Copied because to_numpy is given a vector to move from, while this const method must leave
    // the group's positions intact.
    std::vector<std::int64_t> at = g.at;
    blocks.append(py::make_tuple(g.values, to_numpy(std::move(at))));
  }
  for (py::handle b : own_) blocks.append(b);
  return frame_from_blocks(blocks, index, columns);
}

py::object columns_with(py::handle columns, const std::vector<py::object>& names,
                        std::vector<std::vector<std::int64_t>>& pos) {
  // A name given twice is written twice: its last values, where its first
  // writing put it.
  py::dict last;
  // Later indices overwrite earlier ones: names {a, x, a} give a -> 2 and x -> 1, so pos[0] stays
  // empty and row 0 is never used.
  for (std::size_t i = 0; i < names.size(); ++i) last[names[i]] = py::int_(i);
  pos.assign(names.size(), {});
  py::list labels = columns.attr("tolist")();
  for (std::size_t j = 0; j < labels.size(); ++j) {
    PyObject* hit = PyDict_GetItemWithError(last.ptr(), labels[j].ptr());
    if (!hit) {
      // A null hit means either an absent label or a failed lookup, such as an unhashable label;
      // only the second sets an error.
      if (PyErr_Occurred()) throw py::error_already_set();
      continue;
    }
    pos[py::cast<std::size_t>(py::handle(hit))].push_back(static_cast<std::int64_t>(j));
  }
  py::object out = py::reinterpret_borrow<py::object>(columns);
  std::int64_t next = static_cast<std::int64_t>(labels.size());
  py::set placed;
  for (const py::object& name : names) {
    const auto i = py::cast<std::size_t>(last[name]);
    if (!pos[i].empty() || placed.contains(name)) continue;
    placed.add(name);
    out = out.attr("insert")(next, name);
    // With columns [x, y, x] and names {a, x, a}, pos ends as {}, {0, 2}, {3}.
    pos[i].push_back(next++);
  }
  return out;
}

void put_columns(py::handle frame, const std::vector<py::object>& names, py::array values) {
  if (names.empty()) return;
  py::handle internals = lazy_import("pandas.core.internals");
  py::handle placement = lazy_import("pandas._libs.internals").attr("BlockPlacement");
  std::vector<std::vector<std::int64_t>> pos;
  py::object columns = columns_with(frame.attr("columns"), names, pos);
  const std::size_t n_old = py::len(frame.attr("columns"));
  // The new block: one row per position filled (a name held twice fills both).
  std::vector<std::int64_t> rows, at;
  std::vector<bool> replaced(n_old, false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::int64_t p : pos[i]) {
      rows.push_back(static_cast<std::int64_t>(i));
      at.push_back(p);
      if (static_cast<std::size_t>(p) < n_old) replaced[static_cast<std::size_t>(p)] = true;
    }
  }
  // Equal counts are not enough. The pos of {}, {0, 2}, {3} gives rows 1, 1, 2 for three names, so
  // the values must still be rearranged by take.
  bool as_given = rows.size() == names.size();
  for (std::size_t k = 0; as_given && k < rows.size(); ++k) {
    as_given = rows[k] == static_cast<std::int64_t>(k);
  }
  py::object block_values = values;
  if (!as_given) block_values = values.attr("take")(to_numpy(std::move(rows)), py::arg("axis") = 0);
  py::list blocks;
  for (py::handle blk : frame.attr("_mgr").attr("blocks")) {
    auto locs = py::array_t<std::int64_t, py::array::forcecast>::ensure(
        blk.attr("mgr_locs").attr("as_array"));
    if (!locs) throw py::error_already_set();
    std::vector<std::int64_t> keep_rows, keep_at;
    // k is a row within the block and locs.at(k) its column in the frame. A block at 0, 2, 3 that
    // loses column 2 keeps rows 0, 2 at positions 0, 3. Old positions stay valid because new
    // columns are only appended.
    for (py::ssize_t k = 0; k < locs.size(); ++k) {
      if (replaced[static_cast<std::size_t>(locs.at(k))]) continue;
      keep_rows.push_back(k);
      keep_at.push_back(locs.at(k));
    }
    if (keep_rows.empty()) continue;  // every column of it replaced
    if (keep_rows.size() == static_cast<std::size_t>(locs.size())) {
      // The same values, shared as a shallow copy shares them (copy-on-write
      // keeps track of the reference).
      blocks.append(blk.attr("copy")(py::arg("deep") = false));
      continue;
    }
    blocks.append(
        blk.attr("take_nd")(to_numpy(std::move(keep_rows)), py::arg("axis") = 0,
                            py::arg("new_mgr_locs") = placement(to_numpy(std::move(keep_at)))));
  }
  blocks.append(lazy_import("pandas.core.internals.blocks")
                    .attr("new_block")(block_values, placement(to_numpy(std::move(at))),
                                       py::arg("ndim") = 2));
  // The manager's first axis is the columns, since blocks store each column as a row.
  py::list axes;
  axes.append(columns);
  axes.append(frame.attr("index"));
  py::object manager = internals.attr("BlockManager")(py::tuple(blocks), axes);
  py::object whole =
      pandas().attr("DataFrame").attr("_from_mgr")(manager, py::arg("axes") = manager.attr("axes"));
  // pandas' own in-place methods end this way: the frame takes the new
  // manager and drops its cached columns.
  frame.attr("_update_inplace")(whole);
}

void consolidate(py::handle frame) { frame.attr("_consolidate_inplace")(); }

std::size_t block_count(py::handle frame) { return py::len(frame.attr("_mgr").attr("blocks")); }

}  // namespace orvane::bridge
