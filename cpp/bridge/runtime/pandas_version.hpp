// The pandas in use, for the few places where pandas 2 and 3 differ in what
// may be asked of them.
#pragma once

namespace orvane::bridge {

// The major version of pandas (2, 3 ...), read once from pandas.__version__.
// pandas 3 copies on write, infers the str dtype for text and warns on the
// options that switched those behaviours on in pandas 2.
int pandas_major();

}  // namespace orvane::bridge
