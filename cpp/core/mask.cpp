#include "core/mask.hpp"
namespace orvane::core {}
