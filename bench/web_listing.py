#!/usr/bin/python3
"""The page's time to list a 2.5 MB TZX of 120 files, in headless Chromium.

    web_listing.py NATIVE_BUILD WEB_BUILD

The tape is made by srcpack of NATIVE_BUILD and tapeconv. Timed in the page,
from the file input's change to the 120th row of the table (the -t run), and
to the page's idle state (the -x run and the first source shown as well).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'browser'))
import page_test  # noqa: E402  the browser set up as in the tests

NATIVE, WEB = (os.path.abspath(p) for p in sys.argv[1:3])
RUNS = int(os.environ.get('RUNS', '5'))


def make_tape(d):
    text = ''.join(f'L{i:04d}\tLD\tA,(IX+{i % 100})\n' for i in range(1000)).encode()
    with open(os.path.join(d, 'all.tap'), 'wb') as tape:
        for n in range(120):
            name = f'f{n:03d}.tap'
            subprocess.run([os.path.join(NATIVE, 'srcpack'), '-q', '-z80', name], cwd=d, input=text, check=True)
            tape.write(open(os.path.join(d, name), 'rb').read())
    subprocess.run(['tapeconv', 'all.tap', 'shelf.tzx'], cwd=d, check=True)
    return os.path.join(d, 'shelf.tzx')


def main():
    if not shutil.which('tapeconv'):
        print('web benchmark skipped: no tapeconv (Debian package fuse-emulator-utils)')
        return 0
    with tempfile.TemporaryDirectory() as d:
        tzx = make_tape(d)
        size = os.path.getsize(tzx)
        driver = page_test.open_browser(d)
        listed, idle = [], []
        try:
            for _ in range(RUNS + 1):  # the first run warms up
                page_test.js(driver, '''
                    window.bench = {};
                    var media = document.getElementById("media");
                    media.addEventListener("change", () => {
                      if (media.files.length > 0 && !window.bench.start) window.bench.start = performance.now();
                    }, {capture: true});
                    var body = document.querySelector("#listing tbody");
                    new MutationObserver(function () {
                      if (body.rows.length === 120 && !window.bench.listed) window.bench.listed = performance.now();
                    }).observe(body, {childList: true});''')
                page_test.give_media(driver, [tzx])
                b = page_test.js(driver, 'return window.bench')
                end = page_test.js(driver, 'return performance.now()')
                listed.append((b['listed'] - b['start']) / 1000)
                idle.append((end - b['start']) / 1000)
        finally:
            driver.quit()
    print(f'page: listing a TZX of 120 files, {size} bytes: {statistics.median(listed[1:]):.3f} s to the table, '
          f'{statistics.median(idle[1:]):.3f} s with every source extracted and the first shown '
          f'(median of {RUNS})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
