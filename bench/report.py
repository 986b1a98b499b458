#!/usr/bin/env python3
"""Turns the raw figures of scripts/bench.sh into the Markdown table of bench/results.md."""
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
            parts = line.split()
            if len(parts) == 2:
                try:
                    vals[parts[0]] = float(parts[1])
                except ValueError:
                    pass
    return vals


def version(pkg):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True,
                              text=True).stdout.split("-")[0]
    except OSError:
        return "?"


def median_of(prefix, key):
    vals = [read(p).get(key) for p in sorted(glob.glob(os.path.join(out, prefix + "_*.txt")))]
    vals = [v for v in vals if v is not None and v >= 0]
    return statistics.median(vals) if vals else None


def s(v, unit="s"):
    if v is None:
        return "n/a"
    if unit == "ms":
        return f"{v * 1000:.1f} ms"
    if unit == "MB":
        return f"{v / 1024:.0f} MB"
    return f"{v:.2f} s"


progs = ["brindle", "featherpad", "mousepad"]
peer = {p: {k: median_of(f"{kind}_{p}", k2) for k, kind, k2 in
            [("start", "start", "idle"), ("open", "open", "idle"), ("freeze", "open", "freeze"),
             ("peak", "open", "peak_kb")]} for p in progs}
inproc = {n: read(os.path.join(out, f"in_{n}.txt"))
          for n in ["gbk_1", "gbk_10", "gbk_50", "gbk_100", "utf8_10", "utf8_50", "longline"]}
u50 = inproc["utf8_50"]
floor_open = u50.get("floor_bare_open")

print("# Big documents: benchmark results\n")
print("Medians of 3 runs in one run of `scripts/bench.sh` on this machine "
      f"({os.cpu_count()} cores). Ratios in brackets: to the best peer, or to the floor.\n")
print("## Out of process, under Xvfb, 50 MB UTF-8 file\n")
print("| program | empty window to idle | open 50 MB to idle | longest freeze while opening | peak memory |")
print("|---|---|---|---|---|")
best_start = min([peer[p]["start"] for p in progs[1:] if peer[p]["start"] is not None] or [None], key=lambda x: x or 1e9)
best_open = min([peer[p]["open"] for p in progs[1:] if peer[p]["open"] is not None] or [None], key=lambda x: x or 1e9)
for p in progs:
    name = p if p == "brindle" else f"{p} {version(p)}"
    how = " (Open dialog)" if p == "brindle" else " (file on the command line)"
    st, op = peer[p]["start"], peer[p]["open"]
    rs = f" ({st / best_start:.2f}x)" if p == "brindle" and st and best_start else ""
    ro = f" ({op / best_open:.2f}x)" if p == "brindle" and op and best_open else ""
    print(f"| {name}{how} | {s(st)}{rs} | {s(op)}{ro} | {s(peer[p]['freeze'])} | {s(peer[p]['peak'], 'MB')} |")
print(f"| bare `QPlainTextEdit` floor (in process: read, decode, `setPlainText`, paint) | | {s(floor_open)} | {s(floor_open)} | |")
print()

print("## In process, through brindle's own classes (GBK files; per-MB figure in brackets)\n")
sizes = [("gbk_1", 1), ("gbk_10", 10), ("gbk_50", 50), ("gbk_100", 100)]
print("| work | " + " | ".join(f"{mb} MB" for _, mb in sizes) + " |")
print("|---|" + "---|" * len(sizes))
rows = [("open (text in the control, painted)", "open"), ("floor: read + decode", "floor_read_decode"),
        ("floor: bare `setPlainText` + paint", "floor_bare_open"), ("save", "save"), ("`WordCount`", "wordcount"),
        ("`WordCount` after an edit (the runs of lines it touched recounted)", "wordcount_edited"),
        ("`Find` near the end, match case", "find_case"), ("`Find` near the end, any case", "find_nocase"),
        ("Replace All, RPa", "replace_RPa"), ("Replace All, RPb", "replace_RPb"), ("Replace All, RPc", "replace_RPc"),
        ("undo of Replace All RPc", "undo_RPc"), ("close", "close")]
