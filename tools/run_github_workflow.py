#!/usr/bin/env python3
"""Runs a GitHub Actions workflow on this machine, as a hosted runner would, for the recipe tests.

Knows what the recipes use and refuses anything else, so that a recipe cannot pass on a step it
skipped: jobs ordered by `needs`, a matrix of lists, `if:` with always(), success() and failure(),
`run:` steps under `bash -e` with `env:`, GITHUB_PATH and RUNNER_TEMP, the expressions
`matrix.*`, `github.run_id`, `secrets.*` and `vars.*`, and the actions checkout, upload-artifact
and download-artifact (pattern, merge-multiple). Downloading two artefacts that hold one path with
different contents is an error: the runner's order decides which one wins.

Usage: run_github_workflow.py WORKFLOW --repo DIR --out DIR --run-id ID [--secret NAME=FILE]...
Each job runs in OUT/jobs/<job>[-<matrix values>]/workspace; artefacts are kept in
OUT/artifacts/<name>/. Prints a line per job and step; exits 1 when a job failed.
"""
import argparse
import fnmatch
import glob
import itertools
import os
import re
import shutil
import subprocess
import sys

import yaml

EXPRESSION = re.compile(r"\$\{\{\s*(.*?)\s*\}\}")


class Refused(Exception):
    pass


def evaluate(expression, context):
    parts = expression.split(".")
    if len(parts) == 2 and parts[0] in context and parts[1] in context[parts[0]]:
        return str(context[parts[0]][parts[1]])
    raise Refused("expression not known here: " + expression)


def expand(text, context):
    return EXPRESSION.sub(lambda m: evaluate(m.group(1), context), str(text))


def condition_holds(condition, failed_before):
    if condition is None:
        return not failed_before
    condition = EXPRESSION.sub(lambda m: m.group(1), str(condition)).strip()
    answers = {"always()": True, "success()": not failed_before, "failure()": failed_before}
    if condition not in answers:
        raise Refused("condition not known here: " + condition)
    return answers[condition]


def job_order(jobs):
    done, order = set(), []
    while len(order) < len(jobs):
        ready = [name for name, job in jobs.items() if name not in done
                 and all(n in done for n in as_list(job.get("needs")))]
        if not ready:
            raise Refused("jobs that need each other")
        for name in ready:
            done.add(name)
            order.append(name)
    return order


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def matrix_runs(job):
    matrix = (job.get("strategy") or {}).get("matrix")
    if not matrix:
        return [{}]
    for key, values in matrix.items():
        if not isinstance(values, list):
            raise Refused("matrix entry that is not a list: " + key)
    keys = list(matrix)
    return [dict(zip(keys, combo)) for combo in itertools.product(*(matrix[k] for k in keys))]


def path_lines(text):
    return [line.strip() for line in str(text).splitlines() if line.strip()]


def upload(workspace, store, name, paths):
    """Keeps the files the paths name, relative to their least common ancestor, as the action does."""
    found = []
    for pattern in paths:
        matches = [pattern] if not any(c in pattern for c in "*?[") else None
        if matches is None:
            matches = [os.path.relpath(p, workspace) for p in glob.glob(os.path.join(workspace, pattern))]
        for match in matches:
            full = os.path.join(workspace, match)
            if os.path.isdir(full):
                for folder, _, files in os.walk(full):
                    found += [os.path.relpath(os.path.join(folder, f), workspace) for f in files]
            elif os.path.isfile(full):
                found.append(os.path.normpath(match))
    if not found:
        print("warning: no files found for artifact " + name, flush=True)  # the action's default
        return None
    # The root is the least common ancestor of the paths as written (a folder keeps its name).
    roots = [os.path.dirname(os.path.normpath(p.rstrip("/"))) for p in paths]
    root = os.path.commonpath(roots) if all(roots) else ""
    target = os.path.join(store, name)
    if os.path.exists(target):
        raise Refused("artifact uploaded twice: " + name)
    for path in found:
        relative = os.path.relpath(path, root) if root else path
        os.makedirs(os.path.dirname(os.path.join(target, relative)), exist_ok=True)
        shutil.copy2(os.path.join(workspace, path), os.path.join(target, relative))
    return None


def download(workspace, store, pattern, merge):
    if not merge:
        raise Refused("download-artifact without merge-multiple is not known here")
    written = {}
    for name in sorted(os.listdir(store)):
        if not fnmatch.fnmatch(name, pattern):
            continue
        source = os.path.join(store, name)
        for folder, _, files in os.walk(source):
            for f in files:
                relative = os.path.relpath(os.path.join(folder, f), source)
                data = open(os.path.join(folder, f), "rb").read()
                if relative in written and written[relative][1] != data:
                    return "artifacts %s and %s both hold %s, with different contents" % (
                        written[relative][0], name, relative)
                written[relative] = (name, data)
                os.makedirs(os.path.dirname(os.path.join(workspace, relative)), exist_ok=True)
                with open(os.path.join(workspace, relative), "wb") as out:
                    out.write(data)
    return None


