// The page: srcunpack and srcpack run in a Web Worker (programs.js holds its
// code and the programs' WebAssembly). Every text from a medium or a program
// reaches the page as textContent, never as markup.
'use strict';

var worker = new Worker(URL.createObjectURL(new Blob([programs.worker], {type: 'text/javascript'})));
var wasm = {};
Object.keys(programs.wasm).forEach(function (name) {
  var text = atob(programs.wasm[name]);
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i)
    bytes[i] = text.charCodeAt(i);
  wasm[name] = bytes;
});
worker.postMessage({wasm: wasm});

var element = function (id) { return document.getElementById(id); };
var pending = {};
var nextId = 0;
var busy = 0;

// The programs' bytes as characters one for one: names come through the
// programs' \xHH filter, and a source's bytes 0x80 to 0xFF are GENS's own.
function textOf(bytes) {
  var text = '';
  for (var i = 0; i < bytes.length; i += 8192)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return text;
}

// The programs' messages as a terminal shows them: each valid UTF-8 sequence
// (a name typed as é.tap comes through the programs' filter so) as its
// character, and every other byte, GENS's own among them, as one character.
var UTF8_SEQUENCE = /[\xC2-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]|[\xE1-\xEC\xEE\xEF][\x80-\xBF]{2}|\xED[\x80-\x9F][\x80-\xBF]|\xF0[\x90-\xBF][\x80-\xBF]{2}|[\xF1-\xF3][\x80-\xBF]{3}|\xF4[\x80-\x8F][\x80-\xBF]{2}/g;
function messageTextOf(bytes) {
  return textOf(bytes).replace(UTF8_SEQUENCE, function (sequence) {
    return new TextDecoder().decode(Uint8Array.from(sequence, function (c) { return c.charCodeAt(0); }));
  });
}

function setBusy(change) {
  busy += change;
  document.body.dataset.busy = String(busy);
  document.body.setAttribute('aria-busy', busy > 0 ? 'true' : 'false');
}

// The page is busy from a user's action to its last run's result, file
// reads between runs included.
function busyWhile(promise) {
  setBusy(1);
  return promise.then(function () { setBusy(-1); }, function () { setBusy(-1); });
}

worker.onmessage = function (event) {
  var result = event.data;
  var resolve = pending[result.id];
  delete pending[result.id];
  setBusy(-1);
  resolve(result);
};

// One run of a program: {media: [File], copies: [{name, file}], stdin, folders, take}.
// A file the browser could not read any more (changed or removed since it
// was chosen) ends the run with a message that asks for it again.
function run(program, args, job) {
  return new Promise(function (resolve) {
    var id = nextId++;
    pending[id] = resolve;
    setBusy(1);
    worker.postMessage({id: id, program: program, args: args, media: job.media || [], copies: job.copies || [],
      stdin: job.stdin || null, folders: job.folders || [], take: job.take || []});
  }).then(function (r) {
    r.program = program;
    r.args = args;
    if (r.unreadable)
      r.stderr = joined(r.stderr, encoded(program + ': ' + fromCommandLine(r.unreadable) + ": can't read it any more: choose it again\n"));
    return r;
  });
}

function encoded(text) {
  return new TextEncoder().encode(text);
}

function joined(a, b) {
  var both = new Uint8Array(a.length + b.length);
  both.set(a);
  both.set(b, a.length);
  return both;
}

// A name from the command line as the programs' messages show it, one
// character a byte: its control bytes (C0, DEL, and the bytes of the C1
// controls) as \xHH, the rest of its UTF-8 as it is.
function fromCommandLine(name) {
  var bytes = encoded(name);
  var shown = '';
  for (var i = 0; i < bytes.length; ++i) {
    var b = bytes[i];
    if (b === 0xC2 && i + 1 < bytes.length && bytes[i + 1] <= 0x9F)
      shown += hex(b) + hex(bytes[++i]);
    else
      shown += b < 0x20 || b === 0x7F ? hex(b) : String.fromCharCode(b);
  }
  return shown;
}

function hex(code) {
  return '\\x' + (code < 16 ? '0' : '') + code.toString(16).toUpperCase();
}

// A name as -t and -l show a medium's: 0x20-0x7E but the backslash, every
// other byte \xHH.
function strictly(name) {
  var bytes = encoded(name);
  var shown = '';
  for (var i = 0; i < bytes.length; ++i) {
    var b = bytes[i];
    shown += b >= 0x20 && b <= 0x7E && b !== 0x5C ? String.fromCharCode(b)
      : hex(b);
  }
  return shown;
}

// A name as a line of the page shows it: the control characters as \xHH.
function inLine(name) {
  return name.replace(/[\u0000-\u001F\u007F-\u009F]/g, function (c) { return hex(c.charCodeAt(0)); });
}

