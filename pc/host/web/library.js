// The page's side of the web host, linked into the page's module: the
// functions browser_tab.cpp calls. They hand everything on to the tab
// object the page gave the module (Module.tab, made by player.js), so the
// module itself knows nothing of the page around it.
mergeInto(LibraryManager.library, {
  web_now: function () {
    return performance.now();
  },
  // The program's one way of giving the browser its turn: Asyncify unwinds
  // it here and winds it back when the tab wakes it, with the time of the
  // wake on performance.now()'s clock. deadlineMs is on that clock too, -1
  // for none.
  web_sleep: function (deadlineMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.tab.sleep(deadlineMs, wakeUp);
    });
  },
  // A start may bring a file for the program to play (the bytes of an
  // intro image): it goes into the module's file system, and the program
  // gets its path.
  web_next_event__deps: ['$FS'],
  web_next_event: function (code, codeSize, file, fileSize) {
    var e = Module.tab.nextEvent();
    if (!e) return 0;
    stringToUTF8(e.code || '', code, codeSize);
    var path = '';
    if (e.bytes) {
      path = '/start/' + (e.code || 'file');
      FS.mkdirTree('/start');
      FS.writeFile(path, e.bytes);
    }
    stringToUTF8(path, file, fileSize);
    return e.packed;
  },
  // The memory as it is when asked: it grows, and a view of it taken
  // before is then empty.
  $webHeap: function () {
    return HEAPU8;
  },
  web_draw__deps: ['$webHeap'],
  web_draw: function (width, height, scaleX, scaleY, rgba, firstRow, rows, frame) {
    Module.tab.draw(width, height, scaleX, scaleY, webHeap, rgba, firstRow, rows, frame);
  },
  web_waiting: function (waitingForKey) {
    Module.tab.waiting(!!waitingForKey);
  },
  web_beep: function (frequencyHz, durationMs) {
    Module.tab.beep(frequencyHz, durationMs);
  },
  // The screen's rows in words, a line each, whether they lie over a
  // picture, and the cursor's row (-1 for none).
  web_text: function (rows, graphics, cursorRow) {
    Module.tab.text(UTF8ToString(rows).split('\n').slice(0, -1), !!graphics, cursorRow);
  },
  web_say: function (lines) {
    Module.tab.say(UTF8ToString(lines).split('\n').slice(0, -1));
  },
  web_ended: function (exitCode, stopped, blank) {
    Module.tab.ended(exitCode, !!stopped, !!blank);
  },
  web_refused: function (why) {
    Module.tab.refused(UTF8ToString(why));
  },
  web_replay: function (over, note) {
    Module.tab.replay(!!over, UTF8ToString(note));
  },
  web_run_text: function (text) {
    Module.tab.runText(UTF8ToString(text));
  },
  web_take_keys: function (codes) {
    Module.tab.takeKeys(UTF8ToString(codes).split(' ').filter(Boolean));
  },
  web_fetch_file__deps: ['$FS'],
  web_fetch_file: function (name, folder) {
    var file = UTF8ToString(name);
    var path = UTF8ToString(folder) + '/' + file;
    return Asyncify.handleSleep(function (wakeUp) {
      Module.tab.fetchFile(file).then(function (bytes) {
        FS.writeFile(path, bytes);
        wakeUp(1);
      }, function () {
        wakeUp(0);
      });
    });
  },
});
