# Timed stages for the project's scripts (sourced):
#   stage NAME command args...   runs the command, prints its wall time and
#                                passes its exit code on
#   stage_summary                prints every stage's time, and CTest's time
#                                per label from the stages that ran tests
stage_names=()
stage_times=()
stage_codes=()
stage_logs=()

stage_duration() {
  local s=$1
  if ((s >= 3600)); then
    printf '%dh %02dm %02ds' $((s / 3600)) $((s % 3600 / 60)) $((s % 60))
  elif ((s >= 60)); then
    printf '%dm %02ds' $((s / 60)) $((s % 60))
  else
    printf '%ds' "$s"
  fi
}

# STAGE_LOG, when a stage sets it, names a file of the stage's output whose
# CTest summary lines stage_summary repeats.
stage() {
  local name=$1
  shift
  local start=$SECONDS rc=0
  STAGE_LOG=""
  echo "== $name"
  "$@" || rc=$?
  local took=$((SECONDS - start))
  stage_names+=("$name")
  stage_times+=("$took")
  stage_codes+=("$rc")
  stage_logs+=("$STAGE_LOG")
  if ((rc == 0)); then
    echo "== $name: $(stage_duration "$took")"
  else
    echo "== $name: $(stage_duration "$took"), failed (exit $rc)"
  fi
  return "$rc"
}

stage_summary() {
  local i total=0
  echo
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    total=$((total + stage_times[i]))
    local note=""
    ((stage_codes[i] == 0)) || note="  (failed)"
    printf '   %-24s %12s%s\n' "${stage_names[i]}" "$(stage_duration "${stage_times[i]}")" "$note"
  done
  printf '   %-24s %12s\n' "all" "$(stage_duration "$total")"
  local printed=0
  for i in "${!stage_names[@]}"; do
    local log=${stage_logs[i]}
    [[ -n "$log" && -f "$log" ]] || continue
    if ((printed == 0)); then
      echo
      echo "== CTest label summary"
      printed=1
    fi
    echo "   ${stage_names[i]}:"
    # CTest's own result line and its time per label, from each run.
    grep -E 'tests passed, [0-9]+ tests? failed out of|sec\*proc' "$log" | sed 's/^/     /'
  done
}
