#!/usr/bin/env bash
# private_mounts.sh SOURCE=TARGET... -- COMMAND...: runs COMMAND as the calling user in a mount
# namespace of its own where each SOURCE (a file, a device node or a folder) is bound onto
# TARGET, or a SOURCE of tmpfs:OPTIONS (tmpfs:size=8k) is a fresh tmpfs mounted there. TARGET is
# what follows the last '='. Nothing of it reaches the machine's mounts, and a bound TARGET
# cannot be replaced. ?SOURCE=TARGET binds only where the other binds are mounts too (where
# root makes its own device nodes instead, it is left out).
#
# Needs no root: an unprivileged user namespace owns the mounts, and the kernel turns the shared
# mounts it copies into slaves, so they cannot propagate back. Where user namespaces are not to
# be had (a chroot, or a system that turned them off) root gets a plain mount namespace; without
# either it says SKIPPED with the reason (which ctest counts as a skip) and exits 77.
set -euo pipefail
skip=77 # the customary exit code of a test that cannot run here
no_namespace="SKIPPED: no private mount namespace here"
fail() {
	echo "private_mounts.sh: $*" >&2
	exit 1
}

# Inside the namespace: bind, then drop back to the caller's user and run the command.
if [ "${PRIVATE_MOUNTS_STAGE:-}" = inside ]; then
	mode=$PRIVATE_MOUNTS_MODE uid=$PRIVATE_MOUNTS_UID gid=$PRIVATE_MOUNTS_GID
	unset PRIVATE_MOUNTS_STAGE PRIVATE_MOUNTS_MODE PRIVATE_MOUNTS_UID PRIVATE_MOUNTS_GID
	binds=()
	while [ "$1" != -- ]; do
		binds+=("$1")
		shift
	done
	shift
	for bind in "${binds[@]}"; do
		optional=0
		[[ $bind == '?'* ]] && optional=1 bind=${bind#\?}
		source=${bind%=*} target=${bind##*=}
		if [ "$mode" = root-unchanged ]; then
			# The mounts were copied as they are: make the one holding TARGET a slave first.
			# In a chroot the mount that holds its root is out of reach; there root makes a
			# device node of its own instead, with the same numbers.
			holder=$(findmnt -n -o TARGET -T "$target" || true)
			if [ -z "$holder" ] && { [ -c "$source" ] || [ -b "$source" ]; }; then
				type=c
				[ -b "$source" ] && type=b
				rm -f "$target"
				mknod -m "$(stat -c %a "$source")" "$target" "$type" \
					"$((0x$(stat -c %t "$source")))" "$((0x$(stat -c %T "$source")))" ||
					fail "mknod $target failed"
				continue
			fi
			if [ -z "$holder" ] && [ $optional = 1 ]; then
				continue
			fi
			if ! [ -n "$holder" ] || ! mount --make-rslave "$holder" 2>/dev/null ||
				findmnt -n -o PROPAGATION -T "$target" | grep -q shared; then
				echo "$no_namespace: a mount on $target could reach the machine's mounts" >&2
				exit "$skip"
			fi
		fi
		case "$source" in
		tmpfs:*) mount -t tmpfs -o "${source#tmpfs:}" tmpfs "$target" ||
				 fail "mount -t tmpfs -o ${source#tmpfs:} $target failed" ;;
		*) mount --rbind "$source" "$target" || fail "mount --rbind $source $target failed" ;;
		esac
	done
	if [ "$mode" = user ]; then
		exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"
	fi
	exec "$@"
fi

binds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	case "$1" in
	?*=?*) binds+=("$1") ;; # and ?SOURCE=TARGET
	*) fail "'$1' is not SOURCE=TARGET" ;;
	esac
	shift
done
[ $# -ge 2 ] || fail "usage: private_mounts.sh SOURCE=TARGET... -- COMMAND..."
shift
# The mount points: an empty file for a file or a node, a folder for a folder.
for bind in "${binds[@]}"; do
	bind=${bind#\?}
	source=${bind%=*} target=${bind##*=}
	if [[ $source == tmpfs:* ]]; then
		mkdir -p "$target"
		continue
	fi
	[ -e "$source" ] || fail "$source does not exist"
	if [ -d "$source" ]; then
		mkdir -p "$target"
	elif [ ! -e "$target" ]; then
		mkdir -p "$(dirname "$target")" && : >"$target"
	fi
done

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
if unshare --user --map-root-user --mount --propagation unchanged true 2>>"$errors"; then
	mode=user
	how=(unshare --user --map-root-user --mount --propagation unchanged)
elif [ "$(id -u)" -eq 0 ] && unshare --mount true 2>>"$errors"; then
	mode=root # unshare makes every mount of the new namespace private
	how=(unshare --mount)
elif [ "$(id -u)" -eq 0 ] && unshare --mount --propagation unchanged true 2>>"$errors"; then
	mode=root-unchanged # where / is no mount point (a chroot): each mount is made a slave
	how=(unshare --mount --propagation unchanged)
else
	# A kernel or a container without the feature: the test cannot run here, and says so.
	echo "$no_namespace: $(tr '\n' ' ' <"$errors")(a user namespace" \
		"needs them enabled and no chroot; a plain one needs root with CAP_SYS_ADMIN)" >&2
	exit "$skip"
fi
rm -f "$errors"
trap - EXIT
PRIVATE_MOUNTS_STAGE=inside PRIVATE_MOUNTS_MODE=$mode PRIVATE_MOUNTS_UID=$(id -u) \
	PRIVATE_MOUNTS_GID=$(id -g) exec "${how[@]}" bash "$0" "${binds[@]}" -- "$@"
