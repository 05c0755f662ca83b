"""Escape during a long job stops it after the current file: one summary line tells how many
files were done and how many were left, and every file is either untouched or fully signed with
its complete container."""
import os
import re
import shutil
import sys
import tempfile
import time

from e2e import SIGNED_HEADER, TITLE, App, make_key_text, read_bytes, wait_for, write_key_file, write_text

FILES = 3000


def main(binary):
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    folder = os.path.join(work, "long")
    app = App(binary, home)
    try:
        write_key_file(os.path.join(work, "key.zovk"), [("Stop", None, make_key_text())])
        originals = {}
        for i in range(FILES):
            text = f"[Project]\nName=s{i}\nValue={i}\n"
            originals[f"s{i:04}.zovp"] = text.encode()
            write_text(os.path.join(folder, f"s{i:04}.zovp"), text)
        app.write_settings("[Current]\nSignerName=Stop Signer\n")
        app.start()
        app.drop(os.path.join(work, "key.zovk"))
        mark = len(app.wait_for_log(lambda ls: "Added key: Stop" in ls, what="the key"))

        app.drop(folder)
        wait_for(lambda: sum(name.endswith(".zove") for name in os.listdir(folder)) >= 20, interval=0.01,
                 what="the job under way")
        app.xdotool_at((190, 30), "key", "Escape")
        lines = app.wait_for_log(lambda ls: any(line.startswith("Cancelled") for line in ls[mark:]),
                                 what="the summary line")
        summary = lines[-1]
        # The folder is most likely read to its end by then; if not, the counts cover the files found.
        match = re.fullmatch(r"Cancelled: ([\d,]+) files done, ([\d,]+) files left untouched", summary)
        cut = re.fullmatch(r"Cancelled while reading the folder: ([\d,]+) files done, ([\d,]+) files left "
                           r"untouched of the ([\d,]+) found so far; the rest of the folder was not read", summary)
        assert match or cut, f"last line: {summary!r}"
        done, left, *found = (int(group.replace(",", "")) for group in (match or cut).groups())
        found = found[0] if found else FILES
        assert done + left == found <= FILES and 0 < left, (done, left, found)
        time.sleep(1.0)  # nothing more may happen to the files

        signed = 0
        for name, original in originals.items():
            data = read_bytes(os.path.join(folder, name))
            container = os.path.join(folder, name[:-5] + ".zove")
            if data == original:
                assert not os.path.exists(container), f"{name} untouched but has a container"
            else:
                assert data.startswith(SIGNED_HEADER), f"{name} neither untouched nor signed"
                assert read_bytes(container).startswith(b"ZOVE"), f"{name} signed without its container"
                signed += 1
        assert signed == done, f"{signed} files signed, the summary says {done}"
        assert not [n for n in os.listdir(folder) if not n.endswith((".zovp", ".zove"))], "stray files"
        assert app.read_log()[-1] == summary, "lines after the summary"
        assert app.close() == 0
        print(f"escape: ok ({done} done, {left} left)")
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
