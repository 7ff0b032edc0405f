#!/usr/bin/env bash
# Times full kestrine runs on generated universes beside the cost of copying
# the same bytes, and prints wall time, the ratio to that floor and
# peak memory. A benchmark, not a test: it never fails because of the figures.
#
#   bash bench/run.sh [build-dir]
#
# build-dir defaults to build-bench beside this directory's parent; it is
# configured (Release, tests off) when it has no CMake cache yet. Environment:
#   BENCH_REPS=n   runs per case (default 5)
#   BENCH_KEEP=1   keep the temporary directory with the universes, reports
#                  and console output
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench_dir")
build=${1:-$root/build-bench}
reps=${BENCH_REPS:-5}
if ! [[ $reps =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: BENCH_REPS must be a positive number, not '$reps'" >&2
  exit 2
fi

# --- build -----------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DKESTRINE_TESTS=OFF -DKESTRINE_BENCH=ON >/dev/null
fi
build=$(cd "$build" && pwd)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
sanitize=$(sed -n 's/^KESTRINE_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake --build "$build" --config Release --target kestrine universe_gen peak_rss distances_time

find_tool() {
  local name=$1 candidate
  for candidate in "$build/$name" "$build/bench/$name" "$build/Release/$name" "$build/bench/Release/$name"; do
    if [[ -x $candidate ]]; then
      echo "$candidate"
      return
    fi
  done
  echo "run.sh: $name not found under $build" >&2
  exit 1
}
kestrine=$(find_tool kestrine)
universe_gen=$(find_tool universe_gen)
peak_rss=$(find_tool peak_rss)
distances_time=$(find_tool distances_time)

# --- universes -------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-bench.XXXXXX")
if [[ ${BENCH_KEEP:-0} == 1 ]]; then
  trap 'echo "files kept in $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# empty-65535 has empty data files: what any run of 65535 sectors costs (start-up,
# the table, the progress updates of every phase, replacing the report).
# varied-65535 is the normal universe with more one-way warps, its sector lines
# shuffled and both files in every spelling they accept, so that the general
# readings do the work rather than the one-pass ones.
cases=(empty-65535 normal-6553 normal-65535 worst-6553 worst-65535 varied-65535)
declare -A sectors_of=([empty-65535]=65535 [normal-6553]=6553 [normal-65535]=65535 [worst-6553]=6553
  [worst-65535]=65535 [varied-65535]=65535)
declare -A generator_of=([normal-6553]="--seed 1" [normal-65535]="--seed 1"
  [worst-6553]="--seed 1 --worst-case" [worst-65535]="--seed 1 --worst-case"
  [varied-65535]="--seed 1 --varied")
declare -A type_of=([worst-6553]=/txxB_xxB [worst-65535]=/txxB_xxB)  # the others use the default type
# The targets of the ratio to the floor, for the cases that have one.
declare -A ratio_target=([normal-65535]=1.5 [worst-65535]=1.6 [varied-65535]=2.0)
# Peak memory: 16 MB, in KiB.
peak_target_kib=15625

declare -A expected warps_of ports_of median floor_median located_median located_ratio
for name in "${cases[@]}"; do
  # shellcheck disable=SC2086  # the generator switches are meant to split
  if [[ $name == empty-* ]]; then
    mkdir -p "$work/$name"
    : >"$work/$name/sectors.txt"
    : >"$work/$name/ports.txt"
    expected[$name]=0
    ports_of[$name]=0
    warps_of[$name]=0
    continue
  fi
  summary=$("$universe_gen" --sectors "${sectors_of[$name]}" --out-dir "$work/$name" ${generator_of[$name]})
  expected[$name]=$(sed -n 's/.*; \([0-9]*\) [A-Za-z_]* pairs expected$/\1/p' <<<"$summary")
  ports_of[$name]=$(sed -n 's/.* \([0-9]*\) ports; .*/\1/p' <<<"$summary")
  warps_of[$name]=$(sed -n 's/.*: \([0-9]*\) warps (.*/\1/p' <<<"$summary")
done

# The median of the numbers on standard input, one a line.
median_of() {
  sort -g | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# --- runs ------------------------------------------------------------------
# The floor of a case is copying the same bytes: both data files into one file,
# then the report into another. Each kestrine run is followed by a floor run, so
# both see the same load on the machine.
echo
echo "kestrine benchmark: $kestrine"
echo "build type: ${build_type:-unset}; $reps runs per case, each followed by a floor run" \
  "(cat sectors.txt ports.txt > a; cat pairs.lst > b);"
echo "wall time and peak RSS from fork/exec + getrusage (peak_rss); times are medians"
if [[ $build_type != Release ]]; then
  echo "note: not a Release build, the figures say little"
fi
if [[ $sanitize == ON ]]; then
  echo "note: built with sanitizers, the figures say little"
fi
echo
printf '%-13s %7s %7s %6s %9s %9s %6s %7s %9s  %s\n' case sectors warps ports "median s" "floor s" \
  ratio target "peak MiB" "pairs found (expected)"

failed=0
for name in "${cases[@]}"; do
  sectors=${sectors_of[$name]}
  dir=$work/$name
  type_args=()
  if [[ -n ${type_of[$name]:-} ]]; then type_args=("${type_of[$name]}"); fi
  times=()
  floors=()
  located=()
  peak=0
  status=0
  for ((i = 1; i <= reps; i++)); do
    (cd "$dir" && "$peak_rss" "$dir/time.txt" "$kestrine" "/n$sectors" /ssectors.txt /rports.txt \
      /opairs.lst "${type_args[@]}" </dev/null >"$dir/console.txt")
    read -r seconds kib status <"$dir/time.txt"
    if [[ $status != 0 ]]; then break; fi
    times+=("$seconds")
    if ((kib > peak)); then peak=$kib; fi
    (cd "$dir" && "$peak_rss" "$dir/floor.txt" /bin/sh -c \
      'cat sectors.txt ports.txt >copy-a; cat pairs.lst >copy-b')
    read -r seconds kib floor_status <"$dir/floor.txt"
    floors+=("$seconds")
    # The same run with the player in the middle sector: the pairs nearest first.
    (cd "$dir" && "$peak_rss" "$dir/located.txt" "$kestrine" "/n$sectors" /ssectors.txt \
      /rports.txt /olocated.lst "${type_args[@]}" "/l$((sectors / 2))" </dev/null >"$dir/located-console.txt")
    read -r seconds kib located_status <"$dir/located.txt"
    if [[ $located_status != 0 ]]; then status=$located_status; break; fi
    located+=("$seconds")
    if ((kib > peak)); then peak=$kib; fi
  done
  warps=${warps_of[$name]}
  ports=${ports_of[$name]}
  if [[ $status != 0 ]]; then
    printf '%-13s %7s %7s %6s  kestrine ended with status %s:\n' "$name" "$sectors" "$warps" "$ports" "$status"
    tr '\b' ' ' <"$dir/console.txt" | tail -n 3 | sed 's/^/    /'
    failed=1
    continue
  fi
  if [[ $floor_status != 0 ]]; then
    echo "run.sh: the floor run of $name ended with status $floor_status" >&2
    failed=1
  fi
  med=$(printf '%s\n' "${times[@]}" | median_of)
  floor_med=$(printf '%s\n' "${floors[@]}" | median_of)
  median[$name]=$med
  floor_median[$name]=$floor_med
  located_median[$name]=$(printf '%s\n' "${located[@]}" | median_of)
  # Each run with /l beside the run without it in the same round: the median of
  # those ratios, which the machine's drift over the rounds leaves alone.
  located_ratio[$name]=$(for ((i = 0; i < ${#times[@]}; i++)); do
    awk -v a="${times[$i]}" -v b="${located[$i]}" 'BEGIN { print (a > 0 ? b / a : 0) }'
  done | median_of)
  found=$(tr '\b' '\n' <"$dir/console.txt" | sed -n 's/.*Number of pairs found: *\([0-9]*\).*/\1/p' | tail -n 1)
  target=${ratio_target[$name]:-}
  ratio=$(awk -v a="$med" -v b="$floor_med" 'BEGIN { print (b > 0 ? a / b : 0) }')
  verdict=""
  if [[ -n $target ]]; then
    verdict=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t ? "met" : "NOT met") }')
  fi
  if ((peak > peak_target_kib)); then verdict="${verdict:+$verdict; }peak memory NOT met"; fi
  printf '%-13s %7s %7s %6s %9.4f %9.4f %6.2f %7s %9.1f  %s (%s)%s\n' "$name" "$sectors" "$warps" \
    "$ports" "$med" "$floor_med" "$ratio" "${target:+<= $target}" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "${found:-none printed}" "${expected[$name]:-?}" \
    "${verdict:+  $verdict}"
done

echo
for kind in normal worst; do
  small=${median[$kind-6553]:-}
  large=${median[$kind-65535]:-}
  if [[ -n $small && -n $large ]]; then
    awk -v kind="$kind" -v a="$small" -v b="$large" 'BEGIN {
      r = (a > 0 ? b / a : 0)
      printf "median time 65535 / 6553 sectors, %-6s %6.2f   (target <= 10, %s; linear growth gives about 10)\n",
        kind ":", r, (r <= 10 ? "met" : "NOT met") }'
  fi
done
echo
echo "with /l (the player in the middle sector; its runs alternate with the others; the ratio is the"
echo "median of each round's run with /l over the run without it):"
printf '%-13s %9s %9s %6s %7s\n' case "median s" "with /l s" ratio target
for name in "${cases[@]}"; do
  med=${median[$name]:-}
  located_med=${located_median[$name]:-}
  [[ -n $med && -n $located_med ]] || continue
  awk -v n="$name" -v a="$med" -v b="$located_med" -v r="${located_ratio[$name]}" 'BEGIN {
    printf "%-13s %9.4f %9.4f %6.3f %7s  %s\n", n, a, b, r, "<= 1.05", (r <= 1.05 ? "met" : "NOT met") }'
done
echo
echo "distances from one sector (distances_time, median of 51 from each of three sectors):"
for name in "${cases[@]}"; do
  [[ $name == empty-* || ${sectors_of[$name]} != 65535 ]] && continue
  figure=$("$distances_time" "$work/$name/sectors.txt" 65535 51 | sed -n 's/^all: median \([0-9.]*\) ms.*/\1/p')
  awk -v n="$name" -v t="$figure" 'BEGIN {
    printf "%-13s %8.3f ms  (target < 1 ms, %s)\n", n, t, (t < 1 ? "met" : "NOT met") }'
done
echo
echo "targets: normal-65535 at most 1.5 times its floor, worst-65535 at most 1.6, varied-65535 at" \
  "most 2.0; peak memory at most 16 MB (15.3 MiB) in every case; both 65535 / 6553 time ratios" \
  "at most 10; a run with /l at most 1.05 times the same run without it; the distances for" \
  "65535 sectors under 1 ms. The figures are reported, never judged by the exit status."
exit "$failed"
