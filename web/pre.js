// Runs inside the game's script before its start-up: the browser's storage is mounted at /state
// and read back before main runs; a browser that refuses it leaves Module.storageRefused set. The
// page reads the storage while the files come in (Module.storedState): its files are then placed
// in /state at once, and the storage is read here only when the page could not, or opened it
// otherwise than the runtime would.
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
  var readBack = function () {
    try {
      FS.syncfs(true, function (error) {
        if (error) Module['storageRefused'] = true;
        removeRunDependency('state');
      });
    } catch (error) {
      Module['storageRefused'] = true;
      removeRunDependency('state');
    }
  };
  Module['storedState'].then(function (read) {
    if (read.version !== IDBFS.DB_VERSION || read.storeName !== IDBFS.DB_STORE_NAME) {
      read.db.close();
      return readBack();
    }
    IDBFS.dbs['/state'] = read.db;
    try {
      placeStoredFiles(read.paths, read.entries);
    } catch (error) {
      Module['storageRefused'] = true;
    }
    removeRunDependency('state');
  }, readBack);
});

// The stored folders and files, as the runtime's own read-back makes them, each with its stored
// mode and time; what /state already holds is left as it is. The storage gives its paths in
// order, and entries in the order of their paths, so a folder comes before its files.
function placeStoredFiles(paths, entries) {
  paths.forEach(function (path, i) {
    var entry = entries[i];
    if (FS.analyzePath(path).exists) return;
    if (FS.isDir(entry['mode'])) {
      FS.mkdirTree(path, entry['mode']);
    } else if (FS.isFile(entry['mode'])) {
      FS.writeFile(path, entry['contents'], { canOwn: true });
    } else {
      return;
    }
    FS.chmod(path, entry['mode']);
    FS.utime(path, entry['timestamp'], entry['timestamp']);
  });
}

// Called when a folder under /state is flushed: its files go to IndexedDB, each one alone, in one
// transaction that reads the stored copy first. Another tab of the page keeps the same storage
// with a copy of its own in memory, so a whole copy written back would undo that tab's saves; and
// a best level stored higher than ours (another tab saved it) is kept, taken into our copy and
// shown, so that the higher value wins whichever tab writes last.
Module['persistState'] = function () {
  if (Module['storageRefused']) return;
  var mount = '/state';
  var fail = function (error) {
    console.warn('Best level: the browser did not keep it (' + error + ')');
  };
  IDBFS.getDB(mount, function (error, db) {
    if (error) return fail(error);
    var transaction;
    try {
      transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
    } catch (e) {
      return fail(e);
    }
    var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
    var adopted = [];
    transaction.onerror = function (event) {
      event.preventDefault();
      fail(transaction.error);
    };
    transaction.oncomplete = function () {
      adopted.forEach(function (level) { Module['_coilrun_adopt_best_level'](level); });
    };
    persistFolder(store, mount, adopted);
  });
};

// A level as the game writes it: digits and a line end, 0 to 100; null for anything else.
function parseStoredLevel(contents) {
  if (!contents) return null;
  var text = new TextDecoder().decode(contents);
  if (!/^[0-9]+\n$/.test(text)) return null;
  var level = Number(text.slice(0, -1));
  return level <= 100 ? level : null;
}

// The folders as they are, for a reload to make them again before their files; nothing removed.
function persistFolder(store, folder, adopted) {
  FS.readdir(folder).forEach(function (name) {
    if (name === '.' || name === '..') return;
    var path = folder + '/' + name;
    var entry = FS.stat(path);
    if (FS.isDir(entry.mode)) {
      store.put({ 'timestamp': entry.mtime, 'mode': entry.mode }, path);
      persistFolder(store, path, adopted);
    } else if (FS.isFile(entry.mode)) {
      persistFile(store, path, entry, name === 'best-level' ? adopted : null);
    }
  });
}

function persistFile(store, path, stat, adopted) {
  var contents = FS.readFile(path);
  var put = function () {
    store.put({ 'timestamp': stat.mtime, 'mode': stat.mode, 'contents': contents }, path);
  };
  if (!adopted) return put();
  store.get(path).onsuccess = function (event) {
    var stored = event.target.result;
    var storedLevel = parseStoredLevel(stored && stored['contents']);
    var ourLevel = parseStoredLevel(contents);
    if (storedLevel === null || ourLevel === null || storedLevel <= ourLevel) return put();
    FS.writeFile(path, stored['contents']);
    FS.utime(path, stored['timestamp'], stored['timestamp']);
    adopted.push(storedLevel);
  };
}
