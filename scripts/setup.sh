#!/usr/bin/env bash
# Installs the tools and libraries velmora builds with, from Debian's packages.
# Installs only what is missing, so it is safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build git python3 coreutils time strace util-linux mount
  clang-format
  clang libclang-rt-14-dev
  libsimdjson-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  python3-pandas python3-matplotlib python3-pytest python3-distributed chromium
  pybind11-dev python3-pybind11
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
