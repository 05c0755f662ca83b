#!/usr/bin/env bash
# Writes a fresh demonstration key file: one 1024-bit RSA key made by OpenSSL, stored as the
# base64 text of its PKCS #8 DER form. The key is public once committed: never sign with it.
# Usage: make-demo-key.sh [OUTPUT]   (default: examples/demo-key-DO-NOT-USE.zovk)
set -euo pipefail
out=${1:-"$(dirname "$0")/../../examples/demo-key-DO-NOT-USE.zovk"}

# Key files hold only 844-character key texts; the DER length varies with the numbers' leading
# bytes, so draw keys until one has it.
text_length=844
for _ in $(seq 200); do
  key=$(openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null |
        openssl pkcs8 -topk8 -nocrypt -outform DER | base64 -w0)
  if [ ${#key} -eq $text_length ]; then
    printf '; DEMO KEY: published with the sources. Do not sign anything with it.\n[Keys]\nName1=Demo\nDisplayName1=DEMO key - do not use\nKey1=%s\n' \
      "$key" >"$out"
    echo "wrote $out"
    exit 0
  fi
done
echo "make-demo-key: no key of $text_length characters in 200 tries" >&2
exit 1
