// The page in Debian's chromium, headless, with real page loads, real key events and the real
// console. Usage: node run.mjs SITE DESKTOP-TITLE.png DESKTOP-LINES.txt WORK-FOLDER
// (run.sh makes the desktop's title picture and lines and calls this).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { count, eatOnce, grab, ink, launch, openAtTitle, openPage, peek, readRgb, serve,
         setMinimised, sleep, tap, TITLE, waitFirstFrame, waitLine } from './lib.mjs';
import { deviceCases } from './devices.mjs';
import { visitCases } from './visits.mjs';
import { contextCases } from './context.mjs';
import { webappCases } from './webapp.mjs';

const [site, desktopTitle, desktopLines, work] = process.argv.slice(2);
const { server, base } = await serve({ site });
const url = `${base}/site/`;
const browser = await launch();
const results = [];

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Records every AudioContext the page makes and every sound it starts, with the context's state.
// Headless chromium lets sound start without a gesture whatever --autoplay-policy says, so each
// context starts suspended here, as a browser holds it before the visitor's first gesture.
function watchAudio() {
  window.audioWatch = { contexts: [], starts: [] };
  const Base = window.AudioContext;
  window.AudioContext = class extends Base {
    constructor(...args) {
      super(...args);
      this.suspend();
      window.audioWatch.contexts.push(this);
    }
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    window.audioWatch.starts.push(this.context.state);
    return start.apply(this, args);
  };
}
const audioState = (page) => peek(page, `({
  states: window.audioWatch.contexts.map((c) => c.state),
  starts: [...window.audioWatch.starts],
})`);

const startPage = (options) => openAtTitle(browser, url, options);

// The lines up to the first "FSM: Start Playing", the tile printout's rows (where the food lies
// at random) written as one pattern.
function linesToPlay(lines) {
  const end = lines.indexOf('FSM: Start Playing');
  return lines.slice(0, end + 1).map((l) => (/^[0-9a-f]{16}$/.test(l) ? '<tile row>' : l));
}

