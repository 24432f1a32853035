#!/usr/bin/env bash
# Runs the fuzz targets of fuzz/ (one per parser that takes bytes from outside
# its process).
#
#   scripts/fuzz.sh --smoke [build dir, default build/test]
#       The test command's part: every target's smoke program of the sanitized
#       test build runs its whole seed corpus, then 2,000 inputs mutated from
#       it with the fixed seed 1, two targets at a time. Any crash, sanitizer
#       report, leak or time-out fails it; the input is kept in
#       <build>/fuzz/findings/<target>/.
#   scripts/fuzz.sh [minutes per target, default 10] [target...]
#       Long runs: builds build/fuzz with clang and libFuzzer, runs each target
#       (all by default) with half the processors as workers, keeps crashes,
#       leaks and hangs under build/fuzz/findings/<target>/, merges the inputs
#       that add coverage into fuzz/corpus/<target>/ and prints per target:
#       executions per second, coverage (cov, ft), new corpus entries,
#       findings.
# Targets that use installed paths, System V IPC or shared memory run inside
# tests/harness/isolate.sh (the table the build writes says which).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelor-ccache}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
isolate="$top/tests/harness/isolate.sh"

# Lines "<input> <isolated 0|1> <max_len>" of the build's target table.
targets_of() { grep -v '^#' "$1/fuzz_targets.txt"; }

run_in_place() {  # isolated program args...
  local isolated=$1
  shift
  if [[ $isolated == 1 ]]; then "$isolate" "$@"; else "$@"; fi
}

smoke_one() {  # build input isolated max_len
  local build=$1 input=$2 isolated=$3 max_len=$4
  local findings="$build/fuzz/findings/$input" log="$build/fuzz/smoke_$input.log"
  local dict=() corpus="$top/fuzz/corpus/$input"
  [[ -f $top/fuzz/dict/$input.dict ]] && dict=(-dict="$top/fuzz/dict/$input.dict")
  mkdir -p "$findings"
  local status=0
  ZELOR_FUZZ_CURRENT="$findings/current" run_in_place "$isolated" "$build/fuzz/${input}_smoke" \
    -runs=2000 -seed=1 -timeout=10 -max_len="$max_len" "${dict[@]}" "$corpus" >"$log" 2>&1 || status=$?
  if [[ $status -ne 0 ]] || grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
    local kept
    kept="$findings/crash-$(sha1sum "$findings/current" | cut -c1-40)"
    mv "$findings/current" "$kept"
    echo "fuzz smoke: $input FAILED (status $status), input kept as $kept; its output:"
    tail -n 40 "$log"
    return 1
  fi
  rm -f "$findings/current"
  echo "fuzz smoke: $input $(grep "^smoke driver:" "$log" | tail -n 1)"
}

if [[ ${1:-} == --smoke ]]; then
  build=$(cd "${2:-$top/build/test}" && pwd)
  [[ -f $build/fuzz_targets.txt ]] || { echo "fuzz.sh: no target table in $build" >&2; exit 2; }
  mapfile -t rows < <(targets_of "$build")
  cmake --build "$build" --target $(for r in "${rows[@]}"; do echo "${r%% *}_smoke"; done) >/dev/null
  export -f smoke_one run_in_place
  export top isolate
  # Two at a time; every target runs, and any failure fails the whole.
  printf '%s\n' "${rows[@]}" | xargs -P 2 -L 1 bash -c 'smoke_one "$0" "$@"' "$build"
  exit
fi

minutes=${1:-10}
[[ $minutes =~ ^[0-9]+$ ]] || { echo "usage: $0 --smoke [build] | $0 [minutes per target] [target...]" >&2; exit 2; }
shift || true
build="$top/build/fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZELOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
workers=$(( $(nproc) / 2 ))
[[ $workers -ge 1 ]] || workers=1

mapfile -t rows < <(targets_of "$build")
declare -A wanted=()
for t in "$@"; do wanted[$t]=1; done
summary=()
for row in "${rows[@]}"; do
  read -r input isolated max_len <<<"$row"
  [[ $# -eq 0 || -n ${wanted[$input]:-} ]] || continue
  work="$build/corpus/$input" findings="$build/findings/$input" logs="$build/logs/$input"
  mkdir -p "$work" "$findings" "$logs"
  rm -f "$logs"/*.log
  before=$(find "$work" -type f | wc -l)
  dict=()
  [[ -f $top/fuzz/dict/$input.dict ]] && dict=(-dict="$top/fuzz/dict/$input.dict")
  echo "fuzz: $input for $minutes min with $workers workers"
  options=(-max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
    -artifact_prefix="$findings/" -print_final_stats=1 "${dict[@]}" "$work" "$top/fuzz/corpus/$input")
  if [[ $isolated == 1 ]]; then
    # Workers that share queues or files would take each other's messages:
    # each runs in a sandbox of its own, on the shared corpus folder.
    for ((w = 0; w < workers; w++)); do
      (cd "$logs" && "$isolate" "$build/fuzz/${input}_fuzz" "${options[@]}" >"$logs/fuzz-$w.log" 2>&1) &
    done
    wait || true
  else
    # Each worker runs until the time is up; the jobs count keeps them all busy.
    (cd "$logs" && "$build/fuzz/${input}_fuzz" -jobs="$workers" -workers="$workers" "${options[@]}" \
      >/dev/null 2>&1) || true
  fi
  after=$(find "$work" -type f | wc -l)
  last=$(cat "$logs"/fuzz-*.log 2>/dev/null | grep -E '^#[0-9]+' | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  execs=$(cat "$logs"/fuzz-*.log 2>/dev/null | sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' |
    awk '{s += $1} END {print s + 0}')
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) |
    wc -l)
  # Only inputs that add coverage join the committed corpus.
  run_in_place "$isolated" "$build/fuzz/${input}_fuzz" -merge=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" "$top/fuzz/corpus/$input" "$work" >/dev/null 2>&1 || true
  summary+=("$(printf '%-18s %10s %8s %8s %8s %9s' "$input" "$execs" "${cov:-?}" "${ft:-?}" \
    "$((after - before))" "$found")")
done
printf '%-18s %10s %8s %8s %8s %9s\n' target "execs/s" cov ft "new" findings
printf '%s\n' "${summary[@]}"
if find "$build/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) |
  grep -q .; then
  echo "fuzz: findings kept under $build/findings"
  exit 1
fi
