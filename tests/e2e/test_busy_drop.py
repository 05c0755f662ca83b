"""Files dropped while a job runs get a job of their own; every project is signed once."""
import collections
import os
import shutil
import sys
import tempfile
import time

from e2e import SIGNED_HEADER, App, make_key_text, read_bytes, wait_for, write_key_file, write_text

FIRST_BATCH = 400
SECOND_BATCH = 20
# Lines per project: enough text that the first job is still busy when the second drop comes.
PROJECT_LINES = 400


def write_projects(folder, names):
    body = "".join(f"Line{i}=some project text {i}\n" for i in range(PROJECT_LINES))
    for name in names:
        write_text(os.path.join(folder, name + ".zovp"), f"[Project]\nName={name}\n{body}")


def containers(folder):
    return sum(1 for name in os.listdir(folder) if name.endswith(".zove"))


def main(binary):
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    work = os.path.join(home, "work")
    big, extra = os.path.join(work, "big"), os.path.join(work, "extra")
    app = App(binary, home)
    try:
        write_key_file(os.path.join(work, "key.zovk"), [("Busy", None, make_key_text())])
        names = [f"p{i:03}" for i in range(FIRST_BATCH)]
        more = [f"q{i:02}" for i in range(SECOND_BATCH)]
        write_projects(big, names)
        write_projects(extra, more)
        app.write_settings("[Current]\nSignerName=Busy Signer\n")
        app.start()
        app.drop(os.path.join(work, "key.zovk"))
        mark = len(app.wait_for_log(lambda ls: "Added key: Busy" in ls, what="the key"))

        # The log cannot be copied while a job keeps appending to it: watch the files instead.
        started = time.monotonic()
        app.drop(big)
        wait_for(lambda: containers(big) > 0, interval=0.01, what="the first job's first file")
        app.drop(extra)
        done_at_second_drop = containers(big)
        assert done_at_second_drop < FIRST_BATCH, "the first job ended before the second drop"
        wait_for(lambda: containers(big) == FIRST_BATCH and containers(extra) == SECOND_BATCH,
                 timeout=120, what="every project encrypted")
        elapsed = time.monotonic() - started

        every = names + more
        wanted = {f"- {name}.zovp" for name in every} | {f"- {name}.zove" for name in every}
        lines = app.wait_for_log(lambda ls: wanted <= set(ls[mark:]), what="every project logged")
        log = lines[mark:]
        counts = collections.Counter(log)
        twice = sorted(line for line in wanted if counts[line] != 1)
        assert not twice, f"processed more than once: {twice[:10]}"
        unexpected = set(log) - wanted - {"Key to use:    Busy", "Signer Name: Busy Signer"}
        assert not unexpected, f"unexpected lines: {sorted(unexpected)[:10]}"
        # Two jobs: each announces its key once, and the second one does not wait for the first.
        assert counts["Key to use:    Busy"] == 2, counts["Key to use:    Busy"]
        assert counts["Signer Name: Busy Signer"] == 2
        second_start = [i for i, line in enumerate(log) if line == "Key to use:    Busy"][1]
        first_end = max(i for i, line in enumerate(log) if line.startswith("- p"))
        assert second_start < first_end, "the second job waited for the first one to end"

        for folder, batch in ((big, names), (extra, more)):
            for name in batch:
                assert read_bytes(os.path.join(folder, name + ".zovp")).startswith(SIGNED_HEADER)
                assert read_bytes(os.path.join(folder, name + ".zove")).startswith(b"ZOVE")
        assert app.close() == 0
        print(f"busy drop: ok ({len(every)} projects in {elapsed:.1f} s, "
              f"{done_at_second_drop} done at the second drop)")
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
