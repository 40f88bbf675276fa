# The package of the name tests, built the same way for both updaters:
# names in Latin with accents, Greek, CJK and an emoji, file contents that
# hold every byte value, and one file whose path is far over 260 characters
# once installed. Sourced; needs python3.

# The three long folder names, each well under 255 bytes, together with the
# installation's own path more than 260 characters on every system.
UNICODE_DEEP="Lång mappe ✓ $(printf 'a%.0s' $(seq 1 80))/Ébène $(printf 'b%.0s' $(seq 1 80))/Niveau trois $(printf 'c%.0s' $(seq 1 60))"
UNICODE_DEEP_FILE="$UNICODE_DEEP/fichier très long — 説明 😀.txt"

# make_unicode_package DIR: writes the package folder DIR.
make_unicode_package() {
  local dir=$1
  mkdir -p "$dir/Ωμέγα" "$dir/説明書" "$dir/$UNICODE_DEEP"
  printf 'Übersicht: contents\r\n' >"$dir/Übersicht.txt"
  printf 'Café crème\n' >"$dir/Café crème.txt"
  printf 'δεδομένα\n' >"$dir/Ωμέγα/αρχείο δεδομένων.dat"
  # Every byte value, twice, so that no conversion of the contents could pass.
  python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 2)' >"$dir/説明書/説明.bin"
  printf '# 😀 notes\n' >"$dir/😀 notes.md"
  printf 'deep\n' >"$dir/$UNICODE_DEEP_FILE"
}

# make_older_package SOURCE_RESOURCES TARGET_RESOURCES: turns the resource
# folder of a package from this packer into one of the older format, as a
# packer that wrote names in code page 1252 made it: the table's tag 986 and
# every name and settings text in code page 1252 (each must be representable
# there). The payload is the same.
make_older_package() {
  local source=$1 target=$2
  mkdir -p "$target"
  cp "$source/compressedbinary.gz" "$target/"
  python3 - "$source" "$target" <<'PY'
import gzip, struct, sys
source, target = sys.argv[1], sys.argv[2]
table = bytearray(gzip.decompress(open(source + "/filestructure.gz", "rb").read()))
assert struct.unpack_from("<I", table, 0)[0] == 987
struct.pack_into("<I", table, 0, 986)
for at in range(8, len(table), 312):
    field = bytes(table[at:at + 256])
    name = field[:field.index(b"\0")].decode("utf-8").encode("cp1252")
    table[at:at + 256] = name + b"\0" * (256 - len(name))
open(target + "/filestructure.gz", "wb").write(gzip.compress(bytes(table), mtime=0))
settings = bytearray(open(source + "/settings.bin", "rb").read())
for offset, size in ((16, 256), (272, 1408)):
    field = bytes(settings[offset:offset + size])
    text = field[:field.index(b"\0")].decode("utf-8").encode("cp1252")
    settings[offset:offset + size] = text + b"\0" * (size - len(text))
open(target + "/settings.bin", "wb").write(bytes(settings))
PY
}
