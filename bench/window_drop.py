"""The real window beside zarnsign on one corpus: a folder of 20 KB projects dropped on the window
with encryption on, against `zarnsign sign --encrypt` at its default -j on a fresh copy of the
same folder; alternating rounds, each on its own copy, the medians compared. While the window
works, a drag is held over it and moved every 50 ms: each move is a request its event loop must
answer (XdndStatus), and the time of every answer is kept.

  window_drop.py APP [FILES] [ROUNDS]        (defaults: 100000 files, 3 rounds)

Needs a display with a window manager (scripts/in-xvfb.sh). Ends with
  RATIO window-drop-<FILES>-vs-cli <window files/s / zarnsign files/s, medians of the rounds>
  RATIO window-drop-answer-p99-ms <99th percentile of every answer of every round>
  RATIO window-drop-answer-worst-ms <the slowest answer>
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e import TITLE, App, find_cli, find_drop_tool, make_key_text, write_key_file  # noqa: E402

SIGNER = "Bench Signer"
PROJECT_BYTES = 20 * 1024
HOVER_EVERY_MS = 50
JOB_TIMEOUT_S = 3600


def project_text(index):
    head = f"[Project]\nName=p{index:06}\n"
    body, line = [], 0
    size = len(head)
    while size < PROJECT_BYTES:
        text = f"Line{line}=some project text {line * 7919 % 100003}\n"
        body.append(text)
        size += len(text)
        line += 1
    return (head + "".join(body))[:PROJECT_BYTES - 1] + "\n"


def write_corpus(folder, files):
    os.makedirs(folder)
    for i in range(files):
        with open(os.path.join(folder, f"p{i:06}.zovp"), "w", encoding="utf-8", newline="") as f:
            f.write(project_text(i))


def fresh_copy(corpus, folder):
    """A copy that is on disk before the clock starts: its write-back is no case's work."""
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(["cp", "-r", corpus, folder], check=True)
    subprocess.run(["sync"], check=True)


def check_done(folder, files):
    containers = sum(1 for name in os.listdir(folder) if name.endswith(".zove"))
    if containers != files:
        raise AssertionError(f"{containers} containers of {files} in {folder}")


def run_cli(app_binary, home, key_file, folder):
    env = dict(os.environ, HOME=home)
    started = time.monotonic()
    subprocess.run([find_cli(app_binary), "sign", "--encrypt", "--quiet", "--key", key_file,
                    "--signer", SIGNER, folder], env=env, check=True)
    return time.monotonic() - started


class TitleWatch:
    """Follows the window's title with one `xprop -spy`, so that watching costs the window nothing
    but the property changes it makes anyway."""

    def __init__(self, window):
        self.process = subprocess.Popen(["xprop", "-spy", "-id", window, "WM_NAME"],
                                        stdout=subprocess.PIPE, text=True)

    def wait_until_plain_after_progress(self):
        busy = False
        for line in self.process.stdout:
            title = line.split("=", 1)[1].strip().strip('"') if "=" in line else ""
            if title != TITLE:
                busy = True
            elif busy:
                return
        raise AssertionError("the title watch ended before the job did")

    def stop(self):
        self.process.kill()
        self.process.wait()


def run_window(app_binary, home, key_file, folder):
    """Seconds from the drop to the plain title again, and the times of the hover's answers."""
    app = App(app_binary, home)
    try:
        app.start()
        # Added on the first start; the later ones find it registered and select it again.
        app.drop(key_file)
        app.wait_for_log(lambda ls: "Added key: Bench" in ls or "- updated key file: key.zovk" in ls,
                         what="the key")
        watch = TitleWatch(app.window)
        started = time.monotonic()
        app.drop(folder)
        hover = subprocess.Popen([find_drop_tool(app_binary), "--hover", str(HOVER_EVERY_MS),
                                  app.window, os.path.join(home, "hovered.zovp")],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        watch.wait_until_plain_after_progress()
        elapsed = time.monotonic() - started
        watch.stop()
        answers, _ = hover.communicate(input="", timeout=60)
        if hover.returncode != 0:
            raise AssertionError(f"the window left a request unanswered: {answers.splitlines()[-3:]}")
        if app.close() != 0:
            raise AssertionError("the app did not end cleanly")
        return elapsed, [float(line) for line in answers.split()]
    finally:
        app.cleanup()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main(app_binary, files, rounds):
    base = tempfile.mkdtemp(prefix="zarn-bench-window-")
    try:
        home = os.path.join(base, "home")
        key_file = os.path.join(base, "key.zovk")
        write_key_file(key_file, [("Bench", None, make_key_text())])
        App(app_binary, home).write_settings(f"[Current]\nSignerName={SIGNER}\n")
        corpus, folder = os.path.join(base, "corpus"), os.path.join(base, "work")
        write_corpus(corpus, files)
        print(f"processors: {os.cpu_count()}; {files} projects of {PROJECT_BYTES // 1024} KB, "
              f"{rounds} alternating rounds", flush=True)

        window_rates, cli_rates, answers = [], [], []
        for round_number in range(rounds):
            cases = ("window", "cli") if round_number % 2 == 0 else ("cli", "window")
            for case in cases:
                fresh_copy(corpus, folder)
                if case == "window":
                    seconds, times = run_window(app_binary, home, key_file, folder)
                    window_rates.append(files / seconds)
                    answers += times
                    print(f"round {round_number + 1}: window {files / seconds:.0f} files/s, "
                          f"{len(times)} answers, slowest {max(times):.1f} ms", flush=True)
                else:
                    seconds = run_cli(app_binary, home, key_file, folder)
                    cli_rates.append(files / seconds)
                    print(f"round {round_number + 1}: zarnsign {files / seconds:.0f} files/s",
                          flush=True)
                check_done(folder, files)

        window, cli = statistics.median(window_rates), statistics.median(cli_rates)
        print(f"files/s, medians: window {window:.0f}, zarnsign {cli:.0f}; answers: "
              f"{len(answers)}, median {statistics.median(answers):.1f} ms")
        print(f"RATIO window-drop-{files}-vs-cli {window / cli:.3f}")
        print(f"RATIO window-drop-answer-p99-ms {percentile(answers, 0.99):.1f}")
        print(f"RATIO window-drop-answer-worst-ms {max(answers):.1f}")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100000,
         int(sys.argv[3]) if len(sys.argv) > 3 else 3)
