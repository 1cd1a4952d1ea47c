"""The population stability computations written step by step with pandas, as an
oracle for Drift_Kit: bins from Cutpoint_Kit's quick_binning on the expected values,
the actual values cut at the same edges, shares floored at `content`, terms
(a - e) * ln(a / e) summed by pandas. Groups are taken as observed values only and a
missing group value of the actual set is filled with "__NULL__" on an object copy."""
import numpy as np
import pandas as pd

from Orvane.Core.Cutpoint_Kit import quick_binning

DETAIL = ["expected_count", "actual_count", "expected_percent", "actual_percent", "psi_component"]


def single(expected_series, actual_series, buckets=10, equal_freq=True, return_details=False,
           min_bin_prop=0.05, content=1e-6, precision=5):
    e = expected_series.dropna()
    a = actual_series.dropna()
    kw = dict(labels=None, precision=precision, equal_freq=equal_freq, right=True,
              include_lowest=False, min_bin_prop=min_bin_prop, tree_binning=False, target=None,
              random_state=42)
    eb, edges = quick_binning(pd.DataFrame(e), e.name, nbins=buckets, **kw)
    ab, _ = quick_binning(pd.DataFrame(a), a.name, nbins=list(edges), **kw)
    ec = eb.value_counts(sort=False)
    ac = ab.value_counts(sort=False)
    ep = eb.value_counts(normalize=True, sort=False)
    ap = ab.value_counts(normalize=True, sort=False)
    bins = ep.index.union(ap.index)
    ep = ep.reindex(bins, fill_value=content)
    ap = ap.reindex(bins, fill_value=content)
    ep[ep < content] = content
    ap[ap < content] = content
    comp = (ap - ep) * np.log(ap / ep)
    psi = comp.sum()
    if not return_details:
        return psi
    return psi, pd.DataFrame({"expected_count": ec, "actual_count": ac, "expected_percent": ep,
                              "actual_percent": ap, "psi_component": comp})


def psi(expected, actual, target_col, buckets=10, equal_freq=True, group_by=None,
        return_details=False, min_bin_prop=0.05, content=1e-6, precision=5):
    if group_by is None:
        return single(expected[target_col], actual[target_col], buckets, equal_freq,
                      return_details, min_bin_prop, content, precision)
    if isinstance(group_by, str):
        group_by = [group_by]
    cols = [target_col] + group_by
    e = expected[cols].copy()
    a = actual[cols].copy()
    e["_dataset"] = "expected"
    a["_dataset"] = "actual"
    both = pd.concat([e, a], ignore_index=True)
    out, det = {}, {}
    for key, rows in both.groupby(group_by, observed=True):
        ep = rows[rows["_dataset"] == "expected"].drop(columns="_dataset")
        ap = rows[rows["_dataset"] == "actual"].drop(columns="_dataset")
        if len(ep) == 0 or len(ap) == 0:
            out[key] = 999999
            continue
        r = single(ep[target_col], ap[target_col], buckets, equal_freq, return_details,
                   min_bin_prop, content, precision)
        if return_details:
            out[key], det[key] = r
        else:
            out[key] = r
    if return_details:
        return out, det
    return pd.DataFrame(out, index=["psi"]).T


def within(data, grp_name, target_col, benchmark=None, equal_freq=True, buckets=10,
           return_details=False, min_bin_prop=0.05, content=1e-6, precision=5,
           benchmark_display_name=None):
    if callable(benchmark):
        bench = data[benchmark(data)]
    elif benchmark is None:
        bench = data
    else:
        bench = data[data[grp_name] == benchmark]
    groups = [g for g in list(data[grp_name].unique()) if g != benchmark]
    out = {} if benchmark_display_name is None else {benchmark_display_name: 0}
    det = {}
    for g in groups:
        r = psi(bench, data[data[grp_name] == g], target_col=target_col, buckets=buckets,
                equal_freq=equal_freq, return_details=return_details,
                min_bin_prop=min_bin_prop, content=content, precision=precision)
        if return_details:
            out[g], det[g] = r
        else:
            out[g] = r
    t = pd.DataFrame(out, index=["psi"]).T.reset_index().rename(columns={"index": grp_name})
    return {"psi": t, "details": det} if return_details else t


def within_dataset(data, grp_name, varlist, benchmark=None, **kw):
    tables = []
    for v in varlist:
        t = within(data, grp_name, v, benchmark=benchmark, **kw)
        t = t.sort_values(grp_name).reset_index(drop=True)
        t["var"] = v
        tables.append(t)
    return pd.concat(tables)


def multivar(expected_df, actual_df, varlist, group_by=None, **kw):
    tables = []
    for v in varlist:
        r = psi(expected_df, actual_df, v, group_by=group_by, **kw)
        if group_by is None:
            r = pd.DataFrame({"psi": r}, index=[0])
        r["var"] = v
        tables.append(r)
    return pd.concat(tables)


def _detail_rows(detail, extra):
    d = detail.reset_index()
    d = d.rename(columns={d.columns[0]: "bin"})
    for k, v in extra.items():
        d[k] = v
    return d


def multigroup(expected_df, actual_df, varlist, group_by=None, group_name=None,
               return_details=False, **kw):
    if group_name is None and not return_details:
        return multivar(expected_df, actual_df, varlist, **kw)
    records, details = [], []
    if group_name is None:
        cols = ["bin"] + DETAIL + ["var"]
        for v in varlist:
            p, d = psi(expected_df, actual_df, v, group_by=None, return_details=True, **kw)
            records.append({"var": v, "psi": p})
            if len(d):
                details.append(_detail_rows(d, {"var": v})[cols])
    else:
        cols = ["bin"] + DETAIL + [group_name, "var"]
        if actual_df[group_name].isna().sum() > 0:
            actual_df = actual_df.copy()
            actual_df[group_name] = actual_df[group_name].astype(object).fillna("__NULL__")
        for g, rows in actual_df.groupby(group_name, observed=True):
            for v in varlist:
                p, d = psi(expected_df, rows, v, group_by=None, return_details=True, **kw)
                records.append({group_name: g, "var": v, "psi": p})
                if len(d):
                    details.append(_detail_rows(d, {group_name: g, "var": v})[cols])
    table = pd.DataFrame(records)
    if not return_details:
        return table
    det = pd.concat(details, ignore_index=True) if details else pd.DataFrame(columns=cols)
    return {"psi": table, "details": det}
