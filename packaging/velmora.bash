# bash completion for velmora and velmora-check.
#
# What to offer is read from the program's own --help, so it follows the
# program: the options are the words that start with "-"; an option that the
# usage line shows followed by a value word takes a value, which is one of
# the choices "a|b" it shows, a JSON file when the word ends in ".json", a
# directory when it ends in "dir", any file otherwise. The designs are the
# choices of "<pcs|usm>". Other words are the design and then the options for
# velmora, and scenario files (*.json) for velmora-check.

# Prints the completion table of the program $1, one entry a line:
# "option NAME", "value NAME KIND" (KIND: the choices "a b", "json", "dir" or
# "file") and "design NAME".
_velmora_help_table() {
  "$1" --help 2>/dev/null | awk '
    {
      usage = ($0 !~ /^[[:space:]]/)
      for (i = 1; i <= NF; i++) {
        raw = $i
        word = raw
        gsub(/[][]/, "", word)
        if (word ~ /^<[a-z|]+>$/) {
          gsub(/[<>]/, "", word)
          n = split(word, designs, "|")
          for (j = 1; j <= n; j++) print "design " designs[j]
          continue
        }
        if (word !~ /^--?[a-z][a-z-]*$/) continue
        print "option " word
        # A value follows in a usage line, inside the option'"'"'s own brackets.
        next_raw = $(i + 1)
        if (!usage || i == NF || raw ~ /\]$/ || next_raw ~ /^[[-]/) continue
        value = next_raw
        gsub(/[][]/, "", value)
        if (value !~ /[[:alnum:]]/) continue  # a "|" between alternatives
        if (value ~ /\|/) {
          gsub(/\|/, " ", value)
          print "value " word " " value
        } else if (value ~ /\.json$/) {
          print "value " word " json"
        } else if (value ~ /dir$/) {
          print "value " word " dir"
        } else {
          print "value " word " file"
        }
      }
    }' | sort -u
}

_velmora_files() {
  # $1: json, dir or file; $2: the word so far.
  local IFS=$'\n'
  case "$1" in
    dir) COMPREPLY=($(compgen -d -- "$2")) ;;
    json) COMPREPLY=($(compgen -d -- "$2") $(compgen -f -X '!*.json' -- "$2")) ;;
    *) COMPREPLY=($(compgen -f -- "$2")) ;;
  esac
  compopt -o filenames 2>/dev/null
}

_velmora() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  local prev=""
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  local table
  table="$(_velmora_help_table "$1")"
  COMPREPLY=()

  # "--option=value" (bash splits it at "=", which COMP_WORDBREAKS holds).
  if [[ "$prev" == "=" ]] && ((COMP_CWORD > 1)); then
    prev="${COMP_WORDS[COMP_CWORD - 2]}"
  elif [[ "$cur" == "=" ]]; then
    prev="${COMP_WORDS[COMP_CWORD - 1]}"
    cur=""
  fi

  local kind
  kind="$(awk -v o="$prev" '$1 == "value" && $2 == o { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' <<<"$table")"
  if [[ -n "$kind" ]]; then
    case "$kind" in
      json | dir | file) _velmora_files "$kind" "$cur" ;;
      *) COMPREPLY=($(compgen -W "$kind" -- "$cur")) ;;
    esac
    return
  fi

  local options
  options="$(awk '$1 == "option" { print $2 }' <<<"$table")"
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  local designs
  designs="$(awk '$1 == "design" { print $2 }' <<<"$table")"
  if [[ -z "$designs" ]]; then
    _velmora_files json "$cur"
    return
  fi
  # Once the design is given, only options are left.
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if grep -qxiF -- "$word" <<<"$designs"; then
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      return
    fi
  done
  COMPREPLY=($(compgen -W "$designs" -- "$cur"))
}

complete -F _velmora velmora velmora-check
