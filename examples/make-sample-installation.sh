#!/bin/sh
# Creates a Quillmar 5.1 installation (version code 12) in DIR for the sample
# update in quillmar-5.2/: the marker files the updater recognises, files the
# update replaces, a tagged Screens folder under another title, items that
# the update's removal list removes, and the driver installer script.
#
# Usage: make-sample-installation.sh DIR   (DIR must not exist yet)
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "Usage: $0 DIR" >&2
  exit 2
fi
dir=$1
if [ -e "$dir" ]; then
  echo "$0: $dir exists already; give a new folder" >&2
  exit 2
fi

mkdir -p "$dir"
cd "$dir"
mkdir -p system data channels driver Docs/old "Screens/[12] Orders" reports

# Markers of an installation. The configuration header is 40 bytes; the
# version code, 12, is the little-endian 16-bit number at byte 36.
printf 'Quillmar 5.1 program file (sample stand-in).\n' > quillmar4.exe
printf '%-36s' 'QUILLMAR CONFIGURATION 5.1' > system/system.configuration
printf '\014\000\000\000' >> system/system.configuration
printf 'site=Harrowgate\nlanguage=en\n' >> system/system.configuration
printf 'Sorrelmead sample database\n' > data/Sorrelmead.mdb

# Files of version 5.1 that the update replaces.
printf 'channel "Web shop" version 5.1\nstock-sync every 60 minutes\n' > channels/web-shop.chn
printf 'screen "Start" version 5.1\nmenu orders, channels, settings\n' > Screens/start.scr
printf 'screen "Order entry" version 5.1\nfield customer at 1,2 width 24\n' \
  > "Screens/[12] Orders/order.scr"

# Files the update leaves alone.
printf 'Quillmar 5.1 readme\n' > readme.txt
printf 'report "Stock" version 5.1\n' > reports/stock.qrp

# Items the removal list removes.
printf 'Quillmar 5.0 manual\n' > Docs/manual-5.0.txt
printf 'Frequently asked questions, 2019\n' > Docs/old/faq.txt
printf 'retired library\n' > old.dll

# The driver installer script that the updater runs at the end.
cat > driver/installer.sh <<'SCRIPT'
#!/bin/sh
# Installs the Quillmar 5.1 printer and scanner drivers (sample: records the run).
cd "$(dirname "$0")" || exit 1
echo "Quillmar 5.1 drivers installed $(date -u '+%Y-%m-%d %H:%M:%S') UTC" >> installer.log
SCRIPT
chmod +x driver/installer.sh

# An installation that has been in use for a while.
find . -exec touch -d '2025-03-01 09:00:00' {} +

echo "Sample Quillmar 5.1 installation created in $dir"
