# Serving the maker site from a shell script: tools/site_server.py in the
# background, started and stopped in one place. Sourced.
#
#   qv_serve_site WORK_DIR [site_server.py ARGS...]
#       starts the server with its ports written to WORK_DIR/ports.json and
#       its log to WORK_DIR/server.log; returns once it listens
#   qv_site_port NAME     the port of listener NAME (http, https, untrusted_https, silent)
#   qv_stop_site

QV_SITE_PID=
QV_SITE_WORK=
qv_serve_site() {
  QV_SITE_WORK=$1; shift
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$QV_SITE_WORK"
  rm -f "$QV_SITE_WORK/ports.json"
  /usr/bin/python3 "$root/tools/site_server.py" --ports-file "$QV_SITE_WORK/ports.json" "$@" \
    >"$QV_SITE_WORK/server.log" 2>&1 &
  QV_SITE_PID=$!
  local _
  for _ in $(seq 600); do
    [ -f "$QV_SITE_WORK/ports.json" ] && return 0
    if ! kill -0 "$QV_SITE_PID" 2>/dev/null; then
      echo "site.sh: the site did not start:" >&2
      cat "$QV_SITE_WORK/server.log" >&2
      QV_SITE_PID=
      return 1
    fi
    sleep 0.1
  done
  echo "site.sh: the site did not start listening within 60 s" >&2
  return 1
}

qv_site_port() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
    "$QV_SITE_WORK/ports.json" "$1"
}

qv_stop_site() {
  [ -n "$QV_SITE_PID" ] || return 0
  kill "$QV_SITE_PID" 2>/dev/null || true
  wait "$QV_SITE_PID" 2>/dev/null || true
  QV_SITE_PID=
}
