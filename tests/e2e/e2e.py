"""Shared helpers for the end-to-end tests: the real app in the Xvfb display test-e2e.sh provides."""
import base64
import os
import shutil
import subprocess
import tempfile
import time

TITLE = "Zarn Sign Tool"
SETTINGS_NAME = "Zarn Sign Tool.zovs"
INSPECT_ENTRY = "--- INSPECT ---"
NO_KEY_MESSAGE = "Please register a signing key by dragging a .zovk file on this program."
SIGNED_HEADER = (b"; ------- Zarn Orvane: signed project file\r\n"
                 b"; ------- You can modify this file as you like, but that will invalidate the\r\n"
                 b"; ------- signature so that it cannot be opened in the ZarnBox or Orvane Player anymore.\r\n"
                 b";\n")
KEY_TEXT_LENGTH = 844
STARTUP_SETTLE_S = 0.7

# Points in the 380 x 300 client area, from the panel's layout: the key selector spans y 103..127;
# the log starts at y 179 (151 in inspect mode) and ends 10 pixels above the bottom.
COMBO_POINT = (190, 115)
LOG_POINT = (190, 240)
CLEAR_POINT = (30, 169)  # while a key is selected; 28 pixels higher in inspect mode

# Put on the clipboard before copying the log, so that a copy that did not happen is noticed.
CLIPBOARD_SENTINEL = "\x01zarn-e2e-nothing-copied\x01"
READ_LOG_ATTEMPTS = 4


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


def find_in_build(binary, *parts):
    """The program at parts of the build folder that made binary."""
    folder = os.path.dirname(os.path.abspath(binary))
    while folder != os.path.dirname(folder):
        if os.path.exists(os.path.join(folder, "CMakeCache.txt")):
            program = os.path.join(folder, *parts)
            if os.access(program, os.X_OK):
                return program
            break
        folder = os.path.dirname(folder)
    raise AssertionError(f"{parts[-1]} not found in the build of {binary}")


def find_drop_tool(binary):
    """zarn-xdnd-drop of the build that made binary ($ZARN_XDND_DROP overrides)."""
    if os.environ.get("ZARN_XDND_DROP"):
        return os.environ["ZARN_XDND_DROP"]
    return find_in_build(binary, "tools", "xdnd", "zarn-xdnd-drop")


def find_cli(binary):
    """zarnsign of the build that made binary."""
    return find_in_build(binary, "cli", "zarnsign")


def make_key_text():
    """Base64 of the PKCS #8 DER form of a fresh 1024-bit RSA key, exactly 844 characters."""
    for _ in range(200):
        pem = run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024")
        der = subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-outform", "DER"],
                             input=pem.encode(), check=True, capture_output=True).stdout
        text = base64.b64encode(der).decode()
        # The DER length varies with the numbers' leading bytes; key files take only this one.
        if len(text) == KEY_TEXT_LENGTH:
            return text
    raise AssertionError("openssl gave no key of 844 characters")


def write_key_file(path, keys):
    """keys: (name, display name or None, key text) per key, numbered from 1."""
    lines = ["[Keys]"]
    for n, (name, display, text) in enumerate(keys, start=1):
        lines.append(f"Name{n}={name}")
        if display is not None:
            lines.append(f"DisplayName{n}={display}")
        lines.append(f"Key{n}={text}")
    write_text(path, "\n".join(lines) + "\n")
    # Owner-only, as zarnsign keygen writes them: one open to others gets a warning in the log.
    os.chmod(path, 0o600)


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def parse_ini(text):
    """{section: [(key, value), ...]} in file order; comment lines skipped."""
    sections, current = {}, None
    for line in text.splitlines():
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], [])
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current.append((key, value))
    return sections


