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
      f"{' (quick mode: 10 MB GBK, 50 MB UTF-8, the long line and two odd files only)' if meta.get('quick') == 1.0 else ''}, "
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
        ("Ctrl+A, Ctrl+C: keys until the window answers", "copy_all"),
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
ob = "open_brindle"


def less(a, b):
    """a minus b within each round (what xdotool adds taken off an answer)."""
    def f(r):
        x, y = a(r), b(r)
        return x - y if x is not None and y is not None else None
    return f


def per_round(f):
    return [v for v in (f(r) for r in R) if v is not None]


copy_x = per_round(less(fig(ob, "answer_copy"), fig(ob, "answer_noop")))
delete_x = per_round(less(fig(ob, "answer_delete"), fig(ob, "answer_noop")))
undo_x = per_round(less(fig(ob, "answer_undo"), fig(ob, "answer_noop")))
if any(u50 in r for r in R):
    print("## In process, 50 MB UTF-8 file, milliseconds\n")
    print("| work | median (min–max) |")
    print("|---|---|")
    for label, key in [("open (text in the control, painted)", "open"),
                       ("longest freeze during the open", "open_freeze"),
                       ("floor: bare `setPlainText` + paint", "floor_bare_open"),
                       ("Ctrl+A, Ctrl+C: keys until the window answers", "copy_all"),
                       ("Ctrl+A, Ctrl+C: keys until the selection is painted", "copy_all_screen"),
                       ("the copied text made when a paste asks", "copy_text"),
                       ("Ctrl+A, Delete: keys until the window answers", "delete_all"),
                       ("Ctrl+A, Delete: keys until painted", "delete_all_screen"),
                       ("Ctrl+Z of that delete: until the window answers", "undo_delete"),
                       ("Ctrl+Z of that delete: until painted", "undo_delete_screen"),
                       ("close", "close")]:
        print(f"| {label} | {spread(series(u50, key), 'ms')} |")
    print(f"| **open / bare floor, per round** | {spread(ratios(fig(u50, 'open'), fig(u50, 'floor_bare_open')), 'x')} |")
    ok = [val(r, u50, "delete_ok") for r in R if val(r, u50, "delete_ok") is not None]
    ok2 = [val(r, u50, "undo_ok") for r in R if val(r, u50, "undo_ok") is not None]
    print(f"| the delete left an empty text / the undo the whole text again | "
          f"{sum(1 for v in ok if v == 1)}/{len(ok)} / {sum(1 for v in ok2 if v == 1)}/{len(ok2)} rounds |")
    typed = series(u50, "typed_while_loading")
    kept = series(u50, "kept_while_loading")
    print(f"| keys typed while it loads (3 typed 20, 150 and 300 ms after the open starts): typed before the open "
          f"returned / kept in the text | {' '.join(f'{t:.0f}/{k:.0f}' for t, k in zip(typed, kept)) or 'n/a'} (per round) |")
    print()
    print("## Out of process, under Xvfb, 50 MB UTF-8 file open: keys until the window answers a ping, milliseconds\n")
    print("Each key sequence is typed with `xdotool key` once the open is idle; a `_NET_WM_PING` sent right after "
          "it queues behind the keys. `shift` alone gives what starting xdotool adds; the goals take it off "
          "within each round.\n")
    print("| program | `shift` alone (xdotool) | Ctrl+A, Ctrl+C | Ctrl+A, Delete | Ctrl+Z of that delete | "
          "longest ping reply during Ctrl+A, Ctrl+C |")
    print("|---|---|---|---|---|---|")
    for p in progs:
        name = p if p == "brindle" else f"{p} {version(p)}"
        o = f"open_{p}"
        cells = [spread(series(o, "answer_noop"), "ms"), spread(series(o, "answer_copy"), "ms"),
                 spread(series(o, "answer_delete"), "ms") if p == "brindle" else "not measured",
                 spread(series(o, "answer_undo"), "ms") if p == "brindle" else "not measured",
                 spread(series(o, "freeze_copy"), "ms")]
        print(f"| {name} | " + " | ".join(cells) + " |")
    print()

# Cost per MB of the open, 10 MB against 100 MB (UTF-8, each in a process of its own).
o10, o100 = "inopen_utf8_10", "inopen_utf8_100"
if any(o100 in r for r in R):
    print("## Open, 10 MB against 100 MB (UTF-8, in process, each alone in its process)\n")
    print("| | 10 MB | 100 MB | per MB at 100 MB / per MB at 10 MB, per round |")
    print("|---|---|---|---|")
    lin = ratios(lambda r: (val(r, o100, "open") or 0) / 100 or None, lambda r: (val(r, o10, "open") or 0) / 10 or None)
    print(f"| open (text in the control, painted) | {spread(series(o10, 'open'), 's')} | "
          f"{spread(series(o100, 'open'), 's')} | {spread(lin, 'x')} |")
    print(f"| longest freeze during the open | {spread(series(o10, 'open_freeze'), 's')} | "
          f"{spread(series(o100, 'open_freeze'), 's')} | |")
    print(f"| peak memory | {spread(series(o10, 'peak_kb'), 'MB')} | {spread(series(o100, 'peak_kb'), 'MB')} | |")
    print()
