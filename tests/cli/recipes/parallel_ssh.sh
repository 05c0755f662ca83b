#!/usr/bin/env bash
# Runs the GNU parallel recipe as written against a real sshd listening on 127.0.0.1 only: build1
# and build2 are two logins on it, standing for two machines, each with zarnsign installed and the
# key in its home; the shared mount is a tmpfs at /mnt. All of it in a mount namespace of its own,
# with a fresh home for root, so nothing of this machine's is read or changed. First with a
# project that cannot be signed (the recipe must fail naming it), then without it (every project
# signed, the merge of all eight shards succeeds).
# Needs root (mount namespaces, sshd); skipped otherwise.
# Usage: parallel_ssh.sh ZARNSIGN SAMPLE_PROJECT
source "$(dirname "$0")/common.sh"
program=$(realpath "$1"); sample=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || skip "needs root"
unshare -m true 2>/dev/null || skip "cannot make a mount namespace here"
for tool in parallel sshd ssh ssh-keygen; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

"$program" keygen --name studio-2026 --display "Studio 2026" "$work/studio.zovk" >/dev/null
make_projects "$work/projects" "$sample"
mkdir -p "$work/bin"
ln -s "$program" "$work/bin/zarnsign"
# A port each, so that the server's log tells the two logins apart.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port1=$(free_port) port2=$(free_port)
[ "$port1" != "$port2" ] || port2=$(free_port)
export work port1 port2 recipes

cat >"$work/machines.sh" <<'MACHINES'
set -euo pipefail
mount -t tmpfs -o mode=0700 tmpfs /root
mount -t tmpfs tmpfs /mnt
# zarnsign installed on the "machines": their PATH holds /usr/local/bin.
mount --bind "$work/bin" /usr/local/bin
mkdir -p /root/.ssh /root/keys /mnt/projects /run/sshd
chmod 0700 /root/.ssh
install -m 0600 "$work/studio.zovk" /root/keys/studio.zovk
cp -r "$work/projects/." /mnt/projects/
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f /root/.ssh/id_ed25519
cp /root/.ssh/id_ed25519.pub /root/.ssh/authorized_keys
for port in "$port1" "$port2"; do echo "[127.0.0.1]:$port $(cat "$work/host_key.pub")"; done >/root/.ssh/known_hosts
printf 'Host %s\n  HostName 127.0.0.1\n  Port %s\n  User root\n  BatchMode yes\n' build1 "$port1" build2 "$port2" \
  >/root/.ssh/config
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port1
Port $port2
LogLevel VERBOSE
HostKey $work/host_key
PidFile none
UsePAM no
PermitRootLogin prohibit-password
AuthorizedKeysFile /root/.ssh/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
MaxStartups 32
MaxSessions 32
CONFIG
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
trap 'kill "$sshd_pid" 2>/dev/null' EXIT
for ((i = 0; i < 50; i++)); do ssh build1 true 2>/dev/null && break; sleep 0.2; done
ssh build2 true || { cat "$work/sshd.log"; echo "sshd did not answer" >&2; exit 3; }

cd "$HOME"
printf 'not a project\n' >/mnt/projects/broken.zovp
bash "$recipes/parallel-ssh.sh" >"$work/broken.out" 2>"$work/broken.err" && echo "broken: 0" || echo "broken: $?"
rm /mnt/projects/broken.zovp /mnt/projects/reports/*
sleep 1 # a new run id: the recipe's is the time in seconds
bash "$recipes/parallel-ssh.sh" >"$work/fixed.out" 2>"$work/fixed.err" && echo "fixed: 0" || echo "fixed: $?"
cp -r /mnt/projects/. "$work/signed/"
MACHINES
mkdir -p "$work/signed"
results=$(HOME=/root unshare -m bash "$work/machines.sh") || fail "the machines could not be set up: $results"

grep -qx 'broken: 1' <<<"$results" || fail "the recipe did not fail with a broken project: $results $(cat "$work/broken.err")"
grep -q 'failed: .*broken\.zovp' "$work/broken.err" || fail "the merge does not name the broken project: $(cat "$work/broken.err")"
grep -qx 'fixed: 0' <<<"$results" || fail "the recipe failed: $(cat "$work/fixed.err")"
grep -q '12 files' "$work/fixed.err" "$work/fixed.out" || fail "the merge does not count 12 files: $(cat "$work/fixed.out" "$work/fixed.err")"
[ "$(ls "$work/signed/reports")" = "$(printf 'shard-%s.json\n' 0 1 2 3 4 5 6 7)" ] || fail "the reports are not one per shard"
expect_signed "$work/signed" "$program" "$work/studio.zovk"
for port in "$port1" "$port2"; do
  grep -q "on 127.0.0.1 port $port" "$work/sshd.log" || fail "no login on port $port: $(cat "$work/sshd.log")"
done
echo "$test_name: eight shards over ssh on two logins; a broken project failed the merge, none signed all"
