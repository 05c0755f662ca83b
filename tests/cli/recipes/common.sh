# shellcheck shell=bash
# Sourced by the recipe tests: a work folder removed on exit, failure and skip helpers, a key file
# and a folder of projects to sign. The tests run the files of examples/pipelines, which the
# README shows as they are.
set -euo pipefail
test_name=$(basename "$0" .sh)
export recipes
recipes=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../../examples/pipelines")
fail() { echo "$test_name: $*" >&2; exit 1; }
# ctest counts exit code 77 as skipped.
skip() { echo "$test_name: skipped: $*"; exit 77; }
work=$(mktemp -d)
cleanups=()
cleanup() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# make_projects FOLDER SAMPLE: twelve projects (a folder is signed without its subfolders), the
# sample without its comment, which signing drops with a warning.
make_projects() {
  local folder=$1 sample=$2 i
  mkdir -p "$folder"
  for i in 00 01 02 03 04 05 06 07 08 09 10 11; do grep -v '^;' "$sample" >"$folder/p$i.zovp"; done
}

# project_names FOLDER: the projects under FOLDER, relative to it, sorted.
project_names() { (cd "$1" && find . -name '*.zovp' -printf '%P\n' | LC_ALL=C sort); }

# expect_signed FOLDER ZARNSIGN KEYFILE: every project under FOLDER verifies with the key.
expect_signed() {
  "$2" verify --quiet --key "$3" "$1" || fail "a project under $1 does not verify"
}

# expect_unsigned FOLDER: no project under FOLDER has a signature (they are copies of the sample).
expect_unsigned() {
  ! grep -rlq --include='*.zovp' '^SigName-1=' "$1" || fail "a project under $1 was signed"
}

# expect_kept_signed ARTIFACTS REPO ZARNSIGN KEYFILE: the projects kept in the shards' artefacts
# (each artefact's signed/projects/) are the repository's projects but broken.zovp, once each,
# and each verifies.
expect_kept_signed() {
  local artifacts=$1 repo=$2 program=$3 key=$4 kept want shard
  kept=$(cd "$artifacts" && find . -path '*/signed/projects/*.zovp' | sed 's|^\./[^/]*/signed/projects/||' | LC_ALL=C sort)
  want=$(project_names "$repo/projects" | grep -v '^broken\.zovp$')
  [ "$kept" = "$want" ] || fail "the shards kept $(tr '\n' ' ' <<<"$kept"), not the signed projects $(tr '\n' ' ' <<<"$want")"
  for shard in "$artifacts"/*/signed/projects; do expect_signed "$shard" "$program" "$key"; done
}

# expect_gathered PUBLISHED REPO ZARNSIGN KEYFILE [JQ CONDITION]: what the gathering job kept
# (PUBLISHED/signed/projects/ and PUBLISHED/report.json) is every project of the repository,
# signed, the repository's own copies untouched, and the report ends with the merge's summary of
# all twelve in eight shards.
expect_gathered() {
  local published=$1 repo=$2 program=$3 key=$4 condition=${5:-true}
  [ "$(project_names "$published/signed/projects")" = "$(project_names "$repo/projects")" ] ||
    fail "the gathered projects are not all the projects: $(project_names "$published/signed/projects" | tr '\n' ' ')"
  expect_signed "$published/signed/projects" "$program" "$key"
  expect_unsigned "$repo/projects"
  jq -e -s "last | .summary and .command == \"merge\" and .ok and .files == 12 and .shards == 8 and $condition" \
    "$published/report.json" >/dev/null || fail "the merged report is not the whole run's: $(tail -n1 "$published/report.json")"
}