else:
    lin = []

ll = "in_longline"
print("## One line of 2 MB (UTF-8), seconds\n")
print("Through the editor (`bench_brindle`, with its bare-control floor), the editor's control and a bare "
      "`QPlainTextEdit` in a process each (`bench_longline`: key event to the paint after it, CPU over 10 s "
      "focused and untouched), and brindle under Xvfb (open through the Open dialog).\n")
print("| work | brindle | bare `QPlainTextEdit` |")
print("|---|---|---|")
for label, key, bare_key in [("open, word wrap off (text in the control, painted)", "open", "floor_bare_open"),
                             ("longest freeze during the open", "open_freeze", None),
                             ("a character typed into the line, to the paint", "type_in_line", None),
                             ("Ctrl+End, to the paint", "end_key", None),
                             ("a character typed at the end, to the paint", "type_at_end", None),
                             ("word wrap on (and paint)", "wrap_on", None), ("word wrap off again", "wrap_off", None)]:
    print(f"| {label} | {spread(series(ll, key), 's')} | {spread(series(ll, bare_key), 's') if bare_key else ''} |")
for label, key in [("`bench_longline`: open to the first paint", "open"),
                   ("`bench_longline`: a typed character, key to paint", "type_key"),
                   ("`bench_longline`: a second typed character", "type_second_key"),
                   ("`bench_longline`: Ctrl+End, key to paint", "end_key"),
                   ("`bench_longline`: a character typed at the end", "type_at_end"),
                   ("`bench_longline`: CPU time in 10 s focused and untouched", "idle_cpu")]:
    u = "ms" if key == "idle_cpu" else "s"
    print(f"| {label} | {spread(series('ll_view', key), u)} | {spread(series('ll_bare', key), u)} |")
lb = "ll_brindle"
for label, key in [("Xvfb: open to idle", "idle"), ("Xvfb: longest ping reply while opening", "freeze"),
                   ("Xvfb: `x` typed until the window answers a ping (xdotool included)", "answer_type"),
                   ("Xvfb: `shift` alone (what xdotool adds)", "answer_noop"),
                   ("Xvfb: CPU time in 10 s focused and untouched", "idle_cpu"),
                   ("Xvfb: peak memory (MB)", "peak_kb_end")]:
    u = "MB" if key.startswith("peak") else "ms" if key == "idle_cpu" else "s"
    print(f"| {label} | {spread(series(lb, key), u)} | |")
print(f"| **open / bare floor, per round** | {spread(ratios(fig(ll, 'open'), fig(ll, 'floor_bare_open')), 'x')} | |")
print()

odd_files = [("odd_nolf_50", "50 MB without a line break", 50), ("odd_nul_50", "50 MB of NUL bytes", 50),
             ("odd_badutf8_20", "20 MB of invalid UTF-8", 20), ("odd_lines10m", "10 million empty lines", 10000000 / 2**20)]