function outcome(status) {
  return status === 0 ? 'success, exit status 0'
    : status === null ? 'failure, the run was stopped' : 'failure, exit status ' + status;
}

// The messages of the runs, and the status of the last, named by its command.
function showMessages(results) {
  var text = results.map(function (r) { return messageTextOf(r.stderr); }).join('');
  element('messages').textContent = text;
  var exit = element('exit');
  var last = results[results.length - 1];
  exit.textContent = [last.program].concat(last.args).map(inLine).join(' ') + ': ' + outcome(last.status);
  exit.className = last.status === 0 ? '' : 'failure';
  exit.dataset.status = String(last.status);
}

// Each action (a reading, a Show, a Make) shows its results in the views it
// asked for, unless an action begun later has shown its own there since.
var actions = 0;
var shownBy = {source: 0, messages: 0};

function claim(view, action) {
  if (action < shownBy[view])
    return false;
  shownBy[view] = action;
  return true;
}

var downloads = 0;  // offered so far, on the body as data-downloads

function download(name, bytes, type) {
  document.body.dataset.downloads = String(++downloads);
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type: type || 'application/octet-stream'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
}

// ---- reading

var media = [];      // the Files given, as the runs name them
var rows = [];       // {medium, fields, asm: file written by -x or null, tr}
var sources = [];    // {name, bytes}: every .asm of the -x run
var chosen = null;   // the row whose file the source view shows, or null

// A medium's name as the run gives it, a second file of one name set apart.
function nameMedia(files) {
  var seen = {};
  return files.map(function (file) {
    var name = file.name;
    for (var n = 2; seen[name]; ++n)
      name = n + '-' + file.name;
    seen[name] = true;
    return name === file.name ? file : new File([file], name);
  });
}

var listingMessages = [];  // the -t runs of the media given
var reading = 0;           // media given later end the reading of those before

function readMedia(files) {
  var mine = ++reading;
  var action = ++actions;
  var current = function () { return mine === reading; };
  media = nameMedia(Array.from(files));
  document.body.dataset.readings = String(mine);  // the readings begun, and the media of the last
  document.body.dataset.given = String(media.length);
  emptyViews(action);
  var progress = element('progress');
  progress.max = media.length;
  progress.value = 0;
  progress.textContent = '0 of ' + media.length;
  var chain = Promise.resolve();
  media.forEach(function (file) {
    chain = chain.then(function () {
      return current() ? run('srcunpack', ['-t', file.name], {media: [file]}) : null;
    }).then(function (r) {
      if (!current())
        return null;
      listingMessages.push(r);
      textOf(r.stdout).split('\n').forEach(function (line) {
        if (line !== '')
          addRow(file, line.split('\t'));
      });
      addStatus(file, r);
      // -t gives no damage; -l marks it at the end of each file's line
      return r.stdout.length > 0 ? run('srcunpack', ['-l', file.name], {media: [file]}) : null;
    }).then(function (l) {
      if (!current())
        return;
      if (l !== null)
        markDamage(file, textOf(l.stdout));
      progress.value += 1;
      progress.textContent = progress.value + ' of ' + media.length;
      element('status').textContent = progress.value + ' of ' + media.length + ' media read';
    });
  });
  return chain.then(function () {
    if (media.length === 0 || !current())
      return null;
    // outside the working folder, where a medium may have any name
    return run('srcunpack', ['-x', '-d', '/sources'].concat(media.map(function (f) { return f.name; })),
      {media: media, folders: ['/sources'], take: ['/sources']});
  }).then(function (x) {
    if (x === null || !current())
      return null;
    sources = x.files;
    if (x.unreadable)
      listingMessages.push(x);
    takeWritten(textOf(x.stderr).split('\n'));
    element('download-zip').disabled = sources.length === 0;
    offerChosen();
    return showSource(media[0], null, action);
  });
}

function emptyViews(action) {
  rows = [];
  sources = [];
  listingMessages = [];
  element('listing').tBodies[0].textContent = '';
  element('statuses').textContent = '';
  claim('source', action);
  showFile(null, null, new Uint8Array(0));
  element('download-zip').disabled = true;
}

// A medium's own status: that of its -t run, which reads it whole.
function addStatus(file, r) {
  var item = document.createElement('li');
  item.textContent = inLine(file.name) + ': ' + outcome(r.status);
  item.className = r.status === 0 ? '' : 'failure';
  item.dataset.status = String(r.status);
  element('statuses').appendChild(item);
}

// The forms a line of -x may give a medium's path in: as -t shows it, with
// the control bytes alone as \xHH, or raw.
function formsOf(file) {
  return [strictly(file.name), fromCommandLine(file.name), textOf(encoded(file.name))];
}

