# Set-up steps that take one line each on the terminal: what apt and the
# build print goes to a log, and a failed step shows the log's last lines and
# where the whole of it is. Sourced by scripts/demo and scripts/test.

# start_log DIR: keeps this run's log in DIR/setup.log (made anew).
start_log() {
  mkdir -p "$1"
  setup_log=$(cd "$1" && pwd)/setup.log
  : >"$setup_log"
}

# begin_step LABEL: starts the step's line; `quietly` and `end_step` finish it.
begin_step() {
  printf '%s ... ' "$1"
}

# end_step [NOTE]: ends the step's line with "done" and the note in brackets.
end_step() {
  if [ -n "${1:-}" ]; then echo "done ($1)"; else echo "done"; fi
}

# quietly COMMAND...: runs COMMAND with its output in the log; when it fails,
# ends the line with "failed", shows the log's tail and exits.
quietly() {
  printf '\n$ %s\n' "$*" >>"$setup_log"
  "$@" >>"$setup_log" 2>&1 </dev/null || step_failed
}

step_failed() {
  echo "failed"
  {
    echo "--- the last lines of the log:"
    tail -n 40 "$setup_log"
    echo "--- the whole log: $setup_log"
  } >&2
  exit 1
}

# install_step LABEL PURPOSE: installs what PURPOSE needs (see install-deps),
# counting the packages it added.
install_step() {
  begin_step "$1"
  before=$(installed_packages)
  quietly sh scripts/install-deps "$2"
  added=$(($(installed_packages) - before))
  case $added in
    0) end_step "nothing to install" ;;
    1) end_step "1 package" ;;
    *) end_step "$added packages" ;;
  esac
}

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev}\n' 2>/dev/null | grep -c '^ii' || true
}

# build_step LABEL BUILD_DIR TARGET [CONFIGURE_ARGS...]: configures BUILD_DIR
# and builds TARGET there ("all" for everything), counting compiler warnings.
build_step() {
  label=$1 dir=$2 target=$3
  shift 3
  begin_step "$label"
  quietly cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  mark=$(wc -l <"$setup_log")
  quietly cmake --build "$dir" --target "$target" -j"$(nproc)"
  warnings=$(tail -n +"$((mark + 1))" "$setup_log" | grep -c 'warning:' || true)
  case $warnings in
    0) end_step ;;
    1) end_step "1 compiler warning, see $setup_log" ;;
    *) end_step "$warnings compiler warnings, see $setup_log" ;;
  esac
}
