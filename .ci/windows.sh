#!/usr/bin/env bash
# Windows stage: cross-builds kestrine.exe with MinGW-w64 and packs the zip,
# whose README.txt must be packaging/windows/README.txt and whose notices must
# cover every library piece that kestrine.exe's link map lists; then, with a Wine
# prefix and server of its own (started and waited for before the first run,
# stopped at the end), runs the zip's README.txt example, the Windows unit
# tests, the end-to-end case table (with CR LF line ends) and the sample
# universe, whose report must match the Linux build's but for CR LF.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/packages.sh
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# ---- tools ------------------------------------------------------------------
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
# Debian's wine runs 64-bit programs through wine64, without the i386 architecture.
{ command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 ]; } || missing+=(wine wine64)
[ -f /usr/src/googletest/googletest/CMakeLists.txt ] || missing+=(googletest)
# The zip is packed again by Info-ZIP's zip (packaging/repack.cmake).
command -v zip >/dev/null || missing+=(zip)
install_missing "${missing[@]}"

# ---- cross build ------------------------------------------------------------
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-windows --parallel "$jobs"
exe="$root/build-windows/kestrine.exe"

# Statically linked: only DLLs that every Windows has may be imported.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
echo "kestrine.exe imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll) ;;
    *) echo "kestrine.exe needs $dll, which Windows does not ship" >&2; exit 1 ;;
  esac
done

# ---- the zip -----------------------------------------------------------------
echo "--- the zip"
rm -rf build-windows/packages
cpack --config build-windows/CPackConfig.cmake -B build-windows/packages
zip=build-windows/packages/kestrine-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  build-windows/CMakeCache.txt)-win64.zip
listing=$(cmake -E tar tf "$zip" | sort)
expected=$(printf '%s\n' LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt kestrine.exe sample/ \
  sample/ports-later.txt sample/ports.txt sample/sectors.txt | sort)
if [ "$listing" != "$expected" ]; then
  echo "the zip holds other files than expected:" >&2
  diff <(echo "$expected") <(echo "$listing") >&2
  exit 1
fi
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-zip.XXXXXX")
(cd "$unpacked" && cmake -E tar xf "$root/$zip")
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt sample/ports-later.txt sample/ports.txt \
  sample/sectors.txt; do
  if LC_ALL=C grep -q $'[^\r]$\|^$' "$unpacked/$text"; then
    echo "$text in the zip has a line without CR LF" >&2
    exit 1
  fi
done
# The packed program is stripped and carries its version resource.
if ! x86_64-w64-mingw32-nm "$unpacked/kestrine.exe" 2>&1 | grep -q 'no symbols'; then
  echo "kestrine.exe in the zip is not stripped" >&2
  exit 1
fi
resource=$(strings -a -el "$unpacked/kestrine.exe")
for entry in ProductName ProductVersion FileVersion \
  "Copyright (c) 2026 the kestrine developers. MIT licence."; do
  grep -qxF "$entry" <<<"$resource" || { echo "no '$entry' in the version resource" >&2; exit 1; }
done
# README.txt is the Windows one, plain ASCII that `type` shows as it is.
if ! cmp -s <(sed 's/$/\r/' packaging/windows/README.txt) "$unpacked/README.txt"; then
  echo "README.txt in the zip is not packaging/windows/README.txt with CR LF" >&2
  exit 1
fi
if LC_ALL=C grep -n '[^ -~'$'\r'']' "$unpacked/README.txt" >&2; then
  echo "README.txt in the zip has characters outside printable ASCII" >&2
  exit 1
fi
echo "$zip: $(echo $listing), CR LF text, version resource"
# Each third-party piece linked into kestrine.exe has its notice in the zip.
bash .ci/notices.sh "$unpacked/THIRD-PARTY-NOTICES.txt" build-windows/kestrine.map

