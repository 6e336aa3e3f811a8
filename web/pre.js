// Runs inside the game's script before its start-up: the browser's storage is mounted at /state
// and read back before main runs; a browser that refuses it leaves Module.storageRefused set.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/state');
  // Without IndexedDB (storage switched off) emscripten's IndexedDB file system stops the page.
  if (typeof indexedDB === 'undefined' || !indexedDB) {
    Module['storageRefused'] = true;
    return;
  }
  try {
    FS.mount(IDBFS, {}, '/state');
  } catch (error) {
    Module['storageRefused'] = true;
    return;
  }
  addRunDependency('state');
  try {
    FS.syncfs(true, function (error) {
      if (error) Module['storageRefused'] = true;
      removeRunDependency('state');
    });
  } catch (error) {
    Module['storageRefused'] = true;
    removeRunDependency('state');
  }
});

// Called when a folder under /state is flushed: the file system's changes go to IndexedDB.
Module['persistState'] = function () {
  if (Module['storageRefused']) return;
  FS.syncfs(false, function (error) {
    if (error) console.warn('Best level: the browser did not keep it (' + error + ')');
  });
};
