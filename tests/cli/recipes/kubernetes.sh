#!/usr/bin/env bash
# Runs the Kubernetes recipe's pods as written: each container's command and arguments, with the
# Job's environment (JOB_COMPLETION_INDEX, RUN_ID), in a root made as the image is (this Debian
# with the package installed over /usr), the projects' volume at /projects and the secret's
# volume at /keys as the kubelet mounts it (read-only, the data key studio.zovk as the file, mode
# 0400). Then gathers the reports with the README's merge line. Also shows what fsGroup does: the
# key file group-readable (0440) to the pod's group signs with a warning naming the file.
# Needs root (mount namespaces and chroot); skipped otherwise.
# Usage: kubernetes.sh ZARNSIGN SAMPLE_PROJECT DEB
source "$(dirname "$0")/common.sh"
program=$(realpath "$1"); sample=$(realpath "$2"); deb=$(realpath "$3")
[ "$(id -u)" -eq 0 ] || skip "needs root"
unshare -m true 2>/dev/null || skip "cannot make a mount namespace here"

job=$(python3 -c 'import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' "$recipes/kubernetes-job.yaml")
count=$(jq -r '.spec.completions' <<<"$job")
[ "$count" = "$(jq -r '.spec.parallelism' <<<"$job")" ] || fail "completions and parallelism differ"
[ "$(jq -r '.spec.completionMode' <<<"$job")" = Indexed ] || fail "not an Indexed Job"
container=$(jq -c '.spec.template.spec.containers[0]' <<<"$job")
secret=$(jq -c '.spec.template.spec.volumes[] | select(.name == "key") | .secret' <<<"$job")
[ "$(jq -r '.defaultMode' <<<"$secret")" = 256 ] || fail "the secret's files are not mode 0400"
mount_of() { jq -r --arg v "$1" '.volumeMounts[] | select(.name == $v) | .mountPath' <<<"$container"; }
if [ "$(mount_of projects)" != /projects ] || [ "$(mount_of key)" != /keys ]; then
  fail "the volumes are not at /projects and /keys"
fi

"$program" keygen --name studio-2026 --display "Studio 2026" "$work/studio.zovk" >/dev/null
make_projects "$work/volume" "$sample"
mkdir -p "$work/secret" "$work/package"
install -m 0400 "$work/studio.zovk" "$work/secret/studio.zovk"
dpkg-deb -x "$deb" "$work/package"
# The image's PATH, as Debian's images set it.
image_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# In a mount namespace of its own: the root of the image, then each pod, then the gathering.
cat >"$work/pods.sh" <<'PODS'
set -euo pipefail
root="$work/root"
mkdir -p "$root"/{usr,etc,dev,proc,tmp,projects,keys,root,upper,overlay-work}
for link in bin sbin lib lib64; do [ -L "/$link" ] && ln -s "usr/$link" "$root/$link"; done
mount -t overlay overlay -o "lowerdir=$work/package/usr:/usr" "$root/usr"
mount --bind /etc "$root/etc"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind "$work/volume" "$root/projects"
mount --bind "$work/secret" "$root/keys"
mount -o remount,bind,ro "$root/keys"
command=$(jq -r '.command | @sh' <<<"$container")
args=$(jq -r '.args | @sh' <<<"$container")
for ((i = 0; i < count; i++)); do
  eval "chroot \"\$root\" env -i PATH=\"\$image_path\" HOME=/root JOB_COMPLETION_INDEX=$i RUN_ID=job-uid-1 $command $args" \
    >"$work/pod-$i.out" 2>"$work/pod-$i.err" &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
echo "pods: $status"
chroot "$root" env -i PATH="$image_path" sh -c 'zarnsign merge --shards 8 /projects/reports/shard-*.json' \
  >"$work/merge.out" 2>"$work/merge.err" && echo "merge: 0" || echo "merge: $?"
# What fsGroup does: the key file group-readable by the pod's group, read by a user of that group.
install -o 1000 -g 2000 "$work/volume/p00.zovp" "$root/tmp/p.zovp"
chmod 1777 "$root/tmp"
chmod 0440 "$work/secret/studio.zovk"
chgrp 2000 "$work/secret/studio.zovk"
chroot --userspec=1000:2000 "$root" env -i PATH="$image_path" HOME=/tmp \
  zarnsign sign --key /keys/studio.zovk --signer "Build Bot" /tmp/p.zovp >"$work/fsgroup.out" 2>"$work/fsgroup.err" &&
  echo "fsgroup: 0" || echo "fsgroup: $?"
PODS
export work container count image_path
results=$(unshare -m bash "$work/pods.sh") ||
  fail "the pods could not be run: $results"

grep -qx 'pods: 0' <<<"$results" || { tail -n 3 "$work"/pod-*.err; fail "a pod failed"; }
for ((i = 0; i < count; i++)); do
  ! grep -q 'Warning' "$work/pod-$i.err" || fail "pod $i warned: $(cat "$work/pod-$i.err")"
  jq -e -s --arg s "$i/8" 'last | .summary and .ok and .shard == $s and .runId == "job-uid-1"' \
    "$work/volume/reports/shard-$i.json" >/dev/null || fail "pod $i's report does not end with its summary"
done
grep -qx 'merge: 0' <<<"$results" || fail "the merge failed: $(cat "$work/merge.err")"
grep -q '12 files' "$work/merge.err" "$work/merge.out" || fail "the merge does not count 12 files: $(cat "$work/merge.out" "$work/merge.err")"
expect_signed "$work/volume" "$program" "$work/studio.zovk"
grep -qx 'fsgroup: 0' <<<"$results" || fail "a key readable by the pod's group did not sign: $(cat "$work/fsgroup.err")"
grep -q 'Warning: key file /keys/studio.zovk' "$work/fsgroup.err" || fail "no warning about the group-readable key: $(cat "$work/fsgroup.err")"
echo "$test_name: $count pods signed their shards, the merge gathered them; fsGroup's 0440 is warned about"
