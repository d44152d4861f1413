// Runs inside tankbattle.js before the game: its arguments from the page address, the saves
// folder on IndexedDB, the page's state object and the hooks the game calls.
(function () {
  var inPage = typeof window !== 'undefined';

  // Everything the page and its tests read about the running game.
  var state = { started: false, exitCode: null, syncs: 0, syncing: false };
  if (inPage) {
    window.tankbattle = Object.assign(window.tankbattle || {}, state);
    state = window.tankbattle;
  }

  // Every "arg" query parameter, in order, is one argument.
  if (inPage && window.location && !Module['arguments']) {
    Module['arguments'] = new URLSearchParams(window.location.search).getAll('arg');
  }

  // One console message per line of the game's output, text unchanged.
  Module['print'] = function (line) { console.log(line); };
  Module['printErr'] = function (line) { console.error(line); };

  Module['preRun'] = [].concat(Module['preRun'] || []);
  Module['preRun'].push(function () {
    // The saves live in /data, loaded from IndexedDB before main runs.
    FS.mkdir('/data');
    if (inPage && typeof indexedDB !== 'undefined') {
      FS.mount(IDBFS, {}, '/data');
      addRunDependency('tankbattle-saves');
      FS.syncfs(true, function (err) {
        if (err) console.error('The saved progress could not be loaded from the browser: ' + err);
        removeRunDependency('tankbattle-saves');
      });
    }
  });

  // After every run dependency (the assets, the saves) and just before main: the harness's
  // own set-up, with the file system ready.
  var onReady = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function () {
    if (onReady) onReady();
    var hooks = inPage && window.tankbattlePreRun;
    if (Array.isArray(hooks)) hooks.forEach(function (f) { f(Module); });
  };

  var onExit = Module['onExit'];
  Module['onExit'] = function (code) {
    state.exitCode = code;
    if (onExit) onExit(code);
  };

  // Copies /data to IndexedDB after a durable write: one copy at a time, and writes made
  // during one are taken by exactly one more.
  var queued = false;
  Module['tankbattleSyncSaves'] = function () {
    if (!inPage || typeof IDBFS === 'undefined' || typeof indexedDB === 'undefined') return;
    if (state.syncing) {
      queued = true;
      return;
    }
    state.syncing = true;
    FS.syncfs(false, function (err) {
      if (err) console.error('The saved progress could not be stored in the browser: ' + err);
      state.syncs++;
      state.syncing = false;
      if (queued) {
        queued = false;
        Module['tankbattleSyncSaves']();
      }
    });
  };

  // A phone shows its keyboard only for a focused input element: one hidden input, laid
  // over the text box being edited, takes the typing and hands it to the game.
  var field = null;
  function textField() {
    if (field) return field;
    field = document.createElement('input');
    field.type = 'text';
    field.autocomplete = 'off';
    field.setAttribute('autocapitalize', 'off');
    field.setAttribute('autocorrect', 'off');
    field.spellcheck = false;
    field.setAttribute('aria-label', 'Text');
    // 16 px keeps phones from zooming in; invisible, but focusable.
    field.style.cssText = 'position:fixed;opacity:0;font-size:16px;border:0;padding:0;margin:0;' +
      'background:transparent;color:transparent;caret-color:transparent;z-index:2';
    // A space in the box lets the delete key make an edit to report.
    var reset = function () { field.value = ' '; field.setSelectionRange(1, 1); };
    field.addEventListener('input', function (e) {
      if (e.inputType && e.inputType.indexOf('delete') === 0) {
        Module['ccall']('tankbattle_text_erased', null, [], []);
      } else if (e.data) {
        Module['ccall']('tankbattle_text_typed', null, ['string'], [e.data]);
      } else {
        var typed = field.value.replace(/^ /, '');
        if (typed) Module['ccall']('tankbattle_text_typed', null, ['string'], [typed]);
      }
      reset();
    });
    field.addEventListener('focus', reset);
    document.body.appendChild(field);
    return field;
  }
  Module['tankbattleShowKeyboard'] = function (x, y, w, h) {
    if (!inPage) return;
    var canvas = Module['canvas'];
    var box = canvas ? canvas.getBoundingClientRect() : { left: 0, top: 0 };
    var f = textField();
    f.style.left = (box.left + x) + 'px';
    f.style.top = (box.top + y) + 'px';
    f.style.width = Math.max(w, 1) + 'px';
    f.style.height = Math.max(h, 1) + 'px';
    f.focus({ preventScroll: true });
  };
  // While a field is edited the input stays over it, so a tap there after the keyboard was
  // put away brings it back; once editing ends it moves off the page and taps reach the game.
  Module['tankbattleHideKeyboard'] = function () {
    if (!field) return;
    field.blur();
    field.style.left = '-10000px';
  };
})();
