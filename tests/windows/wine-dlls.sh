#!/bin/sh
# The emulator of the real-platform suite's programs (tests/windows/CMakeLists.txt): runs a
# program under Wine (cmake/wine-run.sh) with the system DLLs it chooses.
#
#   wine-dlls.sh standins PROGRAM [ARGS]   the stand-ins over the simulated world
#                                          (platform/sim/standins/), from the prefix's system32
#   wine-dlls.sh wine PROGRAM [ARGS]       Wine's own, but for the classic radio search, whose
#                                          Wine version aborts the process
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# Wine's own defaults (cmake/wine-run.sh), then the choice.
own="mscoree,mshtml=;winedbg.exe=d"
case "$1" in
  standins) WINEDLLOVERRIDES="$own;wlanapi,iphlpapi,setupapi,bluetoothapis,netprofm,dxva2=n" ;;
  wine) WINEDLLOVERRIDES="$own;wlanapi,iphlpapi,setupapi,netprofm,dxva2=b;bluetoothapis=n" ;;
  *) echo "usage: $0 standins|wine PROGRAM [ARGS]" >&2; exit 2 ;;
esac
shift
export WINEDLLOVERRIDES
exec "$here/../../cmake/wine-run.sh" "$@"