// Lines of -x: MEDIUM #N "NAME" -> /sources/FILE.asm, the media in the order
// given and each medium's files in their order, as the rows are: each line
// is the next row, from where the last one was, whose medium and place begin it.
function takeWritten(lines) {
  var next = 0;
  lines.forEach(function (line) {
    var arrow = line.lastIndexOf(' -> /sources/');
    if (arrow < 0)
      return;
    for (var i = next; i < rows.length; ++i) {
      var row = rows[i];
      var begun = formsOf(row.medium).some(function (form) {
        return line.startsWith(form + ' #' + row.fields[1] + ' "');
      });
      if (begun) {
        row.asm = line.slice(arrow + ' -> /sources/'.length);
        next = i + 1;
        return;
      }
    }
  });
}

// What -l says of a file's damage, at the end of its line after its marks.
var DAMAGE = ['no data block', 'data recorded as signal', 'data cut short', 'checksum fails', 'damaged'];

function markDamage(file, listing) {
  listing.split('\n').forEach(function (line) {
    var place = /^#(\d+) /.exec(line);
    if (!place)
      return;
    var found = [];
    for (var i = DAMAGE.length - 1; i >= 0; --i) {
      var mark = DAMAGE[i];
      if (line.endsWith(', ' + mark) || line.endsWith('  ' + mark)) {
        found.unshift(mark);
        line = line.slice(0, line.length - mark.length - 2);
      }
    }
    rows.forEach(function (row) {
      if (row.medium === file && row.fields[1] === place[1])
        row.tr.cells[COLUMNS.length + 1].textContent = found.join(', ');
    });
  });
}

// -t's fields: medium, place, kind, name, start, length, GENS mark; the
// table's columns after Show, then the damage -l gives.
var COLUMNS = [0, 1, 3, 2, 5, 6];

function addRow(file, fields) {
  var index = rows.length;
  var tr = document.createElement('tr');
  rows.push({medium: file, fields: fields, asm: null, tr: tr});
  var td = document.createElement('td');
  var button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Show';
  button.setAttribute('aria-label', 'Show file ' + fields[1] + ' of ' + fields[0]);
  button.addEventListener('click', function () { chooseRow(index); });
  td.appendChild(button);
  tr.appendChild(td);
  var headers = element('listing').tHead.rows[0].cells;
  COLUMNS.concat([null]).forEach(function (f, i) {
    var cell = document.createElement('td');
    cell.dataset.label = headers[i + 1].textContent;
    cell.textContent = f === null || fields[f] === undefined ? '' : fields[f];
    tr.appendChild(cell);
  });
  element('listing').tBodies[0].appendChild(tr);
}

// The file of a row as srcunpack MEDIUM #N prints it; the one file of a
// medium that holds one (a +3 DOS or XZX file, which take no #N) as MEDIUM.
function chooseRow(index) {
  var row = rows[index];
  return showSource(row.medium, index, ++actions);
}

// A medium's source as srcunpack MEDIUM prints it (row null), or a row's.
function showSource(medium, row, action) {
  var args = [medium.name];
  var alone = rows.filter(function (r) { return r.medium === medium; }).length === 1;
  if (row !== null && !alone)
    args.push('#' + rows[row].fields[1]);
  return run('srcunpack', args, {media: [medium]}).then(function (r) {
    if (claim('source', action))
      showFile(medium, row !== null ? row : rowPrinted(medium, r.stdout), r.stdout);
    if (claim('messages', action))
      showMessages(listingMessages.concat([r]));
  });
}

// The row of the file that srcunpack MEDIUM printed: the first of the
// medium's files whose text -x wrote is what was printed (a snapshot's
// longest run, a tape's first GENS source), or null when none is.
function rowPrinted(medium, printed) {
  for (var i = 0; i < rows.length; ++i) {
    var s = rows[i].medium === medium && rows[i].asm !== null ? sourceNamed(rows[i].asm) : null;
    if (s && sameBytes(s.bytes, printed))
      return i;
  }
  return null;
}

function sameBytes(a, b) {
  if (a.length !== b.length)
    return false;
  for (var i = 0; i < a.length; ++i)
    if (a[i] !== b[i])
      return false;
  return true;
}

// The source view: the text, the row marked, the heading and the download.
function showFile(medium, row, text) {
  chosen = row;
  rows.forEach(function (r, i) {
    if (i === chosen)
      r.tr.setAttribute('aria-current', 'true');
    else
      r.tr.removeAttribute('aria-current');
  });
  var heading = 'Source';
  if (row !== null)
    heading += ' of ' + rows[row].fields[0] + ' #' + rows[row].fields[1] + (rows[row].fields[3] ? ' "' + rows[row].fields[3] + '"' : '');
  else if (medium !== null)
    heading += ' of ' + strictly(medium.name);
  element('source-heading').textContent = heading;
  element('source').textContent = textOf(text);
  offerChosen();
}