# ---- Wine -------------------------------------------------------------------
# A prefix of our own, no debug chatter on standard error, no offer to install
# Mono or Gecko, and no display needed.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-wine.XXXXXX")
export WINEPREFIX
# The servers of this prefix keep their sockets in folders named by this key.
key=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
unset DISPLAY WAYLAND_DISPLAY
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-windows.XXXXXX")
server=""
finish() {
  if [ -n "$server" ]; then
    wineserver -k 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  # Newer Wine keeps each server's socket in a temporary folder of its own,
  # which outlives it; only this prefix's servers have sockets under its key.
  local sockets
  for sockets in "${TMPDIR:-/tmp}"/wine-*/; do
    [ -d "$sockets$key" ] && rm -rf "$sockets"
  done
  rm -rf "$WINEPREFIX" "$scratch" "$unpacked"
}
trap finish EXIT
# The prefix is made first, by a server that ends with wineboot.
wineboot -i </dev/null >/dev/null 2>&1 || true
wineserver -w
# Then one server of this stage's own for every run below, in the foreground
# of a background job so that it can be waited for: a run that started its
# own server, or met one going down, could lose its output.
wineserver -f -p &
server=$!
# Its socket is in a folder named by the prefix's device and inode, under
# /tmp/.wine-<uid> (older Wine) or the temporary folder the prefix names.
server_ready() {
  local socket
  for socket in "/tmp/.wine-$(id -u)/$key/socket" "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" \
    2>/dev/null)/$key/socket"; do
    [ -S "$socket" ] && return 0
  done
  return 1
}
for _ in $(seq 300); do
  server_ready && break
  kill -0 "$server" 2>/dev/null || { echo "wineserver ended before it was ready" >&2; exit 1; }
  sleep 0.1
done
server_ready || { echo "wineserver not ready after 30 s" >&2; exit 1; }
wine cmd /c exit 0 </dev/null >/dev/null
echo "wineserver $server ready for $WINEPREFIX"

echo "--- the zip's README.txt, as it tells a player to run the sample"
readme_command=$(sed -n 's/^  \(kestrine\.exe \/n300 .*\)\r$/\1/p' "$unpacked/README.txt")
[ -n "$readme_command" ] || { echo "no cmd example in README.txt" >&2; exit 1; }
# shellcheck disable=SC2086  # the command's own words
(cd "$unpacked" && wine $readme_command </dev/null) >"$scratch/readme-run.txt"
grep -qF "$(sed -n 's/^  \(Number of pairs found: [0-9]*\)\r$/\1/p' "$unpacked/README.txt")"$'\r' \
  "$scratch/readme-run.txt" || { echo "the README.txt example finds other pairs" >&2; exit 1; }
[ -s "$unpacked/pairs.lst" ] || { echo "the README.txt example wrote no pairs.lst" >&2; exit 1; }
echo "README.txt: $readme_command runs as it says"

echo "--- unit tests under Wine"
wine "$root/build-windows/kestrine_tests.exe" </dev/null

