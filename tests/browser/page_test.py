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
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave
import zipfile

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.select import Select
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


# Messages as a terminal shows them, and the page too: valid UTF-8 decoded,
# every other byte one character.
UTF8_SEQUENCE = re.compile('[\xC2-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]|[\xE1-\xEC\xEE\xEF][\x80-\xBF]{2}'
                           '|\xED[\x80-\x9F][\x80-\xBF]|\xF0[\x90-\xBF][\x80-\xBF]{2}|[\xF1-\xF3][\x80-\xBF]{3}'
                           '|\xF4[\x80-\x8F][\x80-\xBF]{2}')


def as_shown(data):
    return UTF8_SEQUENCE.sub(lambda m: m.group(0).encode('latin-1').decode('utf-8'), data.decode('latin-1'))


def run(args, cwd, stdin=b''):
    # the program's name as the page gives it, not its path
    program = args[0]
    args = [os.path.basename(program)] + args[1:] if program in (SRCPACK, SRCUNPACK) else args
    p = subprocess.run(args, executable=program, cwd=cwd, input=stdin, capture_output=True)
    return p.returncode, p.stdout.decode('latin-1'), as_shown(p.stderr)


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


def make_bad_checksum(d):
    run([SRCPACK, '-z80', 'sum.tap'], d, HELLO)
    data = bytearray(open(os.path.join(d, 'sum.tap'), 'rb').read())
    data[-5] ^= 1  # a byte of the records: the block's checksum fails
    open(os.path.join(d, 'sum.tap'), 'wb').write(bytes(data))
    return 'sum.tap'


def make_odd_name(d):
    # a name -t shows as \xC3\xA9...\x5C, and a path shows as typed
    run([SRCPACK, '-z80', 'é\\b.tap'], d, HELLO)
    return 'é\\b.tap'


def make_code_then_source(d):
    if not shutil.which('pasmo'):
        return None, 'pasmo (Debian package pasmo)'
    with open(os.path.join(d, 'code.asm'), 'w') as f:
        f.write('\tORG 40000\n\tLD A,1\n\tRET\n')
    run(['pasmo', '--tap', 'code.asm', 'code.tap'], d)
    run([SRCPACK, '-z80', 'src.tap'], d, HELLO)
    with open(os.path.join(d, 'code-src.tap'), 'wb') as f:
        for part in ('code.tap', 'src.tap'):
            f.write(open(os.path.join(d, part), 'rb').read())
    return 'code-src.tap'


def records_of(d, text):
    # the data block's records of a TAP that srcpack writes, without flag and checksum
    run([SRCPACK, '-z80', 'records.tap'], d, text)
    return open(os.path.join(d, 'records.tap'), 'rb').read()[24:-1]


def make_two_runs(d):
    # a 48K .sna holding a short run of records at 0x8000 and a longer one at
    # 0xA000: srcunpack prints the longer, the second
    short = records_of(d, b'\tORG\t40000\nLOOP\tLD\tA,1\n\tLD\tB,2\n\tLD\tC,3\n\tLD\tD,4\n\tLD\tE,5\n\tJR\tLOOP\n\tRET\n')
    longer = records_of(d, HELLO)
    ram = bytearray(49152)
    ram[0x4000:0x4000 + len(short)] = short
    ram[0x6000:0x6000 + len(longer)] = longer
    open(os.path.join(d, 'two.sna'), 'wb').write(bytes(27) + bytes(ram))
    return 'two.sna'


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


def make_recording(d):
    if not shutil.which('tape2wav'):
        return None, 'tape2wav (Debian package fuse-emulator-utils)'
    run(['tape2wav', make_tap(d), 'prog.wav'], d)
    return 'prog.wav'


def make_csw(d):
    if not shutil.which('tapeconv'):
        return None, 'tapeconv (Debian package fuse-emulator-utils)'
    run(['tapeconv', make_tap(d), 'prog.csw'], d)
    return 'prog.csw'


