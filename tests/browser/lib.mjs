// Shared by the browser tests and the page's measurements: the page's own server for built
// folders, Debian's chromium started headless with WebGL 2 on its software rasteriser, and the
// page's console read as the game's printed lines.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import puppeteer from 'puppeteer-core';
import { serveSite } from '../../scripts/web/serve.mjs';

// Serves each folder of folders (name -> path) under /name/ on a port of the system's choosing,
// with the server scripts/run-web.sh runs (compressed copies, cache rules, bytes counted).
export async function serve(folders) {
  return serveSite(Object.fromEntries(Object.entries(folders)
    .map(([name, folder]) => [`/${name}/`, folder])));
}

// extra: further switches, such as the ones that take WebGL 2 away.
export function launch(extra = []) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--no-sandbox', '--autoplay-policy=user-gesture-required', '--mute-audio', ...extra],
  });
}

// A page whose console is kept: lines (the game's printed lines, in order), errors (console
// errors and warnings, uncaught exceptions). With touch, a phone's: a touch screen, the page's
// viewport settings honoured, held on its side when wider than high.
// in: a context that already has a page, for a second tab sharing its storage.
export async function openPage(browser, { width = 1280, height = 720, scale = 1, touch = false,
                                          in: shared = null } = {}) {
  const context = shared ?? await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: scale, isMobile: touch,
                           hasTouch: touch, isLandscape: touch && width > height });
  const log = { lines: [], errors: [] };
  page.on('console', (message) => {
    if (message.type() === 'log') log.lines.push(message.text());
    else if (message.type() === 'error' || message.type() === 'warn') {
      log.errors.push(`${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => log.errors.push(`exception: ${error.message}`));
  return { context, page, log };
}

export const TITLE = 'FSM: I am now in Title Sequence START event';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function count(log, line) {
  return log.lines.filter((l) => l === line).length;
}

// Waits until line has been printed times times; throws with the console after seconds.
export async function waitLine(log, line, { times = 1, seconds = 60 } = {}) {
  const end = Date.now() + seconds * 1000;
  while (count(log, line) < times) {
    if (Date.now() > end) {
      throw new Error(`"${line}" not printed ${times} times in ${seconds} s; console:\n` +
                      [...log.lines, ...log.errors].join('\n'));
    }
    await sleep(20);
  }
}

// The value of a JavaScript expression in the page. Unlike puppeteer's evaluate, which runs as a
// user gesture and so would let the page start its sound, this one is no gesture.
export async function peek(page, expression) {
  page.peekSession ??= await page.createCDPSession();
  const { result, exceptionDetails } = await page.peekSession.send('Runtime.evaluate', {
    expression, returnByValue: true, awaitPromise: true, userGesture: false });
  if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description}`);
  return result.value;
}

// The page's first picture is out: web/index.html takes its loading box away then.
export const FIRST_FRAME_OUT = "document.getElementById('status')?.hidden === true";

export async function waitFirstFrame(page, seconds = 90) {
  const end = Date.now() + seconds * 1000;
  while (!(await peek(page, FIRST_FRAME_OUT))) {
    if (Date.now() > end) throw new Error(`no first frame in ${seconds} s`);
    await sleep(20);
  }
}

// A page of openPage's at url, once the game's title screen has begun.
export async function openAtTitle(browser, url, options) {
  const opened = await openPage(browser, options);
  await opened.page.goto(url);
  await waitFirstFrame(opened.page);
  await waitLine(opened.log, TITLE);
  return opened;
}

// Hides the page as a minimised browser window does, or shows it again.
export async function setMinimised(page, minimised) {
  const session = await page.createCDPSession();
  const { windowId } = await session.send('Browser.getWindowForTarget');
  await session.send('Browser.setWindowBounds',
                     { windowId, bounds: { windowState: minimised ? 'minimized' : 'normal' } });
  await session.detach();
}

// A key held for a few frames, as a player's tap is.
export async function tap(page, key, ms = 120) {
  await page.keyboard.down(key);
  await sleep(ms);
  await page.keyboard.up(key);
}

// A finger put down at the first point, drawn through the others, a frame's time apart, and lifted.
export async function stroke(page, points, ms = 16) {
  const finger = await page.touchscreen.touchStart(...points[0]);
  for (const point of points.slice(1)) {
    await sleep(ms);
    await finger.move(...point);
  }
  await sleep(ms);
  await finger.end();
}

// The page's pixels as { width, height, rgb } (three bytes a pixel, top row first).
export async function grab(page, file) {
  await page.screenshot({ path: file, captureBeyondViewport: false });
  return readRgb(file);
}

export function readRgb(file) {
  const [width, height] = execFileSync('identify', ['-format', '%w %h', file]).toString()
    .split(' ').map(Number);
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 });
  return { width, height, rgb };
}

