#!/usr/bin/env bash
# Checks the pipeline recipes as their own tools would: the README shows each file of
# examples/pipelines as it is; yamllint passes every YAML file; the GitHub workflow passes
# action-validator's schema, the GitLab file GitLab's schema (gitlab-ci-local), the Kubernetes Job
# the Kubernetes models' validation; shellcheck passes the script, every shell step of the
# workflows, the Job's command, the Dockerfile's RUN and the README's sh blocks.
# Usage: lint.sh README
source "$(dirname "$0")/common.sh"
readme=$(realpath "$1")
for tool in yamllint shellcheck action-validator gitlab-ci-local node npm; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

# The README shows each recipe whole, in a fenced block of its own.
python3 - "$readme" "$recipes"/* <<'PY' || fail "the README does not show every recipe as it is"
import pathlib, re, sys
readme = pathlib.Path(sys.argv[1]).read_text()
blocks = re.findall(r"^```[a-z]*\n(.*?)^```$", readme, re.M | re.S)
missing = [f for f in sys.argv[2:] if pathlib.Path(f).read_text() not in blocks]
for f in missing:
    print("not in the README as it is:", f, file=sys.stderr)
sys.exit(1 if missing else 0)
PY

yamllint -s -d '{extends: default, rules: {line-length: {max: 110}, document-start: disable, truthy: {check-keys: false}}}' \
  "$recipes"/*.yml "$recipes"/*.yaml || fail "yamllint"
action-validator "$recipes/github-actions.yml" || fail "action-validator"

mkdir -p "$work/gitlab"
cp "$recipes/gitlab-ci.yml" "$work/gitlab/.gitlab-ci.yml"
git -C "$work/gitlab" init -q
(cd "$work/gitlab" && gitlab-ci-local --json-schema-validation --home "$work/home" --list) >"$work/gitlab.log" 2>&1 ||
  { cat "$work/gitlab.log"; fail "GitLab's schema"; }

python3 -c 'import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' \
  "$recipes/kubernetes-job.yaml" >"$work/job.json"
cat >"$work/job.mjs" <<'JS'
import { readFileSync } from "node:fs";
const { Job } = await import(`${process.argv[2]}/kubernetes-models/batch/v1/Job.js`);
new Job(JSON.parse(readFileSync(process.argv[3], "utf8"))).validate();
JS
node "$work/job.mjs" "$(npm root -g)" "$work/job.json" || fail "the Kubernetes Job is not valid"

# Shell: each piece in a file of its own, GitHub's expressions stood in by a word.
mkdir -p "$work/sh"
python3 - "$recipes" "$readme" "$work/sh" <<'PY'
import json, pathlib, re, sys, yaml
recipes, readme, out = map(pathlib.Path, sys.argv[1:])
pieces = {}
workflow = yaml.safe_load((recipes / "github-actions.yml").read_text())
for job_name, job in workflow["jobs"].items():
    for i, step in enumerate(job["steps"]):
        if "run" in step:
            pieces["github-%s-%d" % (job_name, i)] = re.sub(r"\$\{\{.*?\}\}", "VALUE", step["run"])
gitlab = yaml.safe_load((recipes / "gitlab-ci.yml").read_text())
before = gitlab.get("default", {}).get("before_script", [])
for job_name, job in gitlab.items():
    if isinstance(job, dict) and "script" in job:
        pieces["gitlab-" + job_name] = "\n".join(before + job["script"])
job = yaml.safe_load((recipes / "kubernetes-job.yaml").read_text())
container = job["spec"]["template"]["spec"]["containers"][0]
assert container["command"] == ["sh", "-c"], container["command"]
pieces["kubernetes-args"] = container["args"][0]
run = re.findall(r"^RUN (.*?)(?<!\\)$", (recipes / "Dockerfile").read_text(), re.M | re.S)
pieces["dockerfile-run"] = "\n".join(run)
# The README's blocks go on from one another (a variable set in one is used in the next).
pieces["readme"] = "\n".join(re.findall(r"^```sh\n(.*?)^```$", readme.read_text(), re.M | re.S))
for name, text in pieces.items():
    shell = "sh" if name in ("kubernetes-args", "dockerfile-run") else "bash"
    (out / (name + ".sh")).write_text("#!/bin/%s\n%s\n" % (shell, text))
PY
shellcheck "$recipes/parallel-ssh.sh" "$work"/sh/*.sh || fail "shellcheck"
echo "$test_name: the README shows every recipe; yamllint, the three schemas and shellcheck pass"
