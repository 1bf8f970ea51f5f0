# The crawler's lines on its standard output, each with the seconds since
# the crawl began ("crawl: [12.3] step 7: press ...").

import time

START = time.monotonic()


def say(text):
    print("crawl: [%.1f] %s" % (time.monotonic() - START, text), flush=True)
