# The road a crawl took: every action in the order it was taken, one JSON
# object a line, written as the crawl goes (so a crawl that ends in a crash
# leaves its road up to the last action). A later crawl follows the record
# instead of its seed: the same controls, in the same order, with the same
# values typed and the same answers given, whatever the timing of the
# application and the console's events. A value that leads on (the
# console's address, its key) is recorded as which of them it was, and
# typed as the following run's own: each run's console listens on a port
# of its own.

import json


class RoadWriter:
    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8") if path else None

    def write(self, step, action):
        if self.file is None:
            return
        self.file.write(json.dumps(dict(action, step=step), ensure_ascii=False) + "\n")
        self.file.flush()

    def close(self):
        if self.file is not None:
            self.file.close()
            self.file = None


class RoadReader:
    def __init__(self, path):
        with open(path, encoding="utf-8") as listing:
            self.actions = [json.loads(line) for line in listing if line.strip()]
        self.position = 0

    def next(self):
        """The next action to take, or None when the road ends."""
        if self.position >= len(self.actions):
            return None
        action = self.actions[self.position]
        self.position += 1
        return action

    def __len__(self):
        return len(self.actions)
