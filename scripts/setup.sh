#!/usr/bin/env bash
# Installs the tools and libraries velmora builds with, from Debian's packages,
# then the Python module velmora and the lab into a virtual environment at
# .venv (Debian's /usr/bin/python3 with Debian's packages visible; nothing
# comes from the network). Installs only what is missing, so it is safe to
# run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build git python3 coreutils time strace util-linux mount
  clang-format
  clang libclang-rt-14-dev
  libsimdjson-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  python3-pandas python3-matplotlib python3-pytest python3-pytest-xdist python3-distributed
  chromium chromium-driver python3-selenium python3-nbclient python3-ipykernel
  go-md2man man-db dpkg-dev file graphviz python3-jsonschema
  pybind11-dev python3-pybind11 python3-venv python3-setuptools python3-wheel
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# npm fetches the reports' charting library (below); Debian's package unless
# a Node.js installation already brings it.
if ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The charting library the lab inlines into its reports: uPlot from the npm
# registry, at a pinned version whose package must match its SHA-256, kept
# in the lab's package (not in git). Fetched only when missing or changed.
uplot_version=1.6.32
uplot_sha256=4b8a8191e425658e3ea8c8c1314b0fc679c861ee3a1af2b20c7b16ba50b5133d
vendor=lab/velmora_lab/charts/vendor
if [ "$(cat "$vendor/VERSION" 2>/dev/null)" != "uplot-$uplot_version $uplot_sha256" ]; then
  fetched=$(mktemp -d)
  (cd "$fetched" && npm pack --silent "uplot@$uplot_version" >/dev/null)
  if ! echo "$uplot_sha256  $fetched/uplot-$uplot_version.tgz" | sha256sum --quiet -c -; then
    echo "setup: uplot-$uplot_version.tgz from the npm registry does not match its SHA-256" >&2
    rm -rf "$fetched"
    exit 1
  fi
  tar -xzf "$fetched/uplot-$uplot_version.tgz" -C "$fetched" package/dist/uPlot.iife.min.js package/dist/uPlot.min.css package/LICENSE
  mkdir -p "$vendor"
  cp "$fetched/package/dist/uPlot.iife.min.js" "$fetched/package/dist/uPlot.min.css" "$vendor/"
  cp "$fetched/package/LICENSE" "$vendor/LICENSE.uPlot"
  echo "uplot-$uplot_version $uplot_sha256" >"$vendor/VERSION"
  rm -rf "$fetched"
fi

# The release build of the programs and the module; the module copied into
# the environment, the lab installed editable, so it finds this build tree.
venv=.venv
if [ ! -x "$venv/bin/python" ]; then
  /usr/bin/python3 -m venv --system-site-packages "$venv"
fi
cmake --preset release >/dev/null
# Quiet when there is nothing to say: the example run prints one line.
if ! built=$(cmake --build --preset release --target velmora velmora-check velmora_python man_pages 2>&1); then
  echo "$built" >&2
  exit 1
fi
cmake --install build/release --component python --prefix "$venv" >/dev/null
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index --editable lab
# A Jupyter kernel of this environment, which examples/capacity.ipynb names:
# Debian's own python3 kernel runs /usr/bin/python3, without the module.
# The debugger's variable keeps ipykernel from warning about frozen modules,
# here and in every kernel started.
if [ ! -f "$venv/share/jupyter/kernels/velmora/kernel.json" ]; then
  PYDEVD_DISABLE_FILE_VALIDATION=1 "$venv/bin/python" -m ipykernel install --sys-prefix --name velmora --display-name "Python 3 (velmora)" \
    --env PYDEVD_DISABLE_FILE_VALIDATION 1 >/dev/null
fi
