# Set-up steps that take one line each on the terminal: what apt and the
# build print goes to a log, and a failed step shows the log's last lines and
# where the whole of it is. Sourced by scripts/demo and scripts/test.
#
# A build shows how far it has come: on a terminal its line is rewritten in
# place ("building vumo ... 42%"); elsewhere (a CI log) a line comes at most
# every PROGRESS_EVERY seconds (5), each with the time taken so far.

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

# build_step LABEL BUILD_DIR TARGETS [CONFIGURE_ARGS...]: configures BUILD_DIR
# and builds TARGETS there (one or more, separated by spaces; "all" for
# everything), counting compiler warnings.
build_step() {
  label=$1 dir=$2 target=$3
  shift 3
  begin_step "$label"
  quietly cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  mark=$(wc -l <"$setup_log")
  build_showing_progress "$label" "$dir" "$target"
  warnings=$(tail -n +"$((mark + 1))" "$setup_log" | grep -c 'warning:' || true)
  case $warnings in
    0) end_step ;;
    1) end_step "1 compiler warning, see $setup_log" ;;
    *) end_step "$warnings compiler warnings, see $setup_log" ;;
  esac
}

# build_showing_progress LABEL DIR TARGETS: builds as `quietly` runs a
# command, showing the build's progress (see show_progress) on the way.
build_showing_progress() {
  printf '\n$ cmake --build %s --target %s -j%s\n' "$2" "$3" "$(nproc)" >>"$setup_log"
  status_file=$(mktemp)
  {
    # shellcheck disable=SC2086 # the targets are words
    cmake --build "$2" --target $3 -j"$(nproc)" </dev/null 2>&1
    echo $? >"$status_file"
  } | show_progress "$1"
  status=$(cat "$status_file")
  rm -f "$status_file"
  [ "$status" = 0 ] || step_failed
}

# show_progress LABEL: copies a build's output from standard input into the
# log, and shows the last percentage it gave ("[ 42%]" from make, "[12/80]"
# from ninja) after LABEL: in place on a terminal; elsewhere as a line of
# its own when PROGRESS_EVERY seconds have passed since the last one, LABEL
# written again before the line the step ends.
show_progress() {
  every=${PROGRESS_EVERY:-5}
  started=$(date +%s)
  noted=$started shown="" lines=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$setup_log"
    case $line in
      "["*"%]"*) percent=${line#"["} percent=${percent%%"%]"*} ;;
      "["*/*"]"*)
        done_=${line#"["} done_=${done_%%/*}
        all=${line#*/} all=${all%%"]"*}
        case $done_$all in "" | *[!0-9]*) continue ;; esac
        [ "$all" -gt 0 ] || continue
        percent=$((done_ * 100 / all)) ;;
      *) continue ;;
    esac
    percent=$(printf '%s' "$percent" | tr -d ' ')
    case $percent in "" | *[!0-9]*) continue ;; esac
    [ "$percent" != "$shown" ] || continue
    if [ -t 1 ]; then
      printf '\r%s ... %s%%' "$1" "$percent"
      shown=$percent
    else
      now=$(date +%s)
      [ $((now - noted)) -ge "$every" ] || continue
      [ "$lines" -gt 0 ] && printf '%s ... ' "$1"
      printf '%s%% after %s s\n' "$percent" $((now - started))
      noted=$now shown=$percent lines=$((lines + 1))
    fi
  done
  if [ -t 1 ]; then
    [ -z "$shown" ] || printf '\r%s ... ' "$1"
  elif [ "$lines" -gt 0 ]; then
    printf '%s ... ' "$1"
  fi
}
