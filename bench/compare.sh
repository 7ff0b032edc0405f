#!/usr/bin/env bash
# Runs this tree's kestrine and a baseline built from the repository's history
# side by side, in turns (A B B A), on universes of every size and shape, and
# prints the medians of the ratios of their wall and processor times. A
# benchmark, not a test: it never fails because of the figures.
#
#   bash bench/compare.sh [build-dir]
#
# build-dir defaults to build-bench beside this directory's parent, as for
# run.sh. Environment:
#   BENCH_BASELINE=rev  the commit to compare with (default 801767f, the last
#                       that ran on one thread); built from `git archive` under
#                       build-dir/baseline-<rev>, nothing of it kept in the tree
#   BENCH_PAIRS=n       pairs of runs per case (default 40)
#   BENCH_MODES=...     any of: all (every processor), pinned (one processor,
#                       taskset -c), shared (that processor shared with a busy
#                       program); default "all pinned shared"
#   BENCH_CASES=...     the cases to run (default all; see below)
#   BENCH_CPU=n         the processor of the pinned and shared modes (default
#                       the last one the script may use)
#   BENCH_PROGRAM=path  run that kestrine rather than this tree's build
#   BENCH_KEEP=1        keep the temporary directory
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench_dir")
build=${1:-$root/build-bench}
baseline=${BENCH_BASELINE:-801767f}
pairs=${BENCH_PAIRS:-40}
modes=(${BENCH_MODES:-all pinned shared})
if ! [[ $pairs =~ ^[1-9][0-9]*$ ]]; then
  echo "compare.sh: BENCH_PAIRS must be a positive number, not '$pairs'" >&2
  exit 2
fi
for mode in "${modes[@]}"; do
  case $mode in all | pinned | shared) ;; *)
    echo "compare.sh: unknown mode '$mode'" >&2
    exit 2
    ;;
  esac
done

# --- builds ----------------------------------------------------------------
configure() {  # source-dir build-dir
  if [[ ! -f $2/CMakeCache.txt ]]; then
    local generator=()
    if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
    cmake -S "$1" -B "$2" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKESTRINE_TESTS=OFF \
      -DKESTRINE_BENCH=ON >/dev/null
  fi
}
configure "$root" "$build"
build=$(cd "$build" && pwd)
cmake --build "$build" --config Release --target kestrine universe_gen ab_runs >/dev/null

rev=$(git -C "$root" rev-parse --short "$baseline^{commit}")
base_dir=$build/baseline-$rev
if [[ ! -x $base_dir/build/kestrine ]]; then
  echo "building the baseline $rev in $base_dir"
  rm -rf "$base_dir"
  mkdir -p "$base_dir/source"
  git -C "$root" archive "$rev" | tar -x -C "$base_dir/source"
  configure "$base_dir/source" "$base_dir/build"
  cmake --build "$base_dir/build" --config Release --target kestrine >/dev/null
fi
ours=${BENCH_PROGRAM:-$build/kestrine}
theirs=$base_dir/build/kestrine

# --- universes -------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-compare.XXXXXX")
busy=""
cleanup() {
  if [[ -n $busy ]]; then kill "$busy" 2>/dev/null || true; fi
  if [[ ${BENCH_KEEP:-0} == 1 ]]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

all_cases=(sample-300)
declare -A sectors_of=([sample-300]=300) generator_of=() type_of=()
for shape in normal worst varied; do
  for n in 1000 6553 20000 65535; do
    all_cases+=("$shape-$n")
    sectors_of[$shape-$n]=$n
    case $shape in
      normal) generator_of[$shape-$n]="--seed 1" ;;
      worst)
        generator_of[$shape-$n]="--seed 1 --worst-case"
        type_of[$shape-$n]=/txxB_xxB
        ;;
      varied) generator_of[$shape-$n]="--seed 1 --varied" ;;
    esac
  done
done
# The CSV report beside the text report, both by this tree's build.
all_cases+=(csv-worst-65535)
sectors_of[csv-worst-65535]=65535
generator_of[csv-worst-65535]="--seed 1 --worst-case"
type_of[csv-worst-65535]=/txxB_xxB
cases=(${BENCH_CASES:-${all_cases[@]}})

