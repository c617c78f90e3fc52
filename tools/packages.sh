# Sourced by the tools that set up a machine and build: the Debian packages
# the build needs, their installation, and the number of build jobs.

# missing_build_packages: the packages of the build that this machine lacks,
# separated by blanks (nothing when it has them all).
missing_build_packages() {
  local need=()
  command -v cmake >/dev/null 2>&1 || need+=(cmake)
  command -v g++ >/dev/null 2>&1 || need+=(g++)
  command -v make >/dev/null 2>&1 || need+=(make)
  command -v python3 >/dev/null 2>&1 || need+=(python3)
  [ -f /usr/share/i18n/locales/de_DE ] || need+=(locales)
  [ -f /usr/include/f2c.h ] || need+=(libf2c2-dev)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  echo "${need[*]}"
}

# install_packages <package>...: installs them through apt-get, with sudo
# when not run as root; nothing when none is given.
install_packages() {
  [ $# -gt 0 ] || return 0
  echo "Installing: $*"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}

# build_jobs: how many compile jobs (and test processes) run at once:
# $KORVA_JOBS, else one per processor.
build_jobs() {
  echo "${KORVA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
