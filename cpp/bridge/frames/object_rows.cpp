// Object arrays of shared row objects in buffers of our own.
#include "bridge/frames/object_rows.hpp"

#include "bridge/runtime/libs.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace orvane::bridge {

namespace {

// The rows point to a handful of objects (one number and one label per bin),
// so their references are counted per object on several threads, without
// touching a reference count, and then dropped with one update per object
// under the GIL; rows that point to many objects are released one by one.
void release_rows(PyObject** rows, std::size_t n) {
  constexpr std::size_t kMaxObjects = 1024;
  struct Tally {
    std::vector<std::pair<PyObject*, std::size_t>> seen;
    bool overflow = false;
  };
  std::vector<Tally> tally(core::chunk_count(n));
  const std::size_t used = core::run_row_chunks(
      n, [&](std::size_t b, std::size_t e, std::size_t c) {
        Tally& t = tally[c];
        struct Slot {
          PyObject* obj = nullptr;
          std::size_t at = 0;
        };
        std::array<Slot, 256> cache{};
        for (std::size_t i = b; i < e; ++i) {
          PyObject* o = rows[i];
          if (!o) continue;
          Slot& hit = cache[(reinterpret_cast<std::uintptr_t>(o) >> 4) & 255];
          if (hit.obj != o) {
            std::size_t at = 0;
            while (at < t.seen.size() && t.seen[at].first != o) ++at;
            if (at == t.seen.size()) {
              if (t.seen.size() == kMaxObjects) {
                t.overflow = true;
                return;
              }
              t.seen.emplace_back(o, 0);
            }
            hit = Slot{o, at};
          }
          ++t.seen[hit.at].second;
        }
      });
  bool overflow = false;
  for (std::size_t c = 0; c < used; ++c) overflow = overflow || tally[c].overflow;
  if (overflow) {
    for (std::size_t i = 0; i < n; ++i) Py_XDECREF(rows[i]);
    return;
  }
  std::vector<std::pair<PyObject*, std::size_t>> total;
  for (std::size_t c = 0; c < used; ++c) {
    for (const auto& [o, count] : tally[c].seen) {
      std::size_t at = 0;
      while (at < total.size() && total[at].first != o) ++at;
      if (at == total.size()) total.emplace_back(o, 0);
      total[at].second += count;
    }
  }
  for (const auto& [o, count] : total) {
    // All but the last reference at once (an immortal object ignores the
    // update), then the last one as usual, which frees the object if it was
    // the only holder.
    Py_SET_REFCNT(o, Py_REFCNT(o) - static_cast<Py_ssize_t>(count - 1));
    Py_DECREF(o);
  }
}

}  // namespace

ObjectRows::~ObjectRows() {
  release_rows(rows, n);
  std::free(rows);
}

py::object object_array(std::unique_ptr<ObjectRows> buf) {
  const auto n = static_cast<py::ssize_t>(buf->n);
  PyObject** rows = buf->rows;
  py::capsule owner(buf.get(), [](void* p) { delete static_cast<ObjectRows*>(p); });
  buf.release();
  py::dtype object_dtype = py::reinterpret_borrow<py::dtype>(numpy().attr("dtype")(py::str("O")));
  return py::array(object_dtype, {n}, {static_cast<py::ssize_t>(sizeof(PyObject*))}, rows, owner);
}

std::unique_ptr<ObjectRows> object_rows(std::size_t n) {
  auto buf = std::make_unique<ObjectRows>();
  // Uninitialised: every row is written before the buffer is handed on, and
  // the threads that write the rows are the ones that touch the pages first.
  buf->rows = static_cast<PyObject**>(std::malloc(std::max<std::size_t>(1, n) * sizeof(PyObject*)));
  if (!buf->rows) throw std::bad_alloc();
  return buf;
}

}  // namespace orvane::bridge
