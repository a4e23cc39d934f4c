#!/bin/bash
# Runs every shell command that README.md and docs/*.md show, against a
# build tree, and fails naming the file and line of each command that
# exits otherwise than the page says or whose output differs from the
# output shown after it.
#
# Usage: docs_commands.sh SOURCE_DIR BUILD_DIR FILES_DIR
#
# The commands of a page:
#  - a fenced block whose language is sh, shell, bash or console, and an
#    indented code block: where some of its lines start with "$ ", those
#    lines, each followed by its shown output (the lines up to the next
#    "$ " line); otherwise every line but comments. A line ending in "\"
#    goes on on the next.
#  - after the fence's language, status=N says that its commands exit
#    with N (default 0), and skip=REASON (the rest of the line) that they
#    are not run here, and why.
# In shown output, a line "..." stands for any lines (none included), and
# a line ending in " ..." for a line that begins with what comes before.
#
# Each page runs in a scratch folder of its own holding a copy of
# FILES_DIR and "build", a link to BUILD_DIR, which also leads PATH (so
# "orzu" is the built tool); the commands of a block run in turn in one
# shell, as a reader would type them. Output is the
# standard output and error streams together, in which the build tree's
# path is written "build" and the scratch folder's path is dropped, as
# the pages show paths from the folder that they run in.
set -u

source_dir=$1
build_dir=$(cd "$2" && pwd -P) || exit 1
files_dir=$3
# One block's commands, in seconds.
block_timeout=300

scratch_root=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch_root"' EXIT
# Each command's output and status, beside the pages' folders.
runs=$scratch_root/runs

# The commands found, in page order: where, the block each belongs to,
# the text, the status that the page expects, the shown output and the
# line it starts on, and why it is skipped (empty: it is run).
where=() block_of=() text=() want=() shown=() shown_at=() skip=()
blocks=0
passed=0 failed=0 skipped=0 unreached=0

