"""A batch of 1,000 projects killed with SIGKILL at random moments loses nothing: every project
is its original or fully signed, every container is absent or complete, and nothing is left that
a later drop would take for a project, container or key."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

from e2e import App, make_key_text, wait_for, write_key_file, write_text

BATCH = 1000
RUNS = 3
KEY_NAME = "Kill"
# Lines per project: a few kilobytes, so the batch takes long enough to be cut in the middle.
PROJECT_LINES = 60


def find_checker(binary):
    folder = os.path.dirname(os.path.abspath(binary))
    while folder != os.path.dirname(folder):
        if os.path.exists(os.path.join(folder, "CMakeCache.txt")):
            return os.path.join(folder, "tools", "batchcheck", "zarn-batch-check")
        folder = os.path.dirname(folder)
    raise AssertionError(f"zarn-batch-check not found in the build of {binary}")


def containers(folder):
    return sum(1 for name in os.listdir(folder) if name.endswith(".zove"))


def one_run(binary, checker, home, key_text, originals, run):
    work = os.path.join(home, f"run{run}")
    batch = os.path.join(work, "batch")
    shutil.copytree(originals, batch)
    write_key_file(os.path.join(work, "key.zovk"), [(KEY_NAME, None, key_text)])
    app = App(binary, os.path.join(home, f"home{run}"))
    try:
        app.write_settings("[Current]\nSignerName=Kill Signer\n")
        app.start()
        app.drop(os.path.join(work, "key.zovk"))
        app.wait_for_log(lambda ls: f"Added key: {KEY_NAME}" in ls, what="the key")
        app.drop(batch)
        # A random moment inside the batch, in its first part so that the test stays short.
        target = random.randint(1, BATCH * 2 // 5)
        wait_for(lambda: containers(batch) >= target, timeout=120, interval=0.005,
                 what=f"{target} containers")
        app.process.send_signal(signal.SIGKILL)
        app.process.wait()
    finally:
        app.cleanup()

    key_file = os.path.join(work, "key.txt")
    write_text(key_file, key_text)
    result = subprocess.run([checker, KEY_NAME, key_file, batch, originals],
                            capture_output=True, text=True)
    print(f"run {run}: killed after {target} containers: {result.stdout.strip().splitlines()[-1]}")
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-1000:]
    summary = dict(item.split("=") for item in result.stdout.strip().splitlines()[-1].split())
    assert int(summary["signed"]) >= target, summary
    assert int(summary["original"]) > 0, "the batch ended before the kill"


def main(binary):
    checker = find_checker(binary)
    home = tempfile.mkdtemp(prefix="zarn-e2e-kill-")
    try:
        originals = os.path.join(home, "originals")
        body = "".join(f"Line{i}=project text for the kill test {i}\n" for i in range(PROJECT_LINES))
        for n in range(BATCH):
            write_text(os.path.join(originals, f"p{n:04}.zovp"), f"[Project]\nName=p{n:04}\n{body}")
        key_text = make_key_text()
        for run in range(RUNS):
            one_run(binary, checker, home, key_text, originals, run)
        print(f"kill batch: ok ({RUNS} runs of {BATCH} projects)")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
