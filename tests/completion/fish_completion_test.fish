#!/usr/bin/env fish
# fish_completion_test.fish SCRIPT WORK: sources the completion SCRIPT and asks
# fish, as its Tab does (complete -C), what it offers for words typed in a
# scratch folder WORK.
set -l script (realpath $argv[1])
set -l work $argv[2]
rm -rf $work; and mkdir -p $work/maps; and cd $work; or exit 1
touch sectors.txt ports.txt 'my ports.txt' maps/big.txt
source $script; or exit 1
set -g HOME $work

set -g failures 0
# expect WORD REPLY...: the candidates offered for WORD (without their
# meanings), in any order.
function expect
    set -l word $argv[1]
    set -l got (complete -C"kestrine /n300 $word" | string replace -r '\t.*' '' | sort)
    set -l want (printf '%s\n' $argv[2..-1] | sort)
    if test "$got" != "$want"
        printf 'completing "%s"\n  expected: %s\n  got:      %s\n' $word (string join ' | ' -- $want) \
            (string join ' | ' -- $got)
        set failures (math $failures + 1)
    end
end

# File names glued to their switch, in either form and case.
expect /ssec /ssectors.txt
expect -Rpo -Rports.txt
expect /bm '/bmy ports.txt' /bmaps/
expect '/bmy\ p' '/bmy ports.txt'
expect /omaps/ /omaps/big.txt
expect /o /omaps/ /osectors.txt /oports.txt '/omy ports.txt'
expect /snone
# A leading ~ is kept as typed.
expect '/s~/sec' '/s~/sectors.txt'
expect '/o~/maps/' '/o~/maps/big.txt'
# Pair types after /t, matched without regard to case.
expect /tx /txBS_xSB /txxB_xxB /txxS_xxS
expect -tbbs_b -tBBS_BSB
expect /TBS /TBSx_SBx
expect /tq
# Report formats after /f, in either case.
expect /f /ftext /fcsv
expect -FC -Fcsv
expect /fz
# A switch that takes a value is left as typed, for its value to follow;
# one without is completed.
expect /Z
expect /w
expect -L
expect -a -a
# Every switch, in the form typed.
set -l all /n /c /a /p /d /z /b /s /r /o /t /f /w /l /h
expect - (string replace / - -- $all)
expect '' $all
# A bare word is refused by kestrine, and numbers are not guessed.
expect sectors
expect /n12

# Each switch is offered with its meaning.
set -l meaning (complete -C"kestrine /n300 /" | string match '/r*')
if test "$meaning" != /r\tport\ data\ file
    printf 'the meaning of /r is "%s"\n' $meaning
    set failures (math $failures + 1)
end
# The command is completed by this script only.
if not complete -c kestrine | string match -q '*__kestrine_complete*'
    echo "no completion registered for kestrine"
    set failures (math $failures + 1)
end
test $failures -eq 0; or begin
    echo "$failures fish completion checks failed"
    exit 1
end
echo "fish completion checks passed"
