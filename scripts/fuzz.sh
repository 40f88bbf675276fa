#!/bin/bash
# scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]
#
# Fuzzes the readers of untrusted bytes with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: the settings record (with its removal list),
# the file-structure table (read, proven, walked, freed), the gzip reader,
# the payload extraction, the resource trailer of Linux updaters, and the
# packer's readers of Windows executables (headers, resource directory,
# certificate table, the certificates of a signature). Each target runs for
# SECONDS_PER_TARGET seconds (default 120), starting from a corpus of
# well-formed pieces (and the Windows test stub, built with MinGW and signed
# with a throwaway key) and keeping what it finds in build/fuzz/corpus.
# A crash stops the run and leaves its input in build/fuzz/findings. Targets
# named after the seconds are run alone (for example fuzz_pe_resources).
# Not part of the test command: it takes as long as it is given.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift || true

scripts/install-deps.sh
# clang and its libFuzzer runtime, if missing.
missing=()
for package in clang-14 libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=build/fuzz
targets=(fuzz_settings_record fuzz_file_table fuzz_gzip fuzz_payload_extract fuzz_resource_trailer
  fuzz_pe_resources fuzz_signature_certificates)
if [ $# -gt 0 ]; then
  for wanted in "$@"; do
    case " ${targets[*]} " in
      *" $wanted "*) ;;
      *) echo "fuzz.sh: no target '$wanted' (targets: ${targets[*]})" >&2; exit 2 ;;
    esac
  done
  targets=("$@")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUILL_BUILD_FUZZ=ON -DQUILL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" fuzz_seeds

corpus="$build/corpus"
findings="$build/findings"
# The targets that read files write them here, one folder per process.
export TMPDIR="$PWD/$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$corpus" "$findings" "$TMPDIR"

# A real Windows executable with resources, as the MinGW tools make it
# (stripped, so that it stays below the fuzzer's input size), once as it is
# and once signed.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
executables=()
stub=tests/pack/stub
if x86_64-w64-mingw32-windres -I"$stub" "$stub/stub.rc" -O coff -o "$seeds/stub_res.o" &&
    x86_64-w64-mingw32-gcc -Os -s -o "$seeds/stub.exe" "$stub/stub.c" "$seeds/stub_res.o"; then
  executables+=("$seeds/stub.exe")
  if openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Fuzz \
      -keyout "$seeds/key.pem" -out "$seeds/cert.pem" >/dev/null 2>&1 &&
      osslsigncode sign -certs "$seeds/cert.pem" -key "$seeds/key.pem" \
        -in "$seeds/stub.exe" -out "$seeds/signed.exe" >/dev/null; then
    executables+=("$seeds/signed.exe")
  fi
fi
"$build/tests/fuzz/fuzz_seeds" "$corpus" "${executables[@]}"

failed=()
for target in "${targets[@]}"; do
  echo "== $target for $seconds s"
  mkdir -p "$corpus/$target"
  if ! "$build/tests/fuzz/$target" "$corpus/$target" -max_total_time="$seconds" \
      -timeout=20 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" 2>&1 | tail -n 25; then
    failed+=("$target")
  fi
done
rm -rf "$TMPDIR"
if [ ${#failed[@]} -gt 0 ]; then
  echo "== findings in: ${failed[*]} (inputs in $findings)"
  exit 1
fi
echo "== no findings"
