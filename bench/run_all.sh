#!/bin/sh
# Builds the benchmarks (Release) and runs them all, then prints one table:
# each workload at its two sizes side by side with the growth from N to 2N
# (at most 2 when the cost grows no faster than the work), and for the
# export the plain-write baseline measured in the same iterations with the
# ratio export / plain writes (target: at most 2).
#
# On a shared machine other work only ever adds time, so the times shown are
# the fastest of the repetitions and the growth is taken from them; the
# growth of the medians is shown beside it. The ratio is the median of the
# repetitions' ratios (each measured within the same iterations). The spread
# column is the larger coefficient of variation of the two sizes' times; a
# growth above 2 by less than that is counted apart, as within the noise.
#
#   bench/run_all.sh [build directory, default build-bench] [extra benchmark flags]
#   KR_BENCH_REPETITIONS=1 bench/run_all.sh      (quicker, noisier; default 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-"$root/build-bench"}
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 >/dev/null
# Each benchmark runs this many times. The repetitions of a program's benchmarks are run in random order, so that a
# change of machine load over the run falls on both sizes alike.
repetitions=${KR_BENCH_REPETITIONS:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for program in compress_bench expand_bench classify_bench xml_bench export_bench import_bench; do
  echo "running $program ..." >&2
  if ! "$build/bench/$program" --benchmark_out="$out/$program.json" --benchmark_out_format=json \
      --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true "$@" >"$out/$program.log" 2>&1; then
    cat "$out/$program.log" >&2
    exit 1
  fi
done
python3 - "$out" <<'PY'
import json, os, re, statistics, sys

PROGRAMS = ("compress_bench", "expand_bench", "classify_bench", "xml_bench", "export_bench", "import_bench")
SIZE_KEYS = ("images", "entries", "items")
runs = {}   # (program, group) -> {size: [repetition, ...]}
for program in PROGRAMS:
    try:
        with open(os.path.join(sys.argv[1], program + ".json")) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue  # a filter left this program nothing to run
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        parts = [p for p in b.get("run_name", b["name"]).split("/") if p != "manual_time"]
        size = None
        rest = []
        for p in parts:
            key, _, value = p.partition(":")
            if key in SIZE_KEYS and value.isdigit():
                size = int(value)
            else:
                rest.append(p)
        runs.setdefault((program, "/".join(rest)), {}).setdefault(size, []).append(b)

def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

def fastest(reps):
    return min(ms(b) for b in reps)

def median(reps, key=None):
    return statistics.median(ms(b) if key is None else b[key] for b in reps)

def spread(reps):
    times = [ms(b) for b in reps]
    return statistics.pstdev(times) / statistics.mean(times) if len(times) > 1 else 0.0

def fmt(x):
    return "%.3f" % x if x < 10 else "%.1f" % x

def natural(text):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", text)]

header = ("workload", "N", "ms(N)", "2N", "ms(2N)", "growth", "median growth", "spread",
          "plain ms(N)", "plain ms(2N)", "ratio(N)", "ratio(2N)")
table = []
verdicts = []
noisy = []  # growths above 2 by less than their spread
for program, group in sorted(runs, key=lambda k: (PROGRAMS.index(k[0]), natural(k[1]))):
    bysize = runs[(program, group)]
    sizes = sorted(k for k in bysize if k is not None)
    if len(sizes) >= 2:
        n, n2 = sizes[0], sizes[-1]
        a, b = bysize[n], bysize[n2]
        scale = n / (n2 / 2.0)  # 1 when the sizes are N and 2N
        growth = fastest(b) / fastest(a) * scale
        noise = max(spread(a), spread(b))
        line = [group, str(n), fmt(fastest(a)), str(n2), fmt(fastest(b)), "%.2f" % growth,
                "%.2f" % (median(b) / median(a) * scale), "%.0f%%" % (100 * noise)]
        verdicts.append(("growth " + group, growth <= 2.0))
        if 2.0 < growth <= 2.0 * (1 + noise):
            noisy.append("growth " + group)
        if "ratio" in a[0]:
            ra, rb = median(a, "ratio"), median(b, "ratio")
            line += [fmt(median(a, "plain_ms")), fmt(median(b, "plain_ms")), "%.2f" % ra, "%.2f" % rb]
            verdicts.append(("ratio " + group, max(ra, rb) <= 2.0))
        else:
            line += ["", "", "", ""]
    else:
        line = [group, "", fmt(fastest(bysize[sizes[0] if sizes else None])), "", "", "", "", "", "", "", "", ""]
    table.append(line)

widths = [max(len(r[i]) for r in table + [list(header)]) for i in range(len(header))]
def show(r):
    print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
show(header)
print("  ".join("-" * w for w in widths))
for r in table:
    show(r)
failed = [v for v, ok in verdicts if not ok]
print()
print("targets: %d of %d hold" % (len(verdicts) - len(failed), len(verdicts)))
for v in failed:
    print("  does not hold:", v, "(within the spread)" if v in noisy else "")
if failed:
    print("beyond the spread: %d" % len([v for v in failed if v not in noisy]))
PY