def run_step(step, context, workspace, temp, env, path_file):
    if "run" in step:
        script = expand(step["run"], context)
        step_env = dict(env)
        step_env.update({k: expand(v, context) for k, v in (step.get("env") or {}).items()})
        if step.get("shell") not in (None, "bash"):
            raise Refused("shell not known here: " + step["shell"])
        command = ["bash", "--noprofile", "--norc", "-e", "-o", "pipefail", "-c", script] \
            if step.get("shell") == "bash" else ["bash", "--noprofile", "--norc", "-e", "-c", script]
        code = subprocess.call(command, cwd=workspace, env=step_env)
        with open(path_file) as added:
            for line in reversed([line.strip() for line in added if line.strip()]):
                if line not in env["PATH"].split(os.pathsep):
                    env["PATH"] = line + os.pathsep + env["PATH"]
        return None if code == 0 else "exit code %d" % code
    uses = step.get("uses", "")
    inputs = {k: expand(v, context) for k, v in (step.get("with") or {}).items()}
    if uses == "actions/checkout@v4":
        shutil.copytree(context["_repo"], workspace, dirs_exist_ok=True, symlinks=True)
        return None
    if uses == "actions/upload-artifact@v4":
        return upload(workspace, context["_store"], inputs["name"], path_lines(inputs["path"]))
    if uses == "actions/download-artifact@v4":
        return download(workspace, context["_store"], inputs.get("pattern", "*"),
                        str(inputs.get("merge-multiple", "false")).lower() == "true")
    raise Refused("step not known here: " + (uses or str(step)))


def run_job(name, job, matrix, context, out):
    label = name + ("-" + "-".join(str(v) for v in matrix.values()) if matrix else "")
    home = os.path.join(out, "jobs", label)
    workspace, temp = os.path.join(home, "workspace"), os.path.join(home, "temp")
    os.makedirs(workspace)
    os.makedirs(temp)
    path_file = os.path.join(temp, "github_path")
    open(path_file, "w").close()
    context = dict(context, matrix=matrix)
    env = {k: v for k, v in os.environ.items()}
    env.update({"CI": "true", "GITHUB_ACTIONS": "true", "GITHUB_WORKSPACE": workspace,
                "RUNNER_TEMP": temp, "GITHUB_PATH": path_file, "GITHUB_RUN_ID": context["github"]["run_id"]})
    env.update({k: expand(v, context) for k, v in (job.get("env") or {}).items()})
    failed = False
    for step in job.get("steps", []):
        title = step.get("name") or step.get("uses") or step["run"].splitlines()[0]
        if not condition_holds(step.get("if"), failed):
            print("%s: skipped: %s" % (label, expand(title, context)), flush=True)
            continue
        why = run_step(step, context, workspace, temp, env, path_file)
        print("%s: %s: %s" % (label, "failed (" + why + ")" if why else "ok", expand(title, context)), flush=True)
        failed = failed or why is not None
    return not failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workflow")
    parser.add_argument("--repo", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--run-id", required=True)
    parser.add_argument("--secret", action="append", default=[])
    parser.add_argument("--var", action="append", default=[])
    arguments = parser.parse_args()

    workflow = yaml.safe_load(open(arguments.workflow))
    secrets = {}
    for entry in arguments.secret:
        key, _, file = entry.partition("=")
        secrets[key] = open(file).read()
    variables = dict(entry.partition("=")[::2] for entry in arguments.var)
    store = os.path.join(arguments.out, "artifacts")
    os.makedirs(store)
    context = {"github": {"run_id": arguments.run_id}, "secrets": secrets, "vars": variables,
               "_repo": arguments.repo, "_store": store}

    jobs = workflow["jobs"]
    results = {}
    try:
        for name in job_order(jobs):
            job = jobs[name]
            needs_failed = any(not results[n] for n in as_list(job.get("needs")))
            if not condition_holds(job.get("if"), needs_failed):
                print("%s: skipped" % name, flush=True)
                results[name] = False
                continue
            # fail-fast (the default) cancels the matrix's other jobs once one fails.
            fail_fast = (job.get("strategy") or {}).get("fail-fast", True)
            results[name] = True
            for matrix in matrix_runs(job):
                if fail_fast and not results[name]:
                    print("%s %s: cancelled" % (name, matrix), flush=True)
                    continue
                results[name] = run_job(name, job, matrix, context, arguments.out) and results[name]
            print("%s: %s" % (name, "succeeded" if results[name] else "failed"), flush=True)
    except Refused as refused:
        print("run_github_workflow: " + str(refused), file=sys.stderr)
        return 2
    return 0 if all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