// The white ink's box inside a rectangle: { left, right, top, bottom, edge } where edge is the
// mean width, in pixels, of the grey between background and ink along the rows: about one pixel
// for text rasterised at the screen's resolution, about twice that for text stretched from half
// of it. Null when there is no ink.
export function ink(picture, x0, y0, w, h) {
  let box = null;
  let greys = 0;
  let edges = 0;
  for (let y = y0; y < y0 + h; ++y) {
    let run = 0;
    let from = null;  // 'ink' or 'background' before the grey run
    for (let x = x0; x < x0 + w; ++x) {
      const i = 3 * (y * picture.width + x);
      const least = Math.min(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]);
      const kind = least > 225 ? 'ink' : least < 110 ? 'background' : 'grey';
      if (kind === 'ink') {
        if (!box) box = { left: x, right: x, top: y, bottom: y };
        box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
        box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
      }
      if (kind === 'grey') {
        ++run;
        continue;
      }
      if (from && from !== kind) {
        greys += run;
        ++edges;
      }
      from = kind;
      run = 0;
    }
  }
  return box && { ...box, edge: edges > 0 ? greys / edges : 0 };
}

// The food's tile ("column row") from the latest tile printout: the 16 x 8 field, '2' the food.
export function foodTile(log) {
  const start = log.lines.lastIndexOf('FSM: Start Playing');
  const rows = log.lines.slice(0, start).filter((l) => /^[0-9a-f]{16}$/.test(l)).slice(-8);
  for (let row = 0; row < rows.length; ++row) {
    const column = rows[row].indexOf('2');
    if (column >= 0) return { column, row };
  }
  return null;
}

// A game steered onto the food from the tile printout (the head starts on tile (8, 4) heading
// right and steps every 0.8 s from the start of play), as the desktop's window test plays it.
export async function eatOnce(page, log) {
  for (let attempt = 1; attempt <= 8; ++attempt) {
    const games = count(log, 'FSM: Start Playing');
    const deaths = log.lines.filter((l) => l.startsWith('Detected ')).length;
    await tap(page, 'Space');
    await waitLine(log, 'FSM: Start Playing', { times: games + 1, seconds: 20 });
    const t0 = Date.now();
    const food = foodTile(log);
    if (food && !(food.row === 4 && food.column < 8)) {
      const at = async (steps) => sleep(Math.max(0, t0 + steps * 800 - Date.now()));
      if (food.row !== 4) {
        await at(0.25);
        await tap(page, food.row > 4 ? 'ArrowDown' : 'ArrowUp', 300);
        if (food.column !== 9) {
          await at(Math.abs(food.row - 4) + 0.25);
          await tap(page, food.column > 9 ? 'ArrowRight' : 'ArrowLeft', 300);
        }
      }
      for (let i = 0; i < 300; ++i) {
        if (count(log, 'Inserted new body segment before tail') > 0) return food;
        if (log.lines.filter((l) => l.startsWith('Detected ')).length > deaths) break;
        await sleep(50);
      }
    }
    await waitLine(log, TITLE, { times: count(log, TITLE) + 1, seconds: 60 });
  }
  throw new Error('the snake never reached the food');
}
