#!/bin/sh
# Builds the benchmarks (Release) and runs them all, then prints one table.
# The workloads that scale (classification, the XML, export and import) are
# measured in pairs (bench_growth.h): each iteration does the work at N and
# at 2N, so the two sizes stand side by side with the growth from N to 2N
# taken within the same iterations (at most 2 when the cost grows no faster
# than the work). For the export, the plain-write baseline is measured in
# the same iterations too, with its own growth and the ratio export / plain
# writes at each size (target: at most 2).
#
# The imports of image files re-saved by other programs are measured beside
# the import of the exported BMPs, in the same iterations, with their ratio
# (target: at most 1.3).
#
# Every benchmark runs several times (repetitions, in random order): the
# table shows the median of the repetitions, with the lowest and highest
# growth among them beside it. Below it, level 8 against level 7: CPU time
# and stored bytes, each set measured in the same iterations; and the level-7
# import on helper threads against the same import on one thread (target:
# 0.6 x cores, up to 16) and against the plain written match search on one
# thread (target: 25 times, on 8 cores or more); and the export over existing
# files against the same export into an empty directory (target: at most 2).
#
#   bench/run_all.sh [build directory, default build-bench] [extra benchmark flags]
#   KR_BENCH_REPETITIONS=1 bench/run_all.sh      (quicker, noisier; default 5)
#   KR_BENCH_PROGRAMS="xml_bench" bench/run_all.sh (some of the programs only)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-"$root/build-bench"}
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 >/dev/null
# Each benchmark runs this many times; the repetitions of a program's
# benchmarks are run in random order.
repetitions=${KR_BENCH_REPETITIONS:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
programs=${KR_BENCH_PROGRAMS:-"compress_bench expand_bench classify_bench xml_bench export_bench import_bench"}
for program in $programs; do
  echo "running $program ..." >&2
  # A whole export or import pair takes a good part of a second or more:
  # each repetition runs for longer, so that it holds several pairs.
  case $program in
    export_bench | import_bench) min_time=3 ;;
    *) min_time=0.5 ;;
  esac
  if ! "$build/bench/$program" --benchmark_out="$out/$program.json" --benchmark_out_format=json \
      --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
      --benchmark_min_time="$min_time" "$@" >"$out/$program.log" 2>&1; then
    cat "$out/$program.log" >&2
    exit 1
  fi
done
python3 - "$out" <<'PY'
import json, os, re, statistics, sys

PROGRAMS = ("compress_bench", "expand_bench", "classify_bench", "xml_bench", "export_bench", "import_bench")
runs = {}   # (program, name) -> [repetition, ...]
for program in PROGRAMS:
    try:
        with open(os.path.join(sys.argv[1], program + ".json")) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue  # a filter left this program nothing to run
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        # The size argument of a paired workload is its N, shown in its own column.
        parts = [p for p in b.get("run_name", b["name"]).split("/")
                 if p != "manual_time" and not ("growth" in b and re.fullmatch(r"(images|entries|items):\d+", p))]
        runs.setdefault((program, "/".join(parts)), []).append(b)

def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

def median(reps, key=None):
    return statistics.median(ms(b) if key is None else b[key] for b in reps)

def fmt(x):
    return "%.3f" % x if x < 10 else "%.1f" % x

def natural(text):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", text)]

header = ("workload", "N", "ms(N)", "2N", "ms(2N)", "growth", "growth range",
          "plain ms(N)", "plain ms(2N)", "plain growth", "ratio(N)", "ratio(2N)")
table = []
verdicts = []
lowestGrowth = {}  # growth verdict -> the lowest growth among its repetitions, when 2 or less
for program, name in sorted(runs, key=lambda k: (PROGRAMS.index(k[0]), natural(k[1]))):
    reps = runs[(program, name)]
    if "growth" not in reps[0]:
        table.append([name, "", fmt(median(reps))] + [""] * (len(header) - 3))
        continue
    n = int(reps[0]["N"])
    growth = median(reps, "growth")
    lowest = min(b["growth"] for b in reps)
    highest = max(b["growth"] for b in reps)
    line = [name, str(n), fmt(median(reps, "ms_N")), str(2 * n), fmt(median(reps, "ms_2N")),
            "%.2f" % growth, "%.2f-%.2f" % (lowest, highest)]
    verdicts.append(("growth " + name, growth <= 2.0))
    if lowest <= 2.0:
        lowestGrowth["growth " + name] = lowest
    if "ratio_N" in reps[0]:
        ra, rb = median(reps, "ratio_N"), median(reps, "ratio_2N")
        line += [fmt(median(reps, "plain_ms_N")), fmt(median(reps, "plain_ms_2N")),
                 "%.2f" % median(reps, "plain_growth"), "%.2f" % ra, "%.2f" % rb]
        verdicts.append(("ratio " + name, max(ra, rb) <= 2.0))
    else:
        line += [""] * 5
    table.append(line)

