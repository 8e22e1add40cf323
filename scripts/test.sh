#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in three stages, each in a
# build folder of its own, against a private PulseAudio server with a null sink:
#
#   asan     AddressSanitizer and UndefinedBehaviorSanitizer, every test program
#            (build/test)
#   tsan     ThreadSanitizer, the programs of the code that runs on several threads
#            (build/tsan)
#   release  the plain Release build users run, without sanitizers, every test program
#            (build/rel)
#
# In each stage ctest runs the tests one per process, and then each test program is run
# whole, once, as a single process (tests must also hold when they share a process with
# the tests before them).
#
# Extra arguments go to ctest, in every stage (for example -R Decoder); with arguments the
# whole-program runs are left out unless AUREL_TEST_PROGRAMS names the programs to run.
#
#   AUREL_TEST_STAGES      the stages to run, in order ("asan tsan release")
#   AUREL_SKIP_TSAN=1      leaves the ThreadSanitizer stage out
#   AUREL_TEST_PROGRAMS    the programs to run whole ("core_save_tests app_engine_tests");
#                          "none" runs no program whole
#   AUREL_TEST_JOBS        parallel build jobs and tests (the machine's thread count)
#   AUREL_TEST_BUILD_DIR, AUREL_TSAN_BUILD_DIR, AUREL_RELEASE_BUILD_DIR
#                          the build folders (build/test, build/tsan, build/rel)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/setup.sh

stages="${AUREL_TEST_STAGES:-asan tsan release}"
if [ "${AUREL_SKIP_TSAN:-0}" = "1" ]; then
  stages="$(echo " $stages " | sed 's/ tsan / /g')"
fi
jobs="${AUREL_TEST_JOBS:-$(nproc)}"

# The ThreadSanitizer stage holds the test programs of the code that runs on several
# threads: the engine (play, measurement and save threads), the services' start sweep,
# the caches they share, the analysis with its worker pool and the LAN server with its
# connection threads.
tsan_targets=(app_engine_tests app_services_tests core_cache_tests core_analysis_tests core_lan_tests)
tsan_labels='^(app_engine|app_services|core_cache|core_analysis|core_lan)$'
# Left out under ThreadSanitizer: the tests that play into the private sound server run
# in the other stages only (in those processes ThreadSanitizer loses track of the GUI
# thread's locks and reports races on members every access to which holds the lock).
# gtest patterns.
tsan_excluded=(
  'MeasurementOnTheSink.*'
  'PlayerControllerOnTheSink.*'
  'Formats/SourceFormatsOnTheSink.*'
)

# "A.B*" -> "A\.B.*", for ctest's regular expressions.
ctest_pattern() {
  local out="" p
  for p in "$@"; do
    p="${p//./\\.}"
    p="${p//\*/.*}"
    out="${out:+$out|}$p"
  done
  echo "^($out)\$"
}

build_dir() {
  case "$1" in
    asan) echo "${AUREL_TEST_BUILD_DIR:-$top/build/test}" ;;
    tsan) echo "${AUREL_TSAN_BUILD_DIR:-$top/build/tsan}" ;;
    release) echo "${AUREL_RELEASE_BUILD_DIR:-$top/build/rel}" ;;
  esac
}

build_stage() {
  local stage="$1" dir
  dir="$(build_dir "$stage")"
  echo "[test] building: $stage ($dir)"
  case "$stage" in
    asan)
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUREL_SANITIZE=ON -DAUREL_WERROR=ON >/dev/null
      cmake --build "$dir" --parallel "$jobs"
      ;;
    tsan)
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUREL_TSAN=ON -DAUREL_WERROR=ON \
        -DAUREL_BUILD_BENCH=OFF >/dev/null
      cmake --build "$dir" --parallel "$jobs" --target "${tsan_targets[@]}"
      ;;
    release)
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAUREL_WERROR=ON >/dev/null
      cmake --build "$dir" --parallel "$jobs"
      ;;
    *)
      echo "[test] unknown stage: $stage (asan, tsan, release)" >&2
      exit 2
      ;;
  esac
}

for stage in $stages; do
  build_stage "$stage"
done

