# The project's one Wine environment, prefix set-up and private display.
# Sourced by every script that runs Windows programs; also runnable as
# `bash scripts/lib/wine.sh FUNCTION ARGS...` from programs in other
# languages, so that they never write their own copy of any of it.
#
#   qv_wine_env PREFIX          exports the environment for PREFIX, in the
#                               locale QV_LOCALE (default zh_CN.UTF-8)
#   qv_prefix PREFIX            that, and the prefix made ready on first use
#   qv_fresh_prefix PREFIX      the same on a prefix made anew
#   qv_set_dpi DPI              the prefix's display scaling (LogPixels); takes
#                               effect for the next wineserver, so it ends this one
#   qv_trust_ca CA_FILE IMPORT_EXE   trusts a CA in the prefix, once per CA
#   qv_start_display / qv_stop_display   a private Xvfb, DISPLAY exported
#   qv_wine_frames Y|N          Y: a window manager frames the windows;
#                               N (the default): Wine draws its own frames

qv_wine_env() {
  # Wine takes an absolute prefix path only.
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko install prompts in a prefix, no menu entries on the desktop.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # The locale sets the system's code pages: zh_CN.UTF-8 gives 936, as on
  # Simplified Chinese Windows; zh_TW.UTF-8 950, en_US.UTF-8 1252.
  export LANG=${QV_LOCALE:-zh_CN.UTF-8} LC_ALL=${QV_LOCALE:-zh_CN.UTF-8}
}

qv_reg() {  # KEY NAME TYPE DATA
  wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1
}

qv_prefix() {
  qv_wine_env "$1"
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  # A crash must end the run, not wait on a dialog nobody sees.
  qv_reg 'HKCU\Software\Wine\WineDbg' ShowCrashDialog REG_DWORD 0
  # Without a window manager (Xvfb), a managed window that closes, a
  # message box too, waits two seconds for one that never comes.
  qv_wine_frames N
  wineserver -w || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine.sh: could not create the Wine prefix $WINEPREFIX" >&2; return 1; }
}

qv_fresh_prefix() {
  if [ -d "$1" ]; then
    WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$1"
  fi
  qv_prefix "$1"
}

qv_wine_frames() {
  if [ "$1" = N ]; then
    qv_reg 'HKCU\Software\Wine\X11 Driver' Managed REG_SZ N
  else
    wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
  fi
}

qv_set_dpi() {
  local current
  current=$(wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels 2>/dev/null | tr -d '\r' |
            awk '$1 == "LogPixels" { print $3 }') || current=
  [ -n "$current" ] && [ $((current)) -eq "$1" ] && return 0
  qv_reg 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD "$1"
  # Wine reads the scaling when its server starts.
  wineserver -w || true
}

qv_trust_ca() {
  local stamp fingerprint
  stamp="$WINEPREFIX/.qv-trusted-ca"
  fingerprint=$(openssl x509 -in "$1" -noout -fingerprint -sha256) || return 1
  [ "$(cat "$stamp" 2>/dev/null)" = "$fingerprint" ] && return 0
  wine "$2" "$(winepath -w "$1" 2>/dev/null)" || { echo "wine.sh: could not trust $1 in $WINEPREFIX" >&2; return 1; }
  echo "$fingerprint" >"$stamp"
}

QV_XVFB_PID=
qv_start_display() {
  local pipe number
  pipe=$(mktemp -u)
  mkfifo "$pipe"
  # -displayfd: Xvfb takes the first display no other server holds and says which.
  Xvfb -displayfd 3 -screen 0 "${QV_SCREEN:-1024x768x24}" -nolisten tcp 3>"$pipe" >/dev/null 2>&1 &
  QV_XVFB_PID=$!
  read -r -t 30 number <"$pipe" || true
  rm -f "$pipe"
  if [ -z "${number:-}" ]; then
    echo "wine.sh: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$number
}

qv_stop_display() {
  # The prefix's programs go first, or Wine complains of the lost display.
  if [ -n "${WINEPREFIX:-}" ]; then timeout 30 wineserver -w || wineserver -k || true; fi
  [ -z "$QV_XVFB_PID" ] || { kill "$QV_XVFB_PID" 2>/dev/null; wait "$QV_XVFB_PID" 2>/dev/null; } || true
  QV_XVFB_PID=
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  "$@"
fi
