// Structural checks of boosted-tree models before a library builds them: the
// node arrays of a tree (children in range, no cycle, no shared child), a
// LightGBM model text (tree sizes, per-tree array lengths, child indices,
// split features, categorical tables) and a serialised XGBoost booster in
// UBJSON (trees, groups, categorical tables). The libraries index these arrays
// without bounds checks when they predict, and LightGBM seeks to each tree by
// its recorded size when it loads, so an inconsistent file would otherwise
// read or write outside its buffers, or loop for ever.
//
// Every check throws ModelRefused with a sentence saying what is wrong.
//
// The checks live in their own headers: the error (model_refused.hpp), the
// tree walk (tree_check.hpp), number text (number_text.hpp), the LightGBM
// model text (lgbm_text_check.hpp), the UBJSON reader (ubjson.hpp) and the
// XGBoost booster (xgb_model_check.hpp). This header gathers them.
#pragma once

#include "core/lgbm_text_check.hpp"
#include "core/model_refused.hpp"
#include "core/tree_check.hpp"
#include "core/xgb_model_check.hpp"
