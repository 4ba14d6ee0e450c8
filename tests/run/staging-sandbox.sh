#!/bin/sh
# What the staging tests need from the Linux side:
# - drive V: on a tmpfs of its own, mounted inside the prefix's own folder (not
#   under drive_c), so that a move between C: and V: crosses file systems as a
#   move between two Windows volumes does; small, so that a test can fill it;
# - a temporary folder C:\t\linktemp whose Pathmend_Temp is a folder link to a
#   canary beside it, which Wine lists as a reparse point. The canary is not
#   empty (Wine would delete an empty target through the link) and its file is
#   read-only, so that a changed access list shows.
# "down" removes the drive letter, the mount and the link again. Nothing points
# outside the prefix.
# Usage: staging-sandbox.sh up|down <prefix>
set -eu
action=$1 prefix=$2
mountpoint="$prefix/second-volume"
drive="$prefix/dosdevices/v:"
links="$prefix/drive_c/t/linktemp"
case "$action" in
  up)
    mkdir -p "$mountpoint"
    mountpoint -q "$mountpoint" || mount -t tmpfs -o size=16m,mode=0755 orva-second-volume "$mountpoint"
    mkdir -p "$mountpoint/temp"
    ln -sfn ../second-volume "$drive"
    chmod -R u+w "$links" 2>/dev/null || true
    rm -rf "$links"
    mkdir -p "$links/canary"
    echo canary > "$links/canary/keep.txt"
    chmod a-w "$links/canary/keep.txt"
    ln -s canary "$links/Pathmend_Temp"
    ;;
  down)
    rm -f "$drive"
    if mountpoint -q "$mountpoint"; then umount "$mountpoint"; fi
    rmdir "$mountpoint" 2>/dev/null || true
    chmod -R u+w "$links" 2>/dev/null || true
    rm -rf "$links"
    ;;
  *) echo "usage: $0 up|down <prefix>" >&2; exit 2 ;;
esac