odd_files = [o for o in odd_files if any(f"in_{o[0]}" in r for r in R)]
odd_time, odd_freeze, odd_mem = {}, {}, {}
if odd_files:
    print("## Odd files (UTF-8)\n")
    print("In process: open to the first paint, alone in a process. Out of process: brindle under Xvfb, Open "
          "dialog to idle. The ordinary open is the 50 MB UTF-8 file in the same round.\n")
    print("| | " + " | ".join(label for _, label, _ in odd_files) + " |")
    print("|---|" + "---|" * len(odd_files))
    row = lambda label, cells: print(f"| {label} | " + " | ".join(cells) + " |")
    for f, _, mb in odd_files:
        odd_time[f] = ratios(fig(f"in_{f}", "open"), fig(u50, "open"))
        odd_freeze[f] = series(f"in_{f}", "open_freeze") + series(f"oddx_{f}", "freeze") + \
            series(f"in_{f}", "wrap_on_freeze")
        # What the open added to the process, against the file's size.
        odd_mem[f] = ratios(less(fig(f"in_{f}", "peak_kb"), fig(f"in_{f}", "peak_kb_before")),
                            fig(f"in_{f}", "file_kb"))
    row("open (in process)", [spread(series(f"in_{f}", "open"), "s") for f, _, _ in odd_files])
    row("**open / ordinary 50 MB open, per round**", [spread(odd_time[f], "x") for f, _, _ in odd_files])
    row("longest freeze during the open (in process)", [spread(series(f"in_{f}", "open_freeze"), "s") for f, _, _ in odd_files])
    row("word wrap on, and paint (in process)", [spread(series(f"in_{f}", "wrap_on"), "s") if f == "odd_lines10m" else ""
                                                 for f, _, _ in odd_files])
    row("then Ctrl+End with wrapped lines, to the paint", [spread(series(f"in_{f}", "wrap_end_key"), "s")
                                                           if f == "odd_lines10m" else "" for f, _, _ in odd_files])
    row("peak memory (in process)", [spread(series(f"in_{f}", "peak_kb"), "MB") for f, _, _ in odd_files])
    row("**peak memory added by the open / file size**", [spread(odd_mem[f], "x") for f, _, _ in odd_files])
    row("Xvfb: open to idle", [spread(series(f"oddx_{f}", "idle"), "s") for f, _, _ in odd_files])
    row("Xvfb: longest ping reply while opening", [spread(series(f"oddx_{f}", "freeze"), "s") for f, _, _ in odd_files])
    row("Xvfb: peak memory", [spread(series(f"oddx_{f}", "peak_kb"), "MB") for f, _, _ in odd_files])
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
goal("50 MB UTF-8, Ctrl+A, Ctrl+C: at most 100 ms, in process (keys until the window answers)",
     series(u50, "copy_all"), "ms", lambda v: v <= 0.1)
goal("the same under Xvfb (ping answer less xdotool alone)", copy_x, "ms", lambda v: v <= 0.1)
goal("50 MB UTF-8, Ctrl+A, Delete: at most 100 ms, in process (keys until painted)",
     series(u50, "delete_all_screen"), "ms", lambda v: v <= 0.1)
goal("the same under Xvfb (ping answer less xdotool alone)", delete_x, "ms", lambda v: v <= 0.1)
goal("its undo: at most 300 ms, in process (Ctrl+Z until painted)", series(u50, "undo_delete_screen"), "ms",
     lambda v: v <= 0.3)
goal("the same under Xvfb (ping answer less xdotool alone)", undo_x, "ms", lambda v: v <= 0.3)
goal("keys typed while 50 MB loads are kept (kept / typed before the open returned)",
     ratios(fig(u50, "kept_while_loading"), fig(u50, "typed_while_loading")), "x", lambda v: v >= 1)
if lin:
    goal("open cost per MB linear, 10 to 100 MB UTF-8 (per MB at 100 / at 10; 1.25x allowed)", lin, "x",
         lambda v: v <= 1.25)
goal("2 MB line: open at most 0.3 s, in process (open, painted)", series(ll, "open"), "s", lambda v: v <= 0.3)
goal("2 MB line: open to idle at most 0.3 s under Xvfb (the Open dialog's Return to idle)", series(lb, "idle"), "s",
     lambda v: v <= 0.3)
goal("2 MB line: longest freeze while opening at most 0.1 s, in process", series(ll, "open_freeze"), "s",
     lambda v: v <= 0.1)
goal("2 MB line: longest freeze while opening at most 0.1 s under Xvfb (ping reply)", series(lb, "freeze"), "s",
     lambda v: v <= 0.1)
goal("2 MB line: a typed character to the screen at most 50 ms (key to paint)", series("ll_view", "type_key"), "s",
     lambda v: v <= 0.05)
goal("the same under Xvfb (ping answer less xdotool alone)",
     per_round(less(fig(lb, "answer_type"), fig(lb, "answer_noop"))), "ms", lambda v: v <= 0.05)
goal("2 MB line: no CPU while focused and untouched, in process (CPU time in 10 s, getrusage; 10 ms allowed)",
     series("ll_view", "idle_cpu"), "ms", lambda v: v <= 0.01)
goal("the same under Xvfb (CPU time in 10 s, in clock ticks of 10 ms; one tick allowed)",
     series(lb, "idle_cpu"), "ms", lambda v: v <= 0.01)
for f, label, _ in odd_files:
    goal(f"{label}: open at most 2x an ordinary 50 MB open (per round)", odd_time[f], "x", lambda v: v <= 2)
    goal(f"{label}: no freeze over 0.1 s (in process and under Xvfb{', and wrapping' if f == 'odd_lines10m' else ''})",
         odd_freeze[f], "s", lambda v: v <= 0.1)
    goal(f"{label}: peak memory the open adds at most 5x the file size", odd_mem[f], "x", lambda v: v <= 5)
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
    print("| no worse than linear growth, 10 to 100 MB GBK, every row | not measured in quick mode | n/a |")
