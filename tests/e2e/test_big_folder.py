"""A folder of 5,000 projects dropped on the window: every file is signed and encrypted, the log
holds every line in the order of the files, the title shows the progress while the job runs and
the plain title again once it is done, and the log can be copied quickly all along."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import (CLIPBOARD_SENTINEL, LOG_POINT, SIGNED_HEADER, TITLE, App, make_key_text, read_bytes,
                 wait_for, write_key_file, write_text)

FILES = 5000
# The clipboard must answer this fast while the job runs (the message thread never stalls).
CLIPBOARD_LIMIT_S = 0.100
PROGRESS_PREFIX = TITLE + " - "


def title(app):
    return subprocess.run(["xdotool", "getwindowname", app.window], capture_output=True,
                          text=True).stdout.rstrip("\n")


def timed_read(selection):
    started = time.monotonic()
    text = subprocess.run(["xclip", "-o", "-selection", selection], capture_output=True, text=True).stdout
    return time.monotonic() - started, text


def copy_latency(app):
    """Selects and copies the log, then times how long the app takes to hand the text over: the
    time of reading the clipboard from the app minus that of reading a selection that another
    xclip holds (starting xclip and the X round trips, which are not the app's)."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard", "-loops", "100"],
                   input=CLIPBOARD_SENTINEL, text=True, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app.click(LOG_POINT, "key", "--delay", "20", "ctrl+a", "ctrl+c")
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        baseline, _ = timed_read("secondary")
        took, text = timed_read("clipboard")
        if text != CLIPBOARD_SENTINEL:
            return max(0.0, took - baseline), text
        time.sleep(0.02)
    raise AssertionError("the log was not copied")


def main(binary):
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    folder = os.path.join(work, "batch")
    app = App(binary, home)
    try:
        write_key_file(os.path.join(work, "key.zovk"), [("Big", None, make_key_text())])
        for i in range(FILES):
            write_text(os.path.join(folder, f"b{i:04}.zovp"), f"[Project]\nName=b{i}\nValue={i * 7}\n")
        # The job takes the files in the order the folder lists them.
        order = [name for name in os.listdir(folder) if name.endswith(".zovp")]
        app.write_settings("[Current]\nSignerName=Big Signer\n")
        app.start()
        app.drop(os.path.join(work, "key.zovk"))
        mark = len(app.wait_for_log(lambda ls: "Added key: Big" in ls, what="the key"))

        # The baseline's selection, served by xclip for as long as the test runs.
        subprocess.run(["xclip", "-i", "-selection", "secondary", "-loops", "100000"], input="baseline",
                       text=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = time.monotonic()
        app.drop(folder)
        progress = wait_for(lambda: title(app).startswith(PROGRESS_PREFIX) and title(app), interval=0.02,
                            what="progress in the title")
        latencies = []
        while title(app) != TITLE and time.monotonic() - started < 240:
            latency, _ = copy_latency(app)
            latencies.append(latency)
            time.sleep(0.2)
        wait_for(lambda: title(app) == TITLE, timeout=240, what="the plain title after the job")
        elapsed = time.monotonic() - started

        expected = ["Key to use:    Big", "Signer Name: Big Signer"]
        for name in order:
            expected += [f"- {name}", f"- {name[:-5]}.zove"]
        lines = app.wait_for_log(lambda ls: len(ls) >= mark + len(expected), what="every line")
        assert lines[mark:] == expected, "log differs from the files' order: " + next(
            f"line {i}: {g!r} != {e!r}" for i, (g, e) in enumerate(zip(lines[mark:], expected)) if g != e)
        for name in order:
            assert read_bytes(os.path.join(folder, name)).startswith(SIGNED_HEADER), name
            assert read_bytes(os.path.join(folder, name[:-5] + ".zove")).startswith(b"ZOVE"), name
        assert latencies, "the job ended before the log could be copied while it ran"
        # Single samples carry the noise of a busy machine (the baseline read is itself late at
        # times): the typical answer must be within the limit.
        typical = sorted(latencies)[len(latencies) // 2]
        assert typical <= CLIPBOARD_LIMIT_S, f"clipboard answers took {latencies}"
        assert app.close() == 0
        print(f"big folder: ok ({FILES} projects in {elapsed:.1f} s, title {progress!r}, "
              f"{len(latencies)} copies, median {typical * 1000:.0f} ms, slowest {max(latencies) * 1000:.0f} ms)")
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
