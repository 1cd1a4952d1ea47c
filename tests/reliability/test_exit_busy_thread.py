"""A script whose daemon threads are inside our calls when the interpreter exits.

CPython 3.11 ends a thread that asks for the GIL while the interpreter shuts down with
pthread_exit, whose unwind through native frames used to abort the process ("FATAL: exception
not rethrown", "terminate called without an active exception") or crash it (clean-up of Python
objects without the GIL while the interpreter frees them). The threads loop on pooled calls,
on plain GIL releases outside the pool, and on calls that spend their time in Python code
(statsmodels, pandas) inside our frames. Each form runs in fresh interpreters, a few times
over with a varying exit moment (the faults showed in most runs), with this process's
environment, so a sanitizer run checks the subprocesses as well.
"""
import os
import subprocess
import sys
import textwrap

import pytest
from exit_runs import runs_per_form

RUNS = runs_per_form()  # 3 unless ORVANE_EXIT_RUNS says otherwise

# Every call loops for ever in a daemon thread of its own; the main thread ends once each
# loop has gone round, after a random short wait, so exits meet the threads anywhere in
# their calls (or between two calls).
LOOP = """
import random, sys, threading, time
import numpy as np, pandas as pd
rng = np.random.default_rng(0)
{setup}
CALLS = [{calls}]
def loop(call, went_round):
    try:
        while True:
            call()
            went_round.set()
    except BaseException:
        # a call that fails before the main thread ends is a broken script (its
        # round would never come): say so at once instead of waiting out the rounds
        if not exiting.is_set():
            import os, traceback; traceback.print_exc(); os._exit(3)
        raise
exiting = threading.Event()
rounds = [threading.Event() for _ in CALLS]
for call, went_round in zip(CALLS, rounds):
    threading.Thread(target=loop, args=(call, went_round), daemon=True).start()
for went_round in rounds:
    went_round.wait(120)
time.sleep(random.uniform(0.02, 0.3))
exiting.set()
print("main exits", flush=True)
{ending}
"""

ROC = """
from Orvane.Eval import score_curves as sc
y = pd.Series((rng.random(200000) < .2).astype(int)); s = pd.Series(rng.normal(size=200000))
roc = sc.calc_roc(y, s)
"""
PSI = """
from Orvane.Feature import Drift_Kit
cols = [f"v{i}" for i in range(12)]
a = pd.DataFrame(rng.normal(size=(50000, 12)), columns=cols)
b = pd.DataFrame(rng.normal(size=(50000, 12)), columns=cols)
"""
MODEL = """
from Orvane.Model.Logit_Kit import LRMaster
feats = [f"x{i}" for i in range(8)]
m = pd.DataFrame(rng.normal(size=(20000, 8)), columns=feats)
m["y"] = (rng.random(20000) < 1 / (1 + np.exp(-m.x0 + m.x1))).astype(int)
"""
BINNER = """
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
feature_cols = [f"x{i}" for i in range(12)]
df = pd.DataFrame(rng.normal(size=(50000, 12)), columns=feature_cols)
df["y"] = (rng.random(50000) < 0.2).astype(int)
fitted = MonotoneWOEBinner(feature_cols, "y").fit(df)
"""
GAINS = """
import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd
from Orvane.WOE.Odds_Keeper import Odds_Keeper
g = pd.DataFrame({"score": rng.normal(size=100000), "bad": (rng.random(100000) < .2).astype(int)})
"""
STEPWISE = 'lambda: LRMaster().stepwise_selection(m, feats, "y")'