// The chosen row's .asm, once -x has written it.
function offerChosen() {
  element('download-asm').disabled = chosen === null || rows[chosen].asm === null || !sourceNamed(rows[chosen].asm);
}

function sourceNamed(name) {
  return sources.filter(function (s) { return s.name === name; })[0] || null;
}

element('download-asm').addEventListener('click', function () {
  var s = chosen === null ? null : sourceNamed(rows[chosen].asm);
  if (s)
    download(s.name, s.bytes, 'text/plain');
});

element('download-zip').addEventListener('click', function () {
  download('sources.zip', zipStored(sources), 'application/zip');
});

// A ZIP of stored (uncompressed) files, made here: the sources are small
// text, the page fetches no library, and a stored ZIP is a few dozen lines.
var crcTable = (function () {
  var t = new Uint32Array(256);
  for (var n = 0; n < 256; ++n) {
    var c = n;
    for (var k = 0; k < 8; ++k)
      c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  var c = 0xFFFFFFFF;
  for (var i = 0; i < bytes.length; ++i)
    c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function zipStored(files) {
  var parts = [];
  var central = [];
  var offset = 0;
  files.forEach(function (f) {
    var name = new TextEncoder().encode(f.name);
    var crc = crc32(f.bytes);
    var local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 10, true);          // version needed: 1.0
    local.setUint16(6, 0x0800, true);      // names in UTF-8
    local.setUint16(8, 0, true);           // stored
    local.setUint16(12, 0x21, true);       // 1980-01-01
    local.setUint32(14, crc, true);
    local.setUint32(18, f.bytes.length, true);
    local.setUint32(22, f.bytes.length, true);
    local.setUint16(26, name.length, true);
    parts.push(local, name, f.bytes);
    var entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 0x031E, true);      // made by: Unix, 3.0
    entry.setUint16(6, 10, true);
    entry.setUint16(8, 0x0800, true);
    entry.setUint16(14, 0x21, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, f.bytes.length, true);
    entry.setUint32(24, f.bytes.length, true);
    entry.setUint16(28, name.length, true);
    entry.setUint32(38, 0o100644 << 16, true);  // a regular file, rw-r--r--
    entry.setUint32(42, offset, true);
    central.push(entry, name);
    offset += 30 + name.length + f.bytes.length;
  });
  var size = central.reduce(function (s, p) { return s + p.byteLength; }, 0);
  var end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, offset, true);
  return new Blob(parts.concat(central, [end]));
}

element('media').addEventListener('change', function (e) { busyWhile(readGiven(e.target.files)); });

// Files dropped anywhere on the page are media to read; on the text, a text;
// on the disk image's chooser, the image to add to.
var drop = element('drop');
function dropsMedia(target) { return target !== element('text') && target !== element('image'); }
document.addEventListener('dragover', function (e) {
  e.preventDefault();
  drop.className = dropsMedia(e.target) ? 'over' : '';
});
document.addEventListener('dragleave', function () { drop.className = ''; });
document.addEventListener('drop', function (e) {
  e.preventDefault();
  drop.className = '';
  if (e.target === element('image'))
    element('image').files = e.dataTransfer.files;
  else if (dropsMedia(e.target) && e.dataTransfer.files.length > 0)
    busyWhile(readGiven(e.dataTransfer.files));
});

// ---- writing

var IMAGES = ['-dsk', '-trd', '-scl'];  // a file added to a disk image

// The text's meaning: typed, or a dropped file that is valid UTF-8, is
// Unicode, sent as UTF-8; a dropped file that is not is bytes, one character
// a byte (U+0000-U+00FF) both ways, edits included, so that GENS's bytes
// 0x80-0xFF go back as they came.
var text = element('text');
var asBytes = false;
var dropped = null;   // the dropped file's bytes while the text is as it came
var lastGood = '';    // the text before an edit, to take back a refused one

function takeText(bytes) {
  var decoded = null;
  try {
    decoded = new TextDecoder('utf-8', {fatal: true, ignoreBOM: true}).decode(bytes);
  } catch (e) {
    decoded = null;
  }
  asBytes = decoded === null;
  text.value = asBytes ? textOf(bytes) : decoded;
  // the box keeps its lines' CR LF only in what it sends as it came
  dropped = {bytes: bytes, value: text.value};
  lastGood = text.value;
  element('text-bytes').hidden = !asBytes;
  element('text-refused').textContent = '';
}

