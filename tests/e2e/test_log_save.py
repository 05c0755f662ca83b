"""A log past what the X11 clipboard carries is kept with "Save log…": below 1,000,000 bytes the log
copies whole; above, a copy leaves the clipboard alone and the log tells why, pointing at "Save
log…", which the log's menu and Ctrl+S offer. The saved file holds the whole log as UTF-8, and the
dialog opens where the log was last saved, remembered over a restart."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import (CLIPBOARD_SENTINEL, LOG_POINT, TITLE, App, make_key_text, wait_for, write_key_file,
                 write_text)

# Names near the file system's limit of 255 bytes make long log lines: two per project, about
# 500 bytes, with a two-byte character in each name to show the file is UTF-8.
NAME_FILL = "\u00fc" + "x" * 220
FIRST_BATCH = 1850   # the log stays under 1,000,000 bytes
SECOND_BATCH = 300   # and then goes past it
CLIPBOARD_MAX = 999999
SAVE_MENU = "Save log\u2026"
DIALOG_TITLE = "Save the log as"
LOG_NAME_PATTERN = "Zarn Sign Tool log *.txt"


def make_batch(folder, prefix, count):
    """count projects; returns the log lines signing them gives, in the folder's listing order."""
    for i in range(count):
        write_text(os.path.join(folder, f"{prefix}{i:04}-{NAME_FILL}.zovp"), f"[Project]\nName={i}\n")
    lines = []
    for name in os.listdir(folder):
        lines += [f"- {name}", f"- {name[:-5]}.zove"]
    return lines


def size_of(lines):
    return sum(len(line.encode()) + 1 for line in lines)


def title(app):
    return subprocess.run(["xdotool", "getwindowname", app.window], capture_output=True,
                          text=True).stdout.rstrip("\n")


def sign(app, folder):
    app.drop(folder)
    wait_for(lambda: title(app) != TITLE, timeout=60, interval=0.02, what="the job to start")
    wait_for(lambda: title(app) == TITLE, timeout=240, what="the job to end")


def copy_log(app):
    """Selects the whole log and copies it; returns the clipboard's text, or None while the sentinel
    that was on it before stays there."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard", "-loops", "100"], input=CLIPBOARD_SENTINEL,
                   text=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app.click(LOG_POINT, "key", "--delay", "20", "ctrl+a", "ctrl+c")
    time.sleep(1.0)
    text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True).stdout
    return None if text == CLIPBOARD_SENTINEL else text


def save_through_dialog(app, folder, *open_keys, menu=False):
    """Opens the dialog (the log's menu or keys), accepts the file it proposes, returns the path."""
    before = set(glob.glob(os.path.join(folder, LOG_NAME_PATTERN)))
    if menu:
        # The menu's last item; Up from nothing highlighted goes to the last.
        app.xdotool_at(LOG_POINT, "click", "3")
        wait_for(app.popup_windows, timeout=5, what="the log's menu")
        app.keys("Up", "Return")
    else:
        app.click(LOG_POINT, "key", *open_keys)
    dialog = wait_for(lambda: run_search(DIALOG_TITLE), timeout=10, what="the save dialog")
    subprocess.run(["xdotool", "windowactivate", "--sync", dialog, "key", "Return"], check=True)
    fresh = wait_for(lambda: set(glob.glob(os.path.join(folder, LOG_NAME_PATTERN))) - before, timeout=20,
                     what=f"a saved log in {folder}")
    assert len(fresh) == 1, fresh
    return fresh.pop()


def run_search(name):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], capture_output=True,
                         text=True).stdout.split()
    return ids[0] if ids else None


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data.endswith(b"\n"), "the saved log does not end with a line feed"
    return data.decode("utf-8").split("\n")[:-1]


def main(binary):
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    documents = os.path.join(home, "Documents")
    remembered = os.path.join(work, "kept logs")
    os.makedirs(documents)
    os.makedirs(remembered)
    app = App(binary, home)
    try:
        write_key_file(os.path.join(work, "key.zovk"), [("Long", None, make_key_text())])
        first = make_batch(os.path.join(work, "first"), "a", FIRST_BATCH)
        second = make_batch(os.path.join(work, "second"), "b", SECOND_BATCH)
        app.write_settings("[Current]\nSignerName=Long Signer\n")
        app.start()
        app.drop(os.path.join(work, "key.zovk"))
        head = app.wait_for_log(lambda ls: "Added key: Long" in ls, what="the key")
        expected = head + ["Key to use:    Long", "Signer Name: Long Signer"] + first

        # Under the limit the whole log reaches the clipboard.
        sign(app, os.path.join(work, "first"))
        assert size_of(expected) <= CLIPBOARD_MAX, size_of(expected)
        copied = wait_for(lambda: copy_log(app), timeout=20, what="the log on the clipboard")
        got = copied.split("\n")[:-1]
        assert got == expected, "the copied log differs: " + next(
            (f"line {i}: {g!r} != {e!r}" for i, (g, e) in enumerate(zip(got, expected)) if g != e),
            f"{len(got)} lines, {len(expected)} expected")

        # Past it, the clipboard keeps what it had and the log says why.
        sign(app, os.path.join(work, "second"))
        expected += ["Key to use:    Long", "Signer Name: Long Signer"] + second
        assert size_of(expected) > CLIPBOARD_MAX, size_of(expected)
        assert copy_log(app) is None, "a log past the limit was put on the clipboard"
        hint = (f"ERROR: nothing was copied: the selection ({size_of(expected):,} bytes) is larger than the "
                f"clipboard can carry ({CLIPBOARD_MAX:,} bytes); \"{SAVE_MENU}\" in the log's menu (Ctrl+S) "
                "saves the whole log to a file")
        expected.append(hint)

        # The menu's "Save log…" opens the dialog in the documents folder (nothing remembered yet).
        saved = save_through_dialog(app, documents, menu=True)
        lines = read_lines(saved)
        assert lines == expected, "saved log differs: " + next(
            (f"line {i}: {g!r} != {e!r}" for i, (g, e) in enumerate(zip(lines, expected)) if g != e),
            f"{len(lines)} lines, {len(expected)} expected")
        assert app.close() == 0
        assert dict(app.read_settings()["Current"]).get("LogFolder") == documents

        # A folder remembered in the settings is where the next dialog opens; Ctrl+S opens it too.
        settings = open(app.settings_path, encoding="utf-8").read().replace(
            f"LogFolder={documents}", f"LogFolder={remembered}")
        app.write_settings(settings)
        app.start()
        junk = os.path.join(work, "notes.txt")
        write_text(junk, "not a project\n")
        app.drop(junk)
        before = app.wait_for_log(lambda ls: ls and ls[-1] == f"ERROR: not a recognized file type: {junk}",
                                  what="the refused file")
        saved = save_through_dialog(app, remembered, "ctrl+s")
        assert read_lines(saved) == before
        after = app.wait_for_log(lambda ls: len(ls) > len(before), what="the saved line")
        assert after == before + [f"Log saved to {saved} ({len(before)} lines)"], after[len(before):]
        assert app.close() == 0
        assert dict(app.read_settings()["Current"]).get("LogFolder") == remembered
        print(f"log save: ok ({size_of(expected):,} bytes saved, {len(expected)} lines)")
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