const cases = {
  async 'title screen matches the desktop build'() {
    const { page, context } = await startPage();
    // The page's own fullscreen button is no part of the game's picture.
    await page.evaluate(() => { document.getElementById('fullscreen').hidden = true; });
    await sleep(300);
    const shot = join(work, 'title-browser.png');
    const browserPicture = await grab(page, shot);
    const desktopPicture = readRgb(desktopTitle);
    check(browserPicture.width === desktopPicture.width &&
          browserPicture.height === desktopPicture.height, 'pictures of different sizes');
    // The subtitle blinks once a second: its rows (below the title) are left out.
    let over = 0;
    let worst = 0;
    const { width, height } = browserPicture;
    for (let y = 0; y < height; ++y) {
      if (y >= 390 && y < 450) continue;
      for (let x = 0; x < width; ++x) {
        const i = 3 * (y * width + x);
        let d = 0;
        for (let c = 0; c < 3; ++c) {
          d = Math.max(d, Math.abs(browserPicture.rgb[i + c] - desktopPicture.rgb[i + c]));
        }
        worst = Math.max(worst, d);
        if (d > 24) ++over;
      }
    }
    const share = over / (width * (height - 60));
    console.log(`  title: ${over} pixels (${(100 * share).toFixed(3)} %) differ by more than ` +
                `24 of 255, the largest difference ${worst}`);
    check(share <= 0.005, `${over} pixels differ by more than 24 (${shot} vs ${desktopTitle})`);
    await context.close();
  },

  async 'the page players get carries no measurement: no start-up marks, no "?draw=plain"'() {
    const script = readFileSync(join(site, 'coilrun.js'), 'utf8');
    check(!script.includes('performance.mark'), 'coilrun.js marks its start-up');
    check(!/get\(["']draw["']\)/.test(script), 'coilrun.js reads "?draw=plain"');
    const { page, context } = await startPage();
    const marks = await peek(page, "performance.getEntriesByType('mark').map((m) => m.name)");
    check(marks.length === 0, `the page made marks: ${marks.join(', ')}`);
    await context.close();
  },

  async 'a played game: keys, sound, the desktop lines, no errors, best level kept'() {
    const opened = await openPage(browser);
    const { page, log, context } = opened;
    await page.evaluateOnNewDocument(watchAudio);
    await page.goto(url);
    await waitFirstFrame(page);
    await waitLine(log, TITLE);
    const before = await audioState(page);
    check(before.states.length === 1 && before.states[0] === 'suspended',
          `audio before any key: ${JSON.stringify(before)}`);
    // Escape cannot close a tab: it changes nothing.
    await tap(page, 'Escape');
    await sleep(300);
    check(!log.lines.includes('Exiting'), 'Escape printed "Exiting"');
    const food = await eatOnce(page, log);
    const after = await audioState(page);
    check(after.states[0] === 'running', `audio after the first key: ${JSON.stringify(after)}`);
    check(after.starts.slice(before.starts.length).every((s) => s === 'running'),
          `a sound started while audio was held back: ${JSON.stringify(after)}`);
    const desktop = readFileSync(desktopLines, 'utf8').split('\n');
    check(JSON.stringify(linesToPlay(log.lines)) === JSON.stringify(linesToPlay(desktop)),
          `lines differ from the desktop's:\n${linesToPlay(log.lines).join('\n')}\n--- desktop:\n` +
          linesToPlay(desktop).join('\n'));
    console.log(`  ate the food at (${food.column}, ${food.row}); sounds started: ` +
                `${after.starts.length}`);
    await waitLine(log, 'Detected leaving playfield', { seconds: 30 });
    await waitLine(log, TITLE, { times: count(log, TITLE) + 1, seconds: 30 });
    const glError = await page.evaluate(() => Module.ctx.getError());
    check(glError === 0, `WebGL error ${glError} after the game`);
    check(log.errors.length === 0, `console errors:\n${log.errors.join('\n')}`);

    // The best level survives a reload: read back from the browser's storage, and shown. It is
    // the foods this game ate: a new food can lie in the snake's way after the first.
    const eaten = count(log, 'Inserted new body segment before tail');
    log.lines.length = 0;
    await page.reload();
    await waitFirstFrame(page);
    await waitLine(log, TITLE);
    const kept = await page.evaluate(() => Module.FS.readFile('/state/coilrun/best-level',
                                                              { encoding: 'utf8' }));
    check(kept === `${eaten}\n`,
          `best level after a reload: ${JSON.stringify(kept)}, after eating ${eaten}`);
    const best = ink(await grab(page, join(work, 'best.png')), 1080, 0, 200, 60);
    check(best && best.right > 1240,
          `no "Best ${eaten}" in the top-right corner: ${JSON.stringify(best)}`);

    // A damaged value is reported once, counts as no best and stays as it was.
    await page.evaluate(() => new Promise((resolve) => {
      Module.FS.writeFile('/state/coilrun/best-level', '1x\n');
      Module.FS.syncfs(false, resolve);
    }));
    log.lines.length = 0;
    await page.reload();
    await waitFirstFrame(page);
    await waitLine(log, TITLE);
    const reports = log.lines.filter((l) => l.startsWith('Best level: ignoring'));
    check(reports.length === 1, `reports of the damaged value: ${JSON.stringify(reports)}`);
    const damaged = await page.evaluate(() => Module.FS.readFile('/state/coilrun/best-level',
                                                                 { encoding: 'utf8' }));
    check(damaged === '1x\n', `the damaged value was touched: ${JSON.stringify(damaged)}`);
    await context.close();
  },

  async 'storage refused: said once, the game plays on'() {
    const { page, log, context } = await openPage(browser);
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'indexedDB', { value: undefined });
    });
    await page.goto(url);
    await waitFirstFrame(page);
    await waitLine(log, TITLE);
    const said = log.lines.filter((l) => l.includes('refuses its storage'));
    check(said.length === 1, `storage refusal said ${said.length} times`);
    await tap(page, 'Space');
    await waitLine(log, 'FSM: Start Playing', { seconds: 20 });
    await context.close();
  },

  async 'a hidden tab pauses play'() {
    const { page, log, context } = await startPage();
    await tap(page, 'Space');
    await waitLine(log, 'FSM: Start Playing', { seconds: 20 });
    // A hidden page gets no frames: the pause shows in the first frame after it comes back, and
    // the time it was hidden moved nothing.
    await setMinimised(page, true);
    await sleep(4000);
    check(!(await peek(page, 'document.hasFocus()')), 'the minimised page kept the focus');
    await setMinimised(page, false);
    await waitLine(log, 'Paused', { seconds: 10 });
    await sleep(8000);
    check(!log.lines.some((l) => l.startsWith('Detected')), 'play went on after the tab was hidden');
    await context.close();
  },

  async 'resize and a device pixel ratio of 2: labels centred and sharp'() {
    const plain = await startPage({ width: 1000, height: 600, scale: 1 });
    const one = ink(await grab(plain.page, join(work, 'dpr1.png')), 200, 200, 600, 110);
    await plain.context.close();
    const { page, context } = await startPage({ width: 1000, height: 600, scale: 2 });
    const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    check(size[0] === 2000 && size[1] === 1200, `canvas ${size} at a ratio of 2`);
    const two = ink(await grab(page, join(work, 'dpr2.png')), 400, 400, 1200, 220);
    check(one && two, 'no title ink');
    check(Math.abs(two.left + two.right - 2000) <= 4, `title not centred: ${JSON.stringify(two)}`);
    check(Math.abs((two.bottom - two.top) - 2 * (one.bottom - one.top)) <= 3,
          `title not twice as high: ${JSON.stringify({ one, two })}`);
    // Rasterised for the ratio, the ink's edges stay as narrow as on the plain page.
    check(two.edge < 1.7 * one.edge, `blurred title: ${JSON.stringify({ one, two })}`);
    await page.setViewport({ width: 700, height: 500, deviceScaleFactor: 2 });
    await sleep(500);
    const resized = ink(await grab(page, join(work, 'resized.png')), 100, 300, 1200, 220);
    check(resized && Math.abs(resized.left + resized.right - 1400) <= 4,
          `title not centred after a resize: ${JSON.stringify(resized)}`);
    await context.close();
  },

  async 'the game files: a damaged model shows the desktop\'s message, a failed fetch says so'() {
    const script = readFileSync(join(site, 'coilrun.js'), 'utf8');
    const [, start, end] = /"filename":"\/assets\/mesh\/snake\/head\.gltf","start":(\d+),"end":(\d+)/
      .exec(script);
    const data = readFileSync(join(site, 'coilrun.data'));
    data.fill('x', Number(start), Number(end));  // as run.sh damaged the desktop's copy
    const desktopMessage = readFileSync(join(work, 'damaged-desktop.txt'), 'utf8').split('\n')[0];
    check(desktopMessage.startsWith('Error loading gltf: '), `desktop: ${desktopMessage}`);
    for (const [how, expected] of [['damaged', desktopMessage],
                                   ['missing', 'Error loading the game: coilrun.data could not be fetched']]) {
      const { page, context } = await openPage(browser);
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (!request.url().endsWith('/coilrun.data')) request.continue();
        else if (how === 'missing') request.respond({ status: 404, body: '' });
        else request.respond({ status: 200, contentType: 'application/octet-stream', body: data });
      });
      await page.goto(url);
      await page.waitForFunction(() => /^Error/.test(document.getElementById('message').textContent),
                                 { timeout: 60000 });
      const shown = await page.evaluate(() => ({
        text: document.getElementById('message').textContent,
        visible: !document.getElementById('status').hidden,
      }));
      check(shown.visible && shown.text === expected,
            `${how} data: the page shows ${JSON.stringify(shown)}, expected ${JSON.stringify(expected)}`);
      await context.close();
    }
  },

  async 'the fullscreen button: the game follows the screen, and Space still starts'() {
    // The window's own size, not an emulated one, so that fullscreen can change it (to the
    // headless screen's 800 x 600).
    const { page, log, context } = await openPage(browser);
    const session = await page.createCDPSession();
    const { windowId } = await session.send('Browser.getWindowForTarget');
    await session.send('Browser.setWindowBounds', { windowId, bounds: { width: 1000, height: 600 } });
    await page.setViewport(null);
    await page.goto(url);
    await waitFirstFrame(page);
    await waitLine(log, TITLE);
    const button = await page.$('#fullscreen');
    check(await button.evaluate((b) => !b.hidden), 'no fullscreen button');
    const canvasSize = () => page.evaluate(() => [Module.canvas.width, Module.canvas.height,
                                                  innerWidth, innerHeight]);
    const windowed = await canvasSize();
    await button.click();
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 10000 });
    await sleep(500);
    const [width, height, innerWidth, innerHeight] = await canvasSize();
    check(width === innerWidth && height === innerHeight &&
          (width !== windowed[0] || height !== windowed[1]),
          `canvas ${width} x ${height} in a fullscreen page of ${innerWidth} x ${innerHeight}, ` +
          `windowed ${windowed}`);
    const title = ink(await grab(page, join(work, 'fullscreen.png')), 0, 0, width, height / 2);
    check(title && Math.abs(title.left + title.right - width) <= 4,
          `title not centred in fullscreen: ${JSON.stringify(title)}`);
    check(await page.evaluate(() => document.activeElement?.id !== 'fullscreen'),
          'the button kept the keyboard focus');
    await tap(page, 'Space');
    await waitLine(log, 'FSM: Start Playing', { seconds: 20 });
    await button.click();
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 10000 });
    await sleep(500);
    const back = await canvasSize();
    check(back[0] === windowed[0] && back[1] === windowed[1],
          `canvas ${back} after leaving fullscreen, ${windowed} before`);
    await context.close();
  },

  async 'a browser without WebGL 2 is told so before any of the game is fetched'() {
    const refused = (whole) => {
      if (whole) {
        delete window.WebGL2RenderingContext;
        return;
      }
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
      };
    };
    const ways = [
      { lack: 'no WebGL 2 at all', whole: true },
      { lack: 'every WebGL 2 context refused', whole: false },
      { lack: 'WebGL 2 switched off', switches: ['--disable-webgl2'] },
      { lack: 'all 3D switched off', switches: ['--disable-3d-apis'] },
    ];
    for (const { lack, whole, switches } of ways) {
      const lacking = switches ? await launch(switches) : browser;
      const { page, context } = await openPage(lacking);
      const fetched = [];
      page.on('request', (request) => {
        if (/coilrun\.(js|wasm|data)$/.test(request.url())) fetched.push(request.url());
      });
      if (!switches) await page.evaluateOnNewDocument(refused, whole);
      await page.goto(url);
      await page.waitForFunction(() => /lacks WebGL 2/.test(document.getElementById('message')
                                                              .textContent), { timeout: 30000 });
      await sleep(500);
      const shown = await page.evaluate(() => !document.getElementById('status').hidden &&
                                               document.getElementById('status')
                                                 .classList.contains('failed'));
      check(shown, `no message shown for ${lack}`);
      check(fetched.length === 0, `${lack}: fetched ${fetched.join(', ')}`);
      await context.close();
      if (switches) await lacking.close();
    }
  },
};

Object.assign(cases, deviceCases({ browser, url, work }));
Object.assign(cases, visitCases({ browser, url, work }));
Object.assign(cases, contextCases({ browser, url, work }));
Object.assign(cases, webappCases({ browser, url, site, work }));

const only = process.env.BROWSER_TESTS ? new RegExp(process.env.BROWSER_TESTS) : null;
let failed = 0;
for (const [name, run] of Object.entries(cases)) {
  if (only && !only.test(name)) continue;
  const start = Date.now();
  try {
    await run();
    console.log(`ok   ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.stack ?? error}`);
  }
}
await browser.close();
server.close();
process.exit(failed === 0 ? 0 : 1);