def reads_recordings():
    # srcunpack lists the files of a WAV that tape2wav made of a TAP srcpack wrote
    if not shutil.which('tape2wav'):
        return True  # the row says what it needs
    with tempfile.TemporaryDirectory() as d:
        run(['tape2wav', make_tap(d), 'probe.wav'], d)
        code, listing, _ = run([SRCUNPACK, '-t', 'probe.wav'], d)
        return code == 0 and listing != ''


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
    # damage: what the table shows of a file's damage, by its place
    {'name': 'damaged tape', 'make': make_damaged, 'damage': {'1': 'data cut short'}},
    {'name': 'tape whose checksum fails', 'make': make_bad_checksum, 'damage': {'1': 'checksum fails'}},
    # marked: the row of the file that srcunpack MEDIUM prints, shown and offered
    {'name': 'medium named with é and a backslash', 'make': make_odd_name, 'marked': 1},
    {'name': 'tape of machine code, then the source', 'make': make_code_then_source},
    {'name': 'tape over the size limit', 'make': make_too_large},
    # the media srcunpack is learning, skipped until it reads them
    {'name': 'snapshot with compressed pages', 'make': make_snapshot, 'needs': 'snapshot',
     'known': lambda: known_to_srcunpack('snapshot')},
    # TR-DOS came to both programs at once
    {'name': 'TR-DOS image', 'make': make_trdos, 'needs': 'TR-DOS', 'known': lambda: known_to_srcpack('-trd')},
    {'name': 'snapshot whose longer run is the second', 'make': make_two_runs, 'marked': 2, 'needs': 'snapshot',
     'known': lambda: known_to_srcunpack('snapshot')},
    # a recording passes through the page as it is, as any medium does
    {'name': 'WAV made by tape2wav', 'make': make_recording, 'needs': 'recording', 'known': reads_recordings},
    {'name': 'CSW made by tapeconv', 'make': make_csw, 'needs': 'recording', 'known': reads_recordings},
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
    {'option': '-wav', 'file': 'out.wav', 'options': ['-n', 'SHORT', '-c'], 'warned': True},
]
WARNED = b'MSG\tDEFM\t"a;b"\n\tLD\tHL,' + b'1+' * 60 + b'1\n'


def known_to_srcpack(option):
    return f' {option} ' in run([SRCPACK, '--help'], ROOT)[1]


# ---- the browser

def open_browser(downloads, recording=None):
    for tool, package in (('chromium', 'chromium'), ('chromedriver', 'chromium-driver')):
        if not shutil.which(tool):
            print(f'browser tests skipped: no {tool} (Debian package {package})')
            sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    for flag in ('--headless=new', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1000,2000',
                 '--autoplay-policy=no-user-gesture-required'):
        options.add_argument(flag)
    if recording:
        # the line-in: the recording once, as a player plays a tape; the user allows it
        for flag in ('--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
                     f'--use-file-for-fake-audio-capture={recording}%noloop'):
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


def give_media(driver, paths, wait=True):
    chooser = driver.find_element(By.ID, 'media')
    chooser.clear()  # else the files add to those given before
    before = js(driver, 'return document.body.dataset.readings || "0"')
    chooser.send_keys('\n'.join(paths))
    until = f'document.body.dataset.readings !== "{before}" && document.body.dataset.given === "{len(paths)}"'
    if wait:
        wait_idle(driver, until=until)
    return until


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


def marked_rows(driver):
    return js(driver, '''return Array.from(document.querySelectorAll("#listing tbody tr"))
        .map((tr, i) => tr.getAttribute("aria-current") === "true" ? i + 1 : 0).filter(i => i > 0);''')


def heading_for(fields):
    # the Source heading names the medium, the place and the file's name
    return f'Source of {fields[0]} #{fields[1]}' + (f' "{fields[3]}"' if fields[3] else '')


def written_by_x(d, medium):
    """What srcunpack -x writes of the medium: {place: (name, bytes)}."""
    x = tempfile.mkdtemp(dir=d)
    errors = run([SRCUNPACK, '-x', '-d', x, medium], d)[2]
    raw = medium  # valid UTF-8, shown decoded
    written = {}
    for line in errors.splitlines():
        if line.startswith(raw + ' #') and ' -> ' in line:
            place = line[len(raw) + 2:].split(' ', 1)[0]
            path = line[line.rindex(' -> ') + 4:]
            written[place] = (os.path.basename(path), open(path, 'rb').read())
    return written


def strictly(name):
    # a medium's name as -t shows it
    return ''.join(chr(b) if 0x20 <= b <= 0x7E and b != 0x5C else f'\\x{b:02X}' for b in name.encode('utf-8'))


def exit_status(driver):
    status = js(driver, 'return document.getElementById("exit").dataset.status')
    return None if status in (None, 'null') else int(status)


