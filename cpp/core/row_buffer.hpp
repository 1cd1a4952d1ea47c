// Buffers of one value per row, left uninitialised: every row is written by
// the code that asks for them, often on several threads, so zero-filling them
// first would only touch every page once more on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::core {

// std::allocator whose default construction leaves a value uninitialised.
template <class T>
struct UninitAlloc : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAlloc<U>;
  };
  UninitAlloc() = default;
  template <class U>
  UninitAlloc(const UninitAlloc<U>&) noexcept {}  // NOLINT: allocator conversion
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

template <class T>
using RowVec = std::vector<T, UninitAlloc<T>>;

}  // namespace orvane::core
