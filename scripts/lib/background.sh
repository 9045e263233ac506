# A long step of a script run in the background, so that SIGINT or SIGTERM
# is acted on at once rather than when the step ends, and ended with
# everything it started. Sourced.
#
#   qv_in_background COMMAND...   runs COMMAND (a function too) and returns
#                                 its exit code; call it outside a condition,
#                                 where set -e holds inside the step too
#   qv_end_step                   ends that step now (from a signal trap)

QV_STEP=

qv_in_background() {
  "$@" &
  QV_STEP=$!
  local status=0
  wait "$QV_STEP" || status=$?
  QV_STEP=
  return "$status"
}

# Every process under $1, by their ids, from /proc.
qv_descendants() {
  local stat fields pid
  local -A parent_of=()
  for stat in /proc/[0-9]*/stat; do
    { IFS= read -r fields <"$stat"; } 2>/dev/null || continue
    pid=${stat#/proc/}; pid=${pid%/stat}
    fields=${fields##*) }
    fields=${fields#* }
    parent_of[$pid]=${fields%% *}
  done
  local found=("$1") next=0
  while [ "$next" -lt "${#found[@]}" ]; do
    for pid in "${!parent_of[@]}"; do
      [ "${parent_of[$pid]}" != "${found[$next]}" ] || found+=("$pid")
    done
    next=$((next + 1))
  done
  echo "${found[@]:1}"
}

# Frozen first, so that nothing new starts meanwhile; then ended, and
# waited for, 30 s at most.
qv_end_step() {
  [ -n "$QV_STEP" ] || return 0
  kill -STOP "$QV_STEP" 2>/dev/null || true
  local tree _
  tree="$QV_STEP $(qv_descendants "$QV_STEP")"
  # shellcheck disable=SC2086 # process ids, one word each
  kill -STOP $tree 2>/dev/null || true
  # shellcheck disable=SC2086
  { kill -TERM $tree; kill -CONT $tree; } 2>/dev/null || true
  for _ in $(seq 300); do
    kill -0 "$QV_STEP" 2>/dev/null || break
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $tree 2>/dev/null || true
  wait "$QV_STEP" 2>/dev/null || true
  QV_STEP=
}