# The private sound server: its own runtime folder, a 48 kHz stereo null sink, and a
# native socket that only the tests know about.
run_dir="$(mktemp -d /tmp/aurel-test.XXXXXX)"
pulse_pid=""
cleanup() {
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT

mkdir -p "$run_dir/runtime" "$run_dir/home" "$run_dir/whole"
chmod 700 "$run_dir/runtime"
XDG_RUNTIME_DIR="$run_dir/runtime" HOME="$run_dir/home" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --disable-shm=yes \
    -L "module-null-sink sink_name=nul rate=48000 format=float32le channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$run_dir/native" \
    >"$run_dir/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 1 100); do
  [ -S "$run_dir/native" ] && break
  sleep 0.1
done
if [ ! -S "$run_dir/native" ]; then
  echo "[test] the private PulseAudio server did not start:" >&2
  cat "$run_dir/pulse.log" >&2
  exit 1
fi

# The tests' temporary and runtime folders are the run's own, so that what a test leaves
# behind there is seen (see left_behind).
mkdir -p "$run_dir/xdg-runtime"
chmod 700 "$run_dir/xdg-runtime"
export XDG_RUNTIME_DIR="$run_dir/xdg-runtime"

export PULSE_SERVER="unix:$run_dir/native"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$top/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# die_after_fork=0: QProcess forks the test's tools (ffmpeg) from a threaded process; the
# child only execs. The suppressions cover uninstrumented Qt and PulseAudio.
tsan_options="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$top/tests/support/tsan.supp"

# The programs of a stage to run whole.
whole_programs() {
  local stage="$1" dir="$2"
  if [ -n "${AUREL_TEST_PROGRAMS:-}" ]; then
    [ "$AUREL_TEST_PROGRAMS" = none ] || echo "$AUREL_TEST_PROGRAMS"
    return
  fi
  [ "$#" -gt 2 ] && return # ctest arguments given: the caller runs a subset
  if [ "$stage" = tsan ]; then
    echo "${tsan_targets[*]}"
  else
    (cd "$dir/tests" && ls -- *_tests)
  fi
}

# Runs each program whole, side by side, from the stage's build folder; prints the output
# of the ones that fail and fails then.
run_whole() {
  local stage="$1" dir="$2"
  shift 2
  local programs filter="" failed=() pids=() names=() i
  programs="$(whole_programs "$stage" "$dir" "$@")"
  [ -z "$programs" ] && return 0
  if [ "$stage" = tsan ]; then
    filter="--gtest_filter=-$(IFS=:; echo "${tsan_excluded[*]}")"
  fi
  echo "[test] $stage: each program run whole: $(echo $programs)"
  for p in $programs; do
    (
      cd "$dir/tests"
      if [ "$stage" = tsan ]; then
        TSAN_OPTIONS="$tsan_options" timeout 1200 "./$p" $filter >"$run_dir/whole/$stage-$p.log" 2>&1
      else
        timeout 1200 "./$p" >"$run_dir/whole/$stage-$p.log" 2>&1
      fi
    ) &
    pids+=("$!")
    names+=("$p")
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      failed+=("${names[$i]}")
    fi
  done
  if [ "${#failed[@]}" -gt 0 ]; then
    for p in "${failed[@]}"; do
      echo "[test] $stage: $p run whole FAILED:" >&2
      grep -E '^\[  FAILED  \]|Failure|ERROR: |WARNING: ThreadSanitizer|runtime error' "$run_dir/whole/$stage-$p.log" >&2 || true
      tail -40 "$run_dir/whole/$stage-$p.log" >&2
    done
    return 1
  fi
}

# Fails when the stage's tests left anything in their temporary folder: a folder or file a
# test made and did not remove, or one a settings object wrote again after its test ended.
# The player's own private temporary folder ("aurel-<uid>") may stay, empty.
left_behind() {
  local stage="$1" left
  left="$(find "$TMPDIR" -mindepth 1 -maxdepth 1 ! \( -name "aurel-$(id -u)" -empty \) -printf '%f\n')"
  [ -z "$left" ] && return 0
  echo "[test] $stage: the tests left these in their temporary folder:" >&2
  find "$TMPDIR" -mindepth 1 -maxdepth 3 ! \( -name "aurel-$(id -u)" -empty \) | head -40 >&2
  return 1
}

# Every stage runs, also after one failed, so one run shows all that fails.
failed_stages=()
for stage in $stages; do
  dir="$(build_dir "$stage")"
  echo "[test] stage: $stage"
  export TMPDIR="$run_dir/tmp-$stage"
  mkdir -p "$TMPDIR"
  ok=1
  case "$stage" in
    tsan)
      TSAN_OPTIONS="$tsan_options" \
        ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 \
          -L "$tsan_labels" -E "$(ctest_pattern "${tsan_excluded[@]}")" "$@" || ok=0
      ;;
    *)
      ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300 "$@" || ok=0
      ;;
  esac
  run_whole "$stage" "$dir" "$@" || ok=0
  left_behind "$stage" || ok=0
  [ "$ok" = 1 ] || failed_stages+=("$stage")
done
if [ "${#failed_stages[@]}" -gt 0 ]; then
  echo "[test] FAILED in: ${failed_stages[*]}" >&2
  exit 1
fi
echo "[test] passed: $(echo $stages)"
