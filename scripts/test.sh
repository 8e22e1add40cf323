#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against a private PulseAudio server
# with a null sink. Then builds the threaded parts (engine, caches, analysis) with
# ThreadSanitizer in a build folder of their own and runs their tests again.
# Extra arguments go to ctest, in both runs (for example -R Decoder).
#
#   AUREL_TEST_BUILD_DIR   the sanitizer build folder (build/test)
#   AUREL_TSAN_BUILD_DIR   the ThreadSanitizer build folder (build/tsan)
#   AUREL_SKIP_TSAN=1      leaves the ThreadSanitizer run out (CI always runs it)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/setup.sh

build="${AUREL_TEST_BUILD_DIR:-$top/build/test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUREL_SANITIZE=ON -DAUREL_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# The ThreadSanitizer build holds only the test programs of the code that runs on
# several threads: the engine (play, measurement and save threads), the caches they
# share and the analysis with its worker pool.
tsan_targets=(app_engine_tests core_cache_tests core_analysis_tests)
tsan_labels='^(app_engine|core_cache|core_analysis)$'
# Left out under ThreadSanitizer, which slows the analysis about tenfold: tests that
# need a whole-song measurement to finish while a song of a few seconds still plays.
# The tests that play into the private sound server run in the AddressSanitizer stage
# only.
tsan_excluded='^(MeasurementTest\.APreciseResultIsCachedAndUsedByTheNextStart|MeasurementOnTheSink\..*|PlayerControllerOnTheSink\..*|Formats/SourceFormatsOnTheSink\..*)$'
run_tsan=1
[ "${AUREL_SKIP_TSAN:-0}" = "1" ] && run_tsan=0
tsan_build="${AUREL_TSAN_BUILD_DIR:-$top/build/tsan}"
if [ "$run_tsan" = 1 ]; then
  cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUREL_TSAN=ON -DAUREL_WERROR=ON \
    -DAUREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$tsan_build" --parallel "$(nproc)" --target "${tsan_targets[@]}"
fi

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

mkdir -p "$run_dir/runtime" "$run_dir/home"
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

export PULSE_SERVER="unix:$run_dir/native"
export AUREL_TEST_PULSE_SINK="nul"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$top/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"

if [ "$run_tsan" = 1 ]; then
  echo "[test] ThreadSanitizer: ${tsan_targets[*]}"
  # die_after_fork=0: QProcess forks the test's tools (ffmpeg) from a threaded process;
  # the child only execs. The suppressions cover uninstrumented Qt and PulseAudio.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$top/tests/support/tsan.supp" \
    ctest --test-dir "$tsan_build" --output-on-failure --parallel "$(nproc)" --timeout 600 \
      -L "$tsan_labels" -E "$tsan_excluded" "$@"
fi
