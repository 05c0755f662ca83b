"""Shared helpers for the end-to-end tests: the real app in the Xvfb display test-e2e.sh provides."""
import os
import shutil
import subprocess
import tempfile
import time

TITLE = "Zarn Sign Tool"


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout.strip()


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class App:
    """Starts the app binary with a private HOME; stops it with the window's close button."""

    def __init__(self, binary, home=None):
        self.binary = binary
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="zarn-e2e-home-")
        self.process = None
        self.window = None

    def start(self):
        env = dict(os.environ, HOME=self.home)
        self.process = subprocess.Popen([self.binary], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.window = wait_for(self._find_window, what="the main window")
        return self

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError(f"app exited early with {self.process.returncode}: "
                                 f"{self.process.stdout.read()}")
        ids = run("xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$", check=False).split()
        return ids[0] if ids else None

    def geometry(self):
        """Client area position and size as (x, y, width, height)."""
        out = run("xdotool", "getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.splitlines())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def close(self, timeout=20.0):
        """Presses the close button as a user would; returns the exit code."""
        run("wmctrl", "-i", "-c", self.window)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the app did not quit after its window was closed")

    def cleanup(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)
