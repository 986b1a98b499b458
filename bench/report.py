#!/usr/bin/env python3
"""Turns the rounds of scripts/bench.sh into bench/results.md.

Every figure is given as its median over the rounds with the smallest and largest value. A
comparison (to a floor, to the best peer) is a ratio taken within each round, where both sides
ran back to back, and then the median of those ratios; a goal says in how many rounds it held.
"""
import glob
import os
import statistics
import subprocess
import sys

out = sys.argv[1]


def read(path):
    vals = {}
    if os.path.exists(path):
        for line in open(path):
            parts = line.split(maxsplit=1)
            if len(parts) == 2:
                try:
                    vals[parts[0]] = float(parts[1])
                except ValueError:
                    vals[parts[0]] = parts[1].strip()
    return vals


meta = read(os.path.join(out, "meta.txt"))
rounds = sorted(glob.glob(os.path.join(out, "r*")), key=lambda p: int(os.path.basename(p)[1:]))
R = [{os.path.basename(f)[:-4]: read(f) for f in glob.glob(os.path.join(d, "*.txt"))} for d in rounds]
progs = ["brindle", "featherpad", "mousepad"]
peers = progs[1:]


def val(rnd, name, key):
    v = rnd.get(name, {}).get(key)
    return v if isinstance(v, float) and v >= 0 else None


def series(name, key):
    return [v for v in (val(r, name, key) for r in R) if v is not None]


def ratios(num, den):
    """num and den: functions of one round giving a value or None; the ratio of each round."""
    out_ = []
    for r in R:
        a, b = num(r), den(r)
        if a is not None and b:
            out_.append(a / b)
    return out_


def fig(name, key):
    return lambda r: val(r, name, key)


def best_peer(kind, key):
    def f(r):
        vs = [val(r, f"{kind}_{p}", key) for p in peers]
        vs = [v for v in vs if v is not None]
        return min(vs) if vs else None
    return f


def med(vs):
    return statistics.median(vs) if vs else None


def fmt(v, unit):
    if v is None:
        return "n/a"
    if unit == "ms":
        return f"{v * 1000:.0f}"
    if unit == "s":
        return f"{v:.2f}"
    if unit == "MB":
        return f"{v / 1024:.0f}"
    if unit == "x":
        return f"{v:.2f}"
    return f"{v:.0f}"


def spread(vs, unit):
    """median (min–max) with the unit once at the end."""
    if not vs:
        return "n/a"
    tail = {"ms": " ms", "s": " s", "MB": " MB", "x": "x", "": ""}[unit]
    if len(vs) == 1:
        return fmt(vs[0], unit) + tail
    return f"{fmt(med(vs), unit)}{tail} ({fmt(min(vs), unit)}–{fmt(max(vs), unit)})"


def version(pkg):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True,
                              text=True).stdout.split("-")[0]
    except OSError:
        return "?"


n = len(R)
print("# Big documents: benchmark results\n")
print(f"Run of `scripts/bench.sh` on {meta.get('date', '?')}: {n} rounds"
      f"{' (quick mode: 10 MB GBK, 50 MB UTF-8 and the long line only)' if meta.get('quick') == 1.0 else ''}, "
      f"on a machine with {meta.get('nproc', '?'):.0f} cores ({meta.get('cpu', '?')}) shared with other work; "
      f"load average (1, 5, 15 min) {meta.get('load_before', '?')} before the run and {meta.get('load_after', '?')} after.\n")
print("Each round runs a figure, its floor and each peer back to back. A figure is given as the median over "
      "the rounds with the smallest and largest value in brackets. A ratio (to the floor, to the best peer) is "
      "taken within each round and then the median of those ratios is given, with its own range; goals are "
      "judged on these ratios and say in how many rounds they held.\n")

