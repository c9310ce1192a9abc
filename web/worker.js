// The page's worker: runs srcpack and srcunpack, each run in a fresh
// WebAssembly instance of the program's own main, so that nothing of one run
// reaches the next. The programs' emscripten code follows this in the
// worker's source and fills in factories.
'use strict';
var factories = {};
var compiled = {};  // WebAssembly.Module a program, compiled once

// A job: {id, program, args, media: [File], copies: [{name, bytes}],
// stdin: Uint8Array or null, folders: folders made first, take: the files
// and folders whose files come back}; paths not absolute are in /work.
// The working folder /work holds the media under the names the user sees, so
// that the programs' messages and tape names are those of a run on Linux:
// media read are links to the dropped files (WORKERFS, which reads lazily),
// an image to be changed is a copy in memory (MEMFS).
function runProgram(job) {
  return new Promise(function (resolve) {
    var stdout = [];
    var stderr = [];
    var input = job.stdin || new Uint8Array(0);
    var at = 0;
    var done = false;
    var instance = {
      thisProgram: job.program,
      arguments: job.args,
      instantiateWasm: function (imports, ready) {
        WebAssembly.instantiate(compiled[job.program], imports).then(function (i) { ready(i); });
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
        job.copies.forEach(function (c) { FS.writeFile('/work/' + c.name, c.bytes); });
        job.folders.forEach(function (name) { FS.mkdir(inWork(name)); });
        FS.chdir('/work');
      }],
      onExit: function (status) { finish(status); },
      onAbort: function (what) {
        stderr.push.apply(stderr, Array.from(new TextEncoder().encode(job.program + ': ' + what + '\n')));
        finish(null);
      }
    };
    function finish(status) {
      if (done)
        return;
      done = true;
      var files = [];
      var FS = instance.FS;
      (job.take || []).forEach(function (name) {
        var path = inWork(name);
        if (!FS || !FS.analyzePath(path).exists)
          return;
        if (FS.isFile(FS.stat(path).mode)) {
          files.push({name: name, bytes: FS.readFile(path)});
          return;
        }
        FS.readdir(path).filter(function (n) { return n !== '.' && n !== '..'; }).sort().forEach(function (n) {
          files.push({name: n, bytes: FS.readFile(path + '/' + n)});
        });
      });
      resolve({id: job.id, status: status, stdout: new Uint8Array(stdout), stderr: new Uint8Array(stderr), files: files});
    }
    try {
      factories[job.program](instance).then(null, stopped);
    } catch (e) {
      stopped(e);
    }
    function stopped(e) {
      if (!done)
        stderr.push.apply(stderr, Array.from(new TextEncoder().encode(job.program + ': ' + e + '\n')));
      finish(null);
    }
  });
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
  // one run at a time: the runs of one file system's folder take turns
  queue = queue.then(function () { return runProgram(message); }).then(function (result) {
    self.postMessage(result, [result.stdout.buffer, result.stderr.buffer].concat(result.files.map(function (f) { return f.bytes.buffer; })));
  });
};
