#!/usr/bin/python3
"""Reads the JSON output of the benchmark programs, prints one table of figures (ours against the
baseline measured in the same run, as a ratio, with its goal) and writes it as JSON for later runs.

usage: report.py OUT.json RESULT.json...
"""
import datetime
import json
import subprocess
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Counters of what a user hears and sees (no baseline: compared across runs), printed as they are.
QUALITY_COUNTERS = ("good_audio_pct", "longest_gap_ms", "concealed_per_call", "pictures_per_s", "longest_freeze_ms")
# A process's peak resident memory and its threads where a benchmark read them (no goal).
MEMORY_COUNTERS = ("vmhwm_mb", "threads")


def runs_of(doc):
    """Benchmark name -> its measurement: the median over repetitions where there are some."""
    plain, medians = {}, {}
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            plain[name] = {"error": b.get("error_message", "error")}
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        else:
            plain.setdefault(name, b)
    plain.update(medians)
    return plain


def seconds(run, clock):
    """The time a figure compares: per iteration, or a counter in microseconds ("counter:NAME")."""
    if clock.startswith("counter:"):
        return run[clock[len("counter:"):]] * 1e-6
    return run[clock + "_time"] * UNITS[run.get("time_unit", "ns")]


def shown(run, clock):
    """A rate where the benchmark counts bytes or items, else the time per iteration (or the counter)."""
    if clock.startswith("counter:"):
        return "%.1f us" % run[clock[len("counter:"):]]
    if "bytes_per_second" in run:
        return "%.1f MB/s" % (run["bytes_per_second"] / 1e6)
    if "items_per_second" in run:
        rate = run["items_per_second"]
        return "%.2f M/s" % (rate / 1e6) if rate >= 1e6 else "%.1f k/s" % (rate / 1e3)
    t = seconds(run, clock)
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if t >= scale:
            return "%.2f %s" % (t / scale, unit)
    return "%.1f ns" % (t * 1e9)


def main():
    out_path, inputs = sys.argv[1], sys.argv[2:]
    rows = []
    quality = []
    memory = []
    for path in inputs:
        try:
            with open(path) as f:
                doc = json.load(f)
        except (OSError, ValueError) as e:
            rows.append({"figure": path, "error": str(e)})
            continue
        runs = runs_of(doc)
        program = doc.get("context", {}).get("executable", path).rsplit("/", 1)[-1]
        for name, run in sorted(runs.items()):
            shown_counters = {k: run[k] for k in QUALITY_COUNTERS if k in run}
            if shown_counters:
                quality.append({"program": program, "benchmark": name, **shown_counters})
            if all(k in run for k in MEMORY_COUNTERS):
                memory.append({"program": program, "benchmark": name, **{k: run[k] for k in MEMORY_COUNTERS}})
        for key, value in sorted(doc.get("context", {}).items()):
            if not key.startswith("figure "):
                continue
            ours_name, base_name, goal, clock = value.split("|")
            row = {"program": program, "figure": key[len("figure "):], "ours_benchmark": ours_name,
                   "baseline_benchmark": base_name, "goal": goal, "clock": clock}
            ours, base = runs.get(ours_name), runs.get(base_name)
            counter = clock[len("counter:"):] if clock.startswith("counter:") else None
            if counter and ours and base and not (counter in ours and counter in base):
                ours = base = None
            if not ours or not base or "error" in ours or "error" in base:
                row["error"] = "missing: " + ", ".join(
                    n for n, r in ((ours_name, ours), (base_name, base)) if not r or "error" in r)
                rows.append(row)
                continue
            t_ours, t_base = seconds(ours, clock), seconds(base, clock)
            rate = goal.startswith("rate")
            row.update({
                "ours_seconds": t_ours, "baseline_seconds": t_base,
                "ours": shown(ours, clock), "baseline": shown(base, clock),
                "ratio": (t_base / t_ours) if rate else (t_ours / t_base),
                "ratio_kind": "rate" if rate else "time",
            })
            if goal.startswith("secs"):
                # A goal on our time itself, the ratio shown beside.
                row["goal_seconds"] = float(goal.split("=")[1])
                row["met"] = t_ours <= row["goal_seconds"]
            elif goal:
                limit = float(goal.split("=")[1])
                row["goal_ratio"] = limit
                row["met"] = row["ratio"] >= limit if rate else row["ratio"] <= limit
            rows.append(row)

    header = ("figure", "ours", "baseline", "ratio", "goal", "")
    table = []
    for r in rows:
        if "error" in r:
            table.append((r["figure"], "-", "-", "-", r.get("goal", ""), r["error"]))
            continue
        goal = ""
        if "goal_ratio" in r:
            goal = ("<= " if r["ratio_kind"] == "time" else ">= ") + "%.2f" % r["goal_ratio"]
        elif "goal_seconds" in r:
            goal = "ours <= %.2f s" % r["goal_seconds"]
        verdict = "" if "met" not in r else ("ok" if r["met"] else "MISSED")
        table.append((r["figure"], r["ours"], r["baseline"],
                      "%.2f %s" % (r["ratio"], r["ratio_kind"]), goal, verdict))
    widths = [max(len(str(x[i])) for x in [header] + table) for i in range(len(header))]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()
    print()
    print(line(header))
    print(line(["-" * w for w in widths]))
    for t in table:
        print(line(t))

    if quality:
        print()
        for q in quality:
            print(q["benchmark"] + ": " + ", ".join("%s %g" % (k, q[k]) for k in QUALITY_COUNTERS if k in q))

    if memory:
        print()
        for m in memory:
            print("RSS %s: VmHWM %.0f MB, %d threads" % (m["benchmark"], m["vmhwm_mb"], m["threads"]))

    try:
        commit = subprocess.run(["git", "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
    except OSError:
        commit = ""
    with open(out_path, "w") as f:
        json.dump({"date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
                   "commit": commit, "figures": rows, "quality": quality,
                   "memory": memory}, f, indent=1)
    print("\nwritten to", out_path)


if __name__ == "__main__":
    main()