# ---- the checks

def check_media(driver, d, rows, downloads):
    """Each medium alone: listing, source, messages and status as on Linux."""
    for row in rows:
        medium = row['file']
        give_media(driver, [os.path.join(d, medium)])
        code, listing, list_errors = run([SRCUNPACK, '-t', medium], d)
        code, source, errors = run([SRCUNPACK, medium], d)
        want_rows = [line.split('\t') for line in listing.splitlines()]
        check(f'{row["name"]}: listing', page_rows(driver),
              [[f[0], f[1], f[3], f[2], f[5], f[6], row.get('damage', {}).get(f[1], '')] for f in want_rows])
        check(f'{row["name"]}: source', text_of(driver, 'source'), source)
        check(f'{row["name"]}: messages', text_of(driver, 'messages'), list_errors + errors)
        check(f'{row["name"]}: exit status', exit_status(driver), code)
        # the row marked and offered is that of the file shown: the first
        # whose srcunpack MEDIUM #N prints it and that -x writes
        places = [f[1] for f in want_rows]
        written = written_by_x(d, medium)
        alone = len(places) == 1
        shown = [i + 1 for i, place in enumerate(places) if place in written and source
                 and run([SRCUNPACK, medium] + ([] if alone else ['#' + place]), d)[1] == source][:1]
        if 'marked' in row:
            check(f'{row["name"]}: the file shown is #{row["marked"]}', shown, [row['marked']])
        check(f'{row["name"]}: row marked', marked_rows(driver), shown)
        check(f'{row["name"]}: heading', text_of(driver, 'source-heading'),
              heading_for(want_rows[shown[0] - 1]) if shown else f'Source of {strictly(medium)}')
        offered = js(driver, 'return !document.getElementById("download-asm").disabled')
        check(f'{row["name"]}: this source offered', offered, bool(shown))
        if shown and offered:
            js(driver, 'document.getElementById("download-asm").click()')
            name, data = written[places[shown[0] - 1]]
            check(f'{row["name"]}: this source downloaded', wait_download(downloads, name), data)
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
            check(f'{row["name"]}: row {i + 1} chosen, marked', marked_rows(driver), [i + 1])
            check(f'{row["name"]}: row {i + 1} chosen, heading', text_of(driver, 'source-heading'), heading_for(want_rows[i]))
            check(f'{row["name"]}: row {i + 1} chosen, offered',
                  js(driver, 'return !document.getElementById("download-asm").disabled'), place in written)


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


def set_writer(driver, text, option, file, disk_name='', image=None):
    js(driver, """var [text, option, file, diskName] = arguments;
        var box = document.getElementById("text");
        box.value = '';
        box.dispatchEvent(new Event("input"));  // a text of bytes dropped before is ended
        box.value = text;
        document.getElementById("container").value = option;
        document.getElementById("name").value = file;
        document.getElementById("tape-name").value = '';
        document.getElementById("disk-name").value = diskName;
        document.getElementById("comments").checked = false;
        document.getElementById("strict").checked = false;""", text.decode('latin-1'), option, file, disk_name)
    chooser = driver.find_element(By.ID, 'image')
    chooser.clear()
    if image:
        chooser.send_keys(image)


def make(driver):
    offered = js(driver, 'return document.body.dataset.downloads')
    js(driver, 'document.getElementById("make").click()')
    wait_idle(driver)
    return offered


# what befalls a medium after it was chosen; the page must say so and go on
CHANGES = [
    {'name': 'removed', 'change': lambda path: os.remove(path)},
    {'name': 'rewritten', 'change': lambda path: open(path, 'wb').write(b'other bytes, and more of them')},
]


