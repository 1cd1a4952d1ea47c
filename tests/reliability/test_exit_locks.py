"""Exit with daemon threads inside our calls never hangs, and a write stopped at exit leaves
nothing behind.

The exit gate stops a thread that is inside one of our calls at exit. Where it stops it
matters: a thread stopped inside Python code of its own (a logging handler between acquire()
and release(), any `with lock:` block) keeps the lock for ever, and the interpreter's own
shutdown (logging.shutdown, the user's atexit handlers) then waits for it: the process never
ends. Each form below runs in fresh interpreters a few times, with a random exit moment, and
each run must end within RUN_LIMIT seconds of the moment main lets go (its last line, or the
signal), with the status Python gives for the ending.
"""
import os
import random
import signal
import subprocess
import sys
import textwrap
import zipfile

import pytest
from exit_runs import runs_per_form

RUNS = runs_per_form()  # 3 unless ORVANE_EXIT_RUNS says otherwise
RUN_LIMIT = 10  # seconds from main's end (or the signal) to the end of the process

# Three daemon threads, each looping one call: the binner (progress lines through logging),
# an ROC curve (native work without the GIL), a WOE chart (matplotlib inside our call) and a
# plt.close outside it.
THREE = """
import atexit, logging, os, random, signal, sys, threading, time
import numpy as np, pandas as pd
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
from Orvane.Eval import score_curves
from Orvane.WOE import Odds_Chart_Kit, Odds_Keeper
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
rng = np.random.default_rng(0)
feats = [f"x{i}" for i in range(6)]
df = pd.DataFrame(rng.normal(size=(20000, 6)), columns=feats)
df["y"] = (rng.random(20000) < 0.2).astype(int)
y = (rng.random(200000) < .2).astype(int); s = rng.normal(size=200000)
keeper = Odds_Keeper.Odds_Keeper(df, ["x0"], "y"); keeper.fit(nbins=4)
woe_df = keeper.get_mapping_table()
T = {folder!r}  # the test's own folder: a run stopped at exit leaves nothing in /tmp
{before}
CALLS = [lambda: MonotoneWOEBinner(feats, "y").fit(df),
         lambda: score_curves.calc_roc(y, s),
         lambda: (Odds_Chart_Kit.plot_woe(woe_df.copy(), to_show=False, save_dir=T,
                                          fig_name="m.png"), plt.close("all"))]
def loop(call, went_round):
    while True:
        call()
        went_round.set()
rounds = [threading.Event() for _ in CALLS]
for call, went_round in zip(CALLS, rounds):
    threading.Thread(target=loop, args=(call, went_round), daemon=True).start()
# every call has run once (lazy imports done) before main lets go
for went_round in rounds:
    went_round.wait(120)
print("ready", flush=True)
{ending}
"""

DELAY = "time.sleep(random.uniform(0.2, 1.5))"

# The user's own logging handler on the root logger, slow enough that exit often finds a
# thread inside it (holding the handler's lock and the user's own), and an atexit handler
# registered before the package is imported, so it runs after the gate has stopped the
# threads: it takes the user's lock, then the handler's (to log).
USER_HANDLERS = """
import atexit, logging, threading, time
user_lock = threading.Lock()
class Slow(logging.Handler):
    def emit(self, record):
        with user_lock:
            time.sleep(0.002)
            self.lines = getattr(self, "lines", 0) + 1
slow = Slow()
logging.getLogger().addHandler(slow)
def at_exit():
    with user_lock:
        pass
    logging.getLogger().warning("user atexit handler ran")
    print("user atexit done", flush=True)
atexit.register(at_exit)
"""

# A thread other than main ends the process with sys.exit; main waits for it.
THREAD_EXIT = """
def leave():
    time.sleep(random.uniform(0.2, 1.5))
    print("thread calls sys.exit", flush=True)
    sys.exit(0)
t = threading.Thread(target=leave)
t.start()
t.join()
"""

# Code run first, before the package is imported.
PRELUDES = {"user atexit and logging handlers": USER_HANDLERS}

# name: (code before the threads start, main's ending, expected status, signal sent or None)
FORMS = {
    "three threads": ("", DELAY, 0, None),
    "three threads, main raises": ("", DELAY + '\nraise RuntimeError("main fails")', 1, None),
    "user atexit and logging handlers": ("", DELAY, 0, None),
    "sys.exit in another thread": ("", THREAD_EXIT, 0, None),
    # Python's own SIGINT handler, also where the test runs with SIGINT ignored (a shell's
    # background job): an interrupted script ends killed by SIGINT
    "SIGINT": ("signal.signal(signal.SIGINT, signal.default_int_handler)", "time.sleep(60)",
               -signal.SIGINT, signal.SIGINT),
    "SIGTERM handler calls sys.exit(0)": (
        "signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))", "time.sleep(60)", 0,
        signal.SIGTERM),
}


