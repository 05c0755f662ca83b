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
# What the shards kept is signed, the broken project's shard included.
kept=$(cd "$work/run-7001/artifacts" && find . -path '*/signed/projects/*.zovp' | sed 's|^\./shard-[0-7]/signed/projects/||' | LC_ALL=C sort)
want=$(project_names "$repo/projects" | grep -v broken)
[ "$kept" = "$want" ] || fail "the shards kept $(tr '\n' ' ' <<<"$kept"), not the signed projects $(tr '\n' ' ' <<<"$want")"
for shard in "$work/run-7001"/artifacts/shard-*; do
  [ ! -d "$shard/signed/projects" ] ||
    expect_signed "$shard/signed/projects" "$program" "$work/studio.zovk"
done

rm "$repo/projects/broken.zovp"
run 7002 || { cat "$work/run-7002.log"; fail "the run failed"; }
published="$work/run-7002/artifacts/signed-projects"
[ "$(project_names "$published/signed/projects")" = "$(project_names "$repo/projects")" ] ||
  fail "the published projects are not all the projects: $(project_names "$published/signed/projects" | tr '\n' ' ')"
expect_signed "$published/signed/projects" "$program" "$work/studio.zovk"
expect_unsigned "$repo/projects"
jq -e -s 'last | .summary and .command == "merge" and .ok and .files == 12 and .shards == 8 and .runId == "7002"' \
  "$published/report.json" >/dev/null || fail "the merged report is not the whole run's: $(tail -n1 "$published/report.json")"
echo "$test_name: the recipe failed as it should with a broken project and gathered every project without it"
