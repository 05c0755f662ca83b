#!/usr/bin/env bash
# Runs the GitLab CI recipe as written with gitlab-ci-local (each job in its own copy of the
# repository, artefacts passed on as GitLab does), the package in the repository and the key as a
# CI/CD variable: first with a project that cannot be signed, which must fail the pipeline after
# every shard's report and signed projects were kept and the gather job named the file; then
# without it, which must gather every project signed, and nothing unsigned, with the merged report
# of all eight shards.
# Usage: gitlab.sh ZARNSIGN SAMPLE_PROJECT DEB
source "$(dirname "$0")/common.sh"
program=$(realpath "$1"); sample=$(realpath "$2"); deb=$(realpath "$3")
command -v gitlab-ci-local >/dev/null || fail "gitlab-ci-local is not installed (scripts/install-deps.sh installs it)"
command -v rsync >/dev/null || fail "rsync is not installed (scripts/install-deps.sh installs it)"

repo="$work/repo"
mkdir -p "$repo/tools"
cp "$deb" "$repo/tools/"
cp "$recipes/gitlab-ci.yml" "$repo/.gitlab-ci.yml"
make_projects "$repo/projects" "$sample"
printf 'not a project\n' >"$repo/projects/broken.zovp"
"$program" keygen --name studio-2026 --display "Studio 2026" "$work/studio.zovk" >/dev/null
# The CI/CD variable, beside the repository's files but not one of them (jobs get only those).
{ echo "ZARN_SIGNING_KEY: |"; sed 's/^/  /' "$work/studio.zovk"; } >"$repo/.gitlab-ci-local-variables.yml"
key_line=$(sed -n 's/^Key1=//p' "$work/studio.zovk" | cut -c1-40)

commit() { git -C "$repo" add -A && git -C "$repo" -c user.name=t -c user.email=t@t commit -qm "$1"; }
git -C "$repo" init -q
echo .gitlab-ci-local-variables.yml >"$repo/.git/info/exclude"
commit projects

run() { # run NAME: the pipeline's log in $work/NAME.log, its artefacts in $work/NAME/
  local status=0
  (cd "$repo" && gitlab-ci-local --json-schema-validation --shell-isolation --no-artifacts-to-source \
     --home "$work/home" --concurrency 4) >"$work/$1.log" 2>&1 || status=$?
  rm -rf "${work:?}/$1"
  cp -r "$repo/.gitlab-ci-local/artifacts" "$work/$1"
  rm -rf "$repo/.gitlab-ci-local/builds" "$repo/.gitlab-ci-local/artifacts"
  return $status
}

if run broken; then cat "$work/broken.log"; fail "a pipeline with a broken project succeeded"; fi
log=$(cat "$work/broken.log")
grep -qE 'FAIL +gather' <<<"$log" || { echo "$log"; fail "the gather job did not run, or did not fail"; }
grep -qE '^gather .*failed: .*broken\.zovp' <<<"$log" || { echo "$log"; fail "the gather job does not name the broken project"; }
! grep -qF "$key_line" <<<"$log" || fail "the key's text is in the log"
reports=$(cd "$work/broken" && find . -path '*/reports/shard-*.json' -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$reports" = "shard-0.json shard-1.json shard-2.json shard-3.json shard-4.json shard-5.json shard-6.json shard-7.json " ] ||
  fail "the shards' reports kept are: $reports"
expect_kept_signed "$work/broken" "$repo" "$program" "$work/studio.zovk"

rm "$repo/projects/broken.zovp"
commit "without the broken project"
run fixed || { cat "$work/fixed.log"; fail "the pipeline failed"; }
expect_gathered "$work/fixed/gather" "$repo" "$program" "$work/studio.zovk"
echo "$test_name: the pipeline failed as it should with a broken project and gathered every project without it"
