# bash completion for kestrine: the switches with their meanings, file names
# glued to /s /r /o /b, the pair types after /t and the report formats after
# /f. The values are glued to their switch, so each completion is the whole
# word.

# One entry a switch, as the usage text shows it: "/x<value> - meaning". The
# zsh and fish completions list the same entries.

_kestrine_switches=(
  "/n# - number of sectors in universe (1 to 65535); default 1000"
  "/c# - minimum capacity of relevant products (0 to 65535); default 0"
  "/a - use capacities as reported - no calculations"
  "/p# - priority class (1 to 4); default=2"
  "/d# - priority delta (0 to 31); default=0"
  "/z# - zap port from binary data file"
  "/b<filename> - binary port data file"
  "/s<filename> - sector data file"
  "/r<filename> - port data file"
  "/o<filename> - report file; default 'pairs.lst'"
  "/t<mask> - type of ports to find"
  "/f<format> - report format, text (default) or csv"
  "/w# - explain the neighbours of a sector"
  "/l# - the sector you are in: pairs nearest to it first"
  "/h - show the usage text"
)
_kestrine_types=(BBS_SSB BxS_SxB xBS_xSB BBS_BSB BSx_SBx xxB_xxB xxS_xxS)

_kestrine() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  case $cur in
    [/-][sSrRoObB]*) _kestrine_files "${cur:0:2}" "${cur:2}" ;;
    [/-][tT]*) _kestrine_pair_types "${cur:0:2}" "${cur:2}" ;;
    [/-][fF]*) _kestrine_formats "${cur:0:2}" "${cur:2}" ;;
    '' | [/-] | [/-]?) _kestrine_switch "$cur" ;;
  esac
}

# Switches that start with what was typed. Several are shown with their
# meanings (and so insert nothing); a single one is inserted bare, ready for
# its value.
_kestrine_switch() {
  local typed=$1 lead=${1:0:1} entry matches=()
  [[ -z $lead ]] && lead=/
  for entry in "${_kestrine_switches[@]}"; do
    entry=$lead${entry:1}
    [[ ${entry,,} == "${typed,,}"* ]] && matches+=("$entry")
  done
  if ((${#matches[@]} == 1)); then
    entry=${matches[0]:1:1}
    ((${#typed} == 2)) && entry=${typed:1:1}
    COMPREPLY=("$lead$entry")
    [[ $entry == [aAhH] ]] || compopt -o nospace 2>/dev/null
  else
    COMPREPLY=("${matches[@]}")
  fi
}

_kestrine_files() {
  local switch=$1 typed=$2 name shown tilde='' home=''
  local IFS=$'\n'
  # A leading ~ or ~user stays as typed, as the shell leaves it, and only the
  # rest is quoted; the names are looked up under the folder it stands for.
  if [[ $typed == '~'* ]]; then
    tilde=${typed%%/*}
    [[ $tilde =~ ^~[A-Za-z0-9._-]*$ ]] || return
    if [[ $typed != */* ]]; then
      for name in $(compgen -u -- "${tilde:1}"); do
        COMPREPLY+=("$switch~$name/")
      done
      compopt -o nospace 2>/dev/null
      return
    fi
    eval "home=$tilde"  # only a user name's characters, checked above
    [[ $home == '~'* ]] && return
    typed=$home${typed#"$tilde"}
  fi
  for name in $(compgen -f -- "$typed"); do
    if [[ -n $tilde ]]; then
      shown=$tilde$(printf %q "${name#"$home"}")
    else
      shown=$(printf %q "$name")
    fi
    if [[ -d $name ]]; then
      COMPREPLY+=("$switch$shown/")
    else
      COMPREPLY+=("$switch$shown")
    fi
  done
  # A folder is completed into, not past.
  [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
}

_kestrine_pair_types() {
  local switch=$1 typed=$2 type
  for type in "${_kestrine_types[@]}"; do
    [[ ${type,,} == "${typed,,}"* ]] && COMPREPLY+=("$switch$type")
  done
}

# The report formats after /f, matched without regard to case.
_kestrine_formats() {
  local switch=$1 typed=$2 format
  for format in text csv; do
    [[ $format == "${typed,,}"* ]] && COMPREPLY+=("$switch$format")
  done
}

complete -F _kestrine kestrine
