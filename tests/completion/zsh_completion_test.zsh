#!/usr/bin/env zsh
# zsh_completion_test.zsh FOLDER WORK: an interactive zsh in a pseudo-terminal
# loads the completion from FOLDER as compinit finds it; words are typed there,
# in a scratch folder WORK, followed by Tab. Widgets of the shell under test
# write to WORK/results the matches offered and the command line after the Tab.
zmodload zsh/zpty || exit 1
folder=${1:A}
work=${2:a}
rm -rf $work && mkdir -p $work/maps && cd $work || exit 1
touch sectors.txt ports.txt 'my ports.txt' maps/big.txt
results=$work/results
: >$results

zpty shell 'zsh -f -i' || exit 1
finish() { zpty -d shell 2>/dev/null }
trap finish EXIT
send() { zpty -w -n shell "$1" }
send "HOME=${(q)work} LISTMAX=10000 PS1='> ' PS2= RPS1=
bindkey -e
fpath=(${(q)folder} \$fpath)
autoload -Uz compinit && compinit -u -D
# Every match that the completion adds, with the part of the word before it.
compadd() {
  if [[ \${@[1,(i)--]} != *-[OAD]* ]]; then
    local -a found
    builtin compadd -O found \"\$@\"
    (( \$#found )) && print -rl -- \"\$IPREFIX\"\${^found} >>${(q)results}
  fi
  builtin compadd \"\$@\"
}
started() { print -r -- 'typed:' >>${(q)results} }
finished() { print -r -- \"line:\$BUFFER\" >>${(q)results} }
zle -N started && zle -N finished
bindkey '^Xs' started '^Xf' finished
print RE''ADY
"
# Only then the words: typed ahead, they would be lost when the line editor starts.
zpty -r -m shell ready '*READY*' || { print "zsh did not start"; exit 1 }

# Types each word after `kestrine /n300`, then Tab, and waits for what it gave.
typeset -a words
type_all() {
  local word n=0 line
  for word in "${words[@]}"; do
    send $'\C-Xs'"kestrine /n300 $word"$'\t\C-Xf\C-U'
    n=$((n + 1))
  done
  for _ in {1..300}; do
    # Drained as it comes, so that a listing cannot fill the terminal.
    while zpty -r -t shell line 2>/dev/null; do :; done
    (( $(grep -c "^line:" $results) >= n )) && return 0
    sleep 0.1
  done
  print "zsh gave no answer to every word"
  return 1
}

# expect WORD LINE MATCH...: after WORD and Tab the command line is
# `kestrine /n300 LINE`, and the completion added the matches MATCH, in any order
# (for file names, only the line is checked).
typeset -a cases
expect() { cases+=("${(pj:\0:)@}") }

# File names glued to their switch, in either form and case, quoted as zsh does.
expect /ssec '/ssectors.txt '
expect -Rpo '-Rports.txt '
expect /bmy '/bmy\ ports.txt '
expect /bma '/bmaps/'
expect /omaps/ '/omaps/big.txt '
expect /snone /snone
# A leading ~ is kept as typed.
expect '/s~/sec' '/s~/sectors.txt '
expect '/o~/maps/b' '/o~/maps/big.txt '
# Pair types after /t, matched without regard to case.
expect /tx /tx /txBS_xSB /txxB_xxB /txxS_xxS
expect -tbbs_b '-tBBS_BSB ' -tBBS_BSB
expect /TBS '/TBSx_SBx ' /TBSx_SBx
expect /tq /tq
# Report formats after /f, in either case.
expect /f /f /ftext /fcsv
expect -FC '-Fcsv ' -Fcsv
expect /fx /fx
# One switch left: inserted bare, ready for its value; a space only after one without.
expect /Z /z /z
expect /w /w /w
expect -L -l -l
expect -a '-a ' -a
# Several: every switch, in the form typed, each shown with its meaning.
all=(/n /c /a /p /d /z /b /s /r /o /t /f /w /l /h)
expect - - ${all/#\//-}
expect '' / $all
# A bare word is refused by kestrine, and numbers are not guessed.
expect sectors sectors
expect /n12 /n12

for entry in $cases; do
  parts=("${(@0)entry}")
  words+=("$parts[1]")
done
type_all || exit 1

# The results, word by word: the matches, then the line.
failures=0
typeset -a got
index=0
check() {
  local -a want=("${(@0)cases[index]}")
  local word=$want[1] line=$want[2]
  local -a matches=("${(@)want[3,-1]}") added=("${(@)${(@)got[1,-2]}}")
  local after=${got[-1]#line:}
  if [[ $after != "kestrine /n300 $line" ]]; then
    print -r -- "completing \"$word\": the line became \"$after\", not \"kestrine /n300 $line\""
    failures=$((failures + 1))
  fi
  if [[ $word != [/-][sSrRoObB]* && ${(j:, :)${(o)added}} != ${(j:, :)${(o)matches}} ]]; then
    print -r -- "completing \"$word\""
    print -r -- "  expected: ${(j:, :)${(o)matches}}"
    print -r -- "  got:      ${(j:, :)${(o)added}}"
    failures=$((failures + 1))
  fi
}
for line in ${(f)"$(<$results)"}; do
  if [[ $line == typed: ]]; then
    index=$((index + 1)) got=()
  else
    got+=("$line")
    [[ $line == line:* ]] && check
  fi
done

(( failures == 0 )) || { print "$failures zsh completion checks failed"; exit 1 }
print "zsh completion checks passed"
