"""Key files, signing with and without encrypted copies, inspection reports, and the state that
survives a restart: three runs of the app on one HOME."""
import datetime
import os
import shutil
import sys
import tempfile

from e2e import (CLEAR_POINT, INSPECT_ENTRY, NO_KEY_MESSAGE, SIGNED_HEADER, App, make_key_text,
                 read_bytes, write_key_file, write_text)

SIGNER = "E2E Signer"
ENCRYPT_TOGGLE_POINT = (190, 143)  # the switch spans y 131..155 while a key is selected
ONE_TEXT = "; a note that signing drops\n[B]\nx=1\n[A]\ny=2\n"


def key_lines(display):
    return [f"Key to use:    {display}", f"Signer Name: {SIGNER}"]


def report_signed(name, signatures, verdict):
    """The inspection lines of a project; signatures: (key name, signer) in file order."""
    if len(signatures) == 1:
        lines = [f"- signature: {signatures[0][0]} - signed by '{signatures[0][1]}'"]
    else:
        lines = [f"- signature {n}: {key} - signed by '{by}'"
                 for n, (key, by) in enumerate(signatures, start=1)]
    return ["", f"{name}:", *lines, verdict]


def report_encrypted(name, key, result):
    date = [f"- encryption date: {datetime.date.today():%Y-%m-%d}"] if result == "OK" else []
    last = "- encrypted file OK" if result == "OK" else result
    return ["", f"{name}:", f"- signed by: {SIGNER}", f"- signing key: {key}", *date, last]


def damaged_containers(data):
    """Containers made from a good one: (file name, bytes, the report lines after the heading)."""
    name_length = int.from_bytes(data[12:16], "little")
    signer_at = 16 + name_length + 4
    signer_length = int.from_bytes(data[signer_at:signer_at + 4], "little")
    symk_at = signer_at + 4 + signer_length
    payload_at = symk_at + 4 + 128 + 4
    assert data[symk_at:symk_at + 4] == b"SYMK" and data[payload_at - 4:payload_at] == b"DATA"
    known = [f"- signed by: {SIGNER}", "- signing key: Main"]
    flipped = bytearray(data)
    flipped[payload_at] ^= 0x01  # garbles the first decrypted block, which holds the DATE tag
    return [
        ("nosymk.zove", data[:symk_at], [*known, "- error: corrupt .zove file"]),
        ("damaged.zove", bytes(flipped), [*known, "- error: corrupt .zove file"]),
        ("newer.zove", data[:4] + (3).to_bytes(4, "little") + data[8:],
         ["- error: unknown .zove file version"]),
    ]


def signature_section(text):
    """The lines after [Signatures] up to the next section."""
    lines = text.split("\n")
    start = lines.index("[Signatures]") + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("[")), len(lines))
    return [line for line in lines[start:end] if line]


# Window positions that did not come back, reported after all runs so that the other checks run.
misplaced = []


def check_reopened(position, saved):
    if position != saved:
        misplaced.append(f"the window reopened at {position}, it was left at {saved}")


def settings_values(app):
    return dict(app.read_settings()["Current"])


class Files:
    def __init__(self, root):
        self.root = root

    def __call__(self, *parts):
        return os.path.join(self.root, *parts)

    def project(self, *parts):
        """A small unsigned project named after its file."""
        path = self(*parts)
        write_text(path, f"[Project]\nName={os.path.basename(path)}\n")
        return path


