// EvaluationPipeline: nested group and subset partitions of the facade's data.
#include "suite.hpp"

namespace orvane::review_suite {

py::object build_pipeline() {
  br::ClassBuilder pipe("EvaluationPipeline", kModuleName, py::tuple(), "Evaluation pipeline.");
  return pipe.build();
}

}  // namespace orvane::review_suite
