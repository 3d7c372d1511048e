# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

RUN_PACKAGES=(g++ cmake ninja-build ccache pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql
  libsqlite3-dev qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev libzip-dev zlib1g-dev libsodium-dev libpq-dev qt6-translations-l10n
  fonts-dejavu-core)
TEST_PACKAGES=(libgtest-dev postgresql poppler-utils unzip xvfb clang-format sqlite3)
# scripts/package: dpkg-shlibdeps for the package's dependencies, strace for CI's check of what
# the installed program loads.
PACKAGE_PACKAGES=(dpkg-dev strace)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() { # build DIR [cmake options...]
  local dir="$1"; shift
  # ccache keeps a rebuild after a checkout or a clean clone to the files that changed.
  local launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
