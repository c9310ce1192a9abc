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

// One run of a program: {media: [File], copies: [{name, bytes}], stdin, folders, take}.
function run(program, args, job) {
  return new Promise(function (resolve) {
    var id = nextId++;
    pending[id] = resolve;
    setBusy(1);
    worker.postMessage({id: id, program: program, args: args, media: job.media || [], copies: job.copies || [],
      stdin: job.stdin || null, folders: job.folders || [], take: job.take || []});
  });
}

function showMessages(results) {
  var text = results.map(function (r) { return textOf(r.stderr); }).join('');
  element('messages').textContent = text;
  var exit = element('exit');
  var last = results[results.length - 1];
  exit.textContent = last.program + ': ' + (last.status === 0 ? 'success, exit status 0'
    : last.status === null ? 'failure, the run was stopped' : 'failure, exit status ' + last.status);
  exit.className = last.status === 0 ? '' : 'failure';
  exit.dataset.status = String(last.status);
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
var rows = [];       // {medium, fields, asm: file written by -x or null}
var sources = [];    // {name, bytes}: every .asm of the -x run
var chosen = null;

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
  var current = function () { return mine === reading; };
  media = nameMedia(Array.from(files));
  document.body.dataset.readings = String(mine);  // the readings begun, and the media of the last
  document.body.dataset.given = String(media.length);
  rows = [];
  sources = [];
  chosen = null;
  listingMessages = [];
  element('listing').tBodies[0].textContent = '';
  element('source').textContent = '';
  element('download-asm').disabled = true;
  element('download-zip').disabled = true;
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
        return;
      r.program = 'srcunpack';
      listingMessages.push(r);
      textOf(r.stdout).split('\n').forEach(function (line) {
        if (line !== '')
          addRow(file, line.split('\t'));
      });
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
    textOf(x.stderr).split('\n').forEach(takeWritten);
    element('download-zip').disabled = sources.length === 0;
    return showSource(media[0], null);
  });
}

// A line of -x: MEDIUM #N "NAME" -> /sources/FILE.asm, MEDIUM and NAME as -t
// shows them.
function takeWritten(line) {
  var arrow = line.lastIndexOf(' -> /sources/');
  if (arrow < 0)
    return;
  rows.forEach(function (row) {
    if (line.startsWith(row.fields[0] + ' #' + row.fields[1] + ' "'))
      row.asm = line.slice(arrow + ' -> /sources/'.length);
  });
}

// -t's fields: medium, place, kind, name, start, length, GENS mark
function addRow(file, fields) {
  var index = rows.length;
  rows.push({medium: file, fields: fields, asm: null});
  var tr = document.createElement('tr');
  var td = document.createElement('td');
  var button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Show';
  button.setAttribute('aria-label', 'Show file ' + fields[1] + ' of ' + fields[0]);
  button.addEventListener('click', function () { chooseRow(index); });
  td.appendChild(button);
  tr.appendChild(td);
  [0, 1, 3, 2, 5, 6].forEach(function (f) {
    var cell = document.createElement('td');
    cell.textContent = fields[f] === undefined ? '' : fields[f];
    tr.appendChild(cell);
  });
  element('listing').tBodies[0].appendChild(tr);
}

// A medium's source as srcunpack MEDIUM prints it (its first GENS source), or
// the file of a row as srcunpack MEDIUM #N does; the one file of a medium
// that holds one (a +3 DOS or XZX file, which take no #N) as MEDIUM.
function chooseRow(index) {
  var row = rows[index];
  var alone = rows.filter(function (r) { return r.medium === row.medium; }).length === 1;
  return showSource(row.medium, alone ? null : index);
}

function showSource(medium, index) {
  chosen = index === null ? firstRowOf(medium) : index;
  Array.from(element('listing').tBodies[0].rows).forEach(function (tr, i) {
    tr.className = i === chosen ? 'chosen' : '';
  });
  var args = [medium.name];
  if (index !== null)
    args.push('#' + rows[index].fields[1]);
  return run('srcunpack', args, {media: [medium]}).then(function (r) {
    r.program = 'srcunpack';
    element('source').textContent = textOf(r.stdout);
    showMessages(listingMessages.concat([r]));
    element('download-asm').disabled = chosen === null || rows[chosen].asm === null;
  });
}

// The row of the file srcunpack MEDIUM prints: its first GENS source.
function firstRowOf(medium) {
  for (var i = 0; i < rows.length; ++i)
    if (rows[i].medium === medium && rows[i].asm !== null)
      return i;
  return null;
}

function sourceNamed(name) {
  return sources.filter(function (s) { return s.name === name; })[0];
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

element('media').addEventListener('change', function (e) { busyWhile(readMedia(e.target.files)); });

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
    busyWhile(readMedia(e.dataTransfer.files));
});

// ---- writing

var IMAGES = ['-dsk', '-trd', '-scl'];  // a file added to a disk image
var droppedText = null;                 // a dropped text file's bytes, as they are

var text = element('text');
text.addEventListener('input', function () { droppedText = null; });
text.addEventListener('drop', function (e) {
  e.preventDefault();
  var file = e.dataTransfer.files[0];
  if (!file)
    return;
  file.arrayBuffer().then(function (buffer) {
    droppedText = new Uint8Array(buffer);
    text.value = textOf(droppedText);
  });
});

element('make').addEventListener('click', function () {
  var container = element('container').value;
  var name = element('name').value;
  var args = [];
  if (element('comments').checked)
    args.push('-c');
  if (element('strict').checked)
    args.push('-e');
  var copies = [];
  if (IMAGES.indexOf(container) >= 0) {
    args.push(container, name, element('disk-name').value);
  } else {
    if (element('tape-name').value !== '')
      args.push('-n', element('tape-name').value);
    args.push(container, name);
  }
  var image = element('image').files[0];
  var ready = IMAGES.indexOf(container) >= 0 && image
    ? image.arrayBuffer().then(function (b) { copies.push({name: name, bytes: new Uint8Array(b)}); })
    : Promise.resolve();
  busyWhile(ready.then(function () {
    var stdin = droppedText || new TextEncoder().encode(text.value);
    return run('srcpack', args, {stdin: stdin, copies: copies, take: [name]});
  }).then(function (r) {
    r.program = 'srcpack';
    showMessages([r]);
    if (r.status === 0 && r.files.length === 1)
      download(name.slice(name.lastIndexOf('/') + 1), r.files[0].bytes);
  }));
});

document.body.dataset.busy = '0';
