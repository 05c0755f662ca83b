"""Files dropped while a job runs get a job of their own; every project is signed once."""
import collections
import os
import shutil
import sys
import tempfile
import time

from e2e import SIGNED_HEADER, App, make_key_text, read_bytes, write_key_file, write_text

FIRST_BATCH = 200
SECOND_BATCH = 20


def main(binary):
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    app = App(binary, home)
    try:
        write_key_file(os.path.join(work, "key.zovk"), [("Busy", None, make_key_text())])
        names = [f"p{i:03}" for i in range(FIRST_BATCH)]
        extra = [f"q{i:02}" for i in range(SECOND_BATCH)]
        for name in names:
            write_text(os.path.join(work, "big", name + ".zovp"), f"[Project]\nName={name}\n")
        for name in extra:
            write_text(os.path.join(work, "extra", name + ".zovp"), f"[Project]\nName={name}\n")
        app.write_settings("[Current]\nSignerName=Busy Signer\n")
        app.start()
        app.drop(os.path.join(work, "key.zovk"))
        mark = len(app.wait_for_log(lambda ls: "Added key: Busy" in ls, what="the key"))

        started = time.monotonic()
        app.drop(os.path.join(work, "big"))
        app.wait_for_log(lambda ls: any(line.startswith("- p") for line in ls[mark:]),
                         what="the first job's first file")
        app.drop(os.path.join(work, "extra"))
        every = names + extra
        wanted = {f"- {name}.zovp" for name in every} | {f"- {name}.zove" for name in every}

        def done(lines):
            return wanted <= set(lines[mark:])
        lines = app.wait_for_log(done, timeout=90, what="every project signed and encrypted")
        elapsed = time.monotonic() - started

        counts = collections.Counter(lines[mark:])
        twice = sorted(line for line in wanted if counts[line] != 1)
        assert not twice, f"processed more than once: {twice[:10]}"
        # Two jobs: each announces its key once.
        assert counts["Key to use:    Busy"] == 2, counts["Key to use:    Busy"]
        assert counts["Signer Name: Busy Signer"] == 2
        unexpected = set(lines[mark:]) - wanted - {"Key to use:    Busy", "Signer Name: Busy Signer"}
        assert not unexpected, f"unexpected lines: {sorted(unexpected)[:10]}"
        for folder, batch in (("big", names), ("extra", extra)):
            for name in batch:
                assert read_bytes(os.path.join(work, folder, name + ".zovp")).startswith(SIGNED_HEADER)
                assert read_bytes(os.path.join(work, folder, name + ".zove")).startswith(b"ZOVE")
        assert app.close() == 0
        print(f"busy drop: ok ({len(every)} projects in {elapsed:.1f} s)")
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
