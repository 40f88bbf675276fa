#!/bin/bash
# The updater that users receive is a release build without debug
# information or symbols, and what the packer stamps into it is read whole by
# PE readers other than our own: wrestool lists and extracts every resource,
# objdump reads every header without a warning, and osslsigncode hashes the
# file to the same digest it signed.
#   release_stub.sh UPDATER PACKER SAMPLE_FOLDER release|debug
set -euo pipefail
stub=$1 pack=$2 sample=$3 kind=$4
for tool in wrestool x86_64-w64-mingw32-objdump osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

objdump=x86_64-w64-mingw32-objdump
if [ "$kind" = release ]; then
  ! "$objdump" -h "$stub" | grep -q '\.debug' || fail "$stub carries debug information"
  ! "$objdump" -f "$stub" | grep -q HAS_SYMS || fail "$stub carries a symbol table"
  echo "$stub: $(stat -c %s "$stub") bytes, no debug information, no symbols"
fi

"$pack" build "$sample" --settings "$sample.toml" -o "$work/resources" >/dev/null
"$pack" build --settings-bin "$work/resources/settings.bin" \
  --table-gz "$work/resources/filestructure.gz" --payload-gz "$work/resources/compressedbinary.gz" \
  --stub "$stub" -o "$work/updater.exe" >/dev/null

listing=$(wrestool -l "$work/updater.exe" 2>"$work/wrestool.err") || fail "wrestool -l failed"
[ ! -s "$work/wrestool.err" ] || fail "wrestool: $(cat "$work/wrestool.err")"
for entry in "--type='SETTINGS' --name=132 --language=1033" \
  "--type='FILESTRUCTURE' --name=131 --language=1033" \
  "--type='COMPRESSEDBINARY' --name=130 --language=1033" \
  "--type=5 --name=102" "--type=14 --name=" "--type=16 --name=1" "--type=24 --name=1"; do
  grep -qF -- "$entry" <<<"$listing" || fail "wrestool does not list $entry:"$'\n'"$listing"
done
for resource in SETTINGS:132:settings.bin FILESTRUCTURE:131:filestructure.gz \
  COMPRESSEDBINARY:130:compressedbinary.gz; do
  IFS=: read -r type name file <<<"$resource"
  wrestool -x --raw --type="$type" --name="$name" "$work/updater.exe" >"$work/extracted"
  cmp -s "$work/extracted" "$work/resources/$file" || fail "wrestool extracts another $type"
done
echo "wrestool lists and extracts every resource"

headers=$("$objdump" -p "$work/updater.exe" 2>&1) || fail "objdump -p failed"
! grep -qi warning <<<"$headers" || fail "objdump: $(grep -i warning <<<"$headers")"
grep -q 'Resource Directory \[\.rsrc\]' <<<"$headers" || fail "objdump finds no .rsrc directory"
echo "objdump reads the headers without a warning"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillmar Release Test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
  -in "$work/updater.exe" -out "$work/signed.exe" >/dev/null
checked=$(osslsigncode verify -in "$work/signed.exe" 2>&1 || true)
current=$(awk -F': *' '/^Current message digest/ { print $2 }' <<<"$checked")
calculated=$(awk -F': *' '/^Calculated message digest/ { print $2 }' <<<"$checked")
[ -n "$current" ] && [ "$current" = "$calculated" ] ||
  fail "osslsigncode hashes the stamped updater differently:"$'\n'"$checked"
echo "osslsigncode signs the stamped updater and finds the digest it signed"
