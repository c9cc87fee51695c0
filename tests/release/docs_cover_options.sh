#!/usr/bin/env bash
# What savefile-store's help says it takes, its man page and its bash
# completion all know, so that neither falls behind the program:
# - every command that "savefile-store --help" lists has its own subsection
#   (.SS) in the man page and is completed after the program's name;
# - every option that "savefile-store --help" prints is under OPTIONS in the
#   man page and is completed before a command;
# - every option that "savefile-store COMMAND --help" prints is in that
#   command's subsection (-h and --help once, under OPTIONS) and is completed
#   after that command;
# - every exit status the help names is under EXIT STATUS.
# Only this way round: the man page and the completion may know more than
# today's program (a command line still being built).
# Usage: docs_cover_options.sh SAVEFILE_STORE MAN_PAGE COMPLETION
set -euo pipefail
program=$1 man_page=$2 completion=$3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The options of a help text: the first field of each line of its
# "Options:" section, split at commas ("-g,--game TITLE" gives -g and --game).
help_options() {
    awk '/^[^ ].*:$/ { section = $0; next }
         /^$/ { section = "" }
         section == "Options:" && /^ +-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}
help_commands() {
    awk '/^[^ ].*:$/ { section = $0; next }
         /^$/ { section = "" }
         section == "Commands:" && /^ +[a-z]/ { print $1 }'
}
# The exit statuses a help names: after "Exit status:", each number that
# starts an item (after the colon, a comma or at the start of a line).
help_statuses() {
    awk '/Exit status:/ { on = 1; sub(/.*Exit status:/, "") }
         on && /^$/ { on = 0 }
         on { gsub(/,/, "\n"); print }' | grep -oE '^ *[0-9]+( |$)' | tr -d ' ' | sort -un
}

top_help=$("$program" --help)
mapfile -t commands < <(help_commands <<<"$top_help")
mapfile -t top_options < <(help_options <<<"$top_help")
mapfile -t statuses < <(help_statuses <<<"$top_help")
((${#commands[@]})) || fail "no commands found in savefile-store --help"
((${#top_options[@]})) || fail "no options found in savefile-store --help"
((${#statuses[@]})) || fail "no exit statuses found in savefile-store --help"

# The man page as text, one paragraph a line (no line is broken, no word
# hyphenated), in ASCII.
man_text=$(LC_ALL=C MANWIDTH=2000 man -l "$man_page" 2>/dev/null | col -b)
# The text of a section (.SH, at the start of a line) or subsection (.SS,
# three spaces in), up to the next heading.
man_section() {
    awk -v heading="$1" '
        /^[^ \t]/ || /^   [^ \t]/ { on = ($0 == heading); next }
        on' <<<"$man_text"
}
has_option() {
    grep -qE -- "(^|[^[:alnum:]-])$2([^[:alnum:]-]|\$)" <<<"$1"
}

# What the completion offers when the line up to the cursor is $1: the
# function that "complete -p" names, called as bash calls it, in a subshell.
completions() {
    bash -c '
        source "$1" || exit 1
        spec=$(complete -p savefile-store) || exit 1
        [[ $spec =~ -F\ ([^ ]+) ]] || exit 1
        COMP_LINE=$2 COMP_POINT=${#2} COMPREPLY=()
        "${BASH_REMATCH[1]}" savefile-store "" ""
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$1"
}
offers() {
    grep -qxF -- "$2" <<<"$1"
}

man_options=$(man_section OPTIONS)
offered=$(completions "savefile-store -")
for option in "${top_options[@]}"; do
    has_option "$man_options" "$option" || fail "savefile-store $option is not under OPTIONS in the man page"
    offers "$offered" "$option" || fail "the completion does not offer savefile-store $option"
done

offered=$(completions "savefile-store ")
for command in "${commands[@]}"; do
    offers "$offered" "$command" || fail "the completion does not offer the command $command"
    section=$(man_section "   $command")
    [[ -n $section ]] || fail "the man page has no subsection for the command $command"
    mapfile -t options < <("$program" "$command" --help | help_options)
    ((${#options[@]})) || fail "no options found in savefile-store $command --help"
    offered_here=$(completions "savefile-store $command -")
    for option in "${options[@]}"; do
        case $option in
        -h | --help) has_option "$man_options" "$option" || fail "$option is not under OPTIONS in the man page" ;;
        *) has_option "$section" "$option" || fail "savefile-store $command $option is not in the man page's $command" ;;
        esac
        offers "$offered_here" "$option" || fail "the completion does not offer $option after $command"
    done
done

man_statuses=$(man_section "EXIT STATUS" | grep -oE '^ +[0-9]+( |$)' | tr -d ' ')
for status in "${statuses[@]}"; do
    grep -qx "$status" <<<"$man_statuses" || fail "exit status $status is not under EXIT STATUS in the man page"
done

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the man page and the completion know the ${#commands[@]} commands, their options and ${#statuses[@]} exit statuses"
