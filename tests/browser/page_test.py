#!/usr/bin/python3
"""The page in headless Chromium, against the Linux programs on the same files.

    page_test.py NATIVE_BUILD WEB_BUILD

Opens WEB_BUILD/web/index.html from the disk, gives its file input real
media and its writer real text, and checks that what the page shows and
downloads is what srcunpack and srcpack of NATIVE_BUILD print and write.
Exit status 0 when every check passes, 77 when a tool it needs is missing.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print('browser tests skipped: no selenium for /usr/bin/python3 (Debian package python3-selenium)')
    sys.exit(SKIP)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NATIVE, WEB = (os.path.abspath(p) for p in sys.argv[1:3])
SRCPACK = os.path.join(NATIVE, 'srcpack')
SRCUNPACK = os.path.join(NATIVE, 'srcunpack')
HELLO = open(os.path.join(ROOT, 'examples', 'hello.asm'), 'rb').read()
HOSTILE = '<img src=x onerror=alert(1)>'
failures = []


def check(what, got, want):
    if got != want:
        failures.append(what)
        print(f'FAIL {what}\n  page:  {got!r}\n  linux: {want!r}')


def run(args, cwd, stdin=b''):
    # the program's name as the page gives it, not its path
    program = args[0]
    args = [os.path.basename(program)] + args[1:] if program in (SRCPACK, SRCUNPACK) else args
    p = subprocess.run(args, executable=program, cwd=cwd, input=stdin, capture_output=True)
    return p.returncode, p.stdout.decode('latin-1'), p.stderr.decode('latin-1')


# ---- the media: each row names a file made in the folder, or why it is skipped

def make_tap(d):
    run([SRCPACK, '-z80', 'prog.tap'], d, HELLO)
    return 'prog.tap'


def make_plus3(d):
    run([SRCPACK, '-p3', 'prog.p3'], d, HELLO)
    return 'prog.p3'


def make_xzx(d):
    run([SRCPACK, '-xzx', 'prog.xzx'], d, HELLO)
    return 'prog.xzx'


def copy_pzx(d):
    shutil.copy(os.path.join(ROOT, 'tests', 'fixtures', 'hello.pzx'), os.path.join(d, 'hello.pzx'))
    return 'hello.pzx'


def copy_high_bytes(d):
    # records holding 0x00, 0xA9 and 0xFF: the streams' bytes are signed on their way out
    shutil.copy(os.path.join(ROOT, 'tests', 'fixtures', 'hello.tap'), os.path.join(d, 'high.tap'))
    return 'high.tap'


def make_tzx_with_loader(d):
    if not shutil.which('zmakebas') or not shutil.which('tapeconv'):
        return None, 'zmakebas and tapeconv (Debian packages zmakebas, fuse-emulator-utils)'
    with open(os.path.join(d, 'loader.bas'), 'w') as f:
        f.write('10 CLEAR 32767\n20 LOAD "" CODE\n')
    run(['zmakebas', '-a', '10', '-n', 'loader', '-o', 'loader.tap', 'loader.bas'], d)
    run([SRCPACK, '-z80', 'src.tap'], d, HELLO)
    with open(os.path.join(d, 'both.tap'), 'wb') as f:
        for part in ('loader.tap', 'src.tap'):
            f.write(open(os.path.join(d, part), 'rb').read())
    run(['tapeconv', 'both.tap', 'game.tzx'], d)
    return 'game.tzx'


def make_disk(d):
    run([SRCPACK, '-dsk', 'two.dsk', 'ONE'], d, HELLO)
    run([SRCPACK, '-dsk', 'two.dsk', 'TWO.ASM'], d, b'\tORG\t40000\nLOOP\tJR\tLOOP\n')
    return 'two.dsk'


def make_hostile(d):
    run([SRCPACK, '-z80', HOSTILE], d, HELLO)
    return HOSTILE


def make_damaged(d):
    run([SRCPACK, '-z80', 'whole.tap'], d, HELLO)
    data = open(os.path.join(d, 'whole.tap'), 'rb').read()
    open(os.path.join(d, 'damaged.tap'), 'wb').write(data[:len(data) - 40])
    return 'damaged.tap'


def make_too_large(d):
    # a TZX's signature, then a hole: over the limit of a medium read whole
    with open(os.path.join(d, 'huge.tzx'), 'wb') as f:
        f.write(b'ZXTape!\x1a\x01\x14')
        f.truncate(65 * 1024 * 1024)
    return 'huge.tzx'


def make_snapshot(d):
    # a 48K .szx whose RAM pages are zlib streams, the records of a TAP that
    # srcpack wrote planted at 0x8000 (bank 2)
    import struct
    import zlib
    tap = open(os.path.join(d, make_tap(d)), 'rb').read()
    records = tap[24:-1]  # the data block's records, without flag and checksum
    snapshot = b'ZXST' + bytes([1, 4, 1, 0])  # version 1.4, a 48K machine
    for bank in (5, 2, 0):
        ram = bytearray(16384)
        if bank == 2:
            ram[:len(records)] = records
        page = zlib.compress(bytes(ram), 9)
        snapshot += b'RAMP' + struct.pack('<IHB', 3 + len(page), 1, bank) + page
    open(os.path.join(d, 'prog.szx'), 'wb').write(snapshot)
    return 'prog.szx'


def make_trdos(d):
    run([SRCPACK, '-trd', 'disk.trd', 'one'], d, HELLO)
    run([SRCPACK, '-trd', 'disk.trd', 'two'], d, b'\tORG\t40000\nLOOP\tJR\tLOOP\n')
    return 'disk.trd'


def known_to_srcunpack(word):
    help_text = run([SRCUNPACK, '--help'], ROOT)[1]
    return word.lower() in help_text.lower()


MEDIA = [
    {'name': 'TAP made by srcpack', 'make': make_tap},
    {'name': 'TAP of bytes 0x80 to 0xFF', 'make': copy_high_bytes},
    {'name': '+3 DOS file', 'make': make_plus3},
    {'name': 'XZX file', 'make': make_xzx},
    {'name': 'PZX tape', 'make': copy_pzx},
    {'name': 'TZX with a BASIC loader first', 'make': make_tzx_with_loader},
    {'name': '+3 disk image of two files', 'make': make_disk},
    {'name': 'tape of a hostile name', 'make': make_hostile},
    {'name': 'damaged tape', 'make': make_damaged},
    {'name': 'tape over the size limit', 'make': make_too_large},
    # the media srcunpack is learning, skipped until it reads them
    {'name': 'snapshot with compressed pages', 'make': make_snapshot, 'needs': 'snapshot',
     'known': lambda: known_to_srcunpack('snapshot')},
    # TR-DOS came to both programs at once
    {'name': 'TR-DOS image', 'make': make_trdos, 'needs': 'TR-DOS', 'known': lambda: known_to_srcpack('-trd')},
]

# srcpack's containers: the options, the file, and a disk image to add to
# srcpack's containers: the options, the file, and a disk image to add to;
# warned: a text that srcpack warns about (a ';' in a string, a line cut)
CONTAINERS = [
    {'option': '-z80', 'file': 'out.tap', 'options': ['-n', 'SHORT'], 'warned': True},
    {'option': '-p3', 'file': 'out.p3', 'options': ['-c']},
    {'option': '-xzx', 'file': 'out.xzx', 'options': ['-e'], 'warned': True},
    {'option': '-dsk', 'file': 'new.dsk', 'disk_name': 'NEW.ASM', 'options': ['-e']},
    {'option': '-dsk', 'file': 'two.dsk', 'disk_name': 'THIRD', 'image': 'two.dsk', 'options': []},
    {'option': '-trd', 'file': 'new.trd', 'disk_name': 'prog', 'options': []},
    {'option': '-scl', 'file': 'new.scl', 'disk_name': 'prog', 'options': []},
    {'option': '-hobeta', 'file': 'prog.$C', 'options': []},
]
WARNED = b'MSG\tDEFM\t"a;b"\n\tLD\tHL,' + b'1+' * 60 + b'1\n'


def known_to_srcpack(option):
    return f' {option} ' in run([SRCPACK, '--help'], ROOT)[1]


# ---- the browser

def open_browser(downloads):
    for tool, package in (('chromium', 'chromium'), ('chromedriver', 'chromium-driver')):
        if not shutil.which(tool):
            print(f'browser tests skipped: no {tool} (Debian package {package})')
            sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    for flag in ('--headless=new', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1000,2000'):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium refuses root otherwise
    options.add_experimental_option('prefs', {'download.default_directory': downloads,
                                              'download.prompt_for_download': False})
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
    driver.execute_cdp_cmd('Page.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
    # CSP violations on the page itself, recorded before its scripts run
    driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source':
        'window.violations = []; document.addEventListener("securitypolicyviolation",'
        ' e => window.violations.push(e.violatedDirective + " " + e.blockedURI));'})
    driver.get('file://' + os.path.join(WEB, 'web', 'index.html'))
    return driver


def js(driver, script, *args):
    return driver.execute_script(script, *args)


def wait_idle(driver, timeout=60, until='true'):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if js(driver, f'return document.body.dataset.busy === "0" && ({until})'):
            return
        time.sleep(0.05)
    raise TimeoutError('the page stayed busy')


def give_media(driver, paths):
    chooser = driver.find_element(By.ID, 'media')
    chooser.clear()  # else the files add to those given before
    before = js(driver, 'return document.body.dataset.readings || "0"')
    chooser.send_keys('\n'.join(paths))
    wait_idle(driver, until=f'document.body.dataset.readings !== "{before}" && document.body.dataset.given === "{len(paths)}"')


def text_of(driver, id_):
    return js(driver, 'return document.getElementById(arguments[0]).textContent', id_)


def page_rows(driver):
    return js(driver, '''return Array.from(document.querySelectorAll("#listing tbody tr"))
        .map(tr => Array.from(tr.cells).slice(1).map(td => td.textContent));''')


def wait_download(downloads, name, timeout=20):
    path = os.path.join(downloads, name)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path) and not any(f.endswith('.crdownload') for f in os.listdir(downloads)):
            data = open(path, 'rb').read()
            os.remove(path)
            return data
        time.sleep(0.05)
    return None


def exit_status(driver):
    status = js(driver, 'return document.getElementById("exit").dataset.status')
    return None if status in (None, 'null') else int(status)


# ---- the checks

def check_media(driver, d, rows):
    """Each medium alone: listing, source, messages and status as on Linux."""
    for row in rows:
        medium = row['file']
        give_media(driver, [os.path.join(d, medium)])
        code, listing, list_errors = run([SRCUNPACK, '-t', medium], d)
        code, source, errors = run([SRCUNPACK, medium], d)
        want_rows = [line.split('\t') for line in listing.splitlines()]
        check(f'{row["name"]}: listing', page_rows(driver),
              [[f[0], f[1], f[3], f[2], f[5], f[6]] for f in want_rows])
        check(f'{row["name"]}: source', text_of(driver, 'source'), source)
        check(f'{row["name"]}: messages', text_of(driver, 'messages'), list_errors + errors)
        check(f'{row["name"]}: exit status', exit_status(driver), code)
        if medium == HOSTILE:
            check('hostile name: shown as text', page_rows(driver)[0][0], HOSTILE)
            check('hostile name: no element made', js(driver, 'return document.querySelectorAll("#listing img").length'), 0)
        # each row chosen: as srcunpack MEDIUM #N prints it, or MEDIUM for a medium of one file
        places = [f[1] for f in want_rows]
        for i, place in enumerate(places):
            js(driver, 'document.querySelectorAll("#listing tbody button")[arguments[0]].click()', i)
            wait_idle(driver)
            code, source, errors = run([SRCUNPACK, medium] + (['#' + place] if len(places) > 1 else []), d)
            check(f'{row["name"]}: row {i + 1} chosen, source', text_of(driver, 'source'), source)
            check(f'{row["name"]}: row {i + 1} chosen, messages', text_of(driver, 'messages'), list_errors + errors)
            check(f'{row["name"]}: row {i + 1} chosen, exit status', exit_status(driver), code)


def check_all_at_once(driver, d, rows, downloads):
    """All media at once: progress counts them, the ZIP holds what -x writes."""
    give_media(driver, [os.path.join(d, r['file']) for r in rows])
    check('progress: files done', js(driver, 'var p = document.getElementById("progress"); return [p.value, p.max]'),
          [len(rows), len(rows)])
    x = os.path.join(d, 'x')
    os.mkdir(x)
    run([SRCUNPACK, '-x', '-d', 'x'] + [r['file'] for r in rows], d)
    js(driver, 'document.getElementById("download-zip").click()')
    data = wait_download(downloads, 'sources.zip')
    if data is None:
        check('ZIP downloaded', None, 'sources.zip')
        return
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        check('ZIP: the archive is whole', z.testzip(), None)
        check('ZIP: the files of -x', {n: z.read(n) for n in z.namelist()},
              {n: open(os.path.join(x, n), 'rb').read() for n in os.listdir(x)})
    # the first medium alone, dropped on the page
    listed = [r for r in page_rows(driver) if r[0] == rows[0]['file']]
    js(driver, '''var given = new DataTransfer();
        given.items.add(document.getElementById("media").files[0]);
        document.getElementById("source").dispatchEvent(new DragEvent("drop", {dataTransfer: given, bubbles: true}));''')
    wait_idle(driver)
    check('a medium dropped on the page: listed', page_rows(driver), listed)
    js(driver, 'document.querySelector("#listing tbody button").click()')
    wait_idle(driver)
    js(driver, 'document.getElementById("download-asm").click()')
    check('one .asm downloaded', wait_download(downloads, 'prog.tap.asm'), open(os.path.join(x, 'prog.tap.asm'), 'rb').read())


def check_containers(driver, d, downloads):
    for c in CONTAINERS:
        text = HELLO + b'\tLD\tA,1 ; a comment\n' + (WARNED if c.get('warned') else b'')
        what = f'{c["option"]} {c["file"]}'
        if not known_to_srcpack(c['option']):
            print(f'skipped: {what}, srcpack does not write {c["option"]} yet')
            continue
        w = os.path.join(d, 'write-' + c['option'].strip('-') + '-' + c['file'])
        os.mkdir(w)
        if 'image' in c:
            shutil.copy(os.path.join(d, c['image']), os.path.join(w, c['file']))
        args = [SRCPACK] + c['options'] + [c['option'], c['file']] + ([c['disk_name']] if 'disk_name' in c else [])
        code, _, errors = run(args, w, text)
        want = open(os.path.join(w, c['file']), 'rb').read() if code == 0 else None
        js(driver, '''var [text, option, file, tapeName, diskName, comments, strict] = arguments;
            document.getElementById("text").value = text;
            document.getElementById("container").value = option;
            document.getElementById("name").value = file;
            document.getElementById("tape-name").value = tapeName;
            document.getElementById("disk-name").value = diskName;
            document.getElementById("comments").checked = comments;
            document.getElementById("strict").checked = strict;''',
           text.decode('latin-1'), c['option'], c['file'],
           c['options'][c['options'].index('-n') + 1] if '-n' in c['options'] else '',
           c.get('disk_name', ''), '-c' in c['options'], '-e' in c['options'])
        image = driver.find_element(By.ID, 'image')
        image.clear()
        if 'image' in c:
            image.send_keys(os.path.join(d, c['image']))
        offered = js(driver, 'return document.body.dataset.downloads')
        js(driver, 'document.getElementById("make").click()')
        wait_idle(driver)
        check(f'{what}: messages', text_of(driver, 'messages'), errors)
        check(f'{what}: exit status', exit_status(driver), code)
        if want is None:  # a failed run offers nothing
            check(f'{what}: no download', js(driver, 'return document.body.dataset.downloads'), offered)
        else:
            check(f'{what}: bytes', wait_download(downloads, c['file']), want)


def check_keyboard(driver):
    """Tab reaches every control, each with a name a screen reader says."""
    js(driver, 'document.activeElement.blur(); window.scrollTo(0, 0)')
    body = driver.find_element(By.TAG_NAME, 'body')
    body.click()
    reached = []
    keys = ActionChains(driver)
    for _ in range(40):
        keys.send_keys(Keys.TAB).perform()
        reached.append(js(driver, 'return document.activeElement.id || document.activeElement.tagName'))
    controls = js(driver, '''return Array.from(document.querySelectorAll("input, select, textarea, button"))
        .filter(e => !e.disabled).map(e => e.id || e.tagName)''')
    check('Tab reaches the controls', 'make' in reached and 'media' in reached, True)
    check('Tab reaches every control', sorted(set(c for c in controls if c not in reached)), [])
    tree = driver.execute_cdp_cmd('Accessibility.getFullAXTree', {})['nodes']
    unnamed = [n['role']['value'] for n in tree
               if n.get('role', {}).get('value') in ('button', 'textbox', 'combobox', 'checkbox', 'progressbar')
               and not n.get('name', {}).get('value') and not n.get('ignored')]
    check('every control has an accessible name', unnamed, [])
    check('#messages is aria-live', js(driver, 'return document.getElementById("messages").getAttribute("aria-live")'), 'polite')


def check_phone_width(driver):
    """At a phone's width the page scrolls down, never sideways."""
    driver.set_window_size(360, 800)
    check('fits a phone\'s width', js(driver, 'return document.documentElement.scrollWidth <= window.innerWidth'), True)


