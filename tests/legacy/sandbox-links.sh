#!/bin/sh
# Lays out from the Linux side what a program cannot make under Wine: a folder
# link inside the prefix (Wine lists it as a reparse point), and drive R: whose
# root is a sandbox folder, so that a removal refused at a drive's root can be
# shown without putting the prefix's C: at stake. Nothing points outside the prefix.
# Usage: sandbox-links.sh <prefix>
set -eu
prefix=$1
links="$prefix/drive_c/t/links"
chmod -R u+w "$links" 2>/dev/null || true
rm -rf "$links"
mkdir -p "$links/canary" "$links/tree" "$links/rootdrive/keep"
echo canary > "$links/canary/keep.txt"
chmod a-w "$links/canary/keep.txt"
echo file > "$links/tree/file.txt"
ln -s ../canary "$links/tree/link"
echo keep > "$links/rootdrive/keep/keep.txt"
ln -sfn ../drive_c/t/links/rootdrive "$prefix/dosdevices/r:"
