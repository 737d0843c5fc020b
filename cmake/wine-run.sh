#!/bin/sh
# Runs a Windows program of the cross build under Wine: the CMAKE_CROSSCOMPILING_EMULATOR of
# cmake/mingw-w64-x86_64.cmake, for ctest, test discovery and by hand:
#   cmake/wine-run.sh build/windows/bin/nativeapi_demo.exe --list
#
# The Wine prefix is private to this repository (build/wine, or $WINEPREFIX), made on first
# use. Wine's own messages are off unless WINEDEBUG says otherwise. Unless it goes to a
# terminal, the program's standard output reaches the caller when the program has ended, with
# LF line ends: the C library of Windows writes CRLF, which test discovery would otherwise read
# as part of each name.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wine}"
: "${WINEDEBUG:=-all}"
# No Mono or Gecko installer dialogs when the prefix is made; no debugger for a program that
# crashes (it would wait for ever): the crash is reported and the program ends.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=;winedbg.exe=d}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ -z "${WINE:-}" ]; then
  WINE=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
fi
: "${WINESERVER:=$(dirname "$WINE")/wineserver}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One maker at a time when ctest starts many programs at once.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$WINE" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      "$WINESERVER" -w </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The Wine server outlives a single program by a few seconds (scripts/test.sh keeps one for
# its whole run), so that a run of many short programs does not start one for each; a second
# server for the same prefix just exits. A new server's session starts Wine's own background
# programs (services, devices), which live as long as the server: they are started here by
# an empty program with no output of ours to inherit, since ctest would otherwise wait for them
# to close the output it reads.
(
  flock 9
  if "$WINESERVER" -p10 </dev/null >/dev/null 2>&1 9>&-; then
    "$WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
if [ -t 1 ]; then
  exec "$WINE" "$@"
fi
# Through a file rather than a pipe: a Wine server that the program starts inherits its
# standard output, and a pipe would then stay open for as long as that server runs.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
status=0
"$WINE" "$@" >"$out" || status=$?
sed 's/\r$//' "$out"
exit "$status"