# name: (setup, calls, how main ends, expected exit status)
FORMS = {
    "calculate_psi": (PSI, ['lambda: Drift_Kit.calculate_psi(a, b, "v0")'], "", 0),
    "calculate_multivar_psi_two_sets": (
        PSI, ["lambda: Drift_Kit.calculate_multivar_psi_two_sets(a, b, cols)"], "", 0),
    "MonotoneWOEBinner.fit(n_jobs=-1)": (
        BINNER, ['lambda: MonotoneWOEBinner(feature_cols, "y").fit(df, n_jobs=-1)'], "", 0),
    # plain GIL releases outside pooled work
    "calc_roc + calc_pr": (ROC, ["lambda: sc.calc_roc(y, s)", "lambda: sc.calc_pr(y, s)"], "", 0),
    "calc_roc": (ROC, ["lambda: sc.calc_roc(y, s)"], "", 0),
    "calc_pr": (ROC, ["lambda: sc.calc_pr(y, s)"], "", 0),
    "summarize_roc": (ROC, ["lambda: sc.summarize_roc(roc)"], "", 0),
    "calc_equid_pct": (ROC, ["lambda: sc.calc_equid_pct(y, s)"], "", 0),
    "calc_equid_dist": (ROC, ["lambda: sc.calc_equid_dist(y, s)"], "", 0),
    "calculate_slope_manual": (
        """
from Orvane.Core import Trend_Gauge as tg
f = pd.DataFrame({"a": rng.normal(size=200000).cumsum()})
""",
        ['lambda: tg.calculate_slope_manual(f, "a")'], "", 0),
    # Python code (scikit-learn, statsmodels, pandas) running inside our calls
    "LRMaster.fit + get_statsmodel_summary": (
        MODEL, ['lambda: LRMaster().fit(m, feats, "y").get_statsmodel_summary(m, feats, "y")'],
        "", 0),
    "three stepwise_selection": (MODEL, [STEPWISE] * 3, "", 0),
}
# pyplot is drawn on by one thread at a time: at exit most of these threads wait for the
# chart turn (without the GIL), one draws inside matplotlib
GRIDS = """
from Orvane.Eval import score_curves as sc
gy = pd.Series((rng.random(3000) < .3).astype(int)); gs = pd.Series(rng.normal(size=3000))
gg = pd.Series(rng.choice(["p", "q"], 3000))
grid_data = {"a": {"y_true": gy, "y_score": gs, "y_group": gg},
             "b": {"y_true": gy, "y_score": -gs, "y_group": gg}}
"""
FORMS["three threads drawing grids"] = (
    GRIDS,
    ["lambda: sc.evaluate_performance(grid_data, to_show=False, gains_table=False)",
     "lambda: sc.evaluate_distribution(grid_data, toplot=False)",
     "lambda: sc.evaluate_performance(grid_data, to_show=False, gains_table=False)"],
    "", 0)
EIGHT = (
    PSI + MODEL + BINNER + GAINS,
    [
        'lambda: Drift_Kit.calculate_psi(a, b, "v0")',
        "lambda: Drift_Kit.calculate_multivar_psi_two_sets(a, b, cols)",
        'lambda: MonotoneWOEBinner(feature_cols, "y").fit(df, n_jobs=-1)',
        "lambda: fitted.apply_woe(df)",
        'lambda: gd.get_gains_table(g.copy(), "bad", score="score")',
        'lambda: Odds_Keeper(g.copy(), ["score"], "bad").fit(nbins=5)',
        STEPWISE,
        'lambda: ck.super_binning(g.copy(), "score", "bad")',
    ],
)
FORMS["eight threads"] = (*EIGHT, "", 0)
FORMS["eight threads, sys.exit(0)"] = (*EIGHT, "sys.exit(0)", 0)
FORMS["eight threads, main raises"] = (*EIGHT, 'raise RuntimeError("main fails")', 1)


def run_script(script):
    # the environment as it is (PYTHONPATH to the build under test, a sanitizer's preload),
    # with the exit gate's one-line report
    env = dict(os.environ, ORVANE_EXIT_GATE_REPORT="1")
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=600, env=env)


@pytest.mark.parametrize("form", FORMS)
def test_exit_while_daemon_threads_are_inside_our_calls(form):
    setup, calls, ending, status = FORMS[form]
    script = textwrap.dedent(LOOP).format(setup=textwrap.dedent(setup), calls=", ".join(calls),
                                          ending=ending)
    for run in range(RUNS):
        proc = run_script(script)
        detail = f"run {run + 1} of {form}: exit status {proc.returncode}\n{proc.stderr[-3000:]}"
        assert proc.returncode == status, detail
        assert "main exits" in proc.stdout, detail
        # the gate closed and sealed (on a machine loaded far beyond its cores a
        # thread may need the whole 3 s wait to come back: what matters is the status)
        assert "orvane exit gate: sealed" in proc.stderr, detail
        if status == 1:
            # the traceback's pieces may be interleaved with other threads' progress output
            assert "RuntimeError" in proc.stderr and "main fails" in proc.stderr, detail


def test_without_other_threads_the_gate_seals_at_once():
    proc = run_script("from Orvane.Eval import score_curves as sc\n"
                      "sc.calc_roc([0, 1, 0, 1], [0.1, 0.9, 0.3, 0.6])\n")
    assert proc.returncode == 0, proc.stderr
    assert "orvane exit gate: sealed at once" in proc.stderr


