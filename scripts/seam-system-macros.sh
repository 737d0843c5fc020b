#!/usr/bin/env bash
# Writes platform/seam/plat/SystemMacrosOff.h and SystemMacrosOn.h anew: the names that the
# seam's headers declare and that the system's headers (MinGW-w64's, as the Windows platform
# includes them) define as macros. Run it after a seam header gains a name the system has as
# a macro; the Windows build (tests/test_seam_layout.cpp includes the system's headers before
# the seam's) fails until then. Needs the cross compiler (scripts/setup-debian.sh --windows).
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++-posix
seam=platform/seam/plat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The system headers the Windows platform includes.
{
  printf '#include <winsock2.h>\n#include <ws2tcpip.h>\n#include <windows.h>\n'
  for h in activation.h bluetoothapis.h d3d9.h dxva2api.h iphlpapi.h netioapi.h netlistmgr.h \
           objbase.h ocidl.h olectl.h propsys.h roapi.h setupapi.h shlobj.h winstring.h \
           wlanapi.h; do
    printf '#include <%s>\n' "$h"
  done
} >"$work/system.cpp"
"$cxx" -std=c++20 -D_WIN32_WINNT=0x0A00 -dM -E "$work/system.cpp" |
  awk '{ sub(/\(.*/, "", $2); print $2 }' | sort -u >"$work/macros"

# Every identifier the seam's headers use outside comments and the two macro headers.
ls "$seam"/*.h | grep -v '/SystemMacros' | xargs sed -e 's://.*::' |
  grep -oE '\b[A-Za-z_][A-Za-z0-9_]*\b' | sort -u >"$work/names"

# Names the seam uses only in its preprocessor logic stay the system's.
comm -12 "$work/macros" "$work/names" | grep -vxE '_WIN32|__declspec|interface' >"$work/both"

{
  cat <<'EOF'
// Sets aside the system's macros that share a name with a declaration of the seam.
//
// The seam declares, in namespace plat, the system's own names: S_OK, ERROR_SUCCESS, TRUE,
// REFIID, HRESULT_FROM_WIN32, ... The system's headers (<windows.h>, <wlanapi.h>, ...) define
// the same names as macros, which would rewrite the seam's declarations. Every seam header
// includes this header after its own includes and plat/SystemMacrosOn.h at its end: in
// between, these macros are pushed and undefined; afterwards each is back as it was (also
// when it was not defined at all). So a unit may include the system's headers and the seam's
// in either order. The platform implementation (platform/windows/) does: it names the system's
// constants as the system's headers do and the seam's types as plat::NAME; the library logic
// includes no system header and names the seam's constants as plat::NAME.
//
// Written by scripts/seam-system-macros.sh: the names that both the seam and MinGW-w64's
// system headers define. No include guard: each seam header includes it once.
EOF
  while read -r n; do printf '#pragma push_macro("%s")\n#undef %s\n' "$n" "$n"; done <"$work/both"
} >"$seam/SystemMacrosOff.h"
{
  cat <<'EOF'
// Puts back the system's macros that plat/SystemMacrosOff.h set aside (see there), in the
// reverse order. Written by scripts/seam-system-macros.sh. No include guard: each seam header
// includes it once, at its end.
EOF
  tac "$work/both" | while read -r n; do printf '#pragma pop_macro("%s")\n' "$n"; done
} >"$seam/SystemMacrosOn.h"
echo "$(wc -l <"$work/both") names in $seam/SystemMacrosOff.h and SystemMacrosOn.h"
