# Sourced by the CI stages. install_missing PACKAGE...: installs Debian's
# packages that the stage found missing, in one apt-get call; nothing where
# none is named.
install_missing() {
  (($#)) || return 0
  echo "installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "$@"
}
