#!/usr/bin/env bash
# Debian package: a Release build packed by CPack twice, the same bytes each
# time, with Debian's changelog made from CHANGELOG.md; lintian must pass it
# with no error and no warning (the one warning it overrides is in
# packaging/debian/lintian-overrides); then the .deb is installed, its program
# run on its sample universe, its manual page and completion looked up, and it
# is purged. Each third-party piece the program's link map lists must have its
# notice in the package.
# The install is skipped where a kestrine package is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/packages.sh
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

command -v lintian >/dev/null || install_missing lintian

cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DKESTRINE_TESTS=OFF -DKESTRINE_BENCH=OFF
cmake --build build-deb --parallel "$jobs"
# Twice, without SOURCE_DATE_EPOCH: the second install into the package's
# staging folder gives every file a new time, yet the packages must be the
# same bytes.
for pass in 1 2; do
  rm -rf "build-deb/packages$pass"
  env -u SOURCE_DATE_EPOCH cpack --config build-deb/CPackConfig.cmake -G DEB \
    -B "build-deb/packages$pass" >/dev/null
  ((pass == 1)) && sleep 1
done
deb=$(echo build-deb/packages1/kestrine_*.deb)
if ! cmp "$deb" build-deb/packages2/kestrine_*.deb; then
  echo "two builds of the .deb differ" >&2
  exit 1
fi
echo "$deb: the same bytes from two builds"
# Debian's changelog comes from CHANGELOG.md: its newest entry is the package's version.
version=$(dpkg-deb -f "$deb" Version)
first=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kestrine/changelog.Debian.gz |
  gzip -dc | head -1)
[ "$first" = "kestrine ($version) unstable; urgency=medium" ] ||
  { echo "changelog.Debian starts '$first', not the package's version $version" >&2; exit 1; }
grep -q "^## ${version%-*} - " CHANGELOG.md ||
  { echo "CHANGELOG.md has no entry for ${version%-*}" >&2; exit 1; }
# Each third-party piece linked into the program has its notice in the package.
notices=$(mktemp "${TMPDIR:-/tmp}/kestrine-notices.XXXXXX")
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kestrine/THIRD-PARTY-NOTICES >"$notices"
bash .ci/notices.sh "$notices" build-deb/kestrine.map
rm -f "$notices"
echo "--- lintian $deb"
lintian --info --display-info --fail-on error,warning "$deb"
echo "lintian: no error, no warning"

if dpkg-query -W -f='${Status}' kestrine 2>/dev/null | grep -q 'ok installed'; then
  echo "kestrine is installed on this machine already: the install check is skipped"
  exit 0
fi
echo "--- installing $deb"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-deb.XXXXXX")
finish() {
  dpkg --purge kestrine >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap finish EXIT
dpkg -i "$deb"
sample=/usr/share/doc/kestrine/sample
(cd "$scratch" && kestrine /n300 "/s$sample/sectors.txt" "/r$sample/ports.txt" >console.txt)
cmp "$scratch/pairs.lst" tests/install/sample_pairs.lst
[ "$(man -w kestrine)" = /usr/share/man/man1/kestrine.1.gz ]
page=$(man kestrine 2>/dev/null | tr -s ' ')  # justified lines have runs of spaces
grep -q 'A read or write error on an open file' <<<"$page"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  bash -c 'source /usr/share/bash-completion/bash_completion && _completion_loader kestrine;
           complete -p kestrine' | grep -q _kestrine
fi
# zsh's compinit and fish find their completions where the package put them.
if command -v zsh >/dev/null; then
  found=$(cd "$scratch" && HOME=$scratch zsh -f -c \
    'autoload -Uz compinit && compinit -u -D && print -r -- $_comps[kestrine]')
  [ "$found" = _kestrine ] || { echo "zsh finds no completion for kestrine" >&2; exit 1; }
fi
if command -v fish >/dev/null; then
  (cd "$scratch" && HOME=$scratch fish -c 'complete -C"kestrine /tBS"') | grep -q '^/tBSx_SBx' ||
    { echo "fish finds no completion for kestrine" >&2; exit 1; }
fi
dpkg --purge kestrine
for file in /usr/bin/kestrine /usr/share/doc/kestrine /usr/share/man/man1/kestrine.1.gz \
  /usr/share/bash-completion/completions/kestrine /usr/share/zsh/vendor-completions/_kestrine \
  /usr/share/fish/vendor_completions.d/kestrine.fish; do
  if [ -e "$file" ]; then
    echo "left behind by dpkg --purge: $file" >&2
    exit 1
  fi
done
echo "the .deb installs, runs on its sample, shows its manual page and purges cleanly"
