# How long the application's event loop did not turn, as the program itself
# measured it where it happened: started with NEVREL_LOOP_TURNS naming a
# file, the program writes down each stall of its main loop (a tick of a
# short timer that came late), with the time its main thread waited for a
# processor while the machine ran others already taken off by the program.
# So every stall is seen, whether or not a call of the crawler's waited for
# it (a button that clicks a moment after its action was answered, a timer
# that fires between two calls), and nothing is taken off afterwards.
#
# The crawler's calls into the program (a ping, a control's accessible
# action, a value set) are still timed by their wall time: a call that
# gets no answer at all is a hang of its own, and where the main thread
# then was is read with gdb (a look that holds the program, taken only
# once the call has been given up).

import subprocess
import time

# How often the program's loop is asked to turn (seconds; the program's
# EventLoopTurnLog).
TICK = 0.02


class Answer:
    """One call: its result, its failure, and its wall time (ms)."""

    def __init__(self):
        self.result = None
        self.failure = None
        self.error = None
        self.wall_ms = 0.0


class Stall:
    """One stall the program wrote down: when it began and ended (seconds on
    the monotonic clock the crawler's own clock also reads), how long the
    loop was held (ms) and how long the main thread waited for a processor
    meanwhile (ms, already taken off)."""

    __slots__ = ("began", "ended", "held_ms", "waited_ms")

    def __init__(self, began, ended, held_ms, waited_ms):
        self.began = began
        self.ended = ended
        self.held_ms = held_ms
        self.waited_ms = waited_ms


class TurnLog:
    """The program's record of its stalls, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.rest = ""

    def read(self):
        """The stalls written down since the last read."""
        if not self.path:
            return []
        try:
            with open(self.path, encoding="ascii") as log:
                log.seek(self.offset)
                text = log.read()
                self.offset = log.tell()
        except OSError:
            return []
        text = self.rest + text
        lines = text.split("\n")
        # A line the program is still writing waits for its end.
        self.rest = lines.pop()
        stalls = []
        for line in lines:
            try:
                began, ended, held, waited = (float(v) for v in line.split())
            except ValueError:
                continue
            stalls.append(Stall(began / 1000, ended / 1000, held, waited))
        return stalls


class EventLoop:
    def __init__(self, pid):
        self.pid = pid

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
    def time(call):
        """Makes `call` (one call the program answers on its main thread)
        and tells its wall time."""
        answer = Answer()
        start = time.monotonic()
        try:
            answer.result = call()
        except Exception as error:  # noqa: BLE001 - the call's failure is told with its time
            answer.error = error
            answer.failure = getattr(error, "message", None) or str(error)
        answer.wall_ms = (time.monotonic() - start) * 1000
        return answer
