// The forced unwind that ends a thread (pthread_exit, cancellation) on glibc.
//
// glibc ends a thread by unwinding its stack with abi::__forced_unwind.
// CPython 3.11 does so to a thread that tries to take the GIL while the
// interpreter shuts down. Such an unwind must pass every catch-all: a
// `catch (...)` that swallows it aborts the process ("FATAL: exception not
// rethrown"). So every catch-all that may see one lets it go on first:
//
//   } catch (core::ForcedUnwind&) {
//     throw;  // the thread is being ended: no clean-up that needs the GIL
//   } catch (...) {
//
// A destructor cannot let it go on (destructors are noexcept, and an unwind
// leaving one aborts the process too): there the thread stops for good
// instead, with core::stop_thread_for_good() (thread_pool.hpp).
#pragma once

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace orvane::core {

#if defined(__GLIBCXX__)
using ForcedUnwind = abi::__forced_unwind;
#else
struct ForcedUnwind {};  // other runtimes end threads without an exception
#endif

}  // namespace orvane::core