function textBytes() {
  if (dropped !== null && text.value === dropped.value)
    return dropped.bytes;
  if (!asBytes)
    return encoded(text.value);
  var bytes = new Uint8Array(text.value.length);
  for (var i = 0; i < bytes.length; ++i)
    bytes[i] = text.value.charCodeAt(i);
  return bytes;
}

text.addEventListener('input', function () {
  if (asBytes) {
    var beyond = /[^\u0000-\u00FF]/.exec(text.value);
    if (beyond) {
      var at = text.selectionStart - (text.value.length - lastGood.length);
      text.value = lastGood;
      text.setSelectionRange(at, at);
      element('text-refused').textContent = beyond[0] + ' (U+' + beyond[0].codePointAt(0).toString(16).toUpperCase().padStart(4, '0')
        + ") can't go into this text: it is bytes, one character a byte from U+0000 to U+00FF";
      return;
    }
  }
  element('text-refused').textContent = '';
  lastGood = text.value;
  // an emptied box holds nothing of the file: what is typed next is text
  if (text.value === '') {
    asBytes = false;
    element('text-bytes').hidden = true;
  }
});
text.addEventListener('drop', function (e) {
  e.preventDefault();
  var file = e.dataTransfer.files[0];
  if (!file)
    return;
  file.arrayBuffer().then(function (buffer) { takeText(new Uint8Array(buffer)); }, function () {
    element('text-refused').textContent = inLine(file.name) + ": can't read it: drop it again";
  });
});

// The File name's ending follows the container, where it is another
// container's: prog.tap becomes prog.dsk, game.bin stays.
var ENDINGS = {'-z80': '.tap', '-p3': '.p3', '-xzx': '.xzx', '-dsk': '.dsk', '-trd': '.trd', '-scl': '.scl', '-hobeta': '.$C',
  '-wav': '.wav'};

function withEnding(name, container) {
  var dot = name.lastIndexOf('.');
  if (dot <= name.lastIndexOf('/') + 1)
    return name;
  var ending = name.slice(dot).toLowerCase();
  var known = Object.keys(ENDINGS).some(function (c) { return ENDINGS[c].toLowerCase() === ending; }) || /^\.\$.$/.test(ending);
  return known ? name.slice(0, dot) + ENDINGS[container] : name;
}

element('container').addEventListener('change', function () {
  element('name').value = withEnding(element('name').value, element('container').value);
});

// srcpack's arguments for the writer's fields, as a container and a file
function writerArgs(container, name) {
  var args = [];
  if (element('comments').checked)
    args.push('-c');
  if (element('strict').checked)
    args.push('-e');
  if (IMAGES.indexOf(container) >= 0) {
    args.push(container, name, element('disk-name').value);
  } else {
    if (element('tape-name').value !== '')
      args.push('-n', element('tape-name').value);
    args.push(container, name);
  }
  return args;
}

element('make').addEventListener('click', function () {
  var action = ++actions;
  var container = element('container').value;
  var name = element('name').value;
  var args = writerArgs(container, name);
  var image = element('image').files[0];
  var copies = IMAGES.indexOf(container) >= 0 && image ? [{name: name, file: image}] : [];
  busyWhile(run('srcpack', args, {stdin: textBytes(), copies: copies, take: [name]}).then(function (r) {
    if (claim('messages', action))
      showMessages([r]);
    if (r.status === 0 && r.files.length === 1)
      download(name.slice(name.lastIndexOf('/') + 1), r.files[0].bytes);
  }));
});

// ---- sound: recordings of tapes, read, recorded and played

// A sound file that is not a WAV (a phone's .m4a, an .mp3, an .ogg) is
// decoded by the browser into a WAV of 16-bit samples, named NAME.wav, and
// read as one; a WAV, and every other medium, goes to srcunpack as it is,
// and so does a sound the browser cannot decode, for srcunpack to say so.
var SOUNDS = /\.(m4a|mp3|ogg|oga|opus|aac|flac|webm|weba|mp4|3gp|amr)$/i;
var givings = 0;

function readGiven(files) {
  var mine = ++givings;
  return Promise.all(Array.from(files).map(asRecording)).then(function (given) {
    return mine === givings ? readMedia(given) : null;
  });
}

function asRecording(file) {
  if (!SOUNDS.test(file.name) && !/^(audio|video)\//.test(file.type))
    return Promise.resolve(file);
  return file.slice(0, 12).arrayBuffer().then(function (head) {
    var h = textOf(new Uint8Array(head));
    if (h.slice(0, 4) === 'RIFF' && h.slice(8) === 'WAVE')
      return file;
    return file.arrayBuffer().then(function (bytes) {
      // at 44.1 kHz whatever the sound's own rate: srcunpack reads any
      return new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes);
    }).then(function (sound) {
      var channels = [];
      for (var c = 0; c < sound.numberOfChannels; ++c)
        channels.push(sound.getChannelData(c));
      var parts = [wavHeader(channels.length, sound.sampleRate, sound.length)];
      for (var at = 0; at < sound.length; at += 65536)
        parts.push(samples16(channels, at, Math.min(sound.length, at + 65536)));
      return new File(parts, file.name + '.wav', {type: 'audio/wav'});
    });
  }).then(null, function () { return file; });
}

