# Sourced by the benchmark scripts, after they set $root: a scratch folder
# in $work, removed at the end with every service started here, and serve,
# which starts the local fake service with extra arguments and prints its
# origin once it listens.
work=$(mktemp -d)
# serve runs in a command substitution, a subshell of its own, so the
# services' process ids are kept in a file rather than a variable.
trap 'kill $(cat "$work/pids" 2>/dev/null) 2>/dev/null || :; rm -rf "$work"' EXIT INT TERM

serve() {
  log="$work/service.$#.$(date +%s%N)"
  /usr/bin/python3 "$root/devservice/vumo-devservice" --quiet "$@" >"$log" 2>/dev/null &
  echo $! >>"$work/pids"
  while ! grep -q '^listening on ' "$log" 2>/dev/null; do sleep 0.05; done
  sed -n 's/^listening on //p' "$log"
}
