"""The running tool looks as designed: white window, green accents, slider switch, logo top right.
Checks a few pixels of a real screenshot (not a golden image: fonts would make that brittle).
The screenshot is kept as e2e-screenshot.png beside the app's build folder."""
import os
import shutil
import subprocess
import sys
import time

from e2e import App, wait_for

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
ACCENT = (163, 204, 76)             # 0xFFA3CC4C: the switch's track when on
CLEAR_BUTTON = (167, 204, 89)       # the accent with its saturation times 0.9
WHITE = (255, 255, 255)
TOLERANCE = 8
# The logo plays once after a job (1.5 s linger, then its frames) and rests.
LOGO_SETTLE_S = 3.5


def pixel(image, x, y):
    text = subprocess.run(["convert", image, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                          check=True, capture_output=True, text=True).stdout
    values = text[text.index("(") + 1:text.index(")")].split(",")
    return tuple(int(round(float(v.rstrip("%")) * (2.55 if v.endswith("%") else 1))) for v in values[:3])


def near(actual, expected):
    return all(abs(a - e) <= TOLERANCE for a, e in zip(actual, expected))


def mean_brightness(image, width, height, x, y):
    out = subprocess.run(["convert", image, "-crop", f"{width}x{height}+{x}+{y}", "-colorspace", "gray",
                          "-format", "%[fx:mean]", "info:"], check=True, capture_output=True, text=True)
    return float(out.stdout)


def main(binary):
    app = App(binary)
    work = os.path.join(app.home, "examples")
    shot = os.path.join(os.path.dirname(os.path.abspath(binary)), "e2e-screenshot.png")
    try:
        shutil.copytree(EXAMPLES, work)
        app.write_settings("[Current]\nSignerName=Example Signer\n")
        app.start()
        wait_for(lambda: app.geometry()[2:] == (380, 300), what="380 x 300")
        app.drop(os.path.join(work, "demo-key-DO-NOT-USE.zovk"))
        time.sleep(1.0)
        app.drop(os.path.join(work, "sample.zovp"))
        wait_for(lambda: os.path.exists(os.path.join(work, "sample.zove")), what="the encrypted copy")
        time.sleep(LOGO_SETTLE_S)
        subprocess.run(["import", "-window", app.window, shot], check=True)

        checks = {
            "background top left": ((3, 3), WHITE),
            "background bottom right": ((376, 296), WHITE),
            "switch track (on)": ((333, 143), ACCENT),
            "switch knob at the right": ((361, 143), WHITE),
            "Clear button": ((14, 169), CLEAR_BUTTON),
        }
        failures = [f"{name} at {xy}: {pixel(shot, *xy)} instead of {colour}"
                    for name, (xy, colour) in checks.items() if not near(pixel(shot, *xy), colour)]
        # Rounded corners: the button's very corner shows the background.
        corner = pixel(shot, 10, 159)
        if min(corner) < 230:
            failures.append(f"Clear button corner is not rounded: {corner}")
        # The logo (top right, 32 x 32 at x 338, y 10) is drawn, and nothing beside it.
        if mean_brightness(shot, 32, 32, 338, 10) > 0.95:
            failures.append("no logo in the top right corner")
        # The log holds text (dark pixels) on white.
        log_mean = mean_brightness(shot, 330, 100, 15, 185)
        if not 0.6 < log_mean < 0.99:
            failures.append(f"log area brightness {log_mean:.3f}: no text on white")
        assert not failures, "screenshot " + shot + ":\n" + "\n".join(failures)
        assert app.close() == 0
    finally:
        app.cleanup()
    print("screenshot: ok")


if __name__ == "__main__":
    main(sys.argv[1])
