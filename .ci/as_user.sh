#!/usr/bin/env bash
# Ordinary-user stage: the whole suite as a player runs it, not as root, so that
# every way that root would skip (permission checks, links of the system's
# /proc, the owner a new file gets) is taken. The tracked sources are copied
# to a folder of that user's and built and tested there by that user.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "already an ordinary user: the test stage ran the suite as one"
  exit 0
fi
user=nobody
group=$(id -gn "$user")
command -v setpriv >/dev/null || { apt-get update -qq && apt-get install -y -qq util-linux >/dev/null; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-user.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/src"
chown -R "$user:$group" "$work"
chmod 0755 "$work"

as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups env HOME="$work" "$@"; }
as_user cmake -S "$work/src" -B "$work/build" -DKESTRINE_BENCH=OFF
as_user cmake --build "$work/build" --parallel "$(nproc 2>/dev/null || echo 2)"
as_user ctest --test-dir "$work/build" --output-on-failure
echo "the suite passed as $user"
