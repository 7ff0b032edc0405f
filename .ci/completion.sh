#!/usr/bin/env bash
# Completions: the bash, zsh and fish scripts, each tested in its own shell
# (the ctest tests bash_completion, zsh_completion and fish_completion). The
# shells are installed from Debian's packages where they are missing, and a
# test left out for want of its shell fails this stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/packages.sh
jobs=$(nproc 2>/dev/null || echo 2)

missing=()
for shell in bash zsh fish; do
  command -v "$shell" >/dev/null || missing+=("$shell")
done
install_missing "${missing[@]}"
echo "shells: $(bash --version | head -1); $(zsh --version); $(fish --version)"

# Configured again, so that shells installed just now are found.
cmake -S . -B build >/dev/null
tests='^(bash|zsh|fish)_completion$'
listed=$(ctest --test-dir build -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' ')
if [ "$listed" != "bash_completion fish_completion zsh_completion " ]; then
  echo "the completion tests are not all there: $listed" >&2
  exit 1
fi
ctest --test-dir build --output-on-failure -R "$tests" -j "$jobs"
