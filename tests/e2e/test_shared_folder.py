"""The window and zarnsign sign one folder at the same moment with different keys (the window
beside a build script): both finish without an error and every project carries both signatures
and its own lines; every container decrypts."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import TITLE, App, find_cli, make_key_text, wait_for, write_key_file, write_text

FILES = 1000


def title(app):
    return subprocess.run(["xdotool", "getwindowname", app.window], capture_output=True,
                          text=True).stdout.rstrip("\n")


def main(binary):
    cli = find_cli(binary)
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    folder = os.path.join(work, "shared")
    app = App(binary, home)
    script = None
    try:
        window_key = os.path.join(work, "window.zovk")
        script_key = os.path.join(work, "script.zovk")
        write_key_file(window_key, [("Win", None, make_key_text())])
        write_key_file(script_key, [("Cli", None, make_key_text())])
        for i in range(FILES):
            write_text(os.path.join(folder, f"s{i:04}.zovp"), f"[Project]\nName=s{i}\nOwn=line {i}\n")
        app.write_settings("[Current]\nSignerName=Window Signer\n")
        app.start()
        app.drop(window_key)
        mark = len(app.wait_for_log(lambda ls: "Added key: Win" in ls, what="the key"))

        env = dict(os.environ, HOME=home)
        script = subprocess.Popen([cli, "sign", "--encrypt", "--quiet", "--key", script_key, "--signer",
                                   "Script Signer", "-j", "2", folder], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        app.drop(folder)
        out, err = script.communicate(timeout=240)
        assert script.returncode == 0, f"zarnsign failed ({script.returncode}): {err}"
        expected = 2 + 2 * FILES  # key and signer lines, then the project and its container
        lines = app.wait_for_log(lambda ls: len(ls) >= mark + expected, timeout=240, what="every line")
        wait_for(lambda: title(app) == TITLE, timeout=60, what="the plain title after the job")
        errors = [line for line in lines[mark:] if "rror" in line]
        assert not errors, "the window logged errors:\n" + "\n".join(errors[:10])

        projects = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".zovp"))
        containers = [p[:-5] + ".zove" for p in projects]
        assert len(projects) == FILES
        for key in (window_key, script_key):
            check = subprocess.run([cli, "verify", "--quiet", "--key", key, *projects], env=env,
                                   capture_output=True, text=True)
            assert check.returncode == 0, f"not every project verifies with {key}:\n{check.stderr[:2000]}"
        check = subprocess.run([cli, "verify", "--quiet", "--key", window_key, "--key", script_key, *containers],
                               env=env, capture_output=True, text=True)
        assert check.returncode == 0, f"not every container decrypts:\n{check.stderr[:2000]}"
        for i, path in enumerate(projects):
            with open(path, encoding="utf-8") as f:
                assert f"Own=line {i}\n" in f.read(), path
        leftovers = [n for n in os.listdir(folder) if not n.endswith((".zovp", ".zove"))]
        assert not leftovers, f"files left behind: {leftovers[:10]}"
        assert app.close() == 0
        print(f"shared folder: ok ({FILES} projects signed by the window and zarnsign at once)")
    finally:
        if script and script.poll() is None:
            script.kill()
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
