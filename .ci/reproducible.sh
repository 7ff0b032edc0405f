#!/usr/bin/env bash
# Reproducible packages: the .deb, the .tar.gz and the Windows zip are built
# twice, and must be the same bytes. The first build is made here, in
# build-repro/; the second from a copy of the sources in another folder, on a
# tmpfs, seen through disorderfs so that every folder lists its entries in
# reverse order, with another umask, locale and time zone. Where disorderfs
# cannot mount (no FUSE), the copy's files are made in reverse order instead,
# which a tmpfs lists in reverse too. diffoscope shows a difference.
# KESTRINE_REPRO_WINDOWS=OFF leaves out the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/packages.sh
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
windows=${KESTRINE_REPRO_WINDOWS:-ON}

missing=()
command -v diffoscope >/dev/null || missing+=(diffoscope-minimal)
command -v disorderfs >/dev/null || missing+=(disorderfs)
if [ "$windows" = ON ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  command -v zip >/dev/null || missing+=(zip)
fi
install_missing "${missing[@]}"

# build SOURCE FOLDER: the Linux packages and the zip of SOURCE, built in
# FOLDER, into FOLDER/packages.
build() {
  local source=$1 folder=$2
  cmake -S "$source" -B "$folder/linux" -DKESTRINE_TESTS=OFF -DKESTRINE_BENCH=OFF >/dev/null
  cmake --build "$folder/linux" --parallel "$jobs" >/dev/null
  cpack --config "$folder/linux/CPackConfig.cmake" -B "$folder/linux-packages" >/dev/null
  mkdir -p "$folder/packages"
  cp "$folder"/linux-packages/kestrine*.deb "$folder"/linux-packages/kestrine*.tar.gz "$folder/packages/"
  if [ "$windows" = ON ]; then
    cmake -S "$source" -B "$folder/windows" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" \
      -DKESTRINE_TESTS=OFF >/dev/null
    cmake --build "$folder/windows" --parallel "$jobs" >/dev/null
    cpack --config "$folder/windows/CPackConfig.cmake" -B "$folder/windows-packages" >/dev/null
    cp "$folder"/windows-packages/kestrine*.zip "$folder/packages/"
  fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-repro.XXXXXX")
tmpfs="" reversed=""
finish() {
  cd "$root"
  [ -n "$reversed" ] && { fusermount3 -u "$reversed" 2>/dev/null || fusermount -u "$reversed" 2>/dev/null || true; }
  [ -n "$tmpfs" ] && { umount "$tmpfs" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap finish EXIT

# The copy below has no history, so both builds are given the last commit's
# time, which the packages take by default (or SOURCE_DATE_EPOCH, where set).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
echo "--- first build: build-repro/, umask 022, LC_ALL=C, TZ=UTC"
rm -rf build-repro
(umask 022 && LC_ALL=C TZ=UTC build "$root" "$root/build-repro")

# A tmpfs of our own, else the one at /dev/shm.
mkdir -p "$scratch/tmpfs"
if mount -t tmpfs -o size=2g kestrine-repro "$scratch/tmpfs" 2>/dev/null; then
  tmpfs=$scratch/tmpfs
  other=$tmpfs
elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  other=$(mktemp -d /dev/shm/kestrine-repro.XXXXXX)
  trap 'rm -rf "$other"; finish' EXIT
else
  echo "no tmpfs to build on" >&2
  exit 1
fi
mkdir -p "$other/raw"
files=$(git ls-files --cached --others --exclude-standard | sort -r)
if mkdir -p "$scratch/reversed" && disorderfs --reverse-dirents=yes "$other/raw" \
  "$scratch/reversed" >/dev/null 2>&1; then
  reversed=$scratch/reversed
  order="disorderfs, every folder listed in reverse order"
  copy=$reversed/kestrine-copy
else
  order="no FUSE: the files made in reverse order of their names, as the tmpfs lists them"
  copy=$other/raw/kestrine-copy
fi
mkdir -p "$copy"
# Made in reverse order, so that even without disorderfs the folders list
# their entries otherwise than the first build's.
while IFS= read -r file; do
  mkdir -p "$copy/$(dirname "$file")"
  cp -p "$file" "$copy/$file"
done <<<"$files"

echo "--- second build: $copy on a tmpfs ($order), umask 077, LC_ALL=C.UTF-8, TZ=XYZ-14"
(umask 077 && LC_ALL=C.UTF-8 TZ=XYZ-14 build "$copy" "$copy/build-other")

status=0
for package in build-repro/packages/*; do
  name=$(basename "$package")
  if cmp -s "$package" "$copy/build-other/packages/$name"; then
    echo "$name: the same bytes from both builds"
  else
    echo "$name differs between the two builds:" >&2
    diffoscope --no-progress "$package" "$copy/build-other/packages/$name" >&2 || true
    status=1
  fi
done
exit $status
