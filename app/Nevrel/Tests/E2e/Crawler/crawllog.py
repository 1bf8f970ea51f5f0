# The crawler's lines on its standard output, each with the seconds since
# the crawl began ("crawl: [12.3] step 7: press ..."). The steps are kept
# with their times too, so that a stall of the program is told with the
# step it fell into.

import re
import time

START = time.monotonic()
STEPS = []
# A step's first line: what it does.
BEGINS = re.compile(
    r"^step \d+: (press |again|keyboard walk |the keyring's unlock prompt|no window is open|.+ done; "
    r"|.+ has nothing to press|.+: (cancelled|chose) )"
)


def say(text):
    # One line each: a name may hold a line break (a tool tip's), and the
    # test reads the log line by line.
    text = text.replace("\r", "").replace("\n", "\\n")
    now = time.monotonic()
    if BEGINS.match(text):
        STEPS.append((now, text))
        if len(STEPS) > 400:
            del STEPS[:200]
    print("crawl: [%.1f] %s" % (now - START, text), flush=True)


def step_at(moment):
    """The last step told at or before `moment`, or None."""
    found = None
    for at, text in STEPS:
        if at > moment:
            break
        found = text
    return found