def check_media_gone(driver, d, downloads):
    """A medium or an image that can no longer be read ends its run with a message; the next run works."""
    for c in CHANGES:
        g = tempfile.mkdtemp(dir=d)
        for name in ('gone.tap', 'image.dsk'):
            shutil.copy(os.path.join(d, 'two.dsk' if name == 'image.dsk' else 'prog.tap'), os.path.join(g, name))
        give_media(driver, [os.path.join(g, 'gone.tap')])
        c['change'](os.path.join(g, 'gone.tap'))
        js(driver, 'document.querySelector("#listing tbody button").click()')
        wait_idle(driver, timeout=20)
        check(f'medium {c["name"]}: message', text_of(driver, 'messages').split('\n')[-2:],
              ["srcunpack: gone.tap: can't read it any more: choose it again", ''])
        check(f'medium {c["name"]}: exit status', exit_status(driver), 1)
        set_writer(driver, HELLO, '-dsk', 'image.dsk', 'THIRD', os.path.join(g, 'image.dsk'))
        c['change'](os.path.join(g, 'image.dsk'))
        offered = make(driver)
        check(f'image {c["name"]}: message', text_of(driver, 'messages'),
              "srcpack: image.dsk: can't read it any more: choose it again\n")
        check(f'image {c["name"]}: no download', js(driver, 'return document.body.dataset.downloads'), offered)
        give_media(driver, [os.path.join(d, 'prog.tap')])
        check(f'medium {c["name"]}: the next reading works', text_of(driver, 'source'), run([SRCUNPACK, 'prog.tap'], d)[1])


# File names the page cannot make in its folder: the program's own words, as in
# a folder without the image
UNMAKEABLE = [
    {'file': 'sub/new.dsk', 'option': '-dsk', 'image': True},
    {'file': '..', 'option': '-dsk', 'image': True},
    {'file': '/', 'option': '-dsk', 'image': True},
    {'file': '..', 'option': '-z80'},
]


def check_unmakeable_names(driver, d, downloads):
    for c in UNMAKEABLE:
        what = f'{c["option"]} {c["file"]}' + (' with an image' if c.get('image') else '')
        w = tempfile.mkdtemp(dir=d)
        disk = ['PROG'] if c['option'] == '-dsk' else []
        code, _, errors = run([SRCPACK, c['option'], c['file']] + disk, w, HELLO)
        set_writer(driver, HELLO, c['option'], c['file'], 'PROG', os.path.join(d, 'two.dsk') if c.get('image') else None)
        offered = make(driver)
        check(f'{what}: messages', text_of(driver, 'messages'), errors)
        check(f'{what}: exit status', exit_status(driver), code)
        check(f'{what}: no download', js(driver, 'return document.body.dataset.downloads'), offered)
    w = tempfile.mkdtemp(dir=d)
    run([SRCPACK, '-z80', 'after.tap'], w, HELLO)
    set_writer(driver, HELLO, '-z80', 'after.tap')
    make(driver)
    check('after names it cannot make: the next Make works', wait_download(downloads, 'after.tap'),
          open(os.path.join(w, 'after.tap'), 'rb').read())


# a dropped text: UTF-8 is Unicode both ways, anything else bytes one a character
DROPPED = [
    {'name': 'UTF-8', 'bytes': b'MSG\tDEFM\t"caf\xc3\xa9"\n', 'shown': 'MSG\tDEFM\t"café"\n', 'as_bytes': False},
    {'name': 'GENS bytes', 'bytes': b'MSG\tDEFM\t"\xa9 1983"\n', 'shown': 'MSG\tDEFM\t"\u00a9 1983"\n', 'as_bytes': True},
]


def check_dropped_text(driver, d, downloads):
    box = driver.find_element(By.ID, 'text')
    for c in DROPPED:
        set_writer(driver, b'', '-z80', 'dropped.tap')
        js(driver, """var given = new DataTransfer();
            given.items.add(new File([new Uint8Array(arguments[0])], "text.asm"));
            document.getElementById("text").dispatchEvent(new DragEvent("drop", {dataTransfer: given, bubbles: true}));""",
           list(c['bytes']))
        wait_idle(driver, until='document.getElementById("text").value !== ""')
        check(f'dropped {c["name"]}: shown', js(driver, 'return document.getElementById("text").value'), c['shown'])
        check(f'dropped {c["name"]}: said to be bytes', js(driver, 'return !document.getElementById("text-bytes").hidden'),
              c['as_bytes'])
        box.send_keys(Keys.CONTROL, Keys.END)
        box.send_keys(' LD A,1\n')  # typed: a Tab would leave the box
        if c['as_bytes']:
            box.send_keys('€')
            check(f'dropped {c["name"]}: a character beyond U+00FF refused',
                  js(driver, 'return document.getElementById("text").value'), c['shown'] + ' LD A,1\n')
            check(f'dropped {c["name"]}: refusal said', text_of(driver, 'text-refused') != '', True)
        w = tempfile.mkdtemp(dir=d)
        run([SRCPACK, '-z80', 'dropped.tap'], w, c['bytes'] + b' LD A,1\n')
        make(driver)
        check(f'dropped {c["name"]}, edited: bytes', wait_download(downloads, 'dropped.tap'),
              open(os.path.join(w, 'dropped.tap'), 'rb').read())