# Out of process.
print("## Out of process, under Xvfb, 50 MB UTF-8 file\n")
print("| program | empty window to idle | open 50 MB to idle | longest freeze while opening | peak memory |")
print("|---|---|---|---|---|")
for p in progs:
    name = p if p == "brindle" else f"{p} {version(p)}"
    how = " (Open dialog)" if p == "brindle" else " (file on the command line)"
    cells = [spread(series(f"start_{p}", "idle"), "s"), spread(series(f"open_{p}", "idle"), "s"),
             spread(series(f"open_{p}", "freeze"), "s"), spread(series(f"open_{p}", "peak_kb"), "MB")]
    print(f"| {name}{how} | " + " | ".join(cells) + " |")
fo = series("in_utf8_50", "floor_bare_open")
print(f"| bare `QPlainTextEdit` floor (in process: read, decode, `setPlainText`, paint) | | {spread(fo, 's')} | | |")
start_ratio = ratios(fig("start_brindle", "idle"), best_peer("start", "idle"))
open_ratio = ratios(fig("open_brindle", "idle"), best_peer("open", "idle"))
print(f"| **brindle / best peer, per round** | {spread(start_ratio, 'x')} | {spread(open_ratio, 'x')} | | |")
print()

# In process.
all_sizes = [("gbk_1", 1), ("gbk_10", 10), ("gbk_50", 50), ("gbk_100", 100)]
sizes = [(f, mb) for f, mb in all_sizes if any(f"in_{f}" in r for r in R)]
print("## In process, through brindle's own classes (GBK files), milliseconds\n")
print("| work | " + " | ".join(f"{mb} MB" for _, mb in sizes) + " |")
print("|---|" + "---|" * len(sizes))
rows = [("open (text in the control, painted)", "open"), ("floor: read + decode", "floor_read_decode"),
        ("floor: bare `setPlainText` + paint", "floor_bare_open"), ("save", "save"), ("`WordCount`", "wordcount"),
        ("`WordCount` after an edit", "wordcount_edited"),
        ("`Find` near the end, match case", "find_case"), ("`Find` near the end, any case", "find_nocase"),
        ("Replace All, RPa", "replace_RPa"), ("Replace All, RPb", "replace_RPb"), ("Replace All, RPc", "replace_RPc"),
        ("undo of Replace All RPc", "undo_RPc"),
        ("Ctrl+A, Ctrl+C (until the command returns)", "copy_all"),
        ("the copied text made when a paste asks", "copy_text"),
        ("close", "close")]
for label, key in rows:
    print(f"| {label} | " + " | ".join(spread(series(f"in_{f}", key), "ms") for f, _ in sizes) + " |")
print("| **open / bare floor, per round** | " + " | ".join(
    spread(ratios(fig(f"in_{f}", "open"), fig(f"in_{f}", "floor_bare_open")), "x") for f, _ in sizes) + " |")
print("| occurrences RPa / RPb / RPc | " + " | ".join(
    "/".join(fmt(med(series(f"in_{f}", "count_" + t)), "") for t in ("RPa", "RPb", "RPc")) for f, _ in sizes) + " |")
print("| peak memory of the in-process run (MB) | " + " | ".join(
    spread(series(f"in_{f}", "peak_kb"), "MB") for f, _ in sizes) + " |")
print()

u50 = "in_utf8_50"
if any(u50 in r for r in R):
    print("## In process, 50 MB UTF-8 file, milliseconds\n")
    print("| work | median (min–max) |")
    print("|---|---|")
    for label, key in [("open (text in the control, painted)", "open"), ("floor: bare `setPlainText` + paint", "floor_bare_open"),
                       ("Ctrl+A, Ctrl+C (until the command returns)", "copy_all"),
                       ("the copied text made when a paste asks", "copy_text"),
                       ("before: the control's own `copy()`", "copy_control")]:
        print(f"| {label} | {spread(series(u50, key), 'ms')} |")
    print(f"| **open / bare floor, per round** | {spread(ratios(fig(u50, 'open'), fig(u50, 'floor_bare_open')), 'x')} |")
    print()

