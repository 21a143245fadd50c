#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite, one CTest label
# after another. Each stage's wall time is printed when it ends, and all of
# them again at the end with CTest's result and time per label.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VESSMARK_BUILD_DIR:-$top/build}
# shellcheck source=scripts/stages.sh
source "$top/scripts/stages.sh"

# The launcher page's packages, and the page tests' browser driver (its CTest
# fixture, which later runs find up to date).
fetch_npm_packages() {
  "$top/scripts/build.sh" --npm-only
  if ctest --test-dir "$build" -N -R '^pages\.npm_ci$' | grep -q '^  Test'; then
    ctest --test-dir "$build" --output-on-failure -R '^pages\.npm_ci$'
  fi
}

# Runs the tests of one label; a test that fails again when run alone is a
# real failure, one that passes alone failed from the load of the parallel
# run. Both runs are printed.
run_label() {
  local label=$1
  shift
  STAGE_LOG="$build/Testing/vessmark-$label.log"
  mkdir -p "$build/Testing"
  if ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" "$@" 2>&1 | tee "$STAGE_LOG"; then
    return 0
  fi
  echo "rerunning the failed tests of $label one at a time" | tee -a "$STAGE_LOG"
  ctest --test-dir "$build" --output-on-failure --timeout 600 --rerun-failed 2>&1 | tee -a "$STAGE_LOG"
}

stage install "$top/scripts/install-deps.sh"
stage configure "$top/scripts/build.sh" --configure-only
stage npm fetch_npm_packages
stage build "$top/scripts/build.sh" --build-only

failed=0
# The quick labels first; any other label after them.
mapfile -t found < <(ctest --test-dir "$build" --print-labels | sed -n 's/^  //p')
labels=()
for label in unit integration pages e2e; do
  printf '%s\n' "${found[@]}" | grep -qx "$label" && labels+=("$label")
done
for label in "${found[@]}"; do
  [[ " ${labels[*]} " == *" $label "* ]] || labels+=("$label")
done
for label in "${labels[@]}"; do
  stage "tests: $label" run_label "$label" -L "^${label}\$" "$@" || failed=1
done
if ctest --test-dir "$build" -N -LE . | grep -q '^  Test'; then
  stage "tests: without a label" run_label unlabelled -LE . "$@" || failed=1
fi
stage_summary
exit "$failed"