def check_requests_and_csp(driver):
    logs = driver.get_log('browser')
    csp = [entry['message'] for entry in logs if 'Content Security Policy' in entry['message']]
    csp += js(driver, 'return window.violations')
    check('no CSP violation', csp, [])
    urls = []
    for entry in driver.get_log('performance'):
        message = json.loads(entry['message'])['message']
        if message['method'] == 'Network.requestWillBeSent':
            urls.append(message['params']['request']['url'])
    check('the requests are seen', any(u.endswith('/web/programs.js') for u in urls), True)
    check('only file:, blob: and data: requests', [u for u in urls if u.split(':')[0] not in ('file', 'blob', 'data')], [])


def main():
    if not shutil.which('emcc'):
        print('browser tests skipped: no emcc (Debian package emscripten)')
        return SKIP
    if not os.path.exists(os.path.join(WEB, 'web', 'index.html')):
        print(f'browser tests: no page in {WEB}/web; build it first')
        return 1
    with tempfile.TemporaryDirectory() as d:
        downloads = os.path.join(d, 'downloads')
        os.mkdir(downloads)
        rows = []
        for row in MEDIA:
            if 'known' in row and not row['known']():
                print(f'skipped: {row["name"]}, srcunpack reads no {row["needs"]} yet')
                continue
            made = row['make'](d)
            if isinstance(made, tuple):
                print(f'skipped: {row["name"]}, needs {made[1]}')
                continue
            rows.append(dict(row, file=made))
        driver = open_browser(downloads)
        try:
            check_media(driver, d, rows)
            check_all_at_once(driver, d, rows, downloads)
            check_containers(driver, d, downloads)
            check_keyboard(driver)
            check_phone_width(driver)
            check_requests_and_csp(driver)
        finally:
            driver.quit()
    print(f'browser tests: {len(failures)} failed' if failures else 'browser tests: all passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