ll = "in_longline"
print("## One line of 2 MB (UTF-8), seconds\n")
print("| work | median (min–max) |")
print("|---|---|")
for label, key in [("open with word wrap off", "open"), ("bare `QPlainTextEdit` floor", "floor_bare_open"),
                   ("word wrap on (and paint)", "wrap_on"), ("word wrap off again", "wrap_off"),
                   ("a character typed into the line (and paint)", "type_in_line")]:
    print(f"| {label} | {spread(series(ll, key), 's')} |")
print(f"| **open / bare floor, per round** | {spread(ratios(fig(ll, 'open'), fig(ll, 'floor_bare_open')), 'x')} |")
print()


def held(vs, ok):
    if not vs:
        return "n/a"
    k = sum(1 for v in vs if ok(v))
    if k == len(vs):
        verdict = "met"
    elif ok(med(vs)):
        verdict = "met on the median only"
    else:
        verdict = "NOT met"
    return f"{verdict} ({k}/{len(vs)} rounds)"


print("## Goals\n")
print("| goal | measured: median (min–max) | result |")
print("|---|---|---|")


def goal(text, vs, unit, ok):
    print(f"| {text} | {spread(vs, unit)} | {held(vs, ok)} |")


goal("50 MB open to idle faster than every peer (brindle / best peer)", open_ratio, "x", lambda v: v < 1)
goal("50 MB open within 1.15x the bare floor (in process, open / floor)",
     ratios(fig(u50, "open"), fig(u50, "floor_bare_open")), "x", lambda v: v <= 1.15)
goal("no freeze over 0.5 s while opening 50 MB", series("open_brindle", "freeze"), "s", lambda v: v <= 0.5)
goal("peak memory, 50 MB, at most featherpad's (brindle / featherpad)",
     ratios(fig("open_brindle", "peak_kb"), fig("open_featherpad", "peak_kb")), "x", lambda v: v <= 1)
goal("empty window to idle faster than every peer (brindle / best peer)", start_ratio, "x", lambda v: v < 1)
goal("empty window to idle at most 0.25 s", series("start_brindle", "idle"), "s", lambda v: v <= 0.25)
for label, key, limit in [("open", "open", 0.5), ("save", "save", 0.08), ("WordCount", "wordcount", 0.03),
                          ("WordCount after an edit", "wordcount_edited", 0.03),
                          ("Find, match case", "find_case", 0.06), ("Find, any case", "find_nocase", 0.08),
                          ("Replace All 100,000", "replace_RPc", 0.5), ("undo of it", "undo_RPc", 0.3)]:
    goal(f"{label}, 10 MB GBK: at most {limit * 1000:.0f} ms", series("in_gbk_10", key), "ms",
         lambda v, limit=limit: v <= limit)
goal("Ctrl+A, Ctrl+C on 50 MB UTF-8: at most 100 ms until the command returns", series(u50, "copy_all"), "ms",
     lambda v: v <= 0.1)
goal("2 MB line opens in at most 2 s with word wrap off", series(ll, "open"), "s", lambda v: v <= 2)
# Linear growth: the per-MB figure at 100 MB against the one at 10 MB, per round.
if any("in_gbk_100" in r for r in R):
    worst, worst_label = None, ""
    for label, key in rows:
        g = ratios(lambda r, key=key: (val(r, "in_gbk_100", key) or 0) / 100 or None,
                   lambda r, key=key: (val(r, "in_gbk_10", key) or 0) / 10 if (val(r, "in_gbk_10", key) or 0) >= 0.005 else None)
        if g and not key.startswith("floor") and (worst is None or med(g) > med(worst)):
            worst, worst_label = g, label
    if worst:
        goal(f"no worse than linear growth, 10 to 100 MB: per-MB figure at 100 MB / at 10 MB, worst row "
             f"({worst_label}); 1.25x allowed for memory effects", worst, "x", lambda v: v <= 1.25)
else:
    print("| no worse than linear growth, 10 to 100 MB | not measured in quick mode | n/a |")
