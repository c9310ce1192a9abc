// The page's worker: runs srcpack and srcunpack, each run in a fresh
// WebAssembly instance of the program's own main, so that nothing of one run
// reaches the next. The programs' emscripten code follows this in the
// worker's source and fills in factories.
'use strict';
var factories = {};
var compiled = {};  // WebAssembly.Module a program, compiled once

// A job: {id, program, args, media: [File], copies: [{name, file}],
// stdin: Uint8Array or null, folders: folders made first, take: the files,
// and the folders of those made first, that come back}; paths not absolute
// are in /work. The working folder /work holds the media under the names the
// user sees, so that the programs' messages and tape names are those of a
// run on Linux: media read are links to the chosen files (WORKERFS, which
// reads lazily), an image to be changed is a copy in memory (MEMFS).
//
// Every run ends with a result, whatever fails: a file chosen in the page
// that the browser can no longer read (changed or removed since) comes back
// as unreadable, its name given, and the program is not started.
function runProgram(job) {
  var gone = unreadable(job.media.concat(job.copies.map(function (c) { return c.file; })));
  if (gone !== null)
    return Promise.resolve({id: job.id, status: 1, stdout: new Uint8Array(0), stderr: new Uint8Array(0), files: [], unreadable: gone});
  var copies = [];
  for (var i = 0; i < job.copies.length; ++i) {
    try {
      copies.push({name: job.copies[i].name, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(job.copies[i].file))});
    } catch (e) {
      return Promise.resolve({id: job.id, status: 1, stdout: new Uint8Array(0), stderr: new Uint8Array(0), files: [],
        unreadable: job.copies[i].file.name});
    }
  }
  return new Promise(function (resolve) {
    var stdout = [];
    var stderr = [];
    var input = job.stdin || new Uint8Array(0);
    var at = 0;
    var done = false;
    var instance = {
      thisProgram: job.program,
      arguments: job.args,
      // the program runs from ready, its main and exit included: what it
      // throws past its own exit ends the run here
      instantiateWasm: function (imports, ready) {
        WebAssembly.instantiate(compiled[job.program], imports).then(function (i) {
          try {
            ready(i);
          } catch (e) {
            stopped(e);
          }
        }, stopped);
        return {};
      },
      preRun: [function () {
        var FS = instance.FS;
        // the bytes arrive as signed values
        FS.init(function () { return at < input.length ? input[at++] : null; },
          function (b) { stdout.push(b & 0xFF); },
          function (b) { stderr.push(b & 0xFF); });
        FS.mkdir('/media');
        FS.mount(FS.filesystems.WORKERFS, {blobs: job.media.map(function (f) { return {name: f.name, data: f}; })}, '/media');
        FS.mkdir('/work');
        job.media.forEach(function (f) { FS.symlink('/media/' + f.name, '/work/' + f.name); });
        // an image the page cannot place under its name (a folder that is
        // not there, .., /) is not placed: the program then meets the name
        // as it would in a folder without the image, in its own words
        copies.forEach(function (c) {
          try {
            FS.writeFile(inWork(c.name), c.bytes);
          } catch (e) {
            // left out
          }
        });
        job.folders.forEach(function (name) { FS.mkdir(inWork(name)); });
        FS.chdir('/work');
      }],
      onExit: function (status) { finish(status); },
      onAbort: function (what) {
        stderr.push.apply(stderr, Array.from(encode(job.program + ': ' + what + '\n')));
        finish(null);
      }
    };
    function finish(status) {
      if (done)
        return;
      done = true;
      var files = [];
      var FS = instance.FS;
      // a name the program did not make a file of (a folder, nothing) brings nothing
      job.take.forEach(function (name) {
        try {
          var path = inWork(name);
          var mode = FS.stat(path).mode;
          if (FS.isFile(mode)) {
            files.push({name: name, bytes: FS.readFile(path)});
          } else if (FS.isDir(mode) && job.folders.indexOf(name) >= 0) {
            FS.readdir(path).filter(function (n) { return n !== '.' && n !== '..'; }).sort().forEach(function (n) {
              if (FS.isFile(FS.stat(path + '/' + n).mode))
                files.push({name: n, bytes: FS.readFile(path + '/' + n)});
            });
          }
        } catch (e) {
          // nothing to take
        }
      });
      // a medium that went away while the program read it
      var gone = status === 0 ? null : unreadable(job.media);
      resolve({id: job.id, status: gone === null ? status : 1, stdout: new Uint8Array(stdout),
        stderr: new Uint8Array(stderr), files: files, unreadable: gone});
    }
    try {
      factories[job.program](instance).then(null, stopped);
    } catch (e) {
      stopped(e);
    }
    function stopped(e) {
      // a medium that went away while the program read it is said so by finish
      if (!done && unreadable(job.media) === null)
        stderr.push.apply(stderr, Array.from(encode(job.program + ': ' + e + '\n')));
      finish(null);
    }
  });
}

// The name of the first of the files that the browser refuses to read now,
// or null: a file changed or removed since it was chosen fails a read of its
// first or its last byte.
function unreadable(files) {
  for (var i = 0; i < files.length; ++i) {
    try {
      var reader = new FileReaderSync();
      reader.readAsArrayBuffer(files[i].slice(0, 1));
      reader.readAsArrayBuffer(files[i].slice(-1));
    } catch (e) {
      return files[i].name;
    }
  }
  return null;
}

function encode(text) {
  return new TextEncoder().encode(text);
}

function inWork(path) {
  return path.charAt(0) === '/' ? path : '/work/' + path;
}

var queue = Promise.resolve();
self.onmessage = function (event) {
  var message = event.data;
  if (message.wasm) {
    queue = queue.then(function () {
      return Promise.all(Object.keys(message.wasm).map(function (name) {
        return WebAssembly.compile(message.wasm[name]).then(function (m) { compiled[name] = m; });
      }));
    });
    return;
  }
  // one run at a time: the runs of one file system's folder take turns; a
  // run that fails in a way not foreseen still answers, and the next one runs
  queue = queue.then(function () { return runProgram(message); }).then(null, function (e) {
    return {id: message.id, status: null, stdout: new Uint8Array(0), stderr: encode(message.program + ': ' + e + '\n'), files: []};
  }).then(function (result) {
    self.postMessage(result, [result.stdout.buffer, result.stderr.buffer].concat(result.files.map(function (f) { return f.bytes.buffer; })));
  });
};
