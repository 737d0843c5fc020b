#!/bin/sh
# Prepares the Wine prefix of cmake/wine-run.sh (build/wine, or $WINEPREFIX: the same prefix)
# for the real-platform suite (tests/windows/), as ctest fixtures do:
#
#   cmake/wine-prefix.sh install-dlls DIR        copies every DLL of DIR (the stand-ins) into the
#                                                prefix's C:\windows\system32, where the product
#                                                looks its system DLLs up, keeping Wine's own of
#                                                each name there as <name>.system.dll
#   cmake/wine-prefix.sh app-version EXE VERSION Wine reports VERSION (win10, win7, ...) to the
#                                                programs named EXE only
#   cmake/wine-prefix.sh app-version EXE -       they get the prefix's own version again
#
# Both leave every other program alone: in system32 a stand-in is used only by a program whose
# WINEDLLOVERRIDES chooses it ("<name>=n"; tests/windows/wine-dlls.sh), and the version is set
# per program (HKCU\Software\Wine\AppDefaults\EXE) rather than for the prefix, since ctest runs
# many programs of the prefix at once.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wine}"
export WINEPREFIX
# The prefix is made by its first program.
[ -f "$WINEPREFIX/system.reg" ] || "$here/wine-run.sh" cmd /c exit 0 </dev/null >/dev/null 2>&1
case "${1:-}" in
  install-dlls)
    system32="$WINEPREFIX/drive_c/windows/system32"
    # Each file goes in through a file of its own and a rename: a program starting now sees the
    # old file or the new one, never half of it.
    put() { cp "$1" "$2.new"; mv -f "$2.new" "$2"; }
    # Wine's own 64-bit DLLs: where Wine itself says (its loader's WINEDLLDIR0, a DOS path).
    wine_dlls=$("$here/wine-run.sh" cmd /c echo %WINEDLLDIR0% </dev/null 2>/dev/null |
                tr -d '\r' | sed 's/^\\??\\//; s/^[A-Za-z]://; s/\\/\//g')/x86_64-windows
    for dll in "$2"/*.dll; do
      name=$(basename "$dll" .dll)
      # Wine's own DLL of that name goes beside the stand-in as <name>.system.dll, for a stand-in
      # that passes the calls of Wine's own DLLs on to it (setupapi's, platform/sim/standins/).
      if [ -f "$wine_dlls/$name.dll" ]; then
        put "$wine_dlls/$name.dll" "$system32/$name.system.dll"
      fi
      put "$dll" "$system32/$name.dll"
    done
    ;;
  app-version)
    key="HKCU\\Software\\Wine\\AppDefaults\\$2"
    if [ "$3" = "-" ]; then
      "$here/wine-run.sh" reg delete "$key" /v Version /f >/dev/null 2>&1 || true
    else
      "$here/wine-run.sh" reg add "$key" /v Version /t REG_SZ /d "$3" /f >/dev/null
    fi
    ;;
  *)
    echo "usage: $0 install-dlls DIR | app-version EXE VERSION|-" >&2
    exit 2
    ;;
esac
