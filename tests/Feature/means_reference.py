"""Grouped statistics written step by step with pandas (special value to NaN, melt, grouped
describe, rows per group, join, missing rate, renamed columns), as an oracle for Spread_Kit's
proc_means_by_grp. Groups are taken as observed values only."""
import numpy as np

DEFAULT_Q = [0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99]


def means(data, varlist, groupby=None, spec_missing_value=None, q=None):
    groupby = [] if groupby is None else groupby
    q = DEFAULT_Q if q is None else q
    if spec_missing_value is not None:
        data = data.replace(spec_missing_value, np.nan)
    keys = groupby + ["attribute"]
    long = data[groupby + varlist].melt(id_vars=groupby, value_vars=varlist,
                                        var_name="attribute", value_name="value")
    # The median is always reported, as pandas 2's describe adds it (pandas 3's does not).
    d = long.groupby(keys, observed=True)[["value"]].describe(
        percentiles=list(q) + ([] if 0.5 in list(q) else [0.5]))
    d.columns = d.columns.droplevel(0)
    c = data.copy()
    c["_sum_ind"] = 1
    long2 = c[groupby + varlist + ["_sum_ind"]].melt(
        id_vars=groupby + ["_sum_ind"], value_vars=varlist, var_name="attribute",
        value_name="value")
    s = long2.groupby(keys, observed=True).agg(sum_all=("_sum_ind", "sum"))
    t = s.join(d, how="inner")
    t["missing_rate"] = 1 - t["count"] / t["sum_all"]
    names = {f"{int(p * 100)}%": f"Q{int(p * 100)}" for p in q}
    t = t.rename(columns=names).rename(columns={"count": "N", "sum_all": "N_ALL"})
    t.columns = [c.upper() for c in t.columns]
    return t.reset_index(drop=False)
