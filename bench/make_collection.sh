#!/usr/bin/env bash
# The collection the batch benchmarks convert: the 73 real songs (Debian's mma
# examples and Planet Blupi's music) copied COPIES times (default 20) into one
# folder tree, 1,460 files, each copy keeping the songs' own folders.
#
# Usage: bench/make_collection.sh TREE [COPIES]
set -euo pipefail
cd "$(dirname "$0")/.."

tree=$1
copies=${2:-20}
.ci/install-packages mma planetblupi-music-midi
mapfile -t songs < <( (find /usr/share/doc/mma/examples -name '*.mid'; find /usr/share/planetblupi/music -name '*.mid') |
  LC_ALL=C sort)
((${#songs[@]})) || { echo "no songs found" >&2; exit 2; }
for ((copy = 1; copy <= copies; copy++)); do
  for song in "${songs[@]}"; do
    relative=${song#/usr/share/}
    mkdir -p "$tree/$copy/$(dirname "$relative")"
    cp "$song" "$tree/$copy/$relative"
  done
done
echo "${#songs[@]} songs copied $copies times: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"
