# How long the application's event loop took to answer a call, as the loop
# itself spent it: every call the crawler makes into the program (a ping, a
# control's accessible action, a value set) is answered on its main thread,
# so the call comes back only once the loop has done what came before it.
#
# The wall time of the call is not the program's alone. Three things are
# taken off it:
#  - the time its main thread was ready to run but the machine ran others
#    (the kernel counts it per thread: /proc/PID/task/PID/schedstat);
#  - the time gdb held the program to read its stack;
#  - the time its main thread spent in the sanitizer's own bookkeeping (its
#    allocator recording each allocation's stack with the slow unwinder):
#    while the answer is late, the main thread's stack is read once per hang
#    limit, and a stretch whose look finds it inside the sanitizer's runtime
#    or the unwinder is counted as the sanitizer's.
# A thread that sleeps, waits or loops in the program's own code is the
# program's: its time counts in full.

import re
import subprocess
import threading
import time

# The sanitizer's runtime and the unwinder it calls for each allocation's
# stack (which looks up the libraries' unwind tables). Only the innermost
# frame is judged: a thread that waits in a call the sanitizer wraps (a
# read, say) waits in the C library beneath the wrapper, so it is the
# program's.
_BOOKKEEPING = re.compile(
    r"__sanitizer|__asan|__lsan|__ubsan|_Unwind_|uw_frame_state|uw_update_context|"
    r"dl_iterate_phdr|_dl_find_object|libasan\.so|libubsan\.so|liblsan\.so|libgcc_s\.so"
)

# Looks at the stack during one call at most.
LOOKS = 4


class Answer:
    """One timed call: its result, the program's share of its time (ms),
    its wall time (ms), what was taken off and why, and the main thread's
    stack at the last look (if one was taken)."""

    def __init__(self):
        self.result = None
        self.failure = None
        self.error = None
        self.program_ms = 0.0
        self.wall_ms = 0.0
        self.machine_ms = 0.0
        self.debugger_ms = 0.0
        self.sanitizer_ms = 0.0
        self.stack = None

    def taken_off(self):
        parts = []
        if self.machine_ms >= 1:
            parts.append("%d ms the busy machine ran others" % self.machine_ms)
        if self.sanitizer_ms >= 1:
            parts.append("%d ms in the sanitizer's bookkeeping" % self.sanitizer_ms)
        if self.debugger_ms >= 1:
            parts.append("%d ms gdb held it to read its stack" % self.debugger_ms)
        if not parts:
            return ""
        return " (%d ms of wall time, less %s)" % (self.wall_ms, ", ".join(parts))


class EventLoop:
    def __init__(self, pid, hang_ms):
        self.pid = pid
        self.hang_ms = hang_ms

    def waited_ns(self):
        """The nanoseconds the main thread has waited for a processor so far,
        or None where the kernel does not count them."""
        try:
            with open("/proc/%d/task/%d/schedstat" % (self.pid, self.pid), encoding="ascii") as stat:
                return int(stat.read().split()[1])
        except (OSError, ValueError, IndexError):
            return None

    def stack(self):
        try:
            found = subprocess.run(
                ["gdb", "-p", str(self.pid), "-batch", "-nx", "-ex", "bt 40"],
                check=False,
                capture_output=True,
                text=True,
                timeout=120,
            )
            frames = [line for line in found.stdout.splitlines() if line.startswith("#")]
            return frames or ["no backtrace: " + found.stderr.strip()[-300:]]
        except (OSError, subprocess.TimeoutExpired) as error:
            return ["no backtrace: %s" % error]

    @staticmethod
    def in_bookkeeping(frames):
        return bool(frames) and frames[0].startswith("#0 ") and _BOOKKEEPING.search(frames[0]) is not None

    def time(self, call):
        """Makes `call` (one call the program answers on its main thread)
        and tells how long the program's own event loop took for it."""
        answer = Answer()
        done = threading.Event()
        # The looks at the stack while the answer is late: when each began
        # and ended, and whether it found the sanitizer's bookkeeping.
        looks = []

        def mark():
            return time.monotonic(), self.waited_ns()

        def watch():
            # gdb holds the program while it reads (seconds, under the
            # sanitizer on a busy machine): the looks are spaced so that
            # they hold it a quarter of the time at most, and are few.
            pause = self.hang_ms / 1000
            while len(looks) < LOOKS and not done.wait(pause):
                began = mark()
                frames = self.stack()
                ended = mark()
                looks.append((began, ended, self.in_bookkeeping(frames), frames))
                pause = max(self.hang_ms / 1000, 3 * (ended[0] - began[0]))

        start = mark()
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        try:
            answer.result = call()
        except Exception as error:  # noqa: BLE001 - the call's failure is told with its time
            answer.error = error
            answer.failure = getattr(error, "message", None) or str(error)
        finished = mark()
        done.set()
        watcher.join()
        # The stretches between the looks; the stretch before a look is
        # the sanitizer's when the look found its bookkeeping. The looks
        # are the debugger's.
        taken = []
        previous = start
        for began, ended, bookkeeping, frames in looks:
            if began[0] > finished[0]:
                break
            taken.append((previous, began, bookkeeping))
            answer.stack = frames
            previous = ended if ended[0] <= finished[0] else finished
        # After the last look the watch allows, the stretch to the answer
        # is taken to be as that look found it.
        last = taken[-1][2] if len(taken) >= LOOKS else False
        taken.append((previous, finished, last))
        answer.wall_ms = (finished[0] - start[0]) * 1000
        answer.debugger_ms = max(0.0, answer.wall_ms - sum((e[0] - b[0]) * 1000 for b, e, _ in taken))
        for begin, end, bookkeeping in taken:
            span = (end[0] - begin[0]) * 1000
            waited = 0.0
            if begin[1] is not None and end[1] is not None:
                waited = min(span, max(0.0, (end[1] - begin[1]) / 1e6))
            answer.machine_ms += waited
            if bookkeeping:
                answer.sanitizer_ms += span - waited
            else:
                answer.program_ms += span - waited
        return answer
