#!/usr/bin/env python3
"""stamp.py SITE: writes into a built site what its page and its service worker must know of the
build: in index.html the size of each file the game loads (for the loading line), in sw.js each
file's SHA-256 and the build's name made from them. Run after every change to the site's files."""
import hashlib
import json
import pathlib
import re
import sys

site = pathlib.Path(sys.argv[1])
loaded = ['coilrun.js', 'coilrun.wasm', 'coilrun.data']
# The home screen's large icon is left to the browser to fetch when it installs the page.
cached = ['index.html', *loaded, 'manifest.webmanifest', 'icon-192.png']


def replace_line(path, pattern, line):
    text = path.read_text(encoding='utf-8')
    stamped, count = re.subn(pattern, lambda _: line, text, count=1, flags=re.M)
    if count != 1:
        sys.exit(f'stamp.py: no line matching {pattern!r} in {path}')
    path.write_text(stamped, encoding='utf-8')


sizes = {name: (site / name).stat().st_size for name in loaded}
replace_line(site / 'index.html', r'^  const gameBytes = .*$',
             f'  const gameBytes = {json.dumps(sizes)};')
hashes = {name: hashlib.sha256((site / name).read_bytes()).hexdigest() for name in cached}
build = hashlib.sha256(json.dumps(hashes, sort_keys=True).encode()).hexdigest()[:16]
replace_line(site / 'sw.js', r'^const FILES = .*$', f'const FILES = {json.dumps(hashes)};')
replace_line(site / 'sw.js', r"^const BUILD = .*$", f"const BUILD = '{build}';")
print(build)
