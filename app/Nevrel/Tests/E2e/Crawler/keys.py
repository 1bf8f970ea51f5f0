# What a control is known by in every run: its key holds no text that
# another run shows otherwise.

import re

# What a name holds that another run shows otherwise: the time of day of an
# event ("Bewegung, Garten, 14:03") and a day ("12.03."). A control is known
# by the rest of its name, so that a recorded road finds it again.
VOLATILE = [
    (re.compile(r"(?<![\d:])\d{1,2}:\d{2}(?::\d{2})?(?![\d:])"), "‹Uhrzeit›"),
    (re.compile(r"(?<![\d.])\d{1,2}\.\d{1,2}\.(?!\d)"), "‹Tag›"),
]


def steady(text):
    for pattern, stand_in in VOLATILE:
        text = pattern.sub(stand_in, text)
    return text
