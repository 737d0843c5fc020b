#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian 12 (run as root). Packages
# already present are left alone, so a second run costs nothing.
#
#   scripts/setup-debian.sh            the Linux builds
#   scripts/setup-debian.sh --windows  also the Windows cross build: MinGW-w64, Wine, its IDL
#                                      compiler and IDL files, the GoogleTest sources, pugixml's
#                                      sources (Debian ships no Windows build of it) in
#                                      build/deps/pugixml, and an X server in memory with Mesa's
#                                      OpenGL for Wine's Direct3D 9 (the real-platform suite,
#                                      tests/windows/)
set -euo pipefail
windows=0
[ "${1:-}" = "--windows" ] && windows=1
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
          libfmt-dev binutils libpugixml-dev pkg-config)
if [ $windows = 1 ]; then
  # wine64-tools: widl, which compiles the runtime IDL (platform/windows/idl); libwine-dev: the
  # Windows.Foundation IDL that it imports. Wine's Direct3D 9 draws with OpenGL: under Xvfb that
  # is Mesa's software renderer (libgl1-mesa-dri, which xvfb's GLX brings too); that gives one
  # adapter and a device.
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine64-tools libwine-dev googletest dpkg-dev xvfb
             libgl1-mesa-dri)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Reports go to stderr: the demo's --json output on stdout stays JSON lines only.
if [ ${#missing[@]} -gt 0 ]; then
  {
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >&2
fi

if [ $windows = 1 ]; then
  deps="$(cd "$(dirname "$0")/.." && pwd)/build/deps"
  if [ ! -f "$deps/pugixml/src/pugixml.cpp" ]; then
    {
      echo "fetching the pugixml source package into $deps/pugixml"
      # apt verifies the source package against the archive's signed index, as it does for
      # binary packages. Source entries are added beside the binary ones if there are none.
      srclist=/etc/apt/sources.list.d/nativeapi-deb-src.sources
      if ! apt-get source --print-uris pugixml >/dev/null 2>&1; then
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
          sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$srclist"
        else
          grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
            >/etc/apt/sources.list.d/nativeapi-deb-src.list
        fi
        apt-get update -qq
      fi
      rm -rf "$deps/pugixml-src"
      mkdir -p "$deps/pugixml-src"
      # apt downloads as its own user where it may.
      chown _apt "$deps/pugixml-src" 2>/dev/null || true
      (cd "$deps/pugixml-src" && apt-get source -qq pugixml >/dev/null)
      dir=$(find "$deps/pugixml-src" -mindepth 1 -maxdepth 1 -type d -name 'pugixml-*' | head -n1)
      [ -f "$dir/src/pugixml.cpp" ] || { echo "no pugixml sources in $deps/pugixml-src"; exit 1; }
      rm -rf "$deps/pugixml"
      mv "$dir" "$deps/pugixml"
      rm -rf "$deps/pugixml-src"
    } >&2
  fi
fi
