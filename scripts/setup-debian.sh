#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian 12 (run as root). Packages
# already present are left alone, so a second run costs nothing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
          libfmt-dev binutils libpugixml-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Reports go to stderr: the demo's --json output on stdout stays JSON lines only.
  {
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >&2
fi
