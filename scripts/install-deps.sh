#!/usr/bin/env bash
# Installs the system packages that building, running and testing Plotboard need.
# Idempotent: checks what is present first and touches the package manager only for what is missing.
set -euo pipefail

debian_packages=(
  # toolchain
  cmake ninja-build g++ make pkg-config clang-format git ccache
  # fuzzing: clang with libFuzzer and the sanitizer runtimes, and a symbolizer for its reports
  clang libclang-rt-14-dev llvm-14
  # JSON decoding; compression and SQLite for the local backend
  libsimdjson-dev zlib1g-dev libsqlite3-dev
  # Qt core, network, coroutines, property lists
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev libplist-dev
  # declarative views
  qt6-declarative-dev qt6-declarative-dev-tools qt6-declarative-private-dev qml6-module-qtqml qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtqml-models
  qml6-module-qtquick-shapes qml6-module-qt5compat-graphicaleffects qml6-module-qttest
  qml6-module-qt-labs-qmlmodels
  # images and icons
  qt6-image-formats-plugins qt6-svg-dev libqt6svg6
  # browser bridge and local backend
  qt6-websockets-dev libqt6sql6-sqlite libpq-dev libwslay-dev
  # benchmarks, headless display, fonts, real browser, database for the hosted schema (the tests
  # look into it through Qt's driver)
  libbenchmark-dev nodejs xvfb xauth fonts-dejavu-core chromium postgresql libqt6sql6-psql
  # a D-Bus session with the accessibility bus, for what a screen reader is told
  dbus-daemon dbus-bin at-spi2-core
  # the Debian package: icon rendering, its dependencies worked out, its checks, and the install
  # test's look at the screen and the server
  librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian x11-apps x11-utils imagemagick curl
)

brew_packages=(cmake ninja ccache qt qcoro libplist simdjson sqlite wslay google-benchmark clang-format postgresql@15 llvm node)

if [ "$(uname -s)" = "Darwin" ]; then
  missing=()
  for p in "${brew_packages[@]}"; do
    brew list --formula "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing with Homebrew: ${missing[*]}"
    brew install "${missing[@]}"
  fi
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: this script knows Debian/Ubuntu (apt) and macOS (Homebrew); install the packages listed in it by hand." >&2
  exit 1
fi

missing=()
for p in "${debian_packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# Node.js and npm run the JavaScript peers of the tests and benchmarks; a Node.js installed
# otherwise than from Debian's packages serves as well.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
