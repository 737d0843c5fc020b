#!/bin/sh
# Runs a Windows program of the cross build under Wine: the CMAKE_CROSSCOMPILING_EMULATOR of
# cmake/mingw-w64-x86_64.cmake, for ctest, test discovery and by hand:
#   cmake/wine-run.sh build/windows/bin/nativeapi_demo.exe --list
#
# The Wine prefix is private to this repository (build/wine, or $WINEPREFIX), made on first
# use (a line on standard error says so: it takes about 15 s). Wine's own messages are off unless WINEDEBUG says otherwise (but for the one that says
# a program could not be started: Wine's own failures are tried again, see below). Unless it
# goes to a terminal, the program's standard output reaches the caller when the program has
# ended, with LF line ends: the C library of Windows writes CRLF, which test discovery would
# otherwise read as part of each name.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wine}"
: "${WINEDEBUG:=-all,err+virtual}"
# No Mono or Gecko installer dialogs when the prefix is made; no debugger for a program that
# crashes (it would wait for ever): the crash is reported and the program ends.
# A program may choose DLLs of its own with WINEDLLOVERRIDES (the real-platform suite's
# stand-ins, tests/windows/wine-dlls.sh); keep these defaults in what it sets.
wine_own_dlls="mscoree,mshtml=;winedbg.exe=d"
: "${WINEDLLOVERRIDES:=$wine_own_dlls}"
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
      # Wine takes a while to make a prefix and says nothing while it does.
      echo "wine-run.sh: making the Wine prefix $WINEPREFIX (once; about 15 s)" >&2
      WINEDLLOVERRIDES=$wine_own_dlls "$WINE" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      "$WINESERVER" -w </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The Wine server outlives a single program by a few seconds (scripts/test.sh keeps one for
# its whole run), so that a run of many short programs does not start one for each; a second
# server for the same prefix just exits. A new server's session starts Wine's own background
# programs (services, devices), which live as long as the server: they are started here by
# an empty program with no output of ours to inherit, since ctest would otherwise wait for them
# to close the output it reads, and with Wine's own DLLs, whatever the program chose (a service
# must not load a stand-in).
(
  flock 9
  if "$WINESERVER" -p10 </dev/null >/dev/null 2>&1 9>&-; then
    WINEDLLOVERRIDES=$wine_own_dlls "$WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
if [ -t 1 ]; then
  exec "$WINE" "$@"
fi
# Through a file rather than a pipe: a Wine server that the program starts inherits its
# standard output, and a pipe would then stay open for as long as that server runs.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
# Wine itself fails now and then, on a busy machine about once in a few thousand programs:
# - it cannot start a program at all when the process's address space happens to be laid
#   out over the page where it maps the shared user data; it gives up before any of the
#   program runs ("failed to map the shared user data", status 1, no output);
# - it crashes as a program ends, while it takes down the program's remaining threads (a
#   signal ends Wine's own process: status 128 and above).
# A fault of the program itself ends it with a Windows exit code instead (an access
# violation, an abort), which is passed on as it is. In those two cases the program is
# started again, up to five times in all.
wine_failed() {
  [ "$1" -ge 128 ] && return 0
  [ "$1" -ne 0 ] && [ ! -s "$out" ] && grep -q 'failed to map the shared user data' "$err"
}
attempt=1
while :; do
  status=0
  "$WINE" "$@" >"$out" 2>"$err" || status=$?
  if [ "$attempt" -lt 5 ] && wine_failed "$status"; then
    attempt=$((attempt + 1))
    continue
  fi
  break
done
cat "$err" >&2
sed 's/\r$//' "$out"
exit "$status"
