// Everything a module source needs from the bridge, in one include.
#pragma once

#include "bridge/door/args.hpp"
#include "bridge/runtime/errors.hpp"
#include "bridge/frames/frame.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/runtime/log.hpp"
#include "bridge/door/names.hpp"
#include "bridge/door/class_builder.hpp"
#include "bridge/door/rules.hpp"
#include "bridge/runtime/text.hpp"