widths = [max(len(r[i]) for r in table + [list(header)]) for i in range(len(header))]
def show(r):
    print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
show(header)
print("  ".join("-" * w for w in widths))
for r in table:
    show(r)
# Side by side in the same iterations: a workload and its baseline, with
# their ratio (the imports of re-saved image files against exported BMPs).
sides = [(name, runs[(program, name)]) for program, name in sorted(runs, key=lambda k: (PROGRAMS.index(k[0]), natural(k[1])))
         if "ratio" in runs[(program, name)][0] and "growth" not in runs[(program, name)][0]]
if sides:
    print()
    side_header = ("side by side", "baseline ms", "ms", "ratio", "ratio range")
    rows = []
    for name, reps in sides:
        r = median(reps, "ratio")
        rows.append([name, fmt(median(reps, "ms_bmp")), fmt(median(reps, "ms_form")), "%.2f" % r,
                     "%.2f-%.2f" % (min(b["ratio"] for b in reps), max(b["ratio"] for b in reps))])
        verdicts.append(("ratio " + name, r <= 1.3))
    side_widths = [max(len(row[i]) for row in rows + [list(side_header)]) for i in range(len(side_header))]
    for row in [list(side_header), ["-" * w for w in side_widths]] + rows:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, side_widths))).rstrip())
# Level 8 against level 7, measured in the same iterations: the medians of
# the CPU ratio (target: at most 3) and of the bytes saved (target: 4% or
# more).
level8 = [(k, runs[k]) for k in sorted(runs) if "cpu_ratio" in runs[k][0]]
if level8:
    print()
for (program, name), reps in level8:
    label = reps[0].get("label") or name
    ratio, saved = median(reps, "cpu_ratio"), median(reps, "saved_percent")
    print("level 8 against 7, %s: CPU %s ms against %s ms (ratio %.2f), %d bytes against %d (%.2f%% fewer)"
          % (label, fmt(median(reps, "ms8")), fmt(median(reps, "ms7")), ratio, reps[0]["bytes8"],
             reps[0]["bytes7"], saved))
    verdicts.append(("level 8 CPU ratio, " + label, ratio <= 3.0))
    verdicts.append(("level 8 bytes saved, " + label, saved >= 4.0))
# The import on helper threads against the same import on one thread, and
# against the plain written search on one thread, in the same iterations.
parallel = [(k, runs[k]) for k in sorted(runs, key=lambda k: natural(k[1])) if "speedup" in runs[k][0]]
if parallel:
    print()
for (program, name), reps in parallel:
    speedup, target = median(reps, "speedup"), reps[0]["target_speedup"]
    cores = int(reps[0]["cores"])
    print("%s: one thread %s ms, helpers %s ms: %.2f times faster (target %.1f on %d cores)"
          % (name, fmt(median(reps, "ms_serial")), fmt(median(reps, "ms_parallel")), speedup, target, cores))
    verdicts.append(("parallel import speedup, " + name, speedup >= target))
    if "speedup_plain" in reps[0]:
        plain = median(reps, "speedup_plain")
        print("%s: plain written search on one thread %s ms: %.1f times slower than the import on helpers%s"
              % (name, fmt(median(reps, "ms_plain")), plain, "" if cores >= 8 else " (target applies from 8 cores)"))
        if cores >= 8:
            verdicts.append(("parallel import against the plain search, " + name, plain >= 25.0))
# The export over existing files against the same export into an empty
# directory, in the same iterations.
over = [(k, runs[k]) for k in sorted(runs, key=lambda k: natural(k[1])) if "over_ratio" in runs[k][0]]
if over:
    print()
for (program, name), reps in over:
    ratio = median(reps, "over_ratio")
    print("%s: into an empty directory %s ms, over existing files %s ms: ratio %.2f (%.2f-%.2f; target at most 2)"
          % (name, fmt(median(reps, "ms_empty")), fmt(median(reps, "ms_over")), ratio,
             min(b["over_ratio"] for b in reps), max(b["over_ratio"] for b in reps)))
    verdicts.append(("export over existing files, " + name, ratio <= 2.0))
failed = [v for v, ok in verdicts if not ok]
print()
print("targets: %d of %d hold" % (len(verdicts) - len(failed), len(verdicts)))
for v in failed:
    # A growth above 2 whose repetitions reach 2 or less is told apart: a
    # cost that grows exactly as its work lands on either side of 2 by chance.
    print("  does not hold:", v, "(repetitions down to %.2f)" % lowestGrowth[v] if v in lowestGrowth else "")
PY