# Adds the commands of one block: $1 page, $2 the block's first line,
# $3 expected status, $4 skip reason, then the block's lines.
add_block() {
    local page=$1 first=$2 status=$3 reason=$4
    shift 4
    local lines=("$@") prompted=0 n=-1 line i continued=0
    local line_re='^\$ (.*)$'
    for line in "${lines[@]}"; do
        [[ $line =~ $line_re ]] && prompted=1
    done
    blocks=$((blocks + 1))
    for i in "${!lines[@]}"; do
        line=${lines[i]}
        if ((continued)); then
            text[n]+=$'\n'$line
        elif ((prompted)) && [[ $line =~ $line_re ]]; then
            line=${BASH_REMATCH[1]}
        elif ((prompted)); then
            ((n >= 0)) || continue
            [[ -n ${shown[n]} ]] || shown_at[n]=$((first + i))
            shown[n]+=$line$'\n'
            continue
        elif [[ $line =~ ^[[:space:]]*(#|$) ]]; then
            continue
        fi
        if ((!continued)); then
            n=${#where[@]}
            where[n]=$page:$((first + i)) block_of[n]=$blocks text[n]=$line want[n]=$status
            shown[n]="" shown_at[n]=0 skip[n]=$reason
        fi
        continued=0
        [[ $line == *\\ ]] && continued=1
    done
}

# Reads one page's blocks.
read_page() {
    local page=$1 path=$2 number=0 line fence="" lang="" info="" first=0
    local in_list=0 prev_blank=1 indented=0
    local block=()
    local fence_re='^ {0,3}(```+|~~~+)[[:space:]]*([^[:space:]]*)[[:space:]]*(.*)$'
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        if [[ -n $fence ]]; then
            if [[ $line =~ ^\ {0,3}${fence:0:1}{${#fence},}[[:space:]]*$ ]]; then
                [[ $lang =~ ^(sh|shell|bash|console)$ ]] && add_fenced "$page" "$first" "$info" "${block[@]}"
                fence="" block=()
            else
                block+=("$line")
            fi
            continue
        fi
        if ((indented)); then
            if [[ $line == "    "* || -z ${line//[[:space:]]/} ]]; then
                block+=("${line#    }")
                continue
            fi
            end_indented "$page" "$first"
        fi
        if [[ $line =~ $fence_re ]]; then
            fence=${BASH_REMATCH[1]} lang=${BASH_REMATCH[2]} info=${BASH_REMATCH[3]} first=$((number + 1)) block=()
        elif [[ $line == "    "* ]] && ((prev_blank && !in_list)); then
            indented=1 first=$number block=("${line#    }")
        elif [[ $line =~ ^[[:space:]]*([-*+]|[0-9]+[.\)])[[:space:]] ]]; then
            in_list=1
        elif [[ -n ${line//[[:space:]]/} && $line != [[:space:]]* ]]; then
            in_list=0
        fi
        [[ -z ${line//[[:space:]]/} ]] && prev_blank=1 || prev_blank=0
    done <"$path"
    ((indented)) && end_indented "$page" "$first"
    if [[ -n $fence ]]; then
        echo "FAILED $page:$((first - 1)): a fence that is never closed, so no command after it is found"
        failed=$((failed + 1))
    fi
}

# An indented block ends at its last line that is not blank.
end_indented() {
    while ((${#block[@]})) && [[ -z ${block[-1]//[[:space:]]/} ]]; do
        unset 'block[-1]'
    done
    add_block "$1" "$2" 0 "" "${block[@]}"
    indented=0 block=()
}

# A fenced block, with the marks of its info string ($3).
add_fenced() {
    local page=$1 first=$2 info=$3 status=0 reason=""
    shift 3
    [[ $info =~ (^|[[:space:]])status=([0-9]+) ]] && status=${BASH_REMATCH[2]}
    [[ $info =~ (^|[[:space:]])skip=(.*)$ ]] && reason=${BASH_REMATCH[2]}
    add_block "$page" "$first" "$status" "$reason" "$@"
}

# Whether output ($2) matches shown output ($1), with its "..." lines;
# if not, mismatch says where, naming the lines of page $3 from $4 on.
matches() {
    local -a pattern=() actual=()
    mapfile -t pattern <<<"${1%$'\n'}"
    while ((${#pattern[@]})) && [[ -z ${pattern[-1]//[[:space:]]/} ]]; do
        unset 'pattern[-1]'
    done
    [[ -z $2 ]] || mapfile -t actual <<<"$2"
    local p=0 a=0 np=${#pattern[@]} na=${#actual[@]}
    while ((p < np)); do
        if [[ ${pattern[p]} =~ ^[[:space:]]*\.\.\.$ ]]; then
            p=$((p + 1))
            ((p == np)) && return 0
            # The elided lines end at the first one that the next shown line matches.
            while ((a < na)) && ! line_matches "${pattern[p]}" "${actual[a]}"; do
                a=$((a + 1))
            done
        fi
        if ((a == na)); then
            mismatch="the output ends where $3:$(($4 + p)) shows \"${pattern[p]}\""
            return 1
        fi
        if ! line_matches "${pattern[p]}" "${actual[a]}"; then
            mismatch="output line $((a + 1)) is \"${actual[a]}\" where $3:$(($4 + p)) shows \"${pattern[p]}\""
            return 1
        fi
        p=$((p + 1)) a=$((a + 1))
    done
    ((a == na)) && return 0
    mismatch="output line $((a + 1)), \"${actual[a]}\", is more than the page shows"
    return 1
}

line_matches() {
    if [[ $1 == *" ..." ]]; then
        [[ $2 == "${1%...}"* ]]
    else
        [[ $2 == "$1" ]]
    fi
}

# Runs one block's commands, $2 to $3, in the scratch folder $1; each
# leaves its output and status in runs, and a command that exits
# otherwise than expected ends the block.
run_block() {
    local work=$1 from=$2 to=$3 i
    mkdir -p "$runs" && : >"$runs/commands"
    for ((i = from; i <= to; i++)); do
        printf '%s\0%s\0%s\0' "$i" "${want[i]}" "${text[i]}" >>"$runs/commands"
    done
    (cd "$work" && PATH=$build_dir:$PATH exec timeout "$block_timeout" bash -c '
        while IFS= read -r -d "" doc_i && IFS= read -r -d "" doc_want && IFS= read -r -d "" doc_text; do
            eval "$doc_text" >"$1/$doc_i.out" 2>&1 </dev/null
            doc_status=$?
            echo "$doc_status" >"$1/$doc_i.status"
            [ "$doc_status" = "$doc_want" ] || exit 0
        done <"$1/commands"' docs_commands "$runs")
}

# Checks command $1 of a block that ran in $2: 0 passed, 1 its output
# differs, 2 it did not finish, 3 its status differs (which ends the block).
check_command() {
    local i=$1 work=$2 output status
    [[ -f $runs/$i.status ]] || return 2
    status=$(<"$runs/$i.status")
    output=$(<"$runs/$i.out")
    output=${output//"$build_dir"/build}
    output=${output//"$work"\//}
    output=${output//"$work"/.}
    if [[ $status != "${want[i]}" ]]; then
        report "$i" "exited with status $status where the page expects ${want[i]}" "$output"
        return 3
    fi
    if [[ -n ${shown[i]//[[:space:]]/} ]] && ! matches "${shown[i]}" "$output" "${where[i]%:*}" "${shown_at[i]}"; then
        report "$i" "gave other output than the page shows: $mismatch" "$output"
        return 1
    fi
    return 0
}

# Names command $1, how it failed ($2) and its output ($3).
report() {
    printf 'FAILED %s: `%s`\n  %s' "${where[$1]}" "${text[$1]}" "$2"
    if [[ -z $3 ]]; then
        printf '; no output\n'
    else
        printf '; its output:\n'
        printf '%s\n' "$3" | sed 's/^/    | /'
    fi
}

pages=("$source_dir/README.md" "$source_dir"/docs/*.md)
for path in "${pages[@]}"; do
    [[ -f $path ]] || continue
    read_page "${path#"$source_dir"/}" "$path"
done

declare -A skip_counts skip_places
page_work=""
for ((start = 0; start < ${#where[@]}; start = end + 1)); do
    end=$start
    while ((end + 1 < ${#where[@]})) && [[ ${block_of[end + 1]} == "${block_of[start]}" ]]; do
        end=$((end + 1))
    done
    page=${where[start]%:*}
    if [[ -n ${skip[start]} ]]; then
        count=$((end - start + 1)) reason=${skip[start]}
        skipped=$((skipped + count))
        skip_counts[$reason]=$((${skip_counts[$reason]:-0} + count))
        skip_places[$reason]+=" ${where[start]}"
        continue
    fi
    if [[ $page_work != "$scratch_root/$page" ]]; then
        page_work=$scratch_root/$page
        mkdir -p "$page_work" && cp -R "$files_dir/." "$page_work" && ln -s "$build_dir" "$page_work/build"
        page_work=$(cd "$page_work" && pwd -P)
    fi
    run_block "$page_work" "$start" "$end"
    finished=$?
    ended=0
    for ((i = start; i <= end; i++)); do
        check_command "$i" "$page_work"
        case $? in
        0) passed=$((passed + 1)) ;;
        1) failed=$((failed + 1)) ;;
        3) failed=$((failed + 1)) ended=1 ;;
        *)
            if ((ended)); then
                unreached=$((unreached + 1))
                continue
            fi
            how="ended its block's shell"
            ((finished == 124)) && how="did not finish within $block_timeout s"
            report "$i" "$how" "$(cat "$runs/$i.out" 2>/dev/null)"
            failed=$((failed + 1)) ended=1
            ;;
        esac
    done
    rm -rf "$runs"
done

while IFS= read -r reason; do
    [[ -n $reason ]] && echo "skipped ${skip_counts[$reason]} (${reason}):${skip_places[$reason]}"
done < <(printf '%s\n' "${!skip_counts[@]}" | sort)
echo "docs commands: $passed passed, $failed failed, $skipped skipped, $unreached not reached after a failure"
((failed == 0)) || echo "How a page marks its commands, their output, status and skips: docs/extending.md"
if ((passed + failed == 0)); then
    echo "FAILED: no command of README.md or docs/*.md was run"
    exit 1
fi
((failed == 0))
