"""A child interpreter that stays up and runs one handler per request, for tests that
must survive a crash, abort or hang of the code they call but do not need a fresh
process for each call.

Starting an interpreter that imports numpy, pandas and the package costs seconds
(several under the sanitizer); a ChildWorker pays it once, then sends each request
to the same child. Whatever happens to one request stays with that request:

- the child dies (signal, abort, sanitizer finding, os._exit): the call returns the
  exit code and everything the child wrote; the next call starts a fresh child;
- the child does not answer in `timeout` seconds: it is killed, the call returns
  (None, "hung\\n" + what it wrote); the next call starts a fresh child;
- the handler raises: the call returns (1, traceback and what it wrote), as an
  uncaught exception in a fresh interpreter would, and the child is retired so no
  half-done state reaches a later call;
- the child dies after it answered (a fault in freeing what the call left, which the
  child collects before answering, should keep this from happening): no call is
  blamed; its exit code and output go to `lost` for the caller to check, and the next
  call starts a fresh child.

Protocol: each request is one JSON line (the handler's arguments) on the child's
stdin, so any argument text (spaces, newlines, non-UTF-8 path bytes) passes intact;
each answer is one JSON line on a pipe of its own. The child's stdout and stderr go
to one pipe that a thread drains all the time, so what a library prints can neither
corrupt an answer nor block the child on a full pipe. The child leaves when its
stdin closes, and is killed when the process that started it dies (Linux)."""
import json
import os
import selectors
import subprocess
import sys
import threading
import time

# The child: runs the caller's code (which defines `handle`), then answers requests.
_SERVER = r"""
import gc, json, os, sys, traceback
_answers = os.fdopen(int(sys.argv[1]), "w", encoding="utf-8")
try:  # killed with the process that started it, should that one die without closing stdin
    import ctypes, signal
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
except (OSError, AttributeError):
    pass
if os.getppid() != int(sys.argv[2]):
    os._exit(1)
exec(compile(sys.argv[3], "<handler>", "exec"))
for _line in sys.stdin.buffer:
    _args = json.loads(_line)
    try:
        _answer = {"ok": handle(*_args)}
    except Exception:
        _answer = {"error": traceback.format_exc()}
    # What the call left unreachable is freed now, so a fault in freeing it is this call's;
    # what survives is frozen, so the next collection looks at the next call's objects only.
    _args = None
    gc.collect()
    gc.freeze()
    sys.stdout.flush()
    sys.stderr.flush()
    _answers.write(json.dumps(_answer) + "\n")
    _answers.flush()
"""


class ChildWorker:
    """Calls `handle(*args)`, defined by `code`, in a long-lived child interpreter.

    `call(*args)` returns (0, answer) when the handler returns the text `answer`;
    otherwise (exit code or 1 or None, output) as described in the module notes. The
    child runs `sys.executable` with this process's environment at the time it starts
    (sanitizer preloads and options included)."""

    def __init__(self, code, timeout=60):
        self.code = code
        self.timeout = timeout
        self.proc = None
        self.lost = []  # (exit code, output) of children that died after an answer

    # ---- the child ------------------------------------------------------------------

    def _start(self):
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                [sys.executable, "-c", _SERVER, str(write_end), str(os.getpid()), self.code],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                pass_fds=(write_end,), env=os.environ.copy(),
            )
        except BaseException:
            os.close(read_end)
            raise
        finally:
            os.close(write_end)
        self._answers = os.fdopen(read_end, "rb", buffering=0)
        self._pending = b""
        self._output = bytearray()
        self._mark = 0  # output before this offset belonged to earlier answers
        self._lock = threading.Lock()
        self._drain = threading.Thread(target=self._drain_output, args=(self.proc.stdout,),
                                       daemon=True)
        self._drain.start()

    def _drain_output(self, pipe):
        while True:
            chunk = pipe.read1(65536)
            if not chunk:
                return
            with self._lock:
                self._output += chunk

    def _take_output(self):
        """What the child wrote since the last answer, as text."""
        with self._lock:
            text = bytes(self._output[self._mark:])
            self._mark = len(self._output)
        return text.decode("utf-8", "replace")

    def close(self, grace=30):
        """Ends the child (stdin closed; killed if it has not left after `grace` seconds)
        and waits for it: (exit code, what it wrote since the last answer), or None when
        no child runs."""
        proc, self.proc = self.proc, None
        if proc is None:
            return None
        try:
            proc.stdin.close()
        except OSError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        self._drain.join(timeout=5)  # a grandchild could hold the pipe open
        proc.stdout.close()
        self._answers.close()
        return proc.returncode, self._take_output()

    def _kill(self):
        self.proc.kill()
        return self.close()

    # ---- requests -------------------------------------------------------------------

    def _read_answer(self, deadline):
        """The next answer line, or None at end of file; raises TimeoutError at `deadline`."""
        with selectors.DefaultSelector() as sel:
            sel.register(self._answers, selectors.EVENT_READ)
            while b"\n" not in self._pending:
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise TimeoutError
                chunk = os.read(self._answers.fileno(), 65536)
                if not chunk:
                    return None
                self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return json.loads(line)

    def start(self):
        """Starts the child now (else the first call does), so its start-up overlaps
        with the caller's own work."""
        if self.proc is None:
            self._start()

    def call(self, *args):
        deadline = time.monotonic() + self.timeout
        if self.proc is not None and self.proc.poll() is not None:
            # It died after its last answer: no fault of this call's; kept for the caller.
            self.lost.append(self.close())
        if self.proc is None:
            self._start()
        try:
            return self._request(args, deadline)
        except BaseException:  # e.g. the test run interrupted: the answer is never read
            self._kill()
            raise

    def _request(self, args, deadline):
        try:
            self.proc.stdin.write((json.dumps(list(args)) + "\n").encode())
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass  # the child is gone: its exit code is read below
        try:
            answer = self._read_answer(deadline)
        except TimeoutError:
            return None, "hung\n" + self._kill()[1]
        if answer is None:  # the child died before answering
            try:
                self.proc.wait(timeout=max(1.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                return None, "hung\n" + self._kill()[1]
            return self.close()
        if "error" in answer:  # retired: the next call gets a fresh child
            return 1, self._kill()[1] + answer["error"]
        self._take_output()  # what the libraries printed is no part of the answer
        return 0, answer["ok"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
