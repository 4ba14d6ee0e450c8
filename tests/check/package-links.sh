#!/bin/sh
# Lays out from the Linux side a package folder with a folder link inside it,
# and a link in place of a whole package folder; Wine lists both as reparse
# points. The canary behind them is not empty (Wine would delete an empty
# target through the link) and its file is read-only, so that a changed access
# list shows. Nothing points outside the prefix.
# Usage: package-links.sh <prefix>
set -eu
prefix=$1
links="$prefix/drive_c/t/pkglinks"
chmod -R u+w "$links" 2>/dev/null || true
rm -rf "$links"
mkdir -p "$links/canary" "$links/package/1234/data"
echo canary > "$links/canary/keep.txt"
chmod a-w "$links/canary/keep.txt"
echo setup > "$links/package/1234/setup.exe"
echo data > "$links/package/1234/data/a.txt"
ln -s ../../../canary "$links/package/1234/data/link"
ln -s canary "$links/toplink"
