"""Fresh processes for tests whose subject is process-wide state that is set once (a module's
check at first use, a resource limit), not the interpreter's start or exit: a server
interpreter imports the libraries once and calls nothing of ours, then forks a child for each
script it is given. A child starts with the server's modules loaded and every module's state
as import left it, in a few milliseconds instead of the seconds a new interpreter takes to load
pandas, SciPy, matplotlib and our modules (four under the sanitizer).

A child ends with os._exit after its script: no atexit handler or interpreter finalization
runs, so the tests of exit (tests/reliability/test_exit_*.py) and of what a fresh interpreter
imports start interpreters of their own."""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile

_SERVER = r"""
import json, os, select, sys, traceback
# the replies go out on a copy of stdout; what the imports print goes to stderr
requests = os.fdopen(0, "rb", buffering=0)
replies = os.fdopen(os.dup(1), "w")
os.dup2(2, 1)
sys.path[:0] = json.loads(sys.argv[1])
for name in json.loads(sys.argv[2]):
    __import__(name)


def read_request():
    line = b""
    while not line.endswith(b"\n"):
        got = requests.read(1)
        if not got:
            return None
        line += got
    return json.loads(line)


def run(req, out, err):
    # in the child: stdout and stderr are pipes to the server, as a subprocess's are to its
    # caller; the script runs as __main__'s code with its arguments
    os.dup2(out, 1)
    os.dup2(err, 2)
    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
    sys.argv = ["-c", *req["argv"]]
    main = {"__name__": "__main__", "__builtins__": __builtins__}
    try:
        exec(compile(req["script"], "<string>", "exec"), main)
        return 0
    except SystemExit as e:
        if e.code is None or isinstance(e.code, int):
            return e.code or 0
        print(e.code, file=sys.stderr)
        return 1
    except BaseException:
        traceback.print_exc()
        return 1


def drain(fds):
    got = {fd: [] for fd in fds}
    while fds:
        for fd in select.select(fds, [], [])[0]:
            chunk = os.read(fd, 65536)
            if chunk:
                got[fd].append(chunk)
            else:
                os.close(fd)
                fds = [f for f in fds if f != fd]
    return [b"".join(chunks).decode(errors="replace") for chunks in got.values()]


while (req := read_request()) is not None:
    (out_r, out_w), (err_r, err_w) = os.pipe(), os.pipe()
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            os.close(out_r)
            os.close(err_r)
            replies.close()
            status = run(req, out_w, err_w)
        finally:
            for stream in (sys.stdout, sys.stderr):
                try:
                    stream.flush()
                except BaseException:
                    pass
            os._exit(status & 0xFF)
    os.close(out_w)
    os.close(err_w)
    print(json.dumps({"pid": pid}), file=replies, flush=True)
    stdout, stderr = drain([out_r, err_r])
    _, status = os.waitpid(pid, 0)
    print(json.dumps({"status": os.waitstatus_to_exitcode(status), "stdout": stdout,
                      "stderr": stderr}), file=replies, flush=True)
"""


class ForkServer:
    """The server interpreter: `modules` imported once (with `path` first on sys.path), in this
    process's environment (a sanitizer's preload and the build under test included) updated
    with `env`."""

    def __init__(self, modules, path=(), env=None):
        self._err = tempfile.TemporaryFile()
        self._proc = subprocess.Popen(
            [sys.executable, "-c", _SERVER, json.dumps(list(path)), json.dumps(list(modules))],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._err,
            env={**os.environ, **(env or {})})
        self._pending = b""

    def run(self, script, args=(), timeout=300):
        """`script` run as `python -c script *args` would run it, in a child of the server: a
        subprocess.CompletedProcess with its exit status and its output as text."""
        argv = [str(a) for a in args]
        request = {"script": script, "argv": argv}
        self._proc.stdin.write(json.dumps(request).encode() + b"\n")
        self._proc.stdin.flush()
        pid = self._reply(timeout)["pid"]
        try:
            done = self._reply(timeout)
        except subprocess.TimeoutExpired:
            os.kill(pid, signal.SIGKILL)
            self._reply(60)
            raise
        return subprocess.CompletedProcess(["python", "-c", script, *argv], done["status"],
                                           done["stdout"], done["stderr"])

    def _reply(self, timeout):
        fd = self._proc.stdout.fileno()
        while b"\n" not in self._pending:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                raise subprocess.TimeoutExpired("fork server child", timeout)
            got = os.read(fd, 65536)
            if not got:
                self._err.seek(0)
                raise RuntimeError("the fork server ended:\n"
                                   + self._err.read().decode(errors="replace")[-3000:])
            self._pending += got
        line, _, self._pending = self._pending.partition(b"\n")
        return json.loads(line)

    def close(self):
        self._proc.stdin.close()
        try:
            self._proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait()
        self._proc.stdout.close()
        self._err.close()
