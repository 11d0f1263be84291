#!/usr/bin/env python3
"""Prints one table of the benchmark figures from the JSON files of a run.

Usage: report.py goals.tsv results-folder
       report.py --filters goals.tsv

Every figure is the median of the repetitions, with the lowest and highest
and the interquartile range (the middle half of the repetitions) beside it. A ratio is taken repetition by repetition from two runs of one
process (their repetitions interleaved), and the median of those ratios is
shown. Figures of goals.tsv come first; every other run follows with its
median time. The exit status is 1 when a goal is missed or a figure is
missing.

With --filters it prints, one a line, each program of goals.tsv and a
benchmark filter that selects the runs its figures need, separated by a tab.
"""
import json
import operator
import pathlib
import re
import statistics
import sys

COMPARE = {"<=": operator.le, ">=": operator.ge, "<": operator.lt, ">": operator.gt}


def load(folder):
    """Executable name -> list of per-repetition results."""
    runs = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        try:
            data = json.loads(path.read_text())
        except (OSError, ValueError):
            continue
        runs[path.stem] = [b for b in data.get("benchmarks", []) if b.get("run_type") == "iteration"]
    return runs


def values(results, pattern, field):
    name, _, divisor = field.partition("/")
    scale = float(divisor) if divisor else 1.0
    found = {}
    for r in results:
        if re.fullmatch(pattern, r["run_name"]) and name in r:
            found[r.get("repetition_index", len(found))] = float(r[name]) / scale
    return found


def figure(results, runs, field):
    parts = [p.strip() for p in runs.split(" / ")]
    first = values(results, parts[0], field)
    if len(parts) == 1:
        return list(first.values())
    second = values(results, parts[1], field)
    return [first[i] / second[i] for i in sorted(first) if i in second and second[i]]


def spread(found):
    """The lowest-highest and interquartile ranges of the repetitions."""
    whole = f"{min(found):.4g}-{max(found):.4g}"
    if len(found) < 2:
        return whole, whole
    first, _, third = statistics.quantiles(found, n=4, method="inclusive")
    return whole, f"{first:.4g}-{third:.4g}"


def goal_lines(goals_file):
    """The figures of goals.tsv as (name, executable, runs, field, goal)."""
    for text in pathlib.Path(goals_file).read_text().splitlines():
        if text.strip() and not text.startswith("#"):
            yield text.split("\t")


def filters(goals_file):
    """Per program, a benchmark filter that matches exactly the runs its figures use."""
    runs = {}
    for _, executable, pattern, _, _ in goal_lines(goals_file):
        names = runs.setdefault(executable, [])
        for part in pattern.split(" / "):
            if part.strip() not in names:
                names.append(part.strip())
    for executable, names in runs.items():
        print(f"{executable}\t^({'|'.join(names)})$")


def row(cells):
    return "| " + " | ".join(cells) + " |"


def main():
    if sys.argv[1] == "--filters":
        filters(sys.argv[2])
        return 0
    goals_file, folder = sys.argv[1], sys.argv[2]
    runs = load(folder)
    lines = [row(["figure", "median", "spread (lowest-highest)", "interquartile", "runs", "goal", "met"]),
             row(["---"] * 7)]
    failed = False
    covered = set()
    for name, executable, pattern, field, goal in goal_lines(goals_file):
        if executable not in runs:
            continue  # not run this time (a filter)
        results = runs[executable]
        for part in pattern.split(" / "):
            covered.update((executable, r["run_name"]) for r in results if re.fullmatch(part.strip(), r["run_name"]))
        found = figure(results, pattern, field)
        if not found:
            lines.append(row([name, "missing", "", "", "0", goal, "no"]))
            failed = True
            continue
        median = statistics.median(found)
        met = "-"
        if goal != "-":
            sign, limit = goal.split()
            met = "yes" if COMPARE[sign](median, float(limit)) else "no"
            failed |= met == "no"
        lines.append(row([name, f"{median:.4g}", *spread(found), str(len(found)), goal, met]))
    for executable, results in sorted(runs.items()):
        names = dict.fromkeys(r["run_name"] for r in results)
        for run_name in names:
            if (executable, run_name) in covered:
                continue
            times = [float(r["real_time"]) for r in results if r["run_name"] == run_name]
            unit = next(r.get("time_unit", "ns") for r in results if r["run_name"] == run_name)
            lines.append(row([f"{executable} {run_name} ({unit})", f"{statistics.median(times):.4g}",
                              *spread(times), str(len(times)), "-", "-"]))
    print("\n".join(lines))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