echo "--- end-to-end cases under Wine"
cmake -S . -B build && cmake --build build --parallel "$jobs" --target e2e_tests
# Left out, for want of the thing on Windows:
#   rewrite_keeps_permission_bits  Windows files have no owner, group and other
#                                  permission bits, only a read-only attribute, so
#                                  Wine gives the new file the bits of its umask.
#   *_dangling_link_*              the Windows build follows a link only to a file
#                                  that exists (GetFinalPathNameByHandleW), so the
#                                  guards cannot see what a dangling one would create.
skipped=BinaryFile/E2E.Run/rewrite_keeps_permission_bits:BinaryFile/E2E.Run/*_dangling_link_*
KESTRINE_E2E_COMMAND="wine $exe" KESTRINE_E2E_CRLF=1 build/tests/e2e/e2e_tests \
  --gtest_filter="-$skipped" </dev/null

echo "--- sample universe under Wine"
cmake --build build --parallel "$jobs" --target kestrine
# The universe size is the highest sector number of the sample.
sectors=$(awk '$1 + 0 > n { n = $1 + 0 } END { print n }' sample/sectors.txt)
crlf() { sed 's/$/\r/' "$1"; }
same_but_crlf() {  # linux-file windows-file what
  if ! cmp -s <(crlf "$1") "$2"; then
    echo "$3 differs from the Linux build's beyond CR LF line ends" >&2
    diff <(crlf "$1" | od -c) <(od -c "$2") | head -40 >&2
    exit 1
  fi
}
for side in linux windows; do
  mkdir -p "$scratch/$side"
  cp sample/*.txt "$scratch/$side/"
done
run_side() {  # side arguments...
  local side=$1
  shift
  if [ "$side" = linux ]; then
    (cd "$scratch/linux" && "$root/build/kestrine" "$@")
  else
    (cd "$scratch/windows" && wine "$exe" "$@")
  fi
}
for side in linux windows; do
  run_side "$side" "/n$sectors" /ssectors.txt /rports.txt /opairs.lst >"$scratch/$side/console.txt" </dev/null
done
same_but_crlf "$scratch/linux/pairs.lst" "$scratch/windows/pairs.lst" "the sample report"
# The console text has no line end but LF, so CR LF is all that may differ there too.
same_but_crlf "$scratch/linux/console.txt" "$scratch/windows/console.txt" "the sample console text"
echo "sample report: $(grep -c . "$scratch/windows/pairs.lst") lines, identical but for CR LF"

if [ -f sample/ports-later.txt ]; then
  # Two runs keeping ports in a binary port data file: its bytes must be the same.
  for side in linux windows; do
    run_side "$side" "/n$sectors" /ssectors.txt /rports.txt /bports.bin /opairs1.lst >/dev/null </dev/null
    run_side "$side" "/n$sectors" /ssectors.txt /rports-later.txt /bports.bin /opairs2.lst \
      >/dev/null </dev/null
  done
  cmp "$scratch/linux/ports.bin" "$scratch/windows/ports.bin"
  same_but_crlf "$scratch/linux/pairs2.lst" "$scratch/windows/pairs2.lst" "the report from the binary file"
  leftovers=$(find "$scratch/windows" -name '*.tmp*')
  if [ -n "$leftovers" ]; then
    echo "temporary files left behind: $leftovers" >&2
    exit 1
  fi
  echo "binary port data file: identical bytes on both builds"
fi

echo "--- two runs on one binary file under Wine"
# The unit tests' lock peer holds the file's lock while two runs start, each
# with half of the sample's ports: both must wait, and once it is let go take
# turns, so that the file ends holding the ports of both.
turns="$scratch/turns"
mkdir -p "$turns"
cp sample/sectors.txt "$turns/"
{ sed -n '1,2p' sample/ports.txt; sed -n '3~2p' sample/ports.txt; } >"$turns/first.txt"
{ sed -n '1,2p' sample/ports.txt; sed -n '4~2p' sample/ports.txt; } >"$turns/second.txt"
(cd "$turns" && "$root/build/kestrine" "/n$sectors" /ssectors.txt "/r$root/sample/ports.txt" \
  /bboth.bin /oboth.lst >/dev/null </dev/null)
head -c $((7 * sectors)) /dev/zero >"$turns/saved.bin"
cp "$turns/saved.bin" "$turns/empty.bin"
(cd "$turns" && KESTRINE_LOCK_PEER=hold KESTRINE_LOCK_FILE=saved.bin KESTRINE_LOCK_MARKER=held \
  wine "$root/build-windows/kestrine_tests.exe" --gtest_filter=WindowsLockPeer.PlaysItsPart \
  >holder.txt </dev/null) &
holder=$!
for _ in $(seq 300); do
  [ -e "$turns/held" ] && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.1
done
[ -e "$turns/held" ] || { echo "the lock peer never held the binary file" >&2; cat "$turns/holder.txt" >&2; exit 1; }
runs=()
for half in first second; do
  (cd "$turns" && wine "$exe" "/n$sectors" /ssectors.txt "/r$half.txt" /bsaved.bin "/o$half.lst" \
    >"$half.console" </dev/null) &
  runs+=($!)
done
sleep 3
for run in "${runs[@]}"; do
  kill -0 "$run" 2>/dev/null || { echo "a run did not wait while the binary file was held" >&2; exit 1; }
done
cmp -s "$turns/saved.bin" "$turns/empty.bin" || { echo "the binary file changed while held" >&2; exit 1; }
rm "$turns/held"
wait "$holder" || { echo "the lock peer failed" >&2; cat "$turns/holder.txt" >&2; exit 1; }
for run in "${runs[@]}"; do
  wait "$run" || { echo "a run that waited for the binary file failed" >&2; exit 1; }
done
cmp "$turns/both.bin" "$turns/saved.bin" || { echo "the binary file lost the ports of a run" >&2; exit 1; }
leftovers=$(find "$turns" -name '.kestrine*')
[ -z "$leftovers" ] || { echo "files left behind: $leftovers" >&2; exit 1; }
echo "two runs on one binary file: both waited, then took turns; the file holds the ports of both"