def check_overlapping_actions(driver, d, rows, downloads):
    """Each action's result stays, whatever an action begun before brings later."""
    # a Make during a reading keeps its messages
    w = tempfile.mkdtemp(dir=d)
    code, _, errors = run([SRCPACK, '-z80', 'during.tap'], w, WARNED)
    set_writer(driver, WARNED, '-z80', 'during.tap')
    until = give_media(driver, [os.path.join(d, r['file']) for r in rows], wait=False)
    js(driver, 'document.getElementById("make").click()')
    wait_idle(driver, until=until)
    check('a Make during a reading: its messages', text_of(driver, 'messages'), errors)
    check('a Make during a reading: its exit status', exit_status(driver), code)
    # Show on row 3 during a reading keeps row 3
    given = ['two.dsk', 'prog.tap'] + [r['file'] for r in rows]
    until = give_media(driver, [os.path.join(d, f) for f in given], wait=False)
    end = time.monotonic() + 20
    while time.monotonic() < end and len(page_rows(driver)) < 3:
        time.sleep(0.01)
    js(driver, 'document.querySelectorAll("#listing tbody button")[2].click()')
    wait_idle(driver, until=until)
    check('Show on row 3 during a reading: its source', text_of(driver, 'source'), run([SRCUNPACK, 'prog.tap'], d)[1])
    check('Show on row 3 during a reading: its row', marked_rows(driver), [3])
    js(driver, 'document.getElementById("download-asm").click()')
    check('Show on row 3 during a reading: its download', wait_download(downloads, 'prog.tap.asm'),
          written_by_x(d, 'prog.tap')['1'][1])


# the File name's ending follows the container where it is another container's
RENAMED = [
    ('prog.tap', '-dsk', 'prog.dsk'),
    ('prog.dsk', '-hobeta', 'prog.$C'),
    ('prog.$C', '-p3', 'prog.p3'),
    ('PROG.TRD', '-scl', 'PROG.scl'),
    ('game.bin', '-trd', 'game.bin'),
    ('prog.scl', '-wav', 'prog.wav'),
    ('prog.wav', '-z80', 'prog.tap'),
]


def check_file_name_follows(driver, d, downloads):
    chooser = Select(driver.find_element(By.ID, 'container'))
    for before, option, after in RENAMED:
        js(driver, 'document.getElementById("name").value = arguments[0]', before)
        chooser.select_by_value(option)
        check(f'File name {before} with {option}', js(driver, 'return document.getElementById("name").value'), after)
    w = tempfile.mkdtemp(dir=d)
    run([SRCPACK, '-dsk', 'prog.dsk', 'PROG'], w, HELLO)
    set_writer(driver, HELLO, '-z80', 'prog.tap', 'PROG')
    chooser.select_by_value('-dsk')
    make(driver)
    check('a -dsk made from prog.tap: downloaded as prog.dsk', wait_download(downloads, 'prog.dsk'),
          open(os.path.join(w, 'prog.dsk'), 'rb').read())


def check_statuses(driver, d):
    """Several media: each its own status, that of its -t run."""
    given = ['prog.tap', 'damaged.tap', 'huge.tzx']
    give_media(driver, [os.path.join(d, f) for f in given])
    check('each medium its status', js(driver, 'return Array.from(document.querySelectorAll("#statuses li"))'
                                               '.map(li => [li.textContent.split(": ")[0], Number(li.dataset.status)])'),
          [[f, run([SRCUNPACK, '-t', f], d)[0]] for f in given])


def check_table_in_view(driver, d, width):
    """The table's columns in view at a phone's width, and with a name of 244 characters."""
    long_name = 'n' * 240 + '.tap'
    shutil.copy(os.path.join(d, 'prog.tap'), os.path.join(d, long_name))
    driver.set_window_size(width, 900)
    give_media(driver, [os.path.join(d, f) for f in ('two.dsk', long_name)])
    out = js(driver, 'return Array.from(document.querySelectorAll("#listing th, #listing td"))'
                     '.filter(c => c.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5).length')
    check(f'at {width} px, with a name of 244 characters: cells out of view', out, 0)
    check(f'at {width} px: the page scrolls down, never sideways',
          js(driver, 'return document.documentElement.scrollWidth <= window.innerWidth'), True)
    driver.set_window_size(1000, 2000)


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


