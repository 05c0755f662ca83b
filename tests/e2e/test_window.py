"""The bare window: opens at 380 x 300 with its title, ignores arguments, quits on close."""
import subprocess
import sys

import time

from e2e import STARTUP_SETTLE_S, App, run, wait_for


def main(binary):
    app = App(binary)
    try:
        app.start()
        # The window manager may still be placing it: allow it a moment to settle.
        try:
            wait_for(lambda: app.geometry()[2:] == (380, 300), timeout=20, what="380 x 300")
        except AssertionError:
            raise AssertionError(f"window is {app.geometry()[2]} x {app.geometry()[3]}")
        assert run("xdotool", "getwindowname", app.window) == "Zarn Sign Tool"
        code = app.close()
        assert code == 0, f"exit code {code}"
    finally:
        app.cleanup()

    # A second instance may run beside the first; each has its own window.
    first, second = App(binary), App(binary)
    try:
        first.start()
        second.process = subprocess.Popen([binary, "/nonexistent/file.zovp"],
                                          env=dict(__import__("os").environ, HOME=first.home))
        wait_for(lambda: len(run("xdotool", "search", "--onlyvisible", "--name", "^Zarn Sign Tool$",
                                 check=False).split()) == 2, what="a second window")
        ids = run("xdotool", "search", "--onlyvisible", "--name", "^Zarn Sign Tool$").split()
        second.window = [i for i in ids if i != first.window][0]
        time.sleep(STARTUP_SETTLE_S)
        assert second.close() == 0
        assert first.process.poll() is None, "closing the second window ended the first"
        assert first.close() == 0
    finally:
        second.cleanup()
        first.cleanup()
    print("window: ok")


if __name__ == "__main__":
    main(sys.argv[1])
