// Fan-out of one evaluation over subsets, target labels and groups.
#include "suite.hpp"

namespace orvane::review_suite {

void add_fanout(br::ClassBuilder&) {}

}  // namespace orvane::review_suite
