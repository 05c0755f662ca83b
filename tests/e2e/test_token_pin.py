"""Signing in the window with a key held in a SoftHSM2 token: the PIN is typed into the dialog once
per token and run, and the projects come out byte for byte as zarnsign signs them with the same
key from a key file; Escape in the dialog leaves the batch's projects as they were. Skipped when
SoftHSM2 or OpenSC's pkcs11-tool is missing."""
import base64
import os
import shutil
import subprocess
import sys
import tempfile

from e2e import NO_KEY_MESSAGE, App, find_cli, make_key_text, read_bytes, run, wait_for, write_key_file, write_text

MODULE = "/usr/lib/softhsm/libsofthsm2.so"
TOKEN = "zarn-e2e"
PIN = "e2e-pin-2468"
SO_PIN = "e2e-so-pin-1357"
SIGNER = "Token Signer"
DISPLAY = "Studio Token"
DIALOG_TITLE = "Token PIN"
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for the e2e tests


def missing_tools():
    missing = [tool for tool in ("softhsm2-util", "pkcs11-tool") if shutil.which(tool) is None]
    return missing + ([] if os.access(MODULE, os.R_OK) else [MODULE])


def make_token(folder, key_text):
    """A token of its own under folder (SOFTHSM2_CONF names it from now on) holding the key."""
    tokens = os.path.join(folder, "tokens")
    os.makedirs(tokens)
    conf = os.path.join(folder, "softhsm2.conf")
    write_text(conf, f"directories.tokendir = {tokens}\nobjectstore.backend = file\nlog.level = ERROR\n")
    os.environ["SOFTHSM2_CONF"] = conf
    run("softhsm2-util", "--init-token", "--free", "--label", TOKEN, "--so-pin", SO_PIN, "--pin", PIN)
    der = os.path.join(folder, "key.der")
    with open(der, "wb") as out:
        out.write(base64.b64decode(key_text))
    run("pkcs11-tool", "--module", MODULE, "--token-label", TOKEN, "--login", "--pin", PIN,
        "--write-object", der, "--type", "privkey", "--id", "01", "--label", "signer")
    os.remove(der)
    return f"pkcs11:token={TOKEN};object=signer?module-path={MODULE}"


def project_text(path):
    return f"[Project]\nName={os.path.basename(path)}\n[Tracks]\nA=1\n".encode()


def projects(folder, names):
    paths = [os.path.join(folder, name) for name in names]
    for path in paths:
        write_text(path, project_text(path).decode())
    return paths


def pin_dialog():
    ids = run("xdotool", "search", "--onlyvisible", "--name", f"^{DIALOG_TITLE}$", check=False).split()
    return ids[0] if ids else None


def answer_dialog(typed, key):
    """Waits for the PIN dialog, gives it the keyboard, types typed (if any), then presses key."""
    dialog = wait_for(pin_dialog, what="the PIN dialog")
    # xdotool's type takes every word after it as text: the key goes in a call of its own.
    run("xdotool", "windowactivate", "--sync", dialog, *(["type", "--delay", "40", typed] if typed else []))
    run("xdotool", "key", key)
    wait_for(lambda: not pin_dialog(), timeout=10, what="the PIN dialog to close")


def main(binary):
    missing = missing_tools()
    if missing:
        print(f"token pin: skipped: {', '.join(missing)} not installed")
        sys.exit(SKIPPED)
    cli = find_cli(binary)
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    app = App(binary, home)
    try:
        key_text = make_key_text()
        uri = make_token(os.path.join(home, "softhsm"), key_text)
        token_keys = os.path.join(work, "token.zovk")
        file_keys = os.path.join(work, "file.zovk")
        write_key_file(token_keys, [("studio", DISPLAY, uri)])
        write_key_file(file_keys, [("studio", None, key_text)])
        cancelled = projects(os.path.join(work, "cancelled"), ["c1.zovp", "c2.zovp"])
        by_window = projects(os.path.join(work, "window"), ["a.zovp", "b.zovp", "later.zovp"])
        by_cli = projects(os.path.join(work, "cli"), ["a.zovp", "b.zovp", "later.zovp"])

        app.write_settings(f"[Current]\nSignerName={SIGNER}\n")
        app.start()
        mark = app.wait_for_lines([NO_KEY_MESSAGE])
        app.drop(token_keys)
        mark = app.wait_for_lines(["- added key file: token.zovk", f"Added key: {DISPLAY}"], start=mark)
        header = [f"Key to use:    {DISPLAY}", f"Signer Name: {SIGNER}"]

        # Escape in the dialog: no PIN, each project left as it was with its line, the reason once.
        app.drop(*cancelled)
        answer_dialog(None, "Escape")
        lines = app.wait_for_log(lambda ls: len(ls) >= mark + 5, what="the lines of the cancelled batch")
        assert lines[mark:mark + 2] == header, lines[mark:]
        # Which worker met the missing PIN first decides where the reason stands.
        assert sorted(lines[mark + 2:mark + 5]) == sorted([
            f"ERROR: cannot open key '{DISPLAY}': {uri}: no PIN given for token '{TOKEN}'",
            *(f"ERROR: no PIN given, left unchanged: {path}" for path in cancelled)]), lines[mark:]
        mark += 5
        for path in cancelled:
            assert read_bytes(path) == project_text(path), path
            assert not os.path.exists(path[:-5] + ".zove"), path

        # The next batch asks again; the PIN typed signs both projects.
        app.drop(*by_window[:2])
        answer_dialog(PIN, "Return")
        mark = app.wait_for_lines([*header, "- a.zovp", "- a.zove", "- b.zovp", "- b.zove"], start=mark)
        # The token stays logged in for the rest of the run: no further question.
        app.drop(by_window[2])
        mark = app.wait_for_lines([*header, "- later.zovp", "- later.zove"], start=mark)
        assert not pin_dialog(), "the PIN was asked again"
        app.check_log_ends(mark)
        log = "\n".join(app.read_log())
        assert app.close() == 0
        assert PIN not in log and PIN not in app.output(), "the PIN was shown"

        env = dict(os.environ, HOME=home)
        signed = subprocess.run([cli, "sign", "--quiet", "--key", file_keys, "--signer", SIGNER, *by_cli],
                                env=env, capture_output=True, text=True)
        assert signed.returncode == 0, f"zarnsign sign failed: {signed.stderr}"
        for window_path, cli_path in zip(by_window, by_cli):
            assert read_bytes(window_path) == read_bytes(cli_path), f"{window_path} differs from zarnsign's"
        containers = [path[:-5] + ".zove" for path in by_window]
        verified = subprocess.run([cli, "verify", "--quiet", "--key", file_keys, *by_window, *containers],
                                  env=env, capture_output=True, text=True)
        assert verified.returncode == 0, f"zarnsign verify failed: {verified.stderr}"

        # A new run asks again; closing the window while the dialog waits ends the program at once.
        app = App(binary, home)
        app.start()
        app.drop(cancelled[0])
        wait_for(pin_dialog, what="the PIN dialog of the second run")
        assert app.close(timeout=10) == 0
        assert read_bytes(cancelled[0]) == project_text(cancelled[0]), "closing signed the project"
        print("token pin: ok")
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
