"""Peak memory of one call, measured in a forked child process.

``run_measured(fn)`` forks; the child hands the memory its allocator holds free back to the
system (``malloc_trim``: otherwise a call could reuse memory that earlier calls in the parent
freed, and would seem to add nothing), resets the process's peak resident size
(``/proc/self/clear_refs``), notes the resident size, runs ``fn`` once and reads the peak: the
difference is what the call added at its worst moment, whatever Python or the libraries freed
afterwards. The parent's frames are shared with the child (copy-on-write), so they are not
counted; a call that copies them is. Linux only; elsewhere the figure is reported as None.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import multiprocessing as mp
import time
from typing import Any, Callable


def _status_kib(field: str) -> int:
    with open("/proc/self/status", encoding="ascii") as fh:
        for line in fh:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def run_measured(fn: Callable[[], Any]) -> tuple[float, int | None]:
    """Seconds of one call of ``fn`` and the bytes its peak added, both in a child process."""
    ctx = mp.get_context("fork")
    recv, send = ctx.Pipe(duplex=False)

    def child() -> None:
        try:
            try:
                ctypes.CDLL(ctypes.util.find_library("c")).malloc_trim(0)
            except (OSError, AttributeError):
                pass
            try:
                with open("/proc/self/clear_refs", "w", encoding="ascii") as fh:
                    fh.write("5")  # the peak (VmHWM) starts again from the current size
                base = _status_kib("VmRSS")
            except OSError:
                base = None
            t0 = time.perf_counter()
            fn()
            seconds = time.perf_counter() - t0
            extra = None if base is None else (_status_kib("VmHWM") - base) * 1024
            send.send(("ok", seconds, extra))
        except BaseException as exc:  # report the failure to the parent
            send.send(("failed", repr(exc), None))
        finally:
            send.close()

    proc = ctx.Process(target=child)
    proc.start()
    send.close()
    msg = recv.recv()
    proc.join()
    if msg[0] != "ok":
        raise RuntimeError(f"measured call failed in the child: {msg[1]}")
    return msg[1], msg[2]


def gib(n: int | None) -> str:
    if n is None:
        return "n/a"
    return f"{n / 2**30:.2f} GiB" if abs(n) >= 2**30 else f"{n / 2**20:.0f} MiB"
