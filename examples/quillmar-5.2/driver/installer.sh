#!/bin/sh
# Installs the Quillmar 5.2 printer and scanner drivers. This sample only
# records that it ran, next to itself.
cd "$(dirname "$0")" || exit 1
echo "Quillmar 5.2 drivers installed $(date -u '+%Y-%m-%d %H:%M:%S') UTC" >> installer.log
