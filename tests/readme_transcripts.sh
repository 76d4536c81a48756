#!/usr/bin/env bash
# Runs every transcript of the README (a fenced block with "$ tevra ..." lines) as written, each
# block in a scratch directory of its own with the built tevra first on PATH, and compares what
# each command prints (stdout and stderr as a terminal shows them) with the lines below it. A
# block right after "<!-- transcript not run: WHY -->" is skipped, saying why.
# Usage: readme_transcripts.sh README TEVRA WORK
set -uo pipefail
readme=$1 tevra=$2 work=$3
rm -rf "$work" && mkdir -p "$work/bin" || exit 1
ln -s "$tevra" "$work/bin/tevra"
export PATH=$work/bin:$PATH
# What the output depends on, held still: no terminal, the default width, no colours.
unset COLUMNS TEVRA_TRAY_WORKER
export LC_ALL=C
# stdbuf preloads its library ahead of a sanitizer build's runtime, which is harmless here.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

failures=0 blocks=0 skipped=0
block=() inside=0 skip="" number=0 line_number=0 start=0

# tevra's stdout line by line, as on a terminal, so that its lines and stderr's come in the
# order a reader of the transcript saw them.
terminal_like() {
	if [[ $1 == tevra* ]]; then
		printf 'stdbuf -oL %s' "$1"
	else
		printf '%s' "$1"
	fi
}

run_block() {
	local dir=$work/block$number script=$work/block$number.sh expected=$work/block$number.expected
	mkdir -p "$dir"
	: >"$script"
	: >"$expected"
	local i=0 line continued=0
	for line in "${block[@]}"; do
		# A command that ends in a backslash goes on over the next line.
		if [[ $continued == 1 ]]; then
			if [[ $line == *'\' ]]; then
				printf '%s\n' "$line" >>"$script"
			else
				printf '%s 2>&1\n' "$line" >>"$script"
				continued=0
			fi
			continue
		fi
		if [[ $line == '$ '*'\' ]]; then
			i=$((i + 1))
			printf '__status=$?; printf "@@ %d\\n"; (exit $__status)\n%s\n' "$i" \
				"$(terminal_like "${line#\$ }")" >>"$script"
			printf '@@ %d\n' "$i" >>"$expected"
			continued=1
			continue
		fi
		if [[ $line == '$ '* ]]; then
			i=$((i + 1))
			# The mark between commands keeps the last one's status for `echo $?`.
			printf '__status=$?; printf "@@ %d\\n"; (exit $__status)\n%s 2>&1\n' "$i" \
				"$(terminal_like "${line#\$ }")" >>"$script"
			printf '@@ %d\n' "$i" >>"$expected"
		else
			printf '%s\n' "$line" >>"$expected"
		fi
	done
	(cd "$dir" && bash "$script") >"$work/block$number.out" 2>&1
	# A blank line between a command's output and the next command is the README's spacing.
	# The wall time a run of many cameras took is the machine's, not the tool's: not compared.
	for file in "$expected" "$work/block$number.out"; do
		awk '/^@@ [0-9]+$/ { blanks = 0 } /^$/ { blanks++; next } { while (blanks > 0) { print ""; blanks-- } print }' \
			"$file" | sed -E 's/(cameras? succeeded in )[0-9.]+ s/\1(wall time) s/' >"$file.trimmed" &&
			mv "$file.trimmed" "$file"
	done
	if ! diff -u "$expected" "$work/block$number.out" >"$work/block$number.diff"; then
		echo "FAILED: the README's transcript at line $start differs from what the commands print:"
		cat "$work/block$number.diff"
		failures=$((failures + 1))
	else
		echo "ok: the README's transcript at line $start"
	fi
}

while IFS= read -r text || [ -n "$text" ]; do
	line_number=$((line_number + 1))
	if [[ $inside == 0 && $text =~ ^'<!-- transcript not run: '(.*)' -->'$ ]]; then
		skip=${BASH_REMATCH[1]}
		continue
	fi
	if [[ $text == '```'* ]]; then
		if [[ $inside == 0 ]]; then
			inside=1 block=() start=$((line_number + 1))
			continue
		fi
		inside=0
		local_has=0
		for l in "${block[@]}"; do [[ $l == '$ tevra'* ]] && local_has=1; done
		if [[ $local_has == 1 ]]; then
			number=$((number + 1))
			if [ -n "$skip" ]; then
				echo "skipped: the README's transcript at line $start: $skip"
				skipped=$((skipped + 1))
			else
				blocks=$((blocks + 1))
				run_block
			fi
		fi
		skip=""
		continue
	fi
	[[ $inside == 1 ]] && block+=("$text")
done <"$readme"

echo "$blocks transcripts run, $skipped skipped, $failures differ"
[ "$blocks" -gt 0 ] || { echo "FAILED: no transcript found in $readme"; exit 1; }
exit $((failures > 0))
