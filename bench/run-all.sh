#!/bin/sh
# Runs every benchmark program of a Release build at its default settings and prints, per
# case, its ratio counter (x_baseline, x_floor, x_bullet, x_scan or x_physics; "-" for a case
# without one), the ratio, the other side's and the engine's time, and how long the program
# took. Extra arguments go to every program: with --benchmark_repetitions=N the rows are the
# medians of the repetitions. The output is a table in bench/README.md's form.
#
#   bench/run-all.sh [build-dir] [benchmark arguments...]      (build-dir: build-rel)
set -eu

build=build-rel
if [ $# -gt 0 ] && [ -d "$1" ]; then
    build=$1
    shift
fi
dir=$build/bench
if [ ! -d "$dir" ]; then
    echo "run-all.sh: no $dir (build the Release tree first)" >&2
    exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "| program | benchmark | kind | median | other side (us) | engine (us) |"
echo "|---|---|---|---|---|---|"
for program in "$dir"/bench_*; do
    [ -x "$program" ] && [ -f "$program" ] || continue
    name=$(basename "$program")
    start=$(date +%s)
    if ! "$program" --benchmark_format=json --benchmark_out_format=json \
        --benchmark_out="$out/$name.json" "$@" >/dev/null 2>"$out/$name.err"; then
        echo "| \`$name\` | (failed: see its output) | | | | |"
        sed 's/^/    /' "$out/$name.err" >&2
        continue
    fi
    took=$(( $(date +%s) - start ))
    python3 - "$out/$name.json" "$name" "$took" <<'EOF'
import json, sys

path, program, took = sys.argv[1], sys.argv[2], sys.argv[3]
kinds = ("x_baseline", "x_floor", "x_bullet", "x_scan", "x_physics")
other = {"x_baseline": "baseline_us", "x_floor": "floor_us", "x_bullet": "bullet_us",
         "x_scan": "scan_us", "x_physics": "physics_us"}
rows = json.load(open(path))["benchmarks"]
repeated = any(r.get("run_type") == "aggregate" for r in rows)
for r in rows:
    if repeated and r.get("aggregate_name") != "median":
        continue
    name = r.get("run_name", r["name"])
    if r.get("error_occurred"):
        print(f"| `{program}` | `{name}` | error: {r.get('error_message', '')} | | | |")
        continue
    kind = next((k for k in kinds if k in r), None)
    unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[r.get("time_unit", "ns")]
    engine = r["real_time"] * unit
    if kind is None:
        print(f"| `{program}` | `{name}` | - | - | - | {engine:.3g} |")
    else:
        print(f"| `{program}` | `{name}` | `{kind}` | {r[kind]:.3f} | {r[other[kind]]:.3g} | {engine:.3g} |")
print(f"| `{program}` | (whole program: {took} s) | | | | |")
EOF
done
