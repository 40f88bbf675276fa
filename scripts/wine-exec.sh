#!/bin/sh
# Runs a Windows executable under Wine in the build's private prefix. ctest
# uses it for every test of the cross build; it refuses to run outside a
# session made by scripts/wine-session.sh, so that no ~/.wine is ever made.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${QUILL_WINE_SESSION:-}" ]; then
  echo "wine-exec: no Wine session; run through scripts/wine-session.sh BUILD_DIR COMMAND" >&2
  exit 2
fi
exec wine "$@"