def first_run(binary, home, f):
    """Register keys, sign, encrypt, inspect; leave in inspect mode with encryption off."""
    app = App(binary, home)
    try:
        app.write_settings(f"[Current]\nSignerName={SIGNER}\n")
        app.start()
        mark = app.wait_for_lines([NO_KEY_MESSAGE])

        app.drop(f("keys", "keys.zovk"))
        mark = app.wait_for_lines(
            ["- added key file: keys.zovk", "Added key: Main Key", "Added key: Second"], start=mark)

        # One project and a folder: projects directly in it are signed (a capital extension too),
        # the subfolder and other files are left alone.
        write_text(f("one.zovp"), ONE_TEXT)
        for name in ("a.zovp", "b ü.ZOVP"):
            f.project("my folder", name)
        nested = f.project("my folder", "sub", "c.zovp")
        write_text(f("my folder", "notes.txt"), "notes\n")
        app.drop(f("one.zovp"), f("my folder"))
        lines = app.wait_for_log(lambda ls: len(ls) >= mark + 9, what="the signing lines")
        # The note that signing drops is counted in the log.
        dropped = f"Warning: 1 line that is neither a section nor key=value was dropped: {f('one.zovp')}"
        assert lines[mark:mark + 5] == [*key_lines("Main Key"), "- one.zovp", dropped, "- one.zove"], \
            lines[mark:]
        # The folder's files come in listing order.
        folder_pairs = {tuple(lines[i:i + 2]) for i in (mark + 5, mark + 7)}
        assert folder_pairs == {("- a.zovp", "- a.zove"), ("- b ü.ZOVP", "- b ü.zove")}, lines[mark:]
        mark += 9

        signed = read_bytes(f("one.zovp"))
        assert signed.startswith(SIGNED_HEADER), signed[:200]
        body = signed[len(SIGNED_HEADER):].decode()
        assert body.startswith("[A]\ny=2\n[B]\nx=1\n[Signatures]\n"), body
        section = signature_section(body)
        assert [line.split("=", 1)[0] for line in section] == [
            "SigName-1", "Signature-1", "SignedBy-1"], section
        assert section[0] == "SigName-1=Main" and section[2] == f"SignedBy-1={SIGNER}", section
        assert len(section[1].split("=", 1)[1]) == 172, section[1]
        for path in (f("one.zove"), f("my folder", "a.zove"), f("my folder", "b ü.zove")):
            assert read_bytes(path).startswith(b"ZOVE"), f"{path} is not a container"
        assert read_bytes(nested) == b"[Project]\nName=c.zovp\n", "a subfolder's project was signed"
        assert not os.path.exists(f("my folder", "sub", "c.zove"))

        # A second key file while keys are loaded: its first key becomes the selected one.
        app.drop(f("keys", "more.zovk"))
        mark = app.wait_for_lines(["- added key file: more.zovk", "Added key: Third Key"], start=mark)
        f.project("four.zovp")
        app.drop(f("four.zovp"))
        mark = app.wait_for_lines([*key_lines("Third Key"), "- four.zovp", "- four.zove"], start=mark)

        # Encryption off: projects are signed in place only; one.zovp gains a second signature.
        # A path given twice in one drop is queued once.
        app.click(ENCRYPT_TOGGLE_POINT)
        f.project("two.zovp")
        app.drop(f("two.zovp"), f("one.zovp"), f("two.zovp"))
        mark = app.wait_for_lines([*key_lines("Third Key"), "- two.zovp", "- one.zovp"], start=mark)
        section = signature_section(read_bytes(f("one.zovp")).decode())
        assert [line.split("=", 1)[0] for line in section] == [
            "SigName-1", "Signature-1", "SignedBy-1", "SigName-2", "Signature-2", "SignedBy-2"], section

        # Inspect mode: reports instead of signing; a missing path is an error.
        write_text(f("unsigned.zovp"), "[Project]\nName=unsigned\n")
        edited = read_bytes(f("my folder", "a.zovp")).replace(b"Name=a.zovp", b"Name=changed")
        write_text(f("edited.zovp"), edited.decode())
        with open(f("garbage.ZOVE"), "wb") as out:
            out.write(os.urandom(300))
        damaged = damaged_containers(read_bytes(f("one.zove")))
        for name, data, _ in damaged:
            with open(f(name), "wb") as out:
                out.write(data)
        app.select_inspect(key_count=3)
        app.drop(f("one.zovp"), f("one.zove"), f("unsigned.zovp"), f("edited.zovp"),
                 f("garbage.ZOVE"), *(f(name) for name, _, _ in damaged), f("two.zovp"),
                 f("missing.zovp"))
        mark = app.wait_for_lines([
            *report_signed("one.zovp", [("Main", SIGNER), ("Third", SIGNER)], "- signature (Main): OK"),
            *report_encrypted("one.zove", "Main", "OK"),
            "", "unsigned.zovp:", "- no key available for verifying signature",
            *report_signed("edited.zovp", [("Main", SIGNER)], "- signature or key(s) INVALID"),
            "", "garbage.ZOVE:", "- error: not a .zove file",
            *(line for name, _, report in damaged for line in ["", f"{name}:", *report]),
            *report_signed("two.zovp", [("Third", SIGNER)], "- signature OK"),
            f"ERROR: project file or dir does not exist: {f('missing.zovp')}"], start=mark)
        app.check_log_ends(mark)

        assert app.close() == 0
        assert not os.path.exists(f("two.zove")), "encrypted although the option was off"
        current = app.read_settings()["Current"]
        # What the file held (SignerName) stays in its place; the panel's own values follow,
        # merged into the file as it was at the close.
        keys = [key for key, _ in current]
        assert keys[0] == "SignerName", current
        assert sorted(keys[1:]) == sorted([
            "doEncrypt", "MainLeft", "MainTop", "MainWidth", "MainHeight",
            "KeyFile0", "KeyFile1", "CurrentKey"]), current
        values = dict(current)
        assert values["doEncrypt"] == "0", values
        assert values["CurrentKey"] == INSPECT_ENTRY, values
        assert (values["KeyFile0"], values.get("KeyFile1")) == (f("keys", "keys.zovk"),
                                                                 f("keys", "more.zovk")), values
        assert values["SignerName"] == SIGNER, "the store lost a key it had loaded"
        return (int(values["MainLeft"]), int(values["MainTop"]))
    finally:
        app.cleanup()


