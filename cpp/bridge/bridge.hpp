// Everything a module source needs from the bridge, in one include.
#pragma once

#include "bridge/args.hpp"
#include "bridge/errors.hpp"
#include "bridge/frame.hpp"
#include "bridge/libs.hpp"
#include "bridge/log.hpp"
#include "bridge/names.hpp"
#include "bridge/pyclass.hpp"
#include "bridge/rules.hpp"
#include "bridge/text.hpp"
