"""Trace Event JSON as the trace writes it: events are buffered and written
in blocks as they are made, names are encoded once, and a slice goes to the
first track of its name that is free at its start, so slices on a track
never overlap."""

import json
import math

FLUSH_EVENTS = 4096


def num_text(x):
    """A finite number as JSON text; None for NaN and infinities."""
    if isinstance(x, float):
        return repr(x) if math.isfinite(x) else None
    return str(int(x))


_str_cache = {}


def json_text(text):
    """A JSON string, cached for the few repeated names."""
    r = _str_cache.get(text)
    if r is None:
        r = json.dumps(str(text), ensure_ascii=False)
        if len(_str_cache) < 10000:
            _str_cache[text] = r
    return r


class TraceWriter:
    def __init__(self, f):
        self.f = f
        self.buf = []
        self.first = True
        self.counts = {}
        self.skipped = {}
        f.write('{"displayTimeUnit":"ms","traceEvents":[\n')

    def event(self, kind, text):
        self.buf.append(text)
        self.counts[kind] = self.counts.get(kind, 0) + 1
        if len(self.buf) >= FLUSH_EVENTS:
            self.flush()

    def skip(self, kind):
        self.skipped[kind] = self.skipped.get(kind, 0) + 1

    def flush(self):
        if not self.buf:
            return
        if not self.first:
            self.f.write(",\n")
        self.f.write(",\n".join(self.buf))
        self.first = False
        self.buf = []

    def metadata(self, pid, tid, what, args):
        tid_part = f',"tid":{tid}' if tid is not None else ""
        self.event("metadata", f'{{"ph":"M","pid":{pid}{tid_part},"name":"{what}","args":{json.dumps(args, ensure_ascii=False)}}}')

    def close(self, other):
        self.flush()
        other = dict(other, events=self.counts, skipped_non_finite=self.skipped)
        self.f.write(f'\n],"otherData":{json.dumps(other, ensure_ascii=False, allow_nan=False)}}}\n')


class Lanes:
    """Tracks of one process: a slice goes to the first track of its name
    that is free at its start, or to a new one."""

    def __init__(self, writer, pid):
        self.w = writer
        self.pid = pid
        self.by_name = {}
        self.next_tid = 1

    def track(self, name, start, end):
        lanes = self.by_name.setdefault(name, [])
        for lane in lanes:
            if lane[1] <= start:
                lane[1] = end
                return lane[0]
        tid = self.next_tid
        self.next_tid += 1
        lanes.append([tid, end])
        label = name if len(lanes) == 1 else f"{name} #{len(lanes)}"
        self.w.metadata(self.pid, tid, "thread_name", {"name": label})
        self.w.metadata(self.pid, tid, "thread_sort_index", {"sort_index": tid})
        return tid


def slice_event(w, kind, lanes, name, ts, dur, args, cat):
    """One complete ("X") event; a negative duration is drawn as 0 with the
    value kept in the arguments, a non-finite one is left out."""
    if not math.isfinite(dur):
        w.skip(kind)
        return
    if dur < 0:
        args = f'{args},"negative_duration_us":{repr(float(dur))}'
        dur = 0.0
    tid = lanes.track(name, ts, ts + dur)
    w.event(
        kind,
        f'{{"ph":"X","cat":"{cat}","name":{json_text(name)},"pid":{lanes.pid},"tid":{tid},"ts":{ts},"dur":{repr(float(dur))},"args":{{{args}}}}}',
    )


def args_text(pairs):
    parts = []
    for k, v in pairs:
        if isinstance(v, str):
            parts.append(f'"{k}":{json_text(v)}')
        else:
            n = num_text(v)
            parts.append(f'"{k}":{n if n is not None else json.dumps(str(v))}')
    return ",".join(parts)
