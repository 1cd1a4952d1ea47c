// The binner's fitted state changed in one step (see binner.hpp).
#include "binner.hpp"

#include <vector>

namespace orvane::woe {

namespace {

// Changes the records in _results together with related attributes, and lets readers find out
// whether they changed meanwhile. Work in progress is gathered in a pending dict through
// add_update and read through current_record; apply_updates then merges it into the live records,
// while install_records puts in whole new ones. Both prepare first and write last, through
// in_one_step. Readers take snapshot_results, do their work and ask unchanged_since.
py::dict dict_copy(py::handle d) { return py::reinterpret_steal<py::dict>(PyDict_Copy(d.ptr())); }

// Writes the attributes `more` after `write`, the replaced values kept alive
// in `before` until the end.
template <class Write>
void in_one_step(py::handle self, std::vector<py::object>& before, const py::dict& more,
                 Write write) {
  // Holding the old values means none of them is freed between the writes, so no finaliser can run
  // Python code against half-changed state. The attributes come after the records: if write
  // throws, none of them has been set.
  for (auto item : more) before.push_back(bridge::getattr_or(self, item.first, py::none()));
  write();
  for (auto item : more) py::setattr(self, item.first, item.second);
}

}  // namespace

void install_records(py::handle self, py::handle results, const py::dict& fresh,
                     const py::dict& more) {
  py::dict live = py::reinterpret_borrow<py::dict>(results);
  std::vector<py::object> before;
  for (auto item : fresh) {
    // Only values about to be replaced need holding; a new key replaces nothing.
    if (live.contains(item.first)) before.push_back(live[item.first]);
  }
  in_one_step(self, before, more, [&] {
    if (PyDict_Update(live.ptr(), fresh.ptr()) != 0) throw py::error_already_set();
  });
}

void apply_updates(py::handle self, py::handle results, const py::dict& pending,
                   const py::dict& more) {
  py::dict live = py::reinterpret_borrow<py::dict>(results);
  std::vector<py::object> before;
  std::vector<py::dict> records;
  for (auto item : pending) {
    // This is the live record itself, not a copy, so the update below reaches _results. A feature
    // without a record raises KeyError here, before anything is written.
    py::dict rec = live[item.first];
    for (auto field : py::reinterpret_borrow<py::dict>(item.second)) {
      if (rec.contains(field.first)) before.push_back(rec[field.first]);
    }
    records.push_back(rec);
  }
  in_one_step(self, before, more, [&] {
    // records was filled in pending's order, so the counter pairs each record with its own update.
    std::size_t i = 0;
    for (auto item : pending) {
      if (PyDict_Update(records[i++].ptr(), item.second.ptr()) != 0) throw py::error_already_set();
    }
  });
}

// Gives the record as it will be after the pending update: {woe: 1, iv: 2} with {iv: 3} pending
// reads {woe: 1, iv: 3}, and the live record keeps iv 2. With nothing pending the live record
// itself is returned, so callers should only read the result.
py::object current_record(py::handle results, py::handle pending, py::handle feat) {
  py::object rec = results[feat];
  if (!py::reinterpret_borrow<py::dict>(pending).contains(feat)) return rec;
  py::dict now = dict_copy(rec);
  if (PyDict_Update(now.ptr(), pending[feat].ptr()) != 0) throw py::error_already_set();
  return now;
}

void add_update(py::handle pending, py::handle feat, py::handle update) {
  py::dict p = py::reinterpret_borrow<py::dict>(pending);
  if (!p.contains(feat)) {
    p[feat] = update;
    return;
  }
  // Merged into a copy, because the stored dict is the one an earlier caller passed in. On a
  // repeated field the later update wins.
  py::dict merged = dict_copy(p[feat]);
  if (PyDict_Update(merged.ptr(), update.ptr()) != 0) throw py::error_already_set();
  p[feat] = merged;
}

py::dict snapshot_results(py::handle self) {
  py::dict out;
  // Records are copied one level deep; the field values stay the same objects, which the identity
  // test in unchanged_since depends on.
  for (auto item : py::dict(self.attr("_results"))) out[item.first] = dict_copy(item.second);
  return out;
}

// Fields are compared by identity, not equality: an equal but new table counts as a change, while
// a table edited in place does not. Equal sizes plus every snapshot key being present means the
// key sets are the same.
bool unchanged_since(py::handle self, const py::dict& snapshot) {
  py::dict live = self.attr("_results");
  if (py::len(live) != py::len(snapshot)) return false;
  for (auto item : snapshot) {
    if (!live.contains(item.first)) return false;
    py::dict rec = live[item.first];
    py::dict was = py::reinterpret_borrow<py::dict>(item.second);
    if (py::len(rec) != py::len(was)) return false;
    for (auto field : was) {
      if (!rec.contains(field.first) || !py::object(rec[field.first]).is(field.second))
        return false;
    }
  }
  return true;
}

}  // namespace orvane::woe
