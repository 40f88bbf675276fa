#!/bin/bash
# A signed updater still works: the release updater, stamped with the sample
# update and signed as the packer's last step with a throwaway self-signed
# certificate, verifies as signed and then updates the sample installation
# under Wine like the unsigned one.
SCENARIO=signed
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/sample_steps.sh"
require_scan_drives

keys="$WORK/keys"
mkdir -p "$keys"
printf 'throwaway secret\n' >"$keys/password"
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Quillmar Test Signer/O=Example Software" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" -passout "file:$keys/password" 2>/dev/null ||
  fail "openssl could not make a certificate"

updater="$WORK/QuillmarUpdater-signed.exe"
"$HOST_PACK" build "$EXAMPLES_DIR/quillmar-5.2" --settings "$EXAMPLES_DIR/quillmar-5.2.toml" \
  --stub "$STUB" --sign-cert "$keys/cert.pem" --sign-key "$keys/key.pem" \
  --sign-password-file "$keys/password" -o "$updater" || fail "stamping and signing failed"
verify=$("$HOST_PACK" verify "$updater") || fail "verify refused the signed updater: $verify"
log "$verify"
grep -q "Authenticode signature valid, signed by /CN=Quillmar Test Signer" <<<"$verify" ||
  fail "verify did not find a valid signature"

update_sample "$updater"
