#!/usr/bin/env bash
# Installs what vireo needs on Debian 12 (only what is missing) and builds it
# into ./build.  Safe to run again: a second run only rebuilds what changed.
# `--bench` also installs the benchmarks' peers (never a dependency of vireo).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  python3 python3-dev pybind11-dev
  python3-qtpy python3-pyqt5 python3-pyqt6
  python3-pyside2.qtcore python3-pyside2.qtgui python3-pyside2.qtwidgets python3-pyside2.qttest
  python3-qdarkstyle python3-qstylizer python3-deprecated
  python3-pytest python3-pytestqt
  fonts-dejavu-core
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(python3-pyqt5.qsci)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm fetches the Python grammar; this machine kind may ship it with its own Node.js.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's interpreter carries the Qt bindings; another python3 may come first on PATH.
PYTHON=/usr/bin/python3
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build build -j"$JOBS" >/dev/null
echo "setup: built into $(pwd)/build"