def test_threads_outside_our_calls_go_on_with_their_own_profile_function():
    """The gate stops threads inside our calls through a profile hook on every other thread;
    a pure-Python thread keeps running through exit, with its own profile function back."""
    script = textwrap.dedent("""
        import atexit, sys, threading, time
        seen = {"loops": 0, "events": 0}
        def report():  # registered first: the last handler, just before the gate closes
            before = dict(seen)
            time.sleep(0.3)
            print("loops go on", seen["loops"] > before["loops"])
            print("profile goes on", seen["events"] > before["events"])
        atexit.register(report)
        import numpy as np
        from Orvane.Eval import score_curves as sc
        rng = np.random.default_rng(0)
        y = (rng.random(200000) < .2).astype(int); s = rng.normal(size=200000)
        def count(frame, event, arg):
            seen["events"] += 1
        def pure():
            sys.setprofile(count)
            while True:
                sum(range(100))
                seen["loops"] += 1
        def ours():
            while True:
                sc.calc_roc(y, s)
        threading.Thread(target=pure, daemon=True).start()
        threading.Thread(target=ours, daemon=True).start()
        time.sleep(0.5)
    """)
    proc = run_script(script)
    assert proc.returncode == 0, proc.stderr
    # the looping thread was stopped by the gate, not ended by the interpreter at the limit
    assert "(settled)" in proc.stderr, proc.stderr
    assert "loops go on True" in proc.stdout, proc.stdout + proc.stderr
    assert "profile goes on True" in proc.stdout, proc.stdout + proc.stderr


# A finder that makes every import of pandas in the process take longer than the gate waits
# (3 s): the import runs Python code holding the import locks, so a thread inside it cannot
# be stopped by the gate until it ends.
SLOW_PANDAS = """
import sys, time
class SlowPandas:
    def find_spec(self, name, path=None, target=None):
        if name == "pandas":
            time.sleep(3.5)
        return None
sys.meta_path.insert(0, SlowPandas())
"""


def test_a_thread_whose_first_call_meets_exit_imports_nothing_there():
    """A daemon thread makes its first call of ours as the main thread ends: the call starts
    no import of the libraries the argument door reads (those come with the module, here
    loaded with only numpy imported before), so the gate stops the thread at once instead
    of waiting for an import past its limit."""
    script = textwrap.dedent(SLOW_PANDAS) + textwrap.dedent("""
        import threading, time
        import numpy as np
        from Orvane.Eval import score_curves as sc
        rng = np.random.default_rng(0)
        y = (rng.random(200000) < .2).astype(int); s = rng.normal(size=200000)
        go = threading.Event()
        def ours():
            go.wait()
            while True:
                sc.calc_roc(y, s)
        threading.Thread(target=ours, daemon=True).start()
        go.set()
        time.sleep(0.05)
        print("main exits", flush=True)
    """)
    proc = run_script(script)
    assert proc.returncode == 0, proc.stderr
    assert "main exits" in proc.stdout, proc.stderr
    assert "(settled)" in proc.stderr, proc.stderr


# Every module of the package whose entries apply argument roles, loaded alone in a fresh
# interpreter, has imported pandas and numpy by the end of its load.
MODULES = [
    "Orvane.Core.Cutpoint_Kit", "Orvane.Core.FramePlus", "Orvane.Core.Text_Masker",
    "Orvane.Core.Trend_Gauge", "Orvane.Core.utils",
    "Orvane.Eval.Gains_Desk", "Orvane.Eval.Review_Suite", "Orvane.Eval.score_curves",
    "Orvane.Feature.Drift_Kit", "Orvane.Feature.Spread_Kit", "Orvane.Feature.Var_Lens",
    "Orvane.Model.Boost_Kit", "Orvane.Model.Logit_Kit", "Orvane.Model.Prune_Kit",
    "Orvane.Sample.Cohort_Divide", "Orvane.Sample.Declined_Fill",
    "Orvane.WOE.Odds_Chart_Kit", "Orvane.WOE.Odds_Keeper", "Orvane.WOE.Odds_Kit",
    "Orvane.WOE.Odds_Workbook", "Orvane.WOE.Ordered_Bucketer", "Orvane.WOE.odds_sketch",
    "SheetForge.SheetForge",
]

