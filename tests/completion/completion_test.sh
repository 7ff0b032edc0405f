#!/usr/bin/env bash
# completion_test.sh SCRIPT WORK [OTHER...]: sources the completion SCRIPT and
# checks what it offers for words typed in a scratch folder WORK, and that the
# completions for other shells, OTHER, list the same switches and meanings.
set -u
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2
others=("${@:3}")
rm -rf "$work" && mkdir -p "$work/maps" && cd "$work" || exit 1
touch sectors.txt ports.txt 'my ports.txt' maps/big.txt

# shellcheck source=/dev/null
source "$script" || exit 1

failures=0
# expect WORD REPLY...: the completions offered for WORD, in any order.
expect() {
  local word=$1
  shift
  COMP_WORDS=(kestrine /n300 "$word")
  COMP_CWORD=2
  COMP_LINE="kestrine /n300 $word"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kestrine 2>/dev/null
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$want" ]]; then
    printf 'completing "%s"\n  expected: %s\n  got:      %s\n' "$word" "${want//$'\n'/ | }" \
      "${got//$'\n'/ | }"
    failures=$((failures + 1))
  fi
}

# File names glued to their switch, in either form and case.
expect /ssec /ssectors.txt
expect -Rpo -Rports.txt
expect /bm '/bmy\ ports.txt' /bmaps/
expect /omaps/ /omaps/big.txt
expect /o /omaps/ /osectors.txt /oports.txt '/omy\ ports.txt'
expect /snone
# A leading ~ is kept as the shell keeps it; only the rest is quoted.
HOME=$work
expect '/s~/sec' '/s~/sectors.txt'
expect '/b~/my' '/b~/my\ ports.txt'
expect '/o~/maps/' '/o~/maps/big.txt'
expect '/s~no-such-user-here/x'
# Pair types after /t, matched without regard to case.
expect /tx /txBS_xSB /txxB_xxB /txxS_xxS
expect -tbbs_b -tBBS_BSB
expect /TBS /TBSx_SBx
expect /tq
# Report formats after /f, in either case.
expect /f /ftext /fcsv
expect -FC -Fcsv
expect /fx
# One switch left: inserted bare, ready for its value.
expect /Z /Z
expect /w /w
expect -L -L
expect -c -c
# Several: shown with the usage text's meanings.
if ! [[ $(declare -p _kestrine_switches) == *'/r<filename> - port data file'* ]]; then
  echo "the switch list lacks the meaning of /r"
  failures=$((failures + 1))
fi
expect - "${_kestrine_switches[@]/#\//-}"
expect "" "${_kestrine_switches[@]}"
# A bare word is refused by kestrine, and numbers are not guessed.
expect sectors
expect /n12

# The entries are written alike in every shell's script.
# (Compared through files: /dev/fd, which <(...) needs, is not on every system.)
entries() { grep -o '^ *"/[a-z][^"]* - [^"]*"' "$1" | sed 's/^ *//' >"$2"; }
entries "$script" "$work/entries"
for other in "${others[@]}"; do
  entries "$other" "$work/other-entries"
  if ! diff "$work/entries" "$work/other-entries" >/dev/null; then
    echo "$other lists other switches or meanings than $script:"
    diff "$work/entries" "$work/other-entries"
    failures=$((failures + 1))
  fi
done

# The script registers itself for the command.
if [[ $(complete -p kestrine 2>/dev/null) != "complete -F _kestrine kestrine" ]]; then
  echo "no completion registered for kestrine"
  failures=$((failures + 1))
fi
((failures == 0)) || { echo "$failures completion checks failed"; exit 1; }
echo "completion checks passed"
