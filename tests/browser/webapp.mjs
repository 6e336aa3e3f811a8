// The page as a web app: installable, kept by its service worker for a visit without the network,
// a new build taken whole, the transfer as the page's own server sends it, an honest loading
// line, the title's prompt on a phone, and the page in another site's frame. run.mjs runs these
// cases with its own; the cases that change what is served or take the network away use servers
// of their own.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fieldBox } from './devices.mjs';
import { count, grab, openPage, peek, serve, sleep, tap, waitFirstFrame, waitLine }
  from './lib.mjs';

const TITLE = 'FSM: I am now in Title Sequence START event';
const START = 'FSM: Start Playing';
const TRANSFER_BUDGET = 650000;
const scripts = fileURLToPath(new URL('../../scripts/web/', import.meta.url));

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function waitFor(page, expression, what, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  while (!(await peek(page, expression))) {
    if (Date.now() > end) throw new Error(`${what}: not in ${seconds} s`);
    await sleep(50);
  }
}

// The service worker holds the build whose name site/sw.js carries, and no other.
function buildOf(site) {
  return /^const BUILD = '([0-9a-f]+)';$/m.exec(readFileSync(join(site, 'sw.js'), 'utf8'))[1];
}
const holdsOnly = (build) => `navigator.serviceWorker.getRegistration().then((r) =>
  r?.active?.state === 'activated' && caches.keys().then((k) => k.join() === 'coilrun-${build}'))`;

// A first visit to site, served by the page's own server: the title shown and the service
// worker holding the build. Returns the page, its console, and the server (its bytes and
// requests so far).
export async function firstVisit(browser, site) {
  const served = await serve({ site });
  const opened = await openPage(browser);
  await opened.page.goto(`${served.base}/site/`);
  await waitFirstFrame(opened.page);
  await waitLine(opened.log, TITLE);
  await waitFor(opened.page, holdsOnly(buildOf(site)), 'the service worker holding the build');
  await sleep(500);  // anything the browser still fetches for the page (its icon) comes in
  return { ...opened, served, url: `${served.base}/site/` };
}

// The bytes a first visit costs, headers and the service worker's own requests included.
export async function firstVisitBytes(browser, site) {
  const visit = await firstVisit(browser, site);
  const bytes = visit.served.bytesSent();
  const requests = visit.served.requests.map((r) => `${r.path} ${r.status} ${r.encoding ?? '-'}`);
  await visit.context.close();
  visit.served.server.close();
  return { bytes, requests };
}

export async function reloadToTitle(page, log) {
  const titles = count(log, TITLE);
  const start = Date.now();
  await page.reload();
  await waitLine(log, TITLE, { times: titles + 1 });
  return Date.now() - start;
}

// The white ink (the labels') in a picture: a mask of pixels.
function whiteMask({ width, height, rgb }) {
  const mask = new Uint8Array(width * height);
  for (let i = 0; i < width * height; ++i) {
    mask[i] = Math.min(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]) > 225 ? 1 : 0;
  }
  return mask;
}

function boxOf(width, height, test) {
  let box = null;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      if (!test(y * width + x)) continue;
      if (!box) box = { left: x, right: x, top: y, bottom: y };
      box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
    }
  }
  return box;
}

// The title screen's prompt, which blinks once a second: the white ink that comes and goes
// between pictures taken over two seconds, and the field it is drawn over. Also whether any
// steady white ink (the title's) lies inside the prompt's box.
async function titlePrompt(page, work, name) {
  const pictures = [];
  for (let i = 0; i < 5; ++i) {
    pictures.push(await grab(page, join(work, `${name}-${i}.png`)));
    await sleep(450);
  }
  const { width, height } = pictures[0];
  const masks = pictures.map(whiteMask);
  const inks = masks.map((m) => m.reduce((a, b) => a + b, 0));
  const shown = masks[inks.indexOf(Math.max(...inks))];
  const hidden = masks[inks.indexOf(Math.min(...inks))];
  const prompt = boxOf(width, height, (i) => shown[i] && !hidden[i]);
  check(prompt, `no blinking prompt in ${name}`);
  let steadyInside = 0;
  for (let y = prompt.top; y <= prompt.bottom; ++y) {
    for (let x = prompt.left; x <= prompt.right; ++x) steadyInside += hidden[y * width + x];
  }
  return { prompt, field: fieldBox(pictures[0]), steadyInside, width, height };
}

