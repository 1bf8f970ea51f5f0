# The road a crawl took: every action in the order it was taken, one JSON
# object a line, written as the crawl goes (so a crawl that ends in a crash
# leaves its road up to the last action). A later crawl follows the record
# instead of its seed: the same controls, in the same order, with the same
# values typed and the same answers given, whatever the timing of the
# application and the console's events. The record begins with the run's
# values that lead on (the console's address, its key): each run's console
# listens on a port of its own, so a later run types its own where the
# record typed those, and follows a control named by one of them (a button
# that shows the console's address) by its own.

import json

TEXTS = "texts"
# A line after an action whose press took nothing (its control greyed or
# busy then, or a question open): a replay does not press it either.
UNTAKEN = "untaken"
# What an action names or types: where a value that leads on may stand.
NAMING = ("key", "page", "window", "value")


class RoadWriter:
    def __init__(self, path, texts=()):
        self.file = open(path, "w", encoding="utf-8") if path else None
        if self.file is not None:
            self.file.write(json.dumps({"do": TEXTS, TEXTS: list(texts)}, ensure_ascii=False) + "\n")
            self.file.flush()

    def write(self, step, action):
        if self.file is None:
            return
        self.file.write(json.dumps(dict(action, step=step), ensure_ascii=False) + "\n")
        self.file.flush()

    def untaken(self, step):
        self.write(step, {"do": UNTAKEN})

    def close(self):
        if self.file is not None:
            self.file.close()
            self.file = None


class RoadReader:
    def __init__(self, path, texts=()):
        with open(path, encoding="utf-8") as listing:
            entries = [json.loads(line) for line in listing if line.strip()]
        recorded = next((e[TEXTS] for e in entries if e.get("do") == TEXTS), [])
        # The recording run's values that lead on, each with this run's.
        self.instead = [(old, new) for old, new in zip(recorded, texts) if old and old != new]
        self.actions = []
        for entry in entries:
            if entry.get("do") == UNTAKEN:
                if self.actions and self.actions[-1].get("step") == entry.get("step"):
                    self.actions[-1][UNTAKEN] = True
            elif entry.get("do") != TEXTS:
                self.actions.append(entry)
        self.position = 0

    def next(self):
        """The next action to take, or None when the road ends."""
        if self.position >= len(self.actions):
            return None
        action = dict(self.actions[self.position])
        self.position += 1
        for field in NAMING:
            if isinstance(action.get(field), str):
                for old, new in self.instead:
                    action[field] = action[field].replace(old, new)
        return action

    def peek(self):
        """The action after the one taken last, not taken yet, or None."""
        return self.actions[self.position] if self.position < len(self.actions) else None

    def typed(self):
        """Every value the road types."""
        return [a["value"] for a in self.actions if isinstance(a.get("value"), str)]

    def __len__(self):
        return len(self.actions)