ROLE_CHECK = """
import importlib, sys
m = importlib.import_module(sys.argv[1])
loaded = "pandas" in sys.modules and "numpy" in sys.modules
from Orvane.Core import _door  # the door's registry (read after the load is judged)
tables = [roles for (mod, _), roles in _door.roles().items() if mod == m.__name__]
assert tables, "no role records found for the module or its classes"
print("active", any(r is not None for roles in tables for r in roles.values()))
print("loaded", loaded)
"""


@pytest.mark.parametrize("module", MODULES)
def test_modules_whose_entries_apply_roles_load_pandas_with_them(module):
    proc = subprocess.run([sys.executable, "-c", ROLE_CHECK, module], capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    if "active True" in proc.stdout:
        assert "loaded True" in proc.stdout, proc.stdout


# A daemon thread's grid holds the chart turn and waits for its pooled pieces; one piece, on a
# pool worker, runs get_gains_table, which runs Cutpoint_Kit's binning. The worker is held at
# the n-th frame column it reads there (a DataFrame.__getitem__ call from native code) until
# the last atexit handler has run (just before the exit gate closes) and then for a while, so
# that it goes back into that native code with the gate closed (or already sealed: the gate
# waits 3 s for the busy daemon) and meets the guards that follow (GIL releases of other
# modules' copies of the bridge among them). The process must end.
HELD_PIECE = """
import atexit, os, sys, threading, time
closing = threading.Event()
atexit.register(closing.set)  # registered first: the last handler, just before the gate closes
import numpy as np, pandas as pd
from Orvane.Eval import score_curves as sc
rng = np.random.default_rng(0)
y = pd.Series((rng.random(3000) < .3).astype(int)); s = pd.Series(rng.normal(size=3000))
data = {"d": {"y_true": y, "y_score": s}}
HOLD_AT, HOLD_FOR, out = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
reads, inside = [], threading.Event()
read_column = pd.DataFrame.__getitem__
def held(frame, key):
    if isinstance(threading.current_thread(), threading._DummyThread) and not inside.is_set():
        reads.append(key)
        if len(reads) == HOLD_AT:
            inside.set()
            closing.wait()
            time.sleep(HOLD_FOR)
    return read_column(frame, key)
pd.DataFrame.__getitem__ = held
def daemon():
    while True:
        sc.evaluate_performance(data, to_show=False, save_path=os.path.join(out, "grid.png"))
threading.Thread(target=daemon, daemon=True).start()
assert inside.wait(120)
print("main exits", flush=True)
"""


# the worker's reads of the frame's columns in one get_gains_table call: after the 1st, it
# enters Cutpoint_Kit's binning; after the 6th, the next guard it meets is Cutpoint_Kit's GIL
# release; after the 10th, Gains_Desk's own
@pytest.mark.parametrize("hold_at, gate", [(1, "closed"), (6, "closed"), (10, "closed"),
                                           (6, "sealed")])
def test_a_pool_worker_of_a_turn_holders_chart_ends_its_piece_at_exit(tmp_path, hold_at, gate):
    hold_for = "0.3" if gate == "closed" else "4.5"
    try:
        proc = subprocess.run([sys.executable, "-c", HELD_PIECE, str(hold_at), hold_for,
                               str(tmp_path)],
                              capture_output=True, text=True, timeout=90,
                              env=dict(os.environ, ORVANE_EXIT_GATE_REPORT="1"))
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"the exit hung\n{(e.stderr or b'').decode(errors='replace')[-3000:]}")
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert "main exits" in proc.stdout, proc.stderr
    written = (tmp_path / "grid.png").exists()
    if gate == "closed" and "(settled)" in proc.stderr:
        # the daemon stopped before the seal, so only once its chart had ended: the chart,
        # which held the turn when the gate closed, is whole (the worker ran its piece to
        # its end). (On a loaded machine the chart may need more than the gate's 3 s.)
        assert written
    if gate == "sealed":
        # past the seal the worker stops inside the piece, which ends as failed (or the
        # interpreter ends first): the daemon stops at its wait, its chart unwritten
        assert not written
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".orvane-")]