def second_run(binary, home, f, saved_position):
    """Inspect mode comes back; a deleted key file is forgotten; then choose a key, move."""
    app = App(binary, home)
    try:
        app.start()
        # Checked last, so that a misplaced window does not hide the other results.
        reopened_at = app.geometry()[:2]
        # The third key's file is gone: its signatures and containers cannot be checked now.
        app.drop(f("one.zovp"), f("two.zovp"), f("four.zove"))
        mark = app.wait_for_lines([
            *report_signed("one.zovp", [("Main", SIGNER), ("Third", SIGNER)], "- signature (Main): OK"),
            *report_signed("two.zovp", [("Third", SIGNER)], "- no key available for verifying signature"),
            *report_encrypted("four.zove", "Third", "- cannot decrypt: signing key is missing.")])

        # Up from the inspect entry selects the key before it; the option stays off.
        app.select_item(steps_down=0, steps_up=1)
        app.drag_window(-150, -100)
        moved = app.geometry()[:2]
        assert moved != reopened_at, "dragging with the left button did not move the window"
        app.drag_window(80, 80, button=3)
        assert app.geometry()[:2] == moved, "dragging with the right button moved the window"
        f.project("five.zovp")
        app.drop(f("five.zovp"))
        app.check_log_ends(app.wait_for_lines([*key_lines("Second"), "- five.zovp"], start=mark))
        assert app.close() == 0
        assert not os.path.exists(f("five.zove")), "encrypted although the option was off"
        values = settings_values(app)
        assert (int(values["MainLeft"]), int(values["MainTop"])) == moved, (values, moved)
        assert values["KeyFile0"] == f("keys", "keys.zovk"), values
        assert values["CurrentKey"] == f("keys", "keys.zovk") + ":Second", values
        check_reopened(reopened_at, saved_position)
        return moved
    finally:
        app.cleanup()


def third_run(binary, home, f, saved_position):
    """The chosen key, the option and the moved window come back; a key file dropped again."""
    app = App(binary, home)
    try:
        app.start()
        # Checked last, so that a misplaced window does not hide the other results.
        reopened_at = app.geometry()[:2]
        f.project("six.zovp")
        app.drop(f("six.zovp"))
        app.check_log_ends(app.wait_for_lines([*key_lines("Second"), "- six.zovp"]))
        # Clear empties the log. Dropping a registered key file again selects the first key it
        # brought.
        app.click(CLEAR_POINT)
        app.drop(f("keys", "keys.zovk"))
        mark = app.wait_for_lines(["- updated key file: keys.zovk"])
        f.project("seven.zovp")
        app.drop(f("seven.zovp"))
        app.check_log_ends(app.wait_for_lines([*key_lines("Main Key"), "- seven.zovp"], start=mark))
        assert app.close() == 0
        assert not os.path.exists(f("six.zove")), "encrypted although the option was off"
        check_reopened(reopened_at, saved_position)
    finally:
        app.cleanup()


def main(binary):
    home = tempfile.mkdtemp(prefix="zarn-e2e-home-")
    f = Files(os.path.join(home, "work"))
    try:
        write_key_file(f("keys", "keys.zovk"), [("Main", "Main Key", make_key_text()),
                                                ("Second", None, make_key_text())])
        write_key_file(f("keys", "more.zovk"), [("Third", "Third Key", make_key_text())])
        position = first_run(binary, home, f)
        os.remove(f("keys", "more.zovk"))
        position = second_run(binary, home, f, position)
        third_run(binary, home, f, position)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    assert not misplaced, "; ".join(misplaced)
    print("signing: ok")


if __name__ == "__main__":
    main(sys.argv[1])
