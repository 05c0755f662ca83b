#!/usr/bin/env bash
# Runs the shell examples (fenced "sh" blocks) of the README's sections "From a pipeline" and
# "More than one machine", in order, with the built zarnsign first on PATH, in a fresh folder and
# HOME with copies of the sample project under projects/. Fails when an example fails, when
# either section has fewer than two, when the projects did not come out signed and encrypted, or
# when the report `zarnsign merge` made of the shards' reports does not hold every project exactly
# once or does not end with the summary record of the whole run.
# Usage: readme_pipeline.sh README ZARNSIGN SAMPLE_PROJECT
set -euo pipefail
readme=$(realpath "$1"); program=$(realpath "$2"); sample=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/run/projects"
ln -s "$program" "$work/bin/zarnsign"
for name in alpha beta gamma; do cp "$sample" "$work/run/projects/$name.zovp"; done

# The fenced sh blocks between a section's heading and the next heading.
script="$work/examples.sh"
blocks=0
# Each section with the fewest examples it must have.
for entry in "From a pipeline:3" "More than one machine:2"; do
  section=${entry%:*} least=${entry##*:}
  awk -v heading="### $section" '$0 == heading { inside = 1; next }
       inside && /^#/ { inside = 0 }
       inside && /^```sh$/ { block = 1; blocks++; next }
       inside && /^```$/ { block = 0; next }
       inside && block { print }
       END { print "# blocks: " blocks + 0 }' "$readme" >>"$script"
  found=$(sed -n 's/^# blocks: //p' "$script" | tail -n1)
  if [ "$found" -lt "$least" ]; then
    echo "readme_pipeline: expected at least $least examples in '$section', found $found" >&2
    exit 1
  fi
  blocks=$((blocks + found))
done

cd "$work/run"
HOME="$work/home" PATH="$work/bin:$PATH" bash -euo pipefail "$script"

for name in alpha beta gamma; do
  grep -q '^SigName-1=studio-2026' "projects/$name.zovp" || { echo "not signed: $name.zovp" >&2; exit 1; }
  [ -s "projects/$name.zove" ] || { echo "no container: $name.zove" >&2; exit 1; }
done
[ "$(tr -d '\n' <studio-2026.pub | wc -c)" -eq 216 ] || { echo "public key text is not 216 characters" >&2; exit 1; }
# The merged report of the shards: each project once, signed, in a shard of four.
merged=$(jq -r -s 'map(select(has("summary") | not)) | map("\(.file | split("/") | last) \(.ok) \(.shard)")
                   | sort | .[]' report.json)
want=$(for name in alpha beta gamma; do echo "$name.zovp true"; done)
[ "$(cut -d' ' -f1,2 <<<"$merged")" = "$want" ] || { echo "merged report differs: $merged" >&2; exit 1; }
if grep -qvE ' [0-3]/4$' <<<"$merged"; then echo "a record without its shard: $merged" >&2; exit 1; fi
summary=$(tail -n1 report.json)
jq -e '.summary and .command == "merge" and .merged == "sign" and .ok and .files == 3 and .succeeded == 3
       and .shards == 4 and .missing == [] and .doubled == []' <<<"$summary" >/dev/null ||
  { echo "the merged report does not end with the summary of the whole run: $summary" >&2; exit 1; }
echo "readme_pipeline: $blocks examples ran"
