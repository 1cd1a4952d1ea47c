// The door's registry: every bound entry's door by its module's name and
// qualified name, shared by the modules of one build (roles.hpp).
#include "bridge/door/roles.hpp"

#include "bridge/door/role_spec.hpp"

#include <memory>
#include <string>

namespace orvane::bridge {

namespace {

// The registry: (module, qualified name) -> a capsule holding the entry's
// door. Every extension module links its own copy of the bridge, so the one
// registry of the process is kept in pybind11's data shared by the modules of
// one build (one interpreter's), not in a static of this file. It lives as
// long as the process: the doors are the same objects the bound functions
// hold, kept for the tests' hook, and are never released at exit.
constexpr const char* kRegistryKey = "orvane.bridge.doors";
constexpr const char* kDoorCapsule = "orvane.door";

py::dict& registry() {
  void* held = py::get_shared_data(kRegistryKey);
  if (!held) held = py::set_shared_data(kRegistryKey, new py::dict());
  return *static_cast<py::dict*>(held);
}

}  // namespace

py::list Door::writes() const {
  py::list out;
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    if (!roles_[i]) continue;
    if (roles_[i]->kind == RoleKind::kFrame && roles_[i]->inout) out.append(py::str(names_[i]));
    for (const std::string& attr : roles_[i]->writes) out.append(py::str("self." + attr));
  }
  return out;
}

void register_door(const std::string& module, const std::string& qualname,
                   std::shared_ptr<Door> door) {
  auto* held = new std::shared_ptr<Door>(std::move(door));
  registry()[py::make_tuple(module, qualname)] = py::capsule(held, kDoorCapsule, [](PyObject* c) {
    delete static_cast<std::shared_ptr<Door>*>(PyCapsule_GetPointer(c, kDoorCapsule));
  });
}

void record_roles(py::module_& m, const std::string& name, std::shared_ptr<Door> door) {
  register_door(py::str(m.attr("__name__")), name, std::move(door));
}

std::shared_ptr<Door> kept_door(const std::string& module, const std::string& qualname) {
  py::dict& doors = registry();
  py::tuple key = py::make_tuple(module, qualname);
  if (!doors.contains(key)) return nullptr;
  py::object cap = doors[key];
  auto* held = static_cast<std::shared_ptr<Door>*>(PyCapsule_GetPointer(cap.ptr(), kDoorCapsule));
  if (!held) throw py::error_already_set();
  return *held;
}

py::dict role_tables() {
  py::dict out;
  for (auto item : registry()) {
    auto* held = static_cast<std::shared_ptr<Door>*>(
        PyCapsule_GetPointer(item.second.ptr(), kDoorCapsule));
    if (!held) throw py::error_already_set();
    out[item.first] = (*held)->role_table();
  }
  return out;
}

py::dict write_tables() {
  py::dict out;
  for (auto item : registry()) {
    auto* held = static_cast<std::shared_ptr<Door>*>(
        PyCapsule_GetPointer(item.second.ptr(), kDoorCapsule));
    if (!held) throw py::error_already_set();
    py::list writes = (*held)->writes();
    if (!writes.empty()) out[item.first] = writes;
  }
  return out;
}

}  // namespace orvane::bridge
