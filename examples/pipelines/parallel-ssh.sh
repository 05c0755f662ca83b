#!/usr/bin/env bash
# Eight shards on the machines build1 and build2, two at a time on each, by GNU parallel over ssh.
# Both see the projects on a shared mount at /mnt/projects and have zarnsign installed and the key
# file in their home; the reports go beside the projects and are merged here.
set -euo pipefail
mkdir -p /mnt/projects/reports
run=$(date +%s)
seq 0 7 | parallel -S build1,build2 --jobs 2 --halt never \
  "zarnsign sign --key ~/keys/studio.zovk --signer 'Build Bot' --shard {}/8 --run-id $run --json \
     /mnt/projects/ >/mnt/projects/reports/shard-{}.json" || true
zarnsign merge --shards 8 --run-id "$run" /mnt/projects/reports/shard-*.json
