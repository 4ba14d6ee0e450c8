#!/usr/bin/env bash
# Builds the deliverables from a copy of the sources in another folder (another
# path, so file-name maps are put to the test) and compares them byte for byte
# with the ones given.
# Usage: rebuild-elsewhere.sh <source-dir> <dist-dir>
set -euo pipefail
src=$1 dist=$2
copy=$(mktemp -d /tmp/orva-rebuild.XXXXXX)
trap 'rm -rf "$copy"' EXIT
cd "$src"
# The files of the checkout (new ones included), not its build output.
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
"$copy/scripts/build" deliverables >/dev/null
status=0
for f in Renovex.exe Purgekit.exe SHA256SUMS; do
  if cmp "$dist/$f" "$copy/dist/x86/$f"; then
    echo "same: $f ($(stat -c %s "$dist/$f") bytes)"
  else
    echo "FAIL: $f differs from a rebuild in $copy"
    status=1
  fi
done
exit $status