// The 44 bytes of a WAV of 16-bit PCM; a data length beyond 32 bits as
// 0xFFFFFFFF, which readers take as up to the end of the file.
function wavHeader(channels, rate, frames) {
  var bytes = Math.min(frames * channels * 2, 0xFFFFFFFF - 36);
  var h = new DataView(new ArrayBuffer(44));
  h.setUint32(0, 0x46464952, true);  // RIFF
  h.setUint32(4, 36 + bytes, true);
  h.setUint32(8, 0x45564157, true);  // WAVE
  h.setUint32(12, 0x20746D66, true); // fmt
  h.setUint32(16, 16, true);
  h.setUint16(20, 1, true);          // PCM
  h.setUint16(22, channels, true);
  h.setUint32(24, rate, true);
  h.setUint32(28, rate * channels * 2, true);
  h.setUint16(32, channels * 2, true);
  h.setUint16(34, 16, true);
  h.setUint32(36, 0x61746164, true); // data
  h.setUint32(40, bytes, true);
  return h;
}

// Frames from to to of the channels, interleaved, as 16-bit samples.
function samples16(channels, from, to) {
  var n = channels.length;
  var out = new Int16Array((to - from) * n);
  for (var c = 0; c < n; ++c) {
    var x = channels[c];
    for (var i = from, j = c; i < to; ++i, j += n)
      out[j] = Math.round(Math.max(-1, Math.min(1, x[i])) * 32767);
  }
  return out;
}

function minutes(seconds) {
  var tenths = Math.floor(seconds * 10);
  return Math.floor(tenths / 600) + ':' + String(Math.floor(tenths / 10) % 60).padStart(2, '0') + '.' + tenths % 10;
}

// One AudioContext, made on the first Play or Record: a user's action lets it run.
var audio = null;

function audioContext() {
  if (audio === null)
    audio = new AudioContext();
  if (audio.state === 'suspended')
    audio.resume();
  return audio;
}

// Recording: the samples are gathered as they come (a ScriptProcessorNode:
// an AudioWorklet's module is a fetch, which file:// and the page's CSP
// refuse), and every second and a half the WAV so far is listed by
// srcunpack, as any medium is; on Stop the whole recording is read.
var recorder = null;
var recorded = null;  // the last recording, a WAV File
var PILOT = 2168 / 3500000;  // the pilot's pulse, in seconds

element('record').addEventListener('click', function () {
  var status = element('record-status');
  if (recorder !== null)
    return;
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    status.textContent = "Can't record: this browser gives the page no sound input";
    status.className = 'failure';
    return;
  }
  var context = audioContext();
  element('record').disabled = true;
  status.textContent = 'Asking for the sound input';
  status.className = '';
  // the tape's signal as it comes: a voice's filters spoil square waves
  navigator.mediaDevices.getUserMedia({audio: {echoCancellation: false, noiseSuppression: false, autoGainControl: false}})
    .then(function (stream) { startRecording(context, stream); }, function (e) {
      element('record').disabled = false;
      status.textContent = "Can't record: " + e.name + (e.message ? ': ' + e.message : '');
      status.className = 'failure';
    });
});

function startRecording(context, stream) {
  var track = stream.getAudioTracks()[0];
  var settings = track.getSettings ? track.getSettings() : {};
  var channels = settings.channelCount >= 2 ? 2 : 1;
  var source = context.createMediaStreamSource(stream);
  var node = context.createScriptProcessor(4096, channels, 1);
  var silent = context.createGain();  // the node runs only when it leads to the output
  silent.gain.value = 0;
  source.connect(node);
  node.connect(silent);
  silent.connect(context.destination);
  var action = ++actions;
  var mine = ++reading;
  ++givings;
  media = [];
  emptyViews(action);
  var r = recorder = {stream: stream, nodes: [source, node, silent], channels: channels, rate: context.sampleRate,
    parts: [], pending: [], frames: 0, reading: mine, action: action, listed: null, shown: false, glancing: false,
    peaks: [], clipped: [], pilot: {mean: 0, high: false, since: 0, halves: []}};
  node.onaudioprocess = function (e) { take(r, e.inputBuffer); };
  track.onended = stopRecording;
  r.timer = setInterval(function () { glance(r); }, 1500);
  element('stop-recording').disabled = false;
  element('download-recording').disabled = true;
  element('record-status').dataset.rate = String(r.rate);
  element('record-status').textContent = 'Recording: press play on the tape';
}

