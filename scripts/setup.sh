# Shared by the sample and test commands: installs what a fresh Debian machine
# lacks (only when run as root; otherwise it just reports what is missing).
need_pkgs() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || true
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing packages (run as root to install): ${missing[*]}" >&2
    return 1
  fi
}

BUILD_PKGS=(cmake g++ ninja-build)
TEST_PKGS=(libgtest-dev googletest libeccodes-tools libeccodes-dev python3-eccodes python-grib-doc
           clang libclang-rt-14-dev python3-numpy strace)