# ---- sound

def make_line_in(d):
    """recording.wav as a sound card gives it: a tape2wav recording of a TAP
    srcpack wrote, at half volume, 16-bit 48 kHz; or None and what it needs."""
    for tool, package in (('tape2wav', 'fuse-emulator-utils'), ('sox', 'sox')):
        if not shutil.which(tool):
            return None, f'{tool} (Debian package {package})'
    r = os.path.join(d, 'line-in')
    os.mkdir(r)
    run(['tape2wav', make_tap(r), 'tape.wav'], r)
    run(['sox', 'tape.wav', '-b', '16', '-r', '48000', 'recording.wav', 'vol', '0.5'], r)
    return os.path.join(r, 'recording.wav'), None


def wav_samples(data):
    """The bytes of a WAV's data chunk."""
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], 'little')
        if data[at:at + 4] == b'data':
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b''


def check_play(driver, d):
    """Play starts a buffer of the samples srcpack -wav writes, whole; Stop stops it."""
    if not known_to_srcpack('-wav'):
        print('skipped: Play to a Spectrum, srcpack does not write -wav yet')
        return
    w = tempfile.mkdtemp(dir=d)
    text = HELLO + b'\tLD\tA,1 ; a comment\n'
    code, _, errors = run([SRCPACK, '-c', '-n', 'PLAYED', '-wav', 'prog.wav'], w, text)
    samples = wav_samples(open(os.path.join(w, 'prog.wav'), 'rb').read())
    want = 0
    for b in samples:
        want = (want * 31 + b) & 0xFFFFFFFF
    set_writer(driver, text, '-z80', 'prog.tap')
    # each buffer as it starts: its length, rate and a hash of its samples as bytes
    js(driver, """document.getElementById("tape-name").value = "PLAYED";
        document.getElementById("comments").checked = true;
        window.started = [];
        window.stopped = 0;
        var start = AudioBufferSourceNode.prototype.start, stop = AudioBufferSourceNode.prototype.stop;
        AudioBufferSourceNode.prototype.start = function () {
          var x = this.buffer.getChannelData(0), h = 0;
          for (var i = 0; i < x.length; ++i)
            h = (h * 31 + Math.round(x[i] * 128 + 128)) >>> 0;
          window.started.push([x.length, this.buffer.sampleRate, h]);
          return start.apply(this, arguments);
        };
        AudioBufferSourceNode.prototype.stop = function () { ++window.stopped; return stop.apply(this, arguments); };""")
    driver.find_element(By.ID, 'play').click()
    wait_idle(driver, until='document.getElementById("play-status").dataset.playing === "true"')
    check('Play: the buffer started holds the samples of srcpack -wav', js(driver, 'return window.started'),
          [[len(samples), 44100, want]])
    check('Play: its length in samples', js(driver, 'return document.getElementById("play-status").dataset.samples'),
          str(len(samples)))
    check('Play: messages', text_of(driver, 'messages'), errors)
    time.sleep(0.5)
    check('Play: still playing half a second later',
          js(driver, 'return document.getElementById("play-status").dataset.playing'), 'true')
    driver.find_element(By.ID, 'stop-playing').click()
    check('Stop: the sound stopped', [js(driver, 'return window.stopped'),
          js(driver, 'return document.getElementById("play-status").dataset.playing')], [1, 'false'])


def check_sound_file(driver, d):
    """An .ogg of a recording is decoded by the page into NAME.wav and read as one."""
    if not reads_recordings():
        print('skipped: a recording as .ogg, srcunpack reads no recordings yet')
        return
    for tool, package in (('tape2wav', 'fuse-emulator-utils'), ('sox', 'sox')):
        if not shutil.which(tool):
            print(f'skipped: a recording as .ogg, needs {tool} (Debian package {package})')
            return
    s = tempfile.mkdtemp(dir=d)
    run(['tape2wav', make_tap(s), 'tape.wav'], s)
    run(['sox', 'tape.wav', '-C', '8', 'tape.ogg', 'vol', '0.5'], s)
    give_media(driver, [os.path.join(s, 'tape.ogg')])
    listing = run([SRCUNPACK, '-t', 'tape.wav'], s)[1]
    check('a recording as .ogg: listing', page_rows(driver),
          [['tape.ogg.wav', f[1], f[3], f[2], f[5], f[6], ''] for f in (line.split('\t') for line in listing.splitlines())])
    check('a recording as .ogg: source', text_of(driver, 'source'), run([SRCUNPACK, 'tape.wav'], s)[1])