function take(r, input) {
  // the level is half the swing, a steady offset left out (a line-in that
  // holds its last level after the tape stops is quiet)
  var data = [];
  var loudest = 0;
  var peak = 0;
  var clipped = 0;
  for (var c = 0; c < r.channels; ++c) {
    var x = input.getChannelData(c);
    var low = x.length > 0 ? x[0] : 0;
    var high = low;
    data.push(x);
    for (var i = 0; i < x.length; ++i) {
      if (x[i] < low)
        low = x[i];
      else if (x[i] > high)
        high = x[i];
    }
    if (low <= -0.99 || high >= 0.99)
      ++clipped;
    if ((high - low) / 2 > peak) {
      peak = (high - low) / 2;
      loudest = c;
    }
  }
  r.pending.push(samples16(data, 0, input.length));
  r.frames += input.length;
  element('record-status').dataset.samples = String(r.frames);
  // the level of the last half second or so
  r.peaks.push(peak);
  r.clipped.push(clipped);
  if (r.peaks.length > 5) {
    r.peaks.shift();
    r.clipped.shift();
  }
  var level = Math.max.apply(null, r.peaks);
  element('level').value = Math.min(level, 1);
  var said = r.clipped.some(function (n) { return n > 0; }) ? ['clipping', 'clipping: turn the player down']
    : level < 0.1 ? ['low', 'too low: turn the player up (or nothing is playing)'] : ['good', 'good'];
  show(element('level-status'), 'level', said[0], 'Input level: ' + said[1]);
  var heard = hearPilot(r, data[loudest], level);
  show(element('pilot'), 'pilot', heard ? 'yes' : 'no', heard ? 'Pilot tone: heard' : 'Pilot tone: none heard');
}

function show(e, key, value, text) {
  if (e.dataset[key] !== value) {
    e.dataset[key] = value;
    e.textContent = text;
  }
}

// A pilot tone is a steady square wave of about 807 Hz: the signal, its
// slow middle taken away, crosses a quarter of its level either way at most
// of the last 0.3 s's half periods within a fifth of their median, and that
// median is a pilot's pulse at a tape's speed (15% either way, and more).
function hearPilot(r, x, level) {
  var p = r.pilot;
  var h = Math.max(0.25 * level, 0.002);
  var halves = [];
  for (var i = 0; i < x.length; ++i) {
    p.mean += (x[i] - p.mean) / 1024;
    var v = x[i] - p.mean;
    ++p.since;
    if (p.high ? v < -h : v > h) {
      p.high = !p.high;
      halves.push(p.since);
      p.since = 0;
    }
  }
  p.halves.push(halves);
  if (p.halves.length > 3)
    p.halves.shift();
  var all = [].concat.apply([], p.halves).sort(function (a, b) { return a - b; });
  var pulse = PILOT * r.rate;
  if (all.length < 100 || p.since > 3 * pulse)
    return false;
  var median = all[all.length >> 1];
  var near = all.filter(function (n) { return Math.abs(n - median) <= 0.2 * median; }).length;
  return median >= 0.8 * pulse && median <= 1.25 * pulse && near >= 0.9 * all.length;
}

function recordingFile(r) {
  if (r.pending.length > 0) {
    r.parts.push(new Blob(r.pending));
    r.pending = [];
  }
  return new File([wavHeader(r.channels, r.rate, r.frames)].concat(r.parts), 'recording.wav', {type: 'audio/wav'});
}

// The recording so far, listed as -t and -l list it; the first GENS source
// that is whole (no damage said) is shown at once.
function glance(r) {
  if (r.glancing || r !== recorder || r.reading !== reading)
    return;
  var file = recordingFile(r);
  r.glancing = true;
  run('srcunpack', ['-t', file.name], {media: [file]}).then(function (t) {
    return t.stdout.length === 0 ? [t, null] : run('srcunpack', ['-l', file.name], {media: [file]}).then(function (l) { return [t, l]; });
  }).then(function (both) {
    r.glancing = false;
    if (r !== recorder || r.reading !== reading)
      return;
    var listed = textOf(both[0].stdout) + (both[1] ? textOf(both[1].stdout) : '');
    if (listed !== r.listed) {
      r.listed = listed;
      rows = [];
      element('listing').tBodies[0].textContent = '';
      textOf(both[0].stdout).split('\n').forEach(function (line) {
        if (line !== '')
          addRow(file, line.split('\t'));
      });
      if (both[1])
        markDamage(file, textOf(both[1].stdout));
      if (chosen !== null && chosen < rows.length)
        rows[chosen].tr.setAttribute('aria-current', 'true');
      listingMessages = [both[0]];
    }
    // said when it changes, the time beside it as it goes
    var found = 'Recording: ' + rows.length + (rows.length === 1 ? ' file' : ' files') + ' found';
    if (element('record-status').textContent !== found)
      element('record-status').textContent = found;
    element('record-time').textContent = minutes(r.frames / r.rate) + ' recorded';
    for (var i = 0; !r.shown && i < rows.length; ++i) {
      if (/^GENS source/.test(rows[i].fields[6]) && rows[i].tr.cells[COLUMNS.length + 1].textContent === '') {
        r.shown = true;
        showSource(file, i, r.action);
      }
    }
  });
}

