// The error every structural check of a model file throws: ModelRefused,
// whose message is a sentence saying what is wrong.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane::core::model_check {

class ModelRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

[[noreturn]] inline void refuse(const std::string& what) { throw ModelRefused(what); }

inline std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace orvane::core::model_check
