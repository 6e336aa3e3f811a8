// The page's static server: scripts/run-web.sh serves the built site with it, and the browser
// tests and measurements import it, so that what they measure is what a player is sent. Each
// file goes out as the brotli or gzip copy beside it when the browser accepts that encoding, with
// its type, an ETag and "no-cache": the files keep their names from build to build, so a browser
// asks again each visit and gets 304 when nothing changed (the service worker spares it even that).
// Usage as a program: node serve.mjs FOLDER [PORT]
import { createHash } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// The encodings a request accepts, from its Accept-Encoding ("br;q=0" refuses br).
function accepted(header) {
  const names = new Set();
  for (const part of (header ?? '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) names.add(name);
  }
  return names;
}

const isFile = (path) => statSync(path, { throwIfNoEntry: false })?.isFile() ?? false;

// The copy of file to send for accept-encoding: { path, encoding } (encoding null for the file).
function variant(file, acceptEncoding) {
  const names = accepted(acceptEncoding);
  for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
    if (names.has(encoding) && isFile(file + suffix)) return { path: file + suffix, encoding };
  }
  return { path: file, encoding: null };
}

// The file under root that a URL path names, or null (outside root, missing, a folder without
// index.html). Compressed copies are never served by their own names.
function lookUp(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  let file = normalize(join(root, decoded));
  if (file !== root && !file.startsWith(root + sep)) return null;
  if (decoded.endsWith('/') || file === root) file = join(file, 'index.html');
  if (/\.(br|gz)$/.test(file)) return null;
  return isFile(file) ? file : null;
}

// Serves folders (URL prefix -> folder; '/' for the site at the top, '/site/' under a name) on
// port (0: one of the system's choosing) of 127.0.0.1. Returns { server, base, bytesSent(),
// requests }: bytesSent counts every byte written to the sockets, headers included; requests
// lists { path, status, encoding } in order.
export async function serveSite(folders, { port = 0 } = {}) {
  const roots = Object.entries(folders).map(([prefix, folder]) => [prefix, resolve(folder)]);
  const etags = new Map();  // path -> [mtimeMs, size, etag]
  const etagOf = (path) => {
    const { mtimeMs, size } = statSync(path);
    const known = etags.get(path);
    if (known && known[0] === mtimeMs && known[1] === size) return known[2];
    const etag = `"${createHash('sha256').update(readFileSync(path)).digest('hex').slice(0, 32)}"`;
    etags.set(path, [mtimeMs, size, etag]);
    return etag;
  };
  const sockets = new Set();
  let closedBytes = 0;
  const requests = [];

  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const entry = roots.find(([prefix]) => url.pathname.startsWith(prefix));
    const file = entry && lookUp(entry[1], url.pathname.slice(entry[0].length));
    const record = { path: url.pathname, status: 404, encoding: null };
    requests.push(record);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      record.status = 405;
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found\n');
      return;
    }
    const { path, encoding } = variant(file, request.headers['accept-encoding']);
    // A copy's tag differs from the file's own, as its bytes do.
    const etag = etagOf(path);
    const headers = {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: etag,
      Vary: 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    if (encoding) headers['Content-Encoding'] = encoding;
    record.encoding = encoding;
    const tags = (request.headers['if-none-match'] ?? '').split(',').map((t) => t.trim());
    if (tags.includes(etag) || tags.includes('*')) {
      record.status = 304;
      response.writeHead(304, headers).end();
      return;
    }
    const body = readFileSync(path);
    record.status = 200;
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => {
      closedBytes += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', done);
  });
  const bytesSent = () => [...sockets].reduce((sum, s) => sum + s.bytesWritten, closedBytes);
  return { server, base: `http://127.0.0.1:${server.address().port}`, bytesSent, requests };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const [folder, port = '8080'] = process.argv.slice(2);
  if (!folder || !/^\d+$/.test(port) || Number(port) > 65535) {
    console.error('Usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  try {
    await serveSite({ '/': folder }, { port: Number(port) });
  } catch (error) {
    console.error(`Cannot serve on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  }
}
