# bash completion for vumo                                 -*- shell-script -*-
# Command words (also after help), memory actions and kinds, --harness
# values, mcp's tool names and each command's flags, --help among them. Loaded by bash-completion from
# share/bash-completion/completions/vumo, or with `source` by hand.

_vumo() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # bash splits "--harness=co" at the "=" when "=" is a word break; read the
  # word as typed from the line instead.
  local typed=${COMP_LINE:0:COMP_POINT}
  typed=${typed##*[[:space:]]}
  if [[ $typed == --harness=* || ($prev == --harness && $cur != -*) ||
        ($prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --harness) ]]; then
    local value=$cur
    [[ $typed == --harness=* ]] && value=${typed#--harness=}
    [[ $value == = ]] && value=""
    local -a found
    mapfile -t found < <(compgen -W "claude-code codex all" -- "$value")
    if [[ $typed == --harness=* && $COMP_WORDBREAKS != *=* ]]; then
      found=("${found[@]/#/--harness=}")
    fi
    COMPREPLY=("${found[@]}")
    return 0
  fi

  # The command word is the first word after vumo other than --json.
  local i cmd="" at=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != --json ]]; then
      cmd=${COMP_WORDS[i]} at=$i
      break
    fi
  done
  # After "--" every word is text (a message, a value, an id): nothing to offer.
  for ((i = at + 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && return 0
  done

  local commands="login logout whoami me devices boxes do chat ask ride schedules skills memory
                 install-skill mcp version"
  local words=""
  case $cmd in
    "")
      words="$commands help"
      [[ $cur == -* ]] && words="--json --help -h" ;;
    help | --help | -h)
      # help takes one command word, whose own help it prints.
      ((COMP_CWORD == at + 1)) && [[ $cmd == help ]] || return 0
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      return 0 ;;
    login)
      [[ $prev == --phone || $prev == --code ]] && return 0
      words="--phone --code --no-prompt" ;;
    chat | ask | ride) words="--new --events" ;;
    install-skill) words="--harness --print" ;;
    mcp)
      if [[ $prev == --tools && $cur != -* ]]; then
        # A comma list: the name after the last comma is completed.
        local head=""
        [[ $cur == *,* ]] && head=${cur%,*},
        mapfile -t COMPREPLY < <(compgen -P "$head" -W "whoami list_devices device_command chat list_schedules list_skills list_memory add_memory forget_memory sign_in" -- "${cur##*,}")
        return 0
      fi
      words="--read-only --tools" ;;
    memory)
      local -a rest=()
      for ((i = at + 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} != --json ]] && rest+=("${COMP_WORDS[i]}")
      done
      case ${#rest[@]}:${rest[0]:-} in
        0:) words="list ls add set forget delete rm" ;;
        1:add | 1:set) words="place preference note" ;;
        *) [[ $cur == -* ]] || return 0 ;;
      esac ;;
    devices | boxes | do | schedules | skills | whoami | me | logout | version) ;;
    *) return 0 ;;
  esac
  # --json and --help fit anywhere but are offered only to a word that starts
  # a flag; --json only where it changes the output.
  if [[ $cur == -* && -n $cmd ]]; then
    [[ $cmd != install-skill && $cmd != logout && $cmd != mcp && $cmd != version ]] && words="$words --json"
    words="$words --help -h"
  fi
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  return 0
}

complete -F _vumo vumo
