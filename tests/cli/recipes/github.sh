#!/usr/bin/env bash
# Runs the GitHub Actions recipe as written, its jobs on this machine as a hosted runner would
# (tools/run_github_workflow.py), with the package in the repository and the key as the secret:
# first with a project that cannot be signed, which must fail the run after every shard's report
# and signed projects were kept and the gather step named the file; then without it, which must
# gather every project signed, and nothing unsigned, with the merged report of all eight shards.
# Usage: github.sh ZARNSIGN SAMPLE_PROJECT DEB
source "$(dirname "$0")/common.sh"
program=$(realpath "$1"); sample=$(realpath "$2"); deb=$(realpath "$3")
runner=$(realpath "$(dirname "$0")/../../../tools/run_github_workflow.py")

repo="$work/repo"
mkdir -p "$repo/tools"
cp "$deb" "$repo/tools/"
make_projects "$repo/projects" "$sample"
"$program" keygen --name studio-2026 --display "Studio 2026" "$work/studio.zovk" >/dev/null
printf 'not a project\n' >"$repo/projects/broken.zovp"

run() { # run ID: the workflow's outcome in $work/run-ID, its log in $work/run-ID.log
  python3 "$runner" "$recipes/github-actions.yml" --repo "$repo" --out "$work/run-$1" --run-id "$1" \
    --secret "ZARN_SIGNING_KEY=$work/studio.zovk" >"$work/run-$1.log" 2>&1
}

# The key's text never shows in a log.
key_line=$(sed -n 's/^Key1=//p' "$work/studio.zovk" | cut -c1-40)
[ -n "$key_line" ] || fail "no key text in the key file"

if run 7001; then cat "$work/run-7001.log"; fail "a run with a broken project succeeded"; fi
log=$(cat "$work/run-7001.log")
grep -q '^gather: failed' <<<"$log" || { echo "$log"; fail "the gather job did not run, or did not fail"; }
sed -n '/^sign: failed$/,$p' <<<"$log" | grep -q 'failed: .*broken\.zovp' ||
  { echo "$log"; fail "the gather step does not name the broken project"; }
! grep -qF "$key_line" <<<"$log" || fail "the key's text is in the log"
for i in 0 1 2 3 4 5 6 7; do
  [ -s "$work/run-7001/artifacts/shard-$i/reports/shard-$i.json" ] || fail "shard $i's report was not kept"
done
[ ! -e "$work/run-7001/artifacts/signed-projects" ] || fail "projects were published although a file failed"
expect_kept_signed "$work/run-7001/artifacts" "$repo" "$program" "$work/studio.zovk"

rm "$repo/projects/broken.zovp"
run 7002 || { cat "$work/run-7002.log"; fail "the run failed"; }
expect_gathered "$work/run-7002/artifacts/signed-projects" "$repo" "$program" "$work/studio.zovk" '.runId == "7002"'
echo "$test_name: the recipe failed as it should with a broken project and gathered every project without it"