for name in "${cases[@]}"; do
  if [[ -z ${sectors_of[$name]:-} ]]; then
    echo "compare.sh: unknown case '$name'" >&2
    exit 2
  fi
  mkdir -p "$work/$name"
  if [[ $name == sample-300 ]]; then
    cp "$root/sample/sectors.txt" "$root/sample/ports.txt" "$work/$name/"
  else
    # shellcheck disable=SC2086  # the generator switches are meant to split
    "$build/bench/universe_gen" --sectors "${sectors_of[$name]}" --out-dir "$work/$name" \
      ${generator_of[$name]} >/dev/null
  fi
done

cpu=${BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}

# The median of the numbers on standard input, one a line.
median_of() {
  sort -g | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

echo
echo "this tree: $ours"
echo "baseline:  $theirs ($rev)"
echo "$pairs pairs of runs per case, A B B A; ratios are this tree / baseline, medians of the" \
  "pairs' ratios; times are medians in ms"
for mode in "${modes[@]}"; do
  prefix=()
  case $mode in
    all) echo && echo "mode all: every processor the script may use" ;;
    pinned)
      prefix=(taskset -c "$cpu")
      echo && echo "mode pinned: taskset -c $cpu"
      ;;
    shared)
      prefix=(taskset -c "$cpu")
      taskset -c "$cpu" sh -c 'while :; do :; done' &
      busy=$!
      echo && echo "mode shared: taskset -c $cpu, beside a busy loop on the same processor"
      ;;
  esac
  printf '%-16s %9s %9s %7s %9s %9s %7s %9s %9s\n' case "wall ms" "base ms" "wall" "cpu ms" \
    "base ms" "cpu" "peak MiB" "pairs"
  for name in "${cases[@]}"; do
    dir=$work/$name
    args=("/n${sectors_of[$name]}" /ssectors.txt /rports.txt /opairs.lst)
    if [[ -n ${type_of[$name]:-} ]]; then args+=("${type_of[$name]}"); fi
    a=$ours
    b=$theirs
    if [[ $name == csv-* ]]; then
      # A: the CSV report; B: the text report, both this tree's, and both
      # through a shell of their own, which takes each the same time.
      printf '#!/bin/sh\nexec %q "$@" /fcsv\n' "$ours" >"$dir/csv.sh"
      printf '#!/bin/sh\nexec %q "$@"\n' "$ours" >"$dir/text.sh"
      chmod +x "$dir/csv.sh" "$dir/text.sh"
      a=$dir/csv.sh
      b=$dir/text.sh
    fi
    (cd "$dir" && "${prefix[@]}" "$build/bench/ab_runs" "$dir/runs.txt" "$pairs" "$a" "$b" "${args[@]}")
    if awk '$4 != 0 || $8 != 0 { bad = 1 } END { exit !bad }' "$dir/runs.txt"; then
      echo "$name: a run failed:"
      tail -n 3 "$dir"/console-*.txt
      exit 1
    fi
    ms() { awk -v c="$1" '{ print $c * 1000 }' "$dir/runs.txt" | median_of; }
    wall_ratio=$(awk '{ print $1 / $5 }' "$dir/runs.txt" | median_of)
    cpu_ratio=$(awk '{ print ($6 > 0 ? $2 / $6 : 1) }' "$dir/runs.txt" | median_of)
    peak=$(awk '$3 > p { p = $3 } END { print p / 1024 }' "$dir/runs.txt")
    found=$(tr '\b' '\n' <"$dir/console-a.txt" | sed -n 's/.*Number of pairs found: *\([0-9]*\).*/\1/p' | tail -n 1)
    printf '%-16s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f %9.1f %9s\n' "$name" "$(ms 1)" "$(ms 5)" \
      "$wall_ratio" "$(ms 2)" "$(ms 6)" "$cpu_ratio" "$peak" "${found:-?}"
  done
  if [[ -n $busy ]]; then
    kill "$busy" 2>/dev/null || true
    wait "$busy" 2>/dev/null || true
    busy=""
  fi
done
echo
echo "csv-worst-65535 compares this tree's CSV report (A) with its text report (B)."