# A daemon thread's chart is still drawing when the gate's 3 s run out: its savefig step takes
# 4 s (a sleep that lets the GIL go, as a font read or a file write does). The gate seals and
# waits for that step to end; the thread stops as it returns. Ended inside the step instead,
# the thread would take the GIL back after finalization began, inside matplotlib's native code
# (pthread_exit there aborts the process), or the process would end with the step cut short.
SLOW_STEP = """
import os, sys, threading, time
import matplotlib
matplotlib.use("Agg")
from matplotlib.backends.backend_agg import FigureCanvasAgg
from Orvane.Eval import score_curves as sc
out = sys.argv[1]
roc = sc.calc_roc([0, 1, 0, 1, 1, 0], [.1, .9, .4, .6, .7, .3])
sc.plot_roc_curve({"d": roc}, to_show=False, save_path=os.path.join(out, "first.png"))
in_step = threading.Event()
def slowed(original):
    def slow(self, *args, **kwargs):
        in_step.set()
        time.sleep(4)
        print("step ended", flush=True)
        return original(self, *args, **kwargs)
    return slow
# whichever the save draws through: the PNG writer, or the RGBA pixels the chart layer encodes
for name in ("print_png", "print_raw", "print_rgba"):
    setattr(FigureCanvasAgg, name, slowed(getattr(FigureCanvasAgg, name)))
threading.Thread(target=sc.plot_roc_curve, args=({"d": roc},), daemon=True,
                 kwargs=dict(to_show=False, save_path=os.path.join(out, "slow.png"))).start()
assert in_step.wait(60)
print("main exits", flush=True)
"""


def test_a_chart_step_under_way_at_the_limit_ends_before_the_interpreter_shuts_down(tmp_path):
    try:
        proc = subprocess.run([sys.executable, "-c", SLOW_STEP, str(tmp_path)],
                              capture_output=True, text=True, timeout=90,
                              env=dict(os.environ, ORVANE_EXIT_GATE_REPORT="1"))
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"the exit hung\n{(e.stderr or b'').decode(errors='replace')[-3000:]}")
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.split() == ["main", "exits", "step", "ended"], proc.stderr[-3000:]
    assert "(at the limit), then the chart step under way waited for" in proc.stderr, proc.stderr
    # the chart's own file is the old one (none) or whole, and no write folder is left
    left = sorted(p.name for p in tmp_path.iterdir())
    assert left in (["first.png"], ["first.png", "slow.png"]), left


# The usual clean shutdown of a worker thread, in an atexit handler: hand the worker a last job
# and wait for it (a queue's flush), or start a thread and join it. Handlers run before the
# interpreter ends other threads, so the worker's call (a chart, or calc_roc alone) runs as it
# would before the exit, whether the handler was registered before the package's import or
# after it.
HANDLER = """
import atexit, os, queue, sys, threading
out, handler, when, call = sys.argv[1:5]
q, done = queue.Queue(), []
def work(name):
    if call == "chart":
        sc.plot_roc_curve({"d": roc}, to_show=False, save_path=os.path.join(out, name + ".png"))
    else:
        sc.calc_roc(y, s)
    done.append(name)
def flush():
    q.put("last")
    q.join()
def join():
    t = threading.Thread(target=work, args=("joined",))
    t.start()
    t.join(15)
def report():  # registered just before the handler, so it runs just after it
    print("done", " ".join(done), flush=True)
def register():
    atexit.register(report)
    atexit.register(flush if handler == "flush" else join)
if when == "before":
    register()
from Orvane.Eval import score_curves as sc
y, s = [0, 1, 0, 1, 1, 0], [.1, .9, .4, .6, .7, .3]
roc = sc.calc_roc(y, s)
if when == "after":
    register()
def worker():
    while True:
        name = q.get()
        work(name)
        q.task_done()
threading.Thread(target=worker, daemon=True).start()
q.put("first")
q.join()
"""


@pytest.mark.parametrize("call", ["chart", "calc_roc"])
@pytest.mark.parametrize("when", ["before", "after"])
@pytest.mark.parametrize("handler", ["flush", "join"])
def test_an_atexit_handler_may_hand_work_to_threads_and_wait_for_it(tmp_path, handler, when,
                                                                     call):
    try:
        proc = subprocess.run([sys.executable, "-c", HANDLER, str(tmp_path), handler, when, call],
                              capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, MPLBACKEND="Agg"))
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"the exit hung\n{(e.stderr or b'').decode(errors='replace')[-3000:]}")
    assert proc.returncode == 0, proc.stderr[-3000:]
    last = "last" if handler == "flush" else "joined"
    assert f"done first {last}" in proc.stdout, proc.stdout + proc.stderr[-3000:]
    if call == "chart":
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["first.png", f"{last}.png"])