for label, key in rows:
    cells = []
    for n, mb in sizes:
        v = inproc[n].get(key)
        cells.append("n/a" if v is None else f"{v * 1000:.0f} ms ({v * 1000 / mb:.1f} ms/MB)")
    print(f"| {label} | " + " | ".join(cells) + " |")
cells = []
for n, mb in sizes:
    o, f = inproc[n].get("open"), inproc[n].get("floor_bare_open")
    cells.append(f"{o / f:.2f}x" if o and f else "n/a")
print("| open / bare floor | " + " | ".join(cells) + " |")
print("| occurrences RPa / RPb / RPc | " + " | ".join(
    "/".join(f"{inproc[n].get('count_' + t, 0):.0f}" for t in ("RPa", "RPb", "RPc")) for n, _ in sizes) + " |")
print("| peak memory of the whole in-process run | " + " | ".join(s(inproc[n].get("peak_kb"), "MB") for n, _ in sizes) + " |")
print()
ll = inproc["longline"]
print("## One line of 2 MB (UTF-8)\n")
print(f"open with word wrap off: {s(ll.get('open'))} (bare `QPlainTextEdit` floor: {s(ll.get('floor_bare_open'))}); "
      f"switching word wrap on (and painting): {s(ll.get('wrap_on'))}; back off: {s(ll.get('wrap_off'))}; "
      f"a character typed into the line (and painting): {s(ll.get('type_in_line'))}\n")

g10 = inproc["gbk_10"]
b = peer["brindle"]


def goal(text, ok):
    return f"| {text} | {'met' if ok else 'NOT met'} |"


print("## Goals\n")
print("| goal | result |")
print("|---|---|")
peers_open = [peer[p]["open"] for p in progs[1:] if peer[p]["open"]]
peers_start = [peer[p]["start"] for p in progs[1:] if peer[p]["start"]]
o50 = u50.get("open")
print(goal(f"50 MB open to idle faster than every peer: {s(b['open'])} vs {', '.join(s(x) for x in peers_open)}",
           b["open"] is not None and all(b["open"] < x for x in peers_open)))
print(goal(f"50 MB open within 1.15x the bare floor (in process): {s(o50)} / {s(floor_open)}",
           o50 is not None and floor_open and o50 <= 1.15 * floor_open))
print(goal(f"no freeze over 0.5 s while opening 50 MB: {s(b['freeze'])}", b["freeze"] is not None and b["freeze"] <= 0.5))
print(goal(f"peak memory, 50 MB, at most featherpad's: {s(b['peak'], 'MB')} vs {s(peer['featherpad']['peak'], 'MB')}",
           b["peak"] is not None and peer["featherpad"]["peak"] and b["peak"] <= peer["featherpad"]["peak"]))
print(goal(f"empty window to idle at most 0.25 s and faster than every peer: {s(b['start'])}",
           b["start"] is not None and b["start"] <= 0.25 and all(b["start"] < x for x in peers_start)))
for label, key, limit in [("10 MB GBK open", "open", 0.5), ("save", "save", 0.08), ("WordCount", "wordcount", 0.03),
                          ("WordCount after an edit", "wordcount_edited", 0.03),
                          ("Find, match case", "find_case", 0.06), ("Find, any case", "find_nocase", 0.08),
                          ("Replace All 100,000", "replace_RPc", 0.5), ("undo of it", "undo_RPc", 0.3)]:
    v = g10.get(key)
    print(goal(f"{label}: {s(v, 'ms')} (at most {limit * 1000:.0f} ms)", v is not None and v <= limit))
v = ll.get("open")
print(goal(f"2 MB line opens in at most 2 s with word wrap off: {s(v)}", v is not None and v <= 2))
# Linear growth: the per-MB figure at 100 MB against the one at 10 MB (1 MB holds fixed costs).
growth = []
for label, key in rows:
    a, b = inproc["gbk_10"].get(key), inproc["gbk_100"].get(key)
    if a and b and a >= 0.005 and not key.startswith("floor"):
        growth.append((b / 100) / (a / 10))
        worst = max(growth)
        if growth[-1] == worst:
            worst_label = label
if growth:
    print(goal(f"no worse than linear growth, 10 to 100 MB: per-MB figure at 100 MB at most {max(growth):.2f}x "
               f"the one at 10 MB ({worst_label}; 1.25x allowed for memory effects)", max(growth) <= 1.25))
