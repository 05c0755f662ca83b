#!/usr/bin/env bash
# Runs the shell examples of the README's "From a pipeline" section, in order, with the built
# zarnsign first on PATH, in a fresh folder and HOME with copies of the sample project under
# projects/. Fails when an example fails, when there are fewer than three, or when the projects
# did not come out signed and encrypted.
# Usage: readme_pipeline.sh README ZARNSIGN SAMPLE_PROJECT
set -euo pipefail
readme=$(realpath "$1"); program=$(realpath "$2"); sample=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/run/projects"
ln -s "$program" "$work/bin/zarnsign"
for name in alpha beta gamma; do cp "$sample" "$work/run/projects/$name.zovp"; done

# The fenced sh blocks between the section's heading and the next heading.
script="$work/examples.sh"
awk '/^### From a pipeline/ { inside = 1; next }
     inside && /^#/ { inside = 0 }
     inside && /^```sh$/ { block = 1; blocks++; next }
     inside && /^```$/ { block = 0; next }
     inside && block { print }
     END { print "# blocks: " blocks }' "$readme" >"$script"
blocks=$(sed -n 's/^# blocks: //p' "$script")
if [ "${blocks:-0}" -lt 3 ]; then
  echo "readme_pipeline: expected at least 3 examples, found ${blocks:-0}" >&2
  exit 1
fi

cd "$work/run"
HOME="$work/home" PATH="$work/bin:$PATH" bash -euo pipefail "$script"

for name in alpha beta gamma; do
  grep -q '^SigName-1=studio-2026' "projects/$name.zovp" || { echo "not signed: $name.zovp" >&2; exit 1; }
  [ -s "projects/$name.zove" ] || { echo "no container: $name.zove" >&2; exit 1; }
done
[ "$(tr -d '\n' <studio-2026.pub | wc -c)" -eq 216 ] || { echo "public key text is not 216 characters" >&2; exit 1; }
echo "readme_pipeline: $blocks examples ran"
