"""The tests' fork server gives what a new interpreter run with `python -c` would: the exit
status (a signal's as subprocess gives it), both outputs, the arguments, and module state as
import left it in every child."""
import subprocess

import pytest
from fork_server import ForkServer


@pytest.fixture(scope="module")
def server():
    s = ForkServer(["textwrap"])
    yield s
    s.close()


@pytest.mark.parametrize("script,args,status,out,err", [
    ("import sys; print(sys.argv[1:]); print('e', file=sys.stderr)", ["a", 2], 0,
     "['a', '2']\n", "e\n"),
    ("import sys; print('before'); sys.exit(3)", [], 3, "before\n", ""),
    ("import sys; sys.exit('why')", [], 1, "", "why\n"),
    ("raise KeyError('k')", [], 1, "", "KeyError: 'k'\n"),
    ("import os, signal; os.kill(os.getpid(), signal.SIGKILL)", [], -9, "", ""),
    # a preloaded module as import left it, whatever an earlier child did to it
    ("import textwrap; print(hasattr(textwrap, 'mark')); textwrap.mark = 1", [], 0,
     "False\n", ""),
])
def test_a_child_runs_as_python_c_would(server, script, args, status, out, err):
    for _ in range(2):
        r = server.run(script, args)
        assert (r.returncode, r.stdout) == (status, out)
        assert r.stderr.endswith(err)


def test_a_child_past_its_time_is_ended_and_the_server_goes_on(server):
    with pytest.raises(subprocess.TimeoutExpired):
        server.run("import time; time.sleep(60)", timeout=0.5)
    assert server.run("print('next')").stdout == "next\n"