class App:
    """Starts the app binary with a private HOME; stops it with the window's close button."""

    def __init__(self, binary, home=None):
        self.binary = binary
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="zarn-e2e-home-")
        self.process = None
        self.window = None

    @property
    def settings_path(self):
        # The per-user settings file: JUCE's user application data folder is ~/.config here.
        return os.path.join(self.home, ".config", "Zarn", SETTINGS_NAME)

    def write_settings(self, text):
        write_text(self.settings_path, text)

    def read_settings(self):
        with open(self.settings_path, encoding="utf-8") as f:
            return parse_ini(f.read())

    @property
    def output_path(self):
        return os.path.join(self.home, "app-output.txt")

    def output(self):
        """What the app wrote to standard output and error (debug lines)."""
        with open(self.output_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def start(self, *args):
        env = dict(os.environ, HOME=self.home)
        # A file, not a pipe: nobody reads during the run, and a full pipe would block the app.
        with open(self.output_path, "a") as out:
            self.process = subprocess.Popen([self.binary, *args], env=env, stdout=out,
                                            stderr=subprocess.STDOUT)
        self.window = wait_for(self._find_window, what="the main window")
        # A close request in the first moments after the window appears can go unanswered (the
        # app stays idle in its message loop); no user is that quick, so give it that moment.
        time.sleep(STARTUP_SETTLE_S)
        return self

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError(f"app exited early with {self.process.returncode}: "
                                 f"{self.output()}")
        ids = run("xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$", check=False).split()
        return ids[0] if ids else None

    def geometry(self):
        """Client area position (on the root window) and size as (x, y, width, height)."""
        # xwininfo, not xdotool: xdotool adds the frame's extents to a managed window's position.
        out = run("xwininfo", "-id", self.window)
        fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        names = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        return tuple(int(fields[name]) for name in names)

    # ---- Input as a user gives it ----

    def xdotool_at(self, point, *actions):
        """Raises and focuses the window, puts the pointer on a point of its client area, then
        runs the further xdotool commands (one call, so nothing comes between them)."""
        run("xdotool", "windowactivate", "--sync", self.window,
            "mousemove", "--window", self.window, str(point[0]), str(point[1]), *actions)

    def click(self, point, *then):
        self.xdotool_at(point, "click", "1", *then)

    def keys(self, *names):
        run("xdotool", "key", "--delay", "30", *names)

    def drag_window(self, dx, dy, button=1):
        """Drags the window by its instruction label (button 1: left, 3: right)."""
        b = str(button)
        self.xdotool_at((100, 30), "mousedown", b, "sleep", "0.1",
                        "mousemove_relative", "--", str(dx // 2), str(dy // 2), "sleep", "0.1",
                        "mousemove_relative", "--", str(dx - dx // 2), str(dy - dy // 2),
                        "sleep", "0.1", "mouseup", b)

    def drop(self, *paths):
        """Drops the files on the window as a file manager does; the target must accept."""
        result = subprocess.run([find_drop_tool(self.binary), self.window, *paths],
                                capture_output=True, text=True)
        assert result.returncode == 0 and result.stdout.strip() == "accepted", \
            f"drop not accepted: {result.stdout.strip()} {result.stderr.strip()}"

    def popup_windows(self):
        """The app's visible windows other than the main window (its open menus)."""
        ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                  check=False).split()
        return [i for i in ids if i != self.window]

    def select_item(self, steps_down, steps_up=0):
        """Moves the key selector's selection with the arrow keys: a click focuses it and opens
        its menu, Escape closes the menu, then Up steps_up times and Down steps_down times."""
        self.click(COMBO_POINT)
        wait_for(self.popup_windows, timeout=5, what="the key selector's menu")
        self.keys("Escape")
        wait_for(lambda: not self.popup_windows(), timeout=5, what="the menu to close")
        steps = ["Up"] * steps_up + ["Down"] * steps_down
        if steps:
            self.keys(*steps)

    def select_inspect(self, key_count):
        """The inspect entry comes after the key_count keys."""
        self.select_item(key_count + 1)

    # ---- The log, copied as a user would copy it ----

    def read_log(self):
        """The log's lines: click into it, select all, copy, read the clipboard. While a job
        appends lines each append can undo the selection before the copy: then try again."""
        for _ in range(READ_LOG_ATTEMPTS):
            # xclip serves the sentinel until the app takes the clipboard over (or for 100 reads).
            subprocess.run(["xclip", "-i", "-selection", "clipboard", "-loops", "100"],
                           input=CLIPBOARD_SENTINEL, text=True, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.click(LOG_POINT, "key", "--delay", "20", "ctrl+a", "ctrl+c")
            deadline = time.monotonic() + 0.5
            while time.monotonic() < deadline:
                text = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                      capture_output=True, text=True).stdout
                if text != CLIPBOARD_SENTINEL:
                    # Every log line ends with a line feed; lines may be empty.
                    if text.endswith("\n"):
                        text = text[:-1]
                    return text.split("\n") if text else []
                time.sleep(0.05)
        return []  # nothing was copied: the log is empty

    def wait_for_log(self, predicate, timeout=30.0, what="log lines"):
        """Polls the log until predicate(lines) holds; returns the lines."""
        lines = []

        def check():
            nonlocal lines
            lines = self.read_log()
            return predicate(lines)
        try:
            wait_for(check, timeout=timeout, interval=0.3, what=what)
        except AssertionError:
            raise AssertionError(f"timed out waiting for {what}; log:\n" + "\n".join(lines))
        return lines

    def wait_for_lines(self, expected, start=0, timeout=30.0):
        """Waits until the log from line start on holds at least len(expected) lines; they must
        equal expected. Returns the index of the line after them."""
        lines = self.wait_for_log(lambda ls: len(ls) >= start + len(expected), timeout,
                                  what=f"{len(expected)} lines from line {start}")
        got = lines[start:start + len(expected)]
        assert got == expected, "log differs:\n" + "\n".join(
            f"{'  ' if g == e else '!!'} got {g!r}\n   want {e!r}" for g, e in zip(got, expected))
        return start + len(expected)

    def check_log_ends(self, end):
        """Nothing was logged after line end."""
        extra = self.read_log()[end:]
        assert not extra, "unexpected log lines:\n" + "\n".join(extra)

    # ---- End ----

    def close(self, timeout=20.0):
        """Presses the close button as a user would; returns the exit code."""
        run("wmctrl", "-i", "-c", self.window)
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the app did not quit after its window was closed")
        return code

    def cleanup(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)
