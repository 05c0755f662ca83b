"""The shipped examples work: the demo key file registers and signs the sample project."""
import os
import shutil
import sys

from e2e import NO_KEY_MESSAGE, SIGNED_HEADER, App, read_bytes

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
DEMO_KEY = "demo-key-DO-NOT-USE.zovk"
DEMO_DISPLAY = "DEMO key - do not use"


def main(binary):
    app = App(binary)
    work = os.path.join(app.home, "examples")
    try:
        shutil.copytree(EXAMPLES, work)  # signing rewrites the sample: work on copies
        # A checkout makes files readable by all; the key file is kept as its owner's alone.
        os.chmod(os.path.join(work, DEMO_KEY), 0o600)
        app.write_settings("[Current]\nSignerName=Example Signer\n")
        app.start()
        mark = app.wait_for_lines([NO_KEY_MESSAGE])
        app.drop(os.path.join(work, DEMO_KEY))
        mark = app.wait_for_lines([f"- added key file: {DEMO_KEY}", f"Added key: {DEMO_DISPLAY}"],
                                  start=mark)
        app.drop(os.path.join(work, "sample.zovp"))
        app.check_log_ends(app.wait_for_lines([
            f"Key to use:    {DEMO_DISPLAY}", "Signer Name: Example Signer",
            "- sample.zovp",
            # The sample's opening comment is not kept in the signed file, and the log says so.
            "Warning: 1 line that is neither a section nor key=value was dropped: "
            + os.path.join(work, "sample.zovp"),
            "- sample.zove"], start=mark))
        assert read_bytes(os.path.join(work, "sample.zovp")).startswith(SIGNED_HEADER)
        assert read_bytes(os.path.join(work, "sample.zove")).startswith(b"ZOVE")
        assert app.close() == 0
    finally:
        app.cleanup()
    print("examples: ok")


if __name__ == "__main__":
    main(sys.argv[1])
