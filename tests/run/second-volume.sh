#!/bin/sh
# A second volume for the staging tests: a tmpfs mounted inside the prefix's own
# folder (not under drive_c) and drive V: pointing at it, so that a move between
# C: and V: crosses Linux file systems as a move between two Windows volumes
# does. "down" removes the drive letter and the mount again. Nothing points
# outside the prefix.
# Usage: second-volume.sh up|down <prefix>
set -eu
action=$1 prefix=$2
mountpoint="$prefix/second-volume"
drive="$prefix/dosdevices/v:"
case "$action" in
  up)
    mkdir -p "$mountpoint"
    mountpoint -q "$mountpoint" || mount -t tmpfs -o size=256m,mode=0755 orva-second-volume "$mountpoint"
    mkdir -p "$mountpoint/temp"
    ln -sfn ../second-volume "$drive"
    ;;
  down)
    rm -f "$drive"
    if mountpoint -q "$mountpoint"; then umount "$mountpoint"; fi
    rmdir "$mountpoint" 2>/dev/null || true
    ;;
  *) echo "usage: $0 up|down <prefix>" >&2; exit 2 ;;
esac