def run_form(script, signum=None, status_wanted=0):
    """Runs `script`; returns (status, stdout, stderr). Fails when the process does not end
    within RUN_LIMIT seconds of main letting go (or of the signal)."""
    env = dict(os.environ, ORVANE_EXIT_GATE_REPORT="1")
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)
    try:
        first = proc.stdout.readline()  # "ready": setup and imports are done
        assert first.strip() == "ready", first + proc.stderr.read()[-3000:]
        extra = 1.5  # main's own random wait
        if signum is not None:
            import time
            time.sleep(random.uniform(0.2, 1.5))
            proc.send_signal(signum)
            extra = 0
        try:
            out, err = proc.communicate(timeout=RUN_LIMIT + extra)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            pytest.fail(f"the process did not end (hang)\n{out[-2000:]}\n{err[-3000:]}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    return proc.returncode, first + out, err


@pytest.mark.parametrize("form", FORMS)
def test_exit_with_threads_inside_our_calls_ends(form, tmp_path):
    before, ending, status, signum = FORMS[form]
    script = textwrap.dedent(PRELUDES.get(form, "")) + (
        textwrap.dedent(THREE).replace("{before}", textwrap.dedent(before))
        .replace("{ending}", textwrap.dedent(ending))
        .replace("{folder!r}", repr(str(tmp_path))))
    for run in range(RUNS):
        code, out, err = run_form(script, signum)
        detail = f"run {run + 1} of {form}: exit status {code}\n{out[-1000:]}\n{err[-3000:]}"
        assert code == status, detail
        assert "Fatal Python error" not in err and "terminate called" not in err, detail
        if form in PRELUDES:
            assert "user atexit done" in out, detail
        if status == 1:
            assert "main fails" in err, detail


def test_busy_non_daemon_executor_finishes_its_work_then_exits_0():
    """Non-daemon pool threads are joined before the gate closes: their work all runs."""
    script = textwrap.dedent("""
        import numpy as np
        from concurrent.futures import ThreadPoolExecutor
        from Orvane.Eval import score_curves
        from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
        import pandas as pd
        rng = np.random.default_rng(1)
        df = pd.DataFrame(rng.normal(size=(20000, 4)), columns=list("abcd"))
        df["y"] = (rng.random(20000) < 0.2).astype(int)
        y = (rng.random(200000) < .2).astype(int); s = rng.normal(size=200000)
        done = []
        def work(k):
            if k % 2:
                score_curves.calc_roc(y, s)
            else:
                MonotoneWOEBinner(list("abcd"), "y").fit(df)
            done.append(k)
        ex = ThreadPoolExecutor(3)
        for k in range(12):
            ex.submit(work, k)
        import atexit
        atexit.register(lambda: print("done", len(done), flush=True))
        print("ready", flush=True)
    """)
    for run in range(RUNS):
        code, out, err = run_form(script)
        assert code == 0, f"run {run + 1}: {code}\n{err[-3000:]}"
        assert "done 12" in out, out + err[-3000:]


# Three daemon threads rewrite a mapping CSV, a workbook and a chart, each alternating two
# versions; main ends at a random moment. The folder must then hold exactly the three files,
# each one of the two versions whole.
WRITERS = """
import os, random, sys, threading, time
import numpy as np, pandas as pd
import matplotlib
matplotlib.use("Agg")
from Orvane.Eval import score_curves as sc
from Orvane.WOE.Odds_Keeper import Odds_Keeper
from SheetForge.SheetForge import SheetForge
out_dir, ref_dir = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(3)
df = pd.DataFrame({"x": rng.normal(size=20000), "z": rng.normal(size=20000)})
df["y"] = (rng.random(20000) < 1 / (1 + np.exp(df.x))).astype(int)
keepers = [Odds_Keeper(df, ["x", "z"], "y"), Odds_Keeper(df, ["x", "z"], "y")]
keepers[0].fit(nbins=4); keepers[1].fit(nbins=6)
rocs = [sc.calc_roc(df.y, df.x), sc.calc_roc(df.y, df.z)]
frames = [df.head(3000), df.tail(2000)]

def csv(v, path):
    keepers[v].save_mapping_table(path)

def book(v, path):
    em = SheetForge(path)
    em.write_dataframe(em.add_worksheet("s"), frames[v], title=f"version {'AB'[v]}")
    em.close_workbook()

def chart(v, path):
    sc.plot_roc_curve({"A": rocs[v]}, to_show=False, save_path=path)

WRITES = {"map.csv": csv, "book.xlsx": book, "roc.png": chart}
for name, write in WRITES.items():
    for v in (0, 1):
        write(v, os.path.join(ref_dir, f"{v}-{name}"))

def loop(name, write, went_round):
    v = 0
    while True:
        write(v, os.path.join(out_dir, name))
        went_round.set()
        v = 1 - v

rounds = [threading.Event() for _ in WRITES]
for (name, write), went_round in zip(WRITES.items(), rounds):
    threading.Thread(target=loop, args=(name, write, went_round), daemon=True).start()
for went_round in rounds:
    went_round.wait(120)
print("ready", flush=True)
time.sleep(random.uniform(0.2, 1.5))
"""


def workbook_version(path):
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
        text = z.read("xl/sharedStrings.xml").decode()
    found = [v for v in "AB" if f"version {v}" in text]
    assert len(found) == 1, text[:500]
    return found[0]


def run_to_exit(script, args, **env):
    """Runs `script` with `args` until it prints "ready", then lets main end: the process must
    exit 0 within RUN_LIMIT seconds of main's random wait. Returns its stderr."""
    env = dict(os.environ, ORVANE_EXIT_GATE_REPORT="1", **env)
    proc = subprocess.Popen([sys.executable, "-c", script, *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert proc.stdout.readline().strip() == "ready", proc.stderr.read()[-3000:]
        out, err = proc.communicate(timeout=RUN_LIMIT + 1.5)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    assert proc.returncode == 0, err[-3000:]
    return err


def test_writes_stopped_at_exit_leave_the_old_or_new_file_and_nothing_else(tmp_path):
    for run in range(RUNS):
        out_dir, ref_dir = tmp_path / f"out{run}", tmp_path / f"ref{run}"
        out_dir.mkdir()
        ref_dir.mkdir()
        err = run_to_exit(WRITERS, [out_dir, ref_dir])
        # exactly the three files: no private write folder left beside them
        assert sorted(os.listdir(out_dir)) == ["book.xlsx", "map.csv", "roc.png"], err[-2000:]
        for name in ("map.csv", "roc.png"):
            got = (out_dir / name).read_bytes()
            refs = [(ref_dir / f"{v}-{name}").read_bytes() for v in (0, 1)]
            assert refs[0] != refs[1]
            assert got in refs, f"{name} is neither version whole"
        workbook_version(out_dir / "book.xlsx")


# Two daemon threads loop over the calls that fill a scratch folder of their own (the binner's
# report and the WOE workbook's chart sheet, each resizing pictures there); main ends at a
# random moment, the threads anywhere inside them. The scratch folders go with the threads.
SCRATCH = """
import os, random, sys, threading, time
import numpy as np, pandas as pd
import matplotlib
matplotlib.use("Agg")
from PIL import Image
from Orvane.WOE.Odds_Workbook import get_woe_plot_report_new
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
from SheetForge.SheetForge import SheetForge
out_dir = sys.argv[1]
rng = np.random.default_rng(4)
df = pd.DataFrame({"x": rng.normal(size=5000), "z": rng.normal(size=5000)})
df["y"] = (rng.random(5000) < 1 / (1 + np.exp(df.x))).astype(int)
binner = MonotoneWOEBinner(["x", "z"], "y").fit(df)
charts = os.path.join(out_dir, "charts")
os.makedirs(charts)
for name in ["x", "x_grp", "z", "z_grp"]:
    Image.new("RGB", (600, 400), "white").save(os.path.join(charts, name + ".png"))

def report(k):
    binner.export_woe_report(os.path.join(out_dir, f"report{k}.xlsx"))

def sheet(k):
    em = SheetForge(os.path.join(out_dir, f"sheet{k}.xlsx"), gap_number=1)
    get_woe_plot_report_new(em, em.add_worksheet(name="S"), charts, "grp", ["x", "z"])
    em.close_workbook()

def loop(write, went_round):
    k = 0
    while True:
        write(k % 2)
        went_round.set()
        k += 1

rounds = [threading.Event() for _ in range(4)]
for write, went_round in zip([report, sheet, report, sheet], rounds):
    threading.Thread(target=loop, args=(write, went_round), daemon=True).start()
for went_round in rounds:
    went_round.wait(120)
print("ready", flush=True)
time.sleep(random.uniform(0.2, 1.5))
"""


def test_scratch_folders_of_calls_stopped_at_exit_are_removed(tmp_path):
    for run in range(RUNS):
        out_dir, scratch = tmp_path / f"out{run}", tmp_path / f"tmp{run}"
        out_dir.mkdir()
        scratch.mkdir()
        run_to_exit(SCRATCH, [out_dir], TMPDIR=str(scratch))
        assert os.listdir(scratch) == [], f"run {run + 1}: left in the temporary folder"