function stopRecording() {
  var r = recorder;
  if (r === null)
    return;
  recorder = null;
  clearInterval(r.timer);
  r.nodes.forEach(function (n) { n.disconnect(); });
  r.nodes[1].onaudioprocess = null;
  r.stream.getTracks().forEach(function (t) { t.stop(); });
  recorded = recordingFile(r);
  element('record').disabled = false;
  element('stop-recording').disabled = true;
  element('download-recording').disabled = false;
  element('record-status').textContent = 'Recorded ' + minutes(r.frames / r.rate) + ', read as recording.wav';
  element('record-time').textContent = '';
  // a reading begun since the recording began keeps the table
  if (r.reading === reading)
    busyWhile(readMedia([recorded]));
}

element('stop-recording').addEventListener('click', stopRecording);
element('download-recording').addEventListener('click', function () {
  if (recorded !== null)
    download(recorded.name, recorded, 'audio/wav');
});

// Playing: the WAV srcpack -wav writes of the text, its samples as they are.
var playing = null;
var plays = 0;

element('play').addEventListener('click', function () {
  var action = ++actions;
  var mine = ++plays;
  var context = audioContext();
  stopPlaying();
  var name = withEnding(element('name').value, '-wav');
  var status = element('play-status');
  busyWhile(run('srcpack', writerArgs('-wav', name), {stdin: textBytes(), take: [name]}).then(function (r) {
    if (claim('messages', action))
      showMessages([r]);
    if (mine !== plays)
      return null;
    if (r.status !== 0 || r.files.length !== 1) {
      status.textContent = 'Nothing to play: srcpack failed (see the messages)';
      status.className = 'failure';
      return null;
    }
    return soundOf(context, r.files[0].bytes).then(function (buffer) {
      if (mine === plays)
        startPlaying(context, buffer);
    }, function (e) {
      status.textContent = "Can't play it: " + e;
      status.className = 'failure';
    });
  }));
});

// srcpack's WAV is 8-bit PCM of one channel: each byte is a sample, 0x80 the
// middle; any other WAV the browser decodes.
function soundOf(context, bytes) {
  var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  var format = null;
  for (var at = 12; at + 8 <= bytes.length; at += 8 + size + (size & 1)) {
    var id = textOf(bytes.subarray(at, at + 4));
    var size = view.getUint32(at + 4, true);
    if (id === 'fmt ' && size >= 16)
      format = [view.getUint16(at + 8, true), view.getUint16(at + 10, true), view.getUint32(at + 12, true), view.getUint16(at + 22, true)];
    if (id === 'data' && format !== null && format[0] === 1 && format[1] === 1 && format[3] === 8) {
      var data = bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + size));
      var buffer = context.createBuffer(1, data.length, format[2]);
      var out = buffer.getChannelData(0);
      for (var i = 0; i < data.length; ++i)
        out[i] = (data[i] - 128) / 128;
      return Promise.resolve(buffer);
    }
  }
  return context.decodeAudioData(bytes.slice().buffer);
}

function startPlaying(context, buffer) {
  var node = context.createBufferSource();
  node.buffer = buffer;
  node.connect(context.destination);
  node.onended = function () {
    if (playing !== null && playing.node === node)
      endPlaying('Played ' + minutes(buffer.duration));
  };
  node.start();
  playing = {node: node};
  var status = element('play-status');
  status.className = '';
  status.textContent = 'Playing ' + minutes(buffer.duration) + ' of sound';
  status.dataset.samples = String(buffer.length);
  status.dataset.playing = 'true';
  element('stop-playing').disabled = false;
}

function endPlaying(text) {
  playing = null;
  var status = element('play-status');
  status.textContent = text;
  status.dataset.playing = 'false';
  element('stop-playing').disabled = true;
}

function stopPlaying() {
  if (playing === null)
    return;
  playing.node.onended = null;
  playing.node.stop();
  endPlaying('Stopped');
}

element('stop-playing').addEventListener('click', stopPlaying);

document.body.dataset.busy = '0';