export function webappCases({ browser, url, site, work }) {
  return {
    async 'installable: manifest, icons and theme colour, and no error from chromium\'s check'() {
      // Chromium installs nothing from a private window, which openPage's contexts are.
      const page = await browser.defaultBrowserContext().newPage();
      await page.setViewport({ width: 1280, height: 720 });
      await page.goto(url);
      await waitFirstFrame(page);
      const session = await page.createCDPSession();
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      check(installabilityErrors.length === 0,
            `installability errors: ${JSON.stringify(installabilityErrors)}`);
      const { errors, data } = await session.send('Page.getAppManifest');
      check(errors.length === 0 && data, `manifest errors: ${JSON.stringify(errors)}`);
      const manifest = JSON.parse(data);
      const theme = await page.$eval('meta[name="theme-color"]', (m) => m.content);
      check(manifest.theme_color === '#1a181f' && manifest.background_color === '#1a181f' &&
            theme === '#1a181f', `colours: ${JSON.stringify({ manifest, theme })}`);
      // Each icon is the size it claims, and one of them may be cut to a launcher's shape.
      for (const icon of manifest.icons) {
        const size = execFileSync('identify', ['-format', '%wx%h', join(site, icon.src)]).toString();
        check(size === icon.sizes, `${icon.src} is ${size}, the manifest says ${icon.sizes}`);
      }
      const sizes = manifest.icons.map((i) => i.sizes);
      check(sizes.includes('192x192') && sizes.includes('512x512') &&
            manifest.icons.some((i) => i.purpose === 'maskable'), `icons: ${sizes}`);
      await page.close();
    },

    async 'transfer: a first visit within the budget, a repeat visit asks only for the page'() {
      const visit = await firstVisit(browser, site);
      const bytes = visit.served.bytesSent();
      console.log(`  first visit: ${bytes} B over the wire (budget ${TRANSFER_BUDGET} B)`);
      const big = visit.served.requests.filter((r) => /\.(js|wasm|data)$/.test(r.path) &&
                                                      r.status === 200);
      check(big.length > 0 && big.every((r) => r.encoding === 'br'),
            `not sent as brotli: ${JSON.stringify(visit.served.requests)}`);
      check(bytes <= TRANSFER_BUDGET, `${bytes} B over the wire`);
      // The service worker keeps the game's own files and nothing else.
      const kept = await peek(visit.page, `caches.keys().then((names) => Promise.all(names.map(
        (name) => caches.open(name).then((c) => c.keys()).then((r) => r.map((q) => q.url)))))
        .then((lists) => lists.flat().sort())`);
      const expected = ['coilrun.data', 'coilrun.js', 'coilrun.wasm', 'icon-192.png', 'index.html',
                        'manifest.webmanifest'].map((name) => visit.url + name);
      check(JSON.stringify(kept) === JSON.stringify(expected), `kept: ${JSON.stringify(kept)}`);
      const before = visit.served.requests.length;
      await visit.page.goto(visit.url);
      await waitLine(visit.log, TITLE, { times: 2 });
      await sleep(500);
      const again = visit.served.requests.slice(before);
      console.log(`  repeat visit: ${again.map((r) => `${r.path} ${r.status}`).join(', ')}`);
      check(again.every((r) => /\/(index\.html|sw\.js)?$/.test(r.path) && r.status === 304),
            `a repeat visit fetched ${JSON.stringify(again)}`);
      check(again.some((r) => /\/(index\.html)?$/.test(r.path)), 'the page was not revalidated');
      await visit.context.close();
      visit.served.server.close();
    },

    async 'offline: a reload without the network reaches the title and plays'() {
      const visit = await firstVisit(browser, site);
      const { page, log } = visit;
      // Five of each: a reload takes 90 to 210 ms on a busy machine, too loose for three.
      const online = [];
      for (let i = 0; i < 5; ++i) online.push(await reloadToTitle(page, log));
      visit.served.server.close();
      visit.served.server.closeAllConnections();
      const offline = [];
      for (let i = 0; i < 5; ++i) offline.push(await reloadToTitle(page, log));
      console.log(`  reload to the title: online ${online.join(' ')} ms, offline ` +
                  `${offline.join(' ')} ms (medians ${median(online)}, ${median(offline)})`);
      check(median(offline) <= 1.5 * median(online), 'the offline reload is slow');
      const games = count(log, START);
      await tap(page, 'Space');
      await waitLine(log, START, { times: games + 1, seconds: 20 });
      await waitLine(log, 'Detected leaving playfield', { seconds: 30 });
      await visit.context.close();
    },

    async 'a new build: the old one whole until the new one is all in, then the new one'() {
      const copy = join(work, 'new-build');
      rmSync(copy, { recursive: true, force: true });
      cpSync(site, copy, { recursive: true });
      const visit = await firstVisit(browser, copy);
      const { page, log } = visit;
      // Build B: its script and its page each say so.
      writeFileSync(join(copy, 'coilrun.js'),
                    readFileSync(join(copy, 'coilrun.js'), 'utf8') + '\nwindow.scriptBuild = "B";\n');
      writeFileSync(join(copy, 'index.html'), readFileSync(join(copy, 'index.html'), 'utf8')
        .replace('</head>', '<script>window.pageBuild = "B";</script>\n</head>'));
      const newBuild = execFileSync('python3', [join(scripts, 'stamp.py'), copy]).toString().trim();
      execFileSync('bash', [join(scripts, 'compress.sh'), copy]);
      const builds = async () => peek(page, 'String(window.pageBuild) + " " + String(window.scriptBuild)');
      const seen = [];
      await reloadToTitle(page, log);
      seen.push(await builds());
      await waitFor(page, holdsOnly(newBuild), 'the new build taken over', 60);
      await reloadToTitle(page, log);
      seen.push(await builds());
      console.log(`  loads after the new build went up: ${seen.join(', ')}`);
      check(['undefined undefined', 'B B'].includes(seen[0]), `a mix of builds: ${seen[0]}`);
      check(seen[1] === 'B B', `the load after the new build was taken: ${seen[1]}`);
      await visit.context.close();
      visit.served.server.close();
    },

    async 'the loading line counts every file: it rises, and 100 % only once all are in'() {
      const { page, log, context } = await openPage(browser);
      await page.evaluateOnNewDocument(() => {
        window.loadingLine = [];
        new MutationObserver(() => {
          const text = document.getElementById('message')?.textContent;
          if (text && text !== window.loadingLine.at(-1)?.[1]) {
            window.loadingLine.push([performance.now(), text]);
          }
          // The loading box taken away: the first picture is out.
          if (document.getElementById('status')?.hidden) window.firstFrameAt ??= performance.now();
        }).observe(document, { subtree: true, childList: true, characterData: true,
                               attributes: true, attributeFilter: ['hidden'] });
      });
      // About two seconds for the page's files at this rate.
      await page.emulateNetworkConditions({ download: 300 * 1024, upload: 300 * 1024, latency: 20 });
      await page.goto(url);
      await waitFirstFrame(page, 120);
      await waitLine(log, TITLE);
      const { line, lastByte, title } = await page.evaluate(() => ({
        line: window.loadingLine,
        lastByte: Math.max(...performance.getEntriesByType('resource')
          .filter((r) => /coilrun\.(js|wasm|data)$/.test(r.name)).map((r) => r.responseEnd)),
        title: window.firstFrameAt,
      }));
      // The page's own "Loading…", then the percentages.
      check(line[0]?.[1] === 'Loading…', `the loading line began with ${JSON.stringify(line[0])}`);
      const percents = line.slice(1).map(([, text]) => Number(/(\d+)%$/.exec(text)?.[1]));
      console.log(`  ${percents.length} steps: ${percents.join(' ')}; last byte at ` +
                  `${lastByte.toFixed(0)} ms, first frame at ${title.toFixed(0)} ms`);
      check(percents.every((p) => Number.isInteger(p)), `not a percentage: ${JSON.stringify(line)}`);
      check(percents.every((p, i) => i === 0 || p > percents[i - 1]), 'the loading line went back');
      check(percents.length >= 10, 'the loading line hardly moved');
      const full = line.find(([, text]) => text.endsWith('100%'));
      check(full && full[0] >= lastByte - 1,
            `100 % at ${full?.[0]} ms, before the last byte at ${lastByte} ms`);
      await context.close();
    },

    async 'a file the loading line counts that does not come is said so in the page'() {
      for (const file of ['coilrun.js', 'coilrun.wasm']) {
        const { page, context } = await openPage(browser);
        await page.setRequestInterception(true);
        page.on('request', (request) => {
          if (request.url().endsWith(`/${file}`)) request.respond({ status: 404, body: '' });
          else request.continue();
        });
        await page.goto(url);
        await page.waitForFunction(() => /^Error/.test(document.getElementById('message').textContent),
                                   { timeout: 60000 });
        const text = await page.$eval('#message', (m) => m.textContent);
        check(text === `Error loading the game: ${file} could not be fetched`, `${file}: ${text}`);
        await context.close();
      }
    },

    async 'the title\'s prompt: "Tap to begin" on a phone, inside the field and below the title'() {
      const results = {};
      for (const [name, options] of [
        ['phone', { width: 390, height: 844, scale: 3, touch: true }],
        ['keyboard-upright', { width: 390, height: 844, scale: 3 }],
        ['low-window', { width: 640, height: 360 }]]) {
        const { page, log, context } = await openPage(browser, options);
        await page.goto(url);
        await waitFirstFrame(page);
        await waitLine(log, TITLE);
        const finger = await page.evaluate(
          () => matchMedia('(hover: none) and (pointer: coarse)').matches);
        check(finger === (name === 'phone'), `${name}: a finger is the main pointer: ${finger}`);
        const seen = await titlePrompt(page, work, name);
        const { prompt, field } = seen;
        console.log(`  ${name}: prompt ${JSON.stringify(prompt)} over the field ` +
                    `${JSON.stringify(field)}`);
        check(prompt.left >= field.left && prompt.right <= field.right &&
              prompt.top >= field.top && prompt.bottom <= field.bottom,
              `${name}: the prompt is not inside the field's box`);
        check(seen.steadyInside === 0, `${name}: the title runs into the prompt`);
        results[name] = (prompt.right - prompt.left + 1) / (prompt.bottom - prompt.top + 1);
        await context.close();
      }
      // "Tap to begin" is short beside "Press SPACE to begin", at any scale.
      check(results.phone < 0.75 * results['keyboard-upright'],
            `the phone's prompt is as long as the keyboard's: ${JSON.stringify(results)}`);
    },

    async 'in another site\'s frame: "Click to play" until clicked, then Space starts a game'() {
      const hostFolder = join(work, 'host');
      mkdirSync(hostFolder, { recursive: true });
      writeFileSync(join(hostFolder, 'index.html'),
                    `<!doctype html><title>A game host</title><body style="margin:0">
                     <iframe src="${url}" width="800" height="450" style="border:0"></iframe>`);
      const host = await serve({ host: hostFolder });
      const { page, log, context } = await openPage(browser);
      // Each sound context starts held back, as a browser holds it before the first gesture
      // (headless chromium would not); run in the frame as in the host's page.
      await page.evaluateOnNewDocument(() => {
        window.audioContexts = [];
        const Base = window.AudioContext;
        window.AudioContext = class extends Base {
          constructor(...args) {
            super(...args);
            this.suspend();
            window.audioContexts.push(this);
          }
        };
      });
      // Another site: another host name as well as another port.
      await page.goto(`${host.base.replace('127.0.0.1', 'localhost')}/host/`);
      await waitLine(log, TITLE);
      const frame = page.frames().find((f) => f.url().startsWith(url));
      check(frame, 'no frame of the game');
      const overlay = () => frame.$eval('#clicktoplay', (o) => ({
        shown: !o.hidden, text: o.textContent, sound: window.audioContexts.map((c) => c.state) }));
      await sleep(300);
      const before = await overlay();
      check(before.shown && before.text === 'Click to play' && before.sound.join() === 'suspended',
            `before a click: ${JSON.stringify(before)}`);
      await tap(page, 'Space');
      await sleep(1500);
      check(count(log, START) === 0, 'Space reached the game before the frame had the keyboard');
      await page.mouse.click(400, 225);
      await sleep(300);
      const after = await overlay();
      check(!after.shown && after.sound.join() === 'running',
            `after the click: ${JSON.stringify(after)}`);
      check(count(log, START) === 0, 'the click started a game');
      await tap(page, 'Space');
      await waitLine(log, START, { seconds: 20 });
      // Escape cannot close a page: it pauses play.
      await tap(page, 'Escape');
      await waitLine(log, 'Paused', { seconds: 10 });
      await context.close();
      host.server.close();
    },
  };
}
