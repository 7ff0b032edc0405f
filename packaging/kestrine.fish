# fish completion for kestrine: the switches with their meanings, file names
# glued to /s /r /o /b, the pair types after /t and the report formats after
# /f, in the / and - forms alike. The values are glued to their switch, so each
# completion is the whole word.

# One entry a switch, as the usage text shows it: "/x<value> - meaning". The
# bash and zsh completions list the same entries.
set -g __kestrine_switches \
    "/n# - number of sectors in universe (1 to 65535); default 1000" \
    "/c# - minimum capacity of relevant products (0 to 65535); default 0" \
    "/a - use capacities as reported - no calculations" \
    "/p# - priority class (1 to 4); default=2" \
    "/d# - priority delta (0 to 31); default=0" \
    "/z# - zap port from binary data file" \
    "/b<filename> - binary port data file" \
    "/s<filename> - sector data file" \
    "/r<filename> - port data file" \
    "/o<filename> - report file; default 'pairs.lst'" \
    "/t<mask> - type of ports to find" \
    "/f<format> - report format, text (default) or csv" \
    "/w# - explain the neighbours of a sector" \
    "/l# - the sector you are in: pairs nearest to it first" \
    "/h - show the usage text"
set -g __kestrine_types BBS_SSB BxS_SxB xBS_xSB BBS_BSB BSx_SBx xxB_xxB xxS_xxS
set -g __kestrine_formats text csv

# The candidates for the word under the cursor, each with its meaning after a tab.
function __kestrine_complete
    set -l word (commandline -ct)
    set -l switch (string sub -l 2 -- $word)
    set -l typed (string sub -s 3 -- $word)
    if string match -qr '^[/-][sSrRoObB]' -- $word
        # fish's own file names, with a leading ~ kept as typed.
        for name in (complete -C"__kestrine_file_name $typed")
            printf '%s\n' $switch$name
        end
    else if string match -qr '^[/-][tT]' -- $word
        printf '%s\tpair type\n' $switch$__kestrine_types
    else if string match -qr '^[/-][fF]' -- $word
        printf '%s\treport format\n' $switch$__kestrine_formats
    else if string match -qr '^[/-]?$' -- $word
        __kestrine_switch_list (string sub -l 1 -- $word)
    else if string match -qr '^[/-][aAhH]$' -- $word
        # A switch without a value is complete: fish adds the space after it.
        printf '%s\n' $word
    end
    # Any other whole switch is left as it is, for fish would add a space
    # after it and its value goes straight after.
end

# Every switch, written with the lead typed (/ when none), and its meaning.
function __kestrine_switch_list
    set -l lead $argv[1]
    test -n "$lead"; or set lead /
    for entry in $__kestrine_switches
        set -l name (string replace -r '^/(.).*' '$1' -- $entry)
        set -l meaning (string replace -r '^[^ ]* - ' '' -- $entry)
        printf '%s\t%s\n' $lead$name $meaning
    end
end

complete -c kestrine -f -a '(__kestrine_complete)'
