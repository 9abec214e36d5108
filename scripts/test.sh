#!/usr/bin/env bash
# Configure, build and run every test; exits non-zero on any failure.
# Stages: the Release suite; the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer; the threaded tests with ThreadSanitizer; about a
# minute of the level fuzzer (when clang++ is there). LEVELRAY_QUICK=1 stops
# after the first stage. The closing line counts passed, failed and skipped
# tests of all stages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)"

stage() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

# Every ctest run adds its counts here for the closing summary line.
passed=0
failed=0
skipped=0
# Adds the counts of one ctest log. ctest counts a skipped test as passed and
# lists it under "did not run" as "(Skipped)".
count() {
    local line skips
    line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1 || true)"
    skips="$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$1" || true)"
    if [ -n "$line" ]; then
        local total bad
        bad="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
        total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
        passed=$((passed + total - bad - skips))
        failed=$((failed + bad))
        skipped=$((skipped + skips))
    fi
}
tests() {
    local out
    out="$(mktemp)"
    local status=0
    ctest "$@" 2>&1 | tee "$out" || status=$?
    count "$out"
    rm -f "$out"
    return "$status"
}
summary() { printf '\nlevelray: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"; }

# --summarize LOG...: only the closing line for saved ctest logs.
if [ "${1:-}" = "--summarize" ]; then
    shift
    for log in "$@"; do count "$log"; done
    summary
    exit 0
fi

# The libraries, and the tools of the tests, installed on a fresh machine when missing.
LEVELRAY_TEST_TOOLS=1 source scripts/packages.sh

stage "Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
tests --test-dir build --output-on-failure -j "$jobs"

if [ "${LEVELRAY_QUICK:-0}" != "0" ]; then
    echo "LEVELRAY_QUICK is set: sanitizer and fuzz stages skipped"
    summary
    exit 0
fi

stage "AddressSanitizer and UndefinedBehaviorSanitizer: all tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEVELRAY_SANITIZE=address,undefined,float-cast-overflow
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    tests --test-dir build-asan --output-on-failure -j "$jobs"

stage "ThreadSanitizer: the threaded tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEVELRAY_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
    tests --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

stage "Level fuzzer"
clang="$(command -v clang++ || true)"
if [ -z "$clang" ]; then
    echo "clang++ not found: fuzz stage skipped"
    summary
    exit 0
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLEVELRAY_FUZZ=ON -DLEVELRAY_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target levelray_fuzz_level levelray_fuzz_seeds
# Seeds: the synthetic fixtures, the regression inputs and, when named, the
# shared levels; the corpus lives in a temporary folder, found inputs that
# fail stay in build-fuzz/artifacts.
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
build-fuzz/levelray_fuzz_seeds "$corpus"
cp tests/level/regressions/* "$corpus"/ 2>/dev/null || true
if [ -n "${LEVELRAY_GAME:-}" ] && [ -d "$LEVELRAY_GAME/id1/progs" ]; then
    cp "$LEVELRAY_GAME"/id1/progs/*.mdl "$LEVELRAY_GAME"/id1/progs/*.spr "$corpus"/
    chmod u+w "$corpus"/*
fi
if [ -n "${LEVELRAY_LEVELS:-}" ] && [ -d "$LEVELRAY_LEVELS" ]; then
    cp "$LEVELRAY_LEVELS"/*.bsp "$corpus"/
    chmod u+w "$corpus"/*
fi
mkdir -p build-fuzz/artifacts
# An input that runs past the timeout counts as a hang. The slowest kept
# regression takes about 6 s in this instrumented build on a fast machine.
build-fuzz/levelray_fuzz_level -max_total_time="${LEVELRAY_FUZZ_SECONDS:-60}" -max_len=2000000 \
    -rss_limit_mb=2048 -timeout=30 -dict=tools/fuzz/level.dict -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ "$corpus"
summary
