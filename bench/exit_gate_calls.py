"""What the exit gate's guards cost per call: a bound call that does almost nothing
(TextEncryptor.encrypt of one character) timed in builds given by their staged folders, next
to a plain Python function call, alone and with idle daemon threads in the process. Each build
runs in a child process of its own, in turns, so every figure comes from one run.

    python bench/exit_gate_calls.py --stage build/old/stage --stage build/new/stage
                                    [--calls 200000] [--repeat 7] [--turns 3]

Prints, per build, the median ns per call (minimum over repeats, median over turns), and
the difference to the first build.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

CHILD = r"""
import json, sys, threading, time, timeit
from Orvane.Core.Text_Masker import TextEncryptor
calls, repeat, threads = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
for _ in range(threads):
    threading.Thread(target=lambda: time.sleep(3600), daemon=True).start()
e = TextEncryptor("k")
def py(s):
    return s
res = {
    "bound call": min(timeit.repeat(lambda: e.encrypt("a"), number=calls, repeat=repeat)),
    "python call": min(timeit.repeat(lambda: py("a"), number=calls, repeat=repeat)),
}
print(json.dumps({k: v / calls * 1e9 for k, v in res.items()}))
"""


def run(stage, calls, repeat, threads):
    env = dict(os.environ, PYTHONPATH=stage)
    proc = subprocess.run([sys.executable, "-c", CHILD, str(calls), str(repeat), str(threads)],
                          capture_output=True, text=True, env=env)
    if proc.returncode != 0:
        sys.exit(f"the run with {stage} failed:\n{proc.stderr[-2000:]}")
    return json.loads(proc.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stage", action="append", required=True)
    ap.add_argument("--calls", type=int, default=200000)
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--turns", type=int, default=3)
    a = ap.parse_args()
    print(f"load average before: {os.getloadavg()}")
    for threads in (0, 3):
        got = {s: [] for s in a.stage}
        for _ in range(a.turns):
            for s in a.stage:
                got[s].append(run(s, a.calls, a.repeat, threads))
        print(f"\n{threads} idle daemon threads")
        base = None
        for s in a.stage:
            bound = statistics.median(r["bound call"] for r in got[s])
            plain = statistics.median(r["python call"] for r in got[s])
            base = bound if base is None else base
            print(f"  {s:40s} bound call {bound:7.1f} ns  python call {plain:6.1f} ns  "
                  f"bound - first build {bound - base:+6.1f} ns")
    print(f"\nload average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
