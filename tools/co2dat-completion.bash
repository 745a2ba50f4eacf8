# Bash completion for co2dat: its commands, each command's options, the
# values an option takes (framings, formats, scales), table names after
# --table, and file names elsewhere. Commands and options are read from the
# program's own --help, so that the completion follows the program it
# completes for. Installed as share/bash-completion/completions/co2dat, where
# bash-completion finds it for the prefixes /usr, /usr/local and ~/.local.

# The names of a help section's entries: the commands under "Subcommands:".
_co2dat_commands() {
  "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p'
}

# The option lines of a command's --help, one an option, as "NAMES TYPE VALUES":
# "-o,--output TEXT", "--framing TEXT native,swapped,...", "--json".
_co2dat_options() {
  "$1" "$2" --help 2>/dev/null | sed -n '/^Options:/,/^$/{
    s/^  \(-[-,a-zA-Z0-9]*\) \([A-Z][A-Z]*\):{\([^}]*\)}.*/\1 \2 \3/p
    t
    s/^  \(-[-,a-zA-Z0-9]*\) \([A-Z][A-Z]*\)\([: ].*\)\{0,1\}$/\1 \2/p
    t
    s/^  \(-[-,a-zA-Z0-9]*\).*/\1/p
  }'
}

# Every table by its name, and every group by its own.
_co2dat_tables() {
  local group k
  printf '%s\n' TabA1 TabA2 TabA
  for group in TabB TabC TabD TabE; do
    for k in 1 2 3 4 5 6; do
      printf '%s\n' "$group[$k]"
    done
    printf '%s\n' "$group"
  done
}

# The words that begin with the word being completed, one a line, into COMPREPLY.
_co2dat_reply() {
  local cur=$1 word
  COMPREPLY=()
  while IFS= read -r word; do
    [[ -n $word && $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
}

_co2dat() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--framing=sw" arrives as "--framing", "=", "sw".
  if [[ $cur == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  local command= at
  for ((at = 1; at < COMP_CWORD; at++)); do
    if [[ ${COMP_WORDS[at]} != -* ]]; then
      command=${COMP_WORDS[at]}
      break
    fi
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _co2dat_reply "$cur" < <(printf '%s\n' --help --version)
    else
      _co2dat_reply "$cur" < <(_co2dat_commands "$program"; echo help)
    fi
    return 0
  fi
  if [[ $command == help ]]; then
    COMPREPLY=()
    ((COMP_CWORD == at + 1)) && _co2dat_reply "$cur" < <(_co2dat_commands "$program")
    return 0
  fi

  local names type values name
  while read -r names type values; do
    for name in ${names//,/ }; do
      [[ $name == "$prev" && -n $type ]] || continue
      if [[ -n $values ]]; then
        _co2dat_reply "$cur" < <(printf '%s\n' ${values//,/ })
      elif [[ $type != TEXT ]]; then
        COMPREPLY=()  # a number
      elif [[ $name == --table ]]; then
        # Quoted as file names are, so that TabC[3] is not taken for a pattern.
        compopt -o filenames 2>/dev/null
        _co2dat_reply "$cur" < <(_co2dat_tables)
      else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      return 0
    done
  done < <(_co2dat_options "$program" "$command")

  if [[ $cur == -* ]]; then
    _co2dat_reply "$cur" < <(_co2dat_options "$program" "$command" | while read -r names _; do
      printf '%s\n' ${names//,/ }
    done)
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}

complete -F _co2dat co2dat