def check_recording(driver, d, line_in, downloads):
    """Recording from the line-in: level and pilot shown as it comes, each file
    listed and the source shown before Stop, and then all as srcunpack reads it."""
    if line_in[0] is None:
        print(f'skipped: Record from a tape player, needs {line_in[1]}')
        return
    folder = os.path.dirname(line_in[0])
    with open(line_in[0], 'rb') as f:
        with wave.open(f) as w:
            seconds = w.getnframes() / w.getframerate()
    reads = reads_recordings()
    listing = run([SRCUNPACK, '-t', 'recording.wav'], folder)[1]
    want_rows = [[f[0], f[1], f[3], f[2], f[5], f[6], ''] for f in (line.split('\t') for line in listing.splitlines())]
    want_source = run([SRCUNPACK, 'recording.wav'], folder)[1]
    driver.find_element(By.ID, 'record').click()
    seen = {'level': set(), 'pilot': set()}
    rows_while, source_while = [], ''
    end = time.monotonic() + seconds + 30
    while time.monotonic() < end:
        level, pilot, samples, rate, source, rows = js(driver, """var e = document.getElementById.bind(document);
            return [e("level-status").dataset.level, e("pilot").dataset.pilot, e("record-status").dataset.samples,
              e("record-status").dataset.rate, e("source").textContent,
              Array.from(document.querySelectorAll("#listing tbody tr")).map(tr => Array.from(tr.cells).slice(1).map(td => td.textContent))];""")
        seen['level'].add(level)
        seen['pilot'].add(pilot)
        if rows:
            rows_while = rows
        if source:
            source_while = source
        # the recording and two seconds of the silence after it
        if samples and rate and int(samples) / int(rate) > seconds + 2 and (not reads or source_while):
            break
        time.sleep(0.1)
    before = js(driver, 'return document.body.dataset.readings')
    driver.find_element(By.ID, 'stop-recording').click()
    wait_idle(driver, until=f'document.body.dataset.readings !== "{before}"')
    check('recording: the level said good, never clipping', ('good' in seen['level'], 'clipping' in seen['level']),
          (True, False))
    check('recording: a pilot tone heard, and none', sorted(seen['pilot'] - {None}), ['no', 'yes'])
    js(driver, 'document.getElementById("download-recording").click()')
    data = wait_download(downloads, 'recording.wav')
    if not reads:
        print('skipped: the files of a recording, srcunpack reads no recordings yet')
        with wave.open(io.BytesIO(data or b'')) as w:
            check('recording: the WAV downloaded holds it', w.getnframes() / w.getframerate() > seconds, True)
        return
    check('recording: files listed before Stop', rows_while, want_rows)
    check('recording: source shown before Stop', source_while, want_source)
    check('recording: files listed after Stop', page_rows(driver), want_rows)
    check('recording: source after Stop', text_of(driver, 'source'), want_source)
    got = os.path.join(tempfile.mkdtemp(dir=d), 'recording.wav')
    open(got, 'wb').write(data or b'')
    check('recording: the WAV downloaded reads as the recording', run([SRCUNPACK, 'recording.wav'], os.path.dirname(got))[1],
          want_source)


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
        line_in = make_line_in(d)
        driver = open_browser(downloads, line_in[0])
        try:
            check_recording(driver, d, line_in, downloads)
            check_play(driver, d)
            check_sound_file(driver, d)
            check_media(driver, d, rows, downloads)
            check_all_at_once(driver, d, rows, downloads)
            check_containers(driver, d, downloads)
            check_media_gone(driver, d, downloads)
            check_unmakeable_names(driver, d, downloads)
            check_dropped_text(driver, d, downloads)
            check_overlapping_actions(driver, d, rows, downloads)
            check_file_name_follows(driver, d, downloads)
            check_statuses(driver, d)
            for width in (390, 1280):
                check_table_in_view(driver, d, width)
            check_keyboard(driver)
            check_phone_width(driver)
            check_requests_and_csp(driver)
        finally:
            driver.quit()
    print(f'browser tests: {len(failures)} failed' if failures else 'browser tests: all passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
