#!/usr/bin/env bash
# Builds the native tree in every build type (Debug, Release, RelWithDebInfo, MinSizeRel) with
# CMake's default generator and with Ninja, by GCC and by clang, with warnings as errors, runs
# each one's tests, and prints a table of what built and passed. Each tree is removed once it
# has been tested (TEVRA_MATRIX_KEEP=1 keeps them in build/matrix/).
#
#   scripts/matrix.sh [COMPILER...]     COMPILER: gcc, clang (both)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TEVRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(gcc clang)
work=$root/build/matrix
mkdir -p "$work"
rows=()
failed=0
for compiler in "${compilers[@]}"; do
	case "$compiler" in
	gcc) cc=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
	clang) cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
	*) echo "matrix.sh: unknown compiler '$compiler' (gcc, clang)" >&2; exit 2 ;;
	esac
	for type in Debug Release RelWithDebInfo MinSizeRel; do
		for generator in default Ninja; do
			name=$compiler-$type-$generator
			tree=$work/$name
			log=$work/$name.log
			gen=()
			[ "$generator" = default ] || gen=(-G "$generator")
			began=$SECONDS
			rm -rf "$tree"
			echo "== $name"
			result=FAIL counts=""
			if ! cmake -S "$root" -B "$tree" "${gen[@]}" "${cc[@]}" -DCMAKE_BUILD_TYPE="$type" \
				-DTEVRA_WERROR=ON >"$log" 2>&1; then
				counts="configure failed"
			elif ! cmake --build "$tree" -j "$jobs" >>"$log" 2>&1; then
				counts="build failed"
			else
				(cd "$tree" && ctest --no-tests=error -j "$jobs" --output-on-failure) >>"$log" 2>&1
				status=$?
				counts=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
				[ $status -eq 0 ] && result=PASS
			fi
			[ $result = PASS ] || { failed=$((failed + 1)); tail -n 30 "$log"; }
			rows+=("$(printf '%-6s %-15s %-8s %s %4ds  %s' "$compiler" "$type" "$generator" \
				"$result" $((SECONDS - began)) "${counts:-no ctest result}")")
			[ "${TEVRA_MATRIX_KEEP:-0}" = 1 ] || [ $result = FAIL ] || rm -rf "$tree"
		done
	done
done
echo
echo "== matrix (logs in $work)"
printf '%s\n' "${rows[@]}"
exit $((failed > 0))
