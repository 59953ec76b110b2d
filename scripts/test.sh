#!/usr/bin/env bash
# Runs the test suite once per Qt binding (PyQt5, PyQt6, PySide2), installing
# and building whatever is missing first.  Fails if any binding fails.  The
# arguments are pytest's: files or tests given replace the whole suite
# (tests/test_scheme.py -k dark); options alone select from it (-k bytepane),
# pytest.ini's testpaths being the default selection.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

PYTHON=/usr/bin/python3
APIS=(${VIREO_QT_APIS:-pyqt5 pyqt6 pyside2})
LOGS=build/test-logs
mkdir -p "$LOGS"

run_one() {
  local api=$1; shift
  env QT_QPA_PLATFORM=offscreen QT_API="$api" PYTEST_QT_API="$api" \
      PYTHONPATH="$(pwd)/build${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1 \
      XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/vireo-runtime-$(id -u)}" \
      "$PYTHON" -m pytest -p no:cacheprovider -q -rfE "$@" >"$LOGS/$api.log" 2>&1
  echo $? >"$LOGS/$api.rc"
}

mkdir -p "${XDG_RUNTIME_DIR:-/tmp/vireo-runtime-$(id -u)}" && chmod 700 "${XDG_RUNTIME_DIR:-/tmp/vireo-runtime-$(id -u)}"
pids=()
for api in "${APIS[@]}"; do
  run_one "$api" "$@" &
  pids+=($!)
done
wait "${pids[@]}"

failed=()
for api in "${APIS[@]}"; do
  echo "=================== QT_API=$api ==================="
  cat "$LOGS/$api.log"
  rc=$(cat "$LOGS/$api.rc")
  if [ "$rc" != 0 ]; then failed+=("$api (exit $rc)"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: failed under ${failed[*]}"
  exit 1
fi
