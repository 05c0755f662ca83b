"""First start without keys or settings: the prompt for a key, refused drops, nothing to select,
the first settings file; a settings file in XML is ignored and the defaults apply."""
import os
import shutil
import sys
import tempfile

from e2e import NO_KEY_MESSAGE, App, read_bytes, run, write_text

FIRST_SAVE_ORDER = ["doEncrypt", "MainLeft", "MainTop", "MainWidth", "MainHeight"]


def check_centred(app):
    """380 x 300, centred on the screen. The window manager puts its frame where the app asked
    for the client area, so allow the frame's left and top extents (a few pixels, a title bar)."""
    x, y, width, height = app.geometry()
    assert (width, height) == (380, 300), f"window is {width} x {height}"
    # The whole screen is the user area: the window manager here reserves no panel.
    screen = run("xdpyinfo").split("dimensions:")[1].split()[0]
    screen_width, screen_height = (int(n) for n in screen.split("x"))
    want_x, want_y = (screen_width - width) // 2, (screen_height - height) // 2
    assert 0 <= x - want_x <= 5 and 0 <= y - want_y <= 30, \
        f"window at {x},{y}, centred would be {want_x},{want_y}"
    return x, y


def check_first_save(app, position):
    settings = app.read_settings()
    assert list(settings) == ["Current"], f"sections {list(settings)}"
    current = settings["Current"]
    assert [key for key, _ in current] == FIRST_SAVE_ORDER, f"[Current] holds {current}"
    values = dict(current)
    assert values["doEncrypt"] == "1"
    assert (values["MainWidth"], values["MainHeight"]) == ("380", "300")
    assert (int(values["MainLeft"]), int(values["MainTop"])) == position, \
        f"saved {values['MainLeft']},{values['MainTop']}, window was at {position}"


def no_keys_and_refusals(binary, work):
    app = App(binary)
    try:
        project, notes, container = (os.path.join(work, name) for name in
                                     ("a.zovp", "notes.txt", "b.zove"))
        write_text(project, "[Project]\nName=a\n")
        write_text(notes, "notes\n")
        write_text(container, "ZOVE")
        # Arguments are ignored: the project given here is not queued (that would log the
        # missing key before the lines below).
        app.start(project)
        position = check_centred(app)
        mark = app.wait_for_lines([NO_KEY_MESSAGE])

        app.drop(project, notes, container)
        # The refusals come from the drop itself, the key check from the job that follows.
        app.check_log_ends(app.wait_for_lines([f"ERROR: not a recognized file type: {notes}",
                                               f"ERROR: not a recognized file type: {container}",
                                               "ERROR: invalid key selected"], start=mark))
        assert read_bytes(project) == b"[Project]\nName=a\n", "a project was changed without a key"

        # The selector has no items: the arrow keys select nothing, so no CurrentKey is saved.
        app.select_item(steps_down=2)
        # Where the window is now: JUCE may place a new window by its frame first and by its
        # content once it knows the frame's size.
        position = app.geometry()[:2]
        check_centred(app)
        assert app.close() == 0
        check_first_save(app, position)
    finally:
        app.cleanup()


def xml_settings_give_defaults(binary):
    app = App(binary)
    try:
        app.write_settings('<?xml version="1.0" encoding="UTF-8"?>\n'
                           '<Current doEncrypt="0" MainLeft="10" MainTop="10" MainWidth="600"/>\n')
        app.start()
        position = check_centred(app)
        app.check_log_ends(app.wait_for_lines([NO_KEY_MESSAGE]))
        assert app.close() == 0
        check_first_save(app, position)
    finally:
        app.cleanup()


def main(binary):
    work = tempfile.mkdtemp(prefix="zarn-e2e-first-")
    try:
        no_keys_and_refusals(binary, work)
        xml_settings_give_defaults(binary)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("first start: ok")


if __name__ == "__main__":
    main(sys.argv[1])
