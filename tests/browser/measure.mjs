// The page's figures: start-up against the empty page of ours, interleaved over rounds, with
// where the game's start-up goes; and the WebAssembly heap over 2,000 frames of play.
// Usage: node measure.mjs SITE EMPTY [ROUNDS [BASE]]: SITE and EMPTY from the page's measurement
// build (scripts/web/build.sh --measure), whose marks and "?draw=plain" these figures read; BASE
// another tree's measurement site, whose start-up is measured in the same rounds.
import { readdirSync, readFileSync } from 'node:fs';
import { grab, launch, openPage, serve, sleep, tap, waitFirstFrame, waitLine } from './lib.mjs';

const [site, empty, roundsText, baseSite] = process.argv.slice(2);
const rounds = Number(roundsText ?? 5);
const { server, base } = await serve({ site, empty, ...(baseSite ? { base: baseSite } : {}) });
const browser = await launch();

// Milliseconds from navigation to the page's first picture, and the marks on the way.
async function startup(name) {
  const { page, context } = await openPage(browser);
  // Each printed line with its time, so that the start-up's steps can be told apart; and the
  // first frame the browser begins after the title screen was drawn (for the empty page, after
  // its clear), which is when that picture has been shown.
  await page.evaluateOnNewDocument((empty) => {
    window.printedAt = [];
    const log = console.log;
    console.log = (...args) => {
      window.printedAt.push([String(args[0]), performance.now()]);
      log.apply(console, args);
    };
    const drawn = () => (empty ? performance.getEntriesByName('coilrun-first-frame').length > 0
                               : window.printedAt.some(([l]) => l.startsWith('FSM: I am now')));
    const watch = () => {
      if (drawn()) requestAnimationFrame(() => { window.titleShown = performance.now(); });
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  }, name === 'empty');
  await page.goto(`${base}/${name}/${name === 'empty' ? 'empty.html' : ''}`);
  await page.waitForFunction(() => window.titleShown !== undefined, { timeout: 120000, polling: 50 });
  const timing = await page.evaluate(() => {
    const at = (mark) => performance.getEntriesByName(mark)[0]?.startTime;
    const fetched = (file) => performance.getEntriesByType('resource')
      .find((r) => r.name.endsWith(file))?.responseEnd;
    const printed = (prefix) => window.printedAt.filter(([l]) => l.startsWith(prefix)).at(-1)?.[1];
    return {
      shown: window.titleShown,
      script: fetched('.js'),
      wasm: fetched('.wasm'),
      data: fetched('.data'),
      main: at('coilrun-main'),
      models: printed('Loaded model'),
      firstFrame: at('coilrun-first-frame'),
      title: printed('FSM: I am now'),
    };
  });
  await context.close();
  return timing;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const game = [];
const yardstick = [];
const baseline = [];
for (let round = 0; round < rounds; ++round) {
  yardstick.push(await startup('empty'));
  game.push(await startup('site'));
  if (baseSite) baseline.push(await startup('base'));
}
const fmt = (t) => Object.entries(t).map(([k, v]) => `${k} ${v?.toFixed(0)}`).join(', ');
for (let round = 0; round < rounds; ++round) {
  console.log(`round ${round + 1}: empty ${yardstick[round].shown.toFixed(0)} ms; game ` +
              fmt(game[round]));
}
const gameMs = median(game.map((t) => t.shown));
const emptyMs = median(yardstick.map((t) => t.shown));
console.log(`start-up (median of ${rounds}, navigation to the first title frame shown): game ${gameMs.toFixed(0)} ms, ` +
            `empty page ${emptyMs.toFixed(0)} ms, ratio ${(gameMs / emptyMs).toFixed(2)}`);
if (baseSite) {
  const baseMs = median(baseline.map((t) => t.shown));
  const perRound = median(game.map((t, k) => t.shown / yardstick[k].shown));
  const basePerRound = median(baseline.map((t, k) => t.shown / yardstick[k].shown));
  console.log(`baseline (${baseSite}): ${baseMs.toFixed(0)} ms, ratio ${(baseMs / emptyMs).toFixed(2)}; ` +
              `median of the rounds' ratios: game ${perRound.toFixed(2)}, baseline ${basePerRound.toFixed(2)}`);
}

// What the renderer's savings save in play: the same opening seconds of a game (the snake left to
// run right from the start of play) with the page as it ships and with every frame drawn whole and
// shown ("?draw=plain"), interleaved. The cost is the CPU time of all the browser's processes (the
// page's thread, the GPU process running the software rasteriser, the compositor) and the page's
// own main-thread task time, per second of play.
function browserCpuMs(rootPid) {
  const children = new Map();
  const times = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
    times.set(Number(entry), Number(fields[11]) + Number(fields[12]));  // utime + stime, ticks
  }
  let ticks = 0;
  const queue = [rootPid];
  while (queue.length > 0) {
    const pid = queue.pop();
    ticks += times.get(pid) ?? 0;
    queue.push(...(children.get(pid) ?? []));
  }
  return ticks * 10;  // 100 ticks a second on Linux
}

async function playCost(query) {
  const { page, log, context } = await openPage(browser);
  // The frames the browser began, and those the game showed (each shown frame is one blit of
  // the game's frame into the canvas).
  await page.evaluateOnNewDocument(() => {
    window.counted = { begun: 0, shown: 0 };
    const tick = () => { ++window.counted.begun; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const blit = WebGL2RenderingContext.prototype.blitFramebuffer;
    WebGL2RenderingContext.prototype.blitFramebuffer = function (...args) {
      ++window.counted.shown;
      return blit.apply(this, args);
    };
  });
  await page.goto(`${base}/site/${query}`);
  await waitFirstFrame(page);
  await waitLine(log, 'FSM: I am now in Title Sequence START event');
  await tap(page, 'Space');
  await waitLine(log, 'FSM: Start Playing', { seconds: 20 });
  await sleep(500);
  const seconds = 4;
  const cpu0 = browserCpuMs(browser.process().pid);
  const task0 = (await page.metrics()).TaskDuration;
  const frames0 = await page.evaluate(() => ({ ...window.counted }));
  await sleep(seconds * 1000);
  const cpu1 = browserCpuMs(browser.process().pid);
  const task1 = (await page.metrics()).TaskDuration;
  const frames1 = await page.evaluate(() => ({ ...window.counted }));
  await context.close();
  return { cpu: (cpu1 - cpu0) / seconds / 10, task: ((task1 - task0) * 1000) / seconds / 10,
           begun: (frames1.begun - frames0.begun) / seconds,
           shown: (frames1.shown - frames0.shown) / seconds };
}

const shipped = [];
const plain = [];
for (let round = 0; round < rounds; ++round) {
  shipped.push(await playCost(''));
  plain.push(await playCost('?draw=plain'));
}
const pct = (v) => `${v.toFixed(1)} %`;
const describe = (r) => `CPU ${pct(r.cpu)}, page thread ${pct(r.task)}, ` +
                        `${r.begun.toFixed(1)} frames begun and ${r.shown.toFixed(1)} shown a second`;
for (let round = 0; round < rounds; ++round) {
  console.log(`play round ${round + 1}: as shipped ${describe(shipped[round])}; drawn plainly ` +
              describe(plain[round]));
}
const shippedCpu = median(shipped.map((r) => r.cpu));
const plainCpu = median(plain.map((r) => r.cpu));
console.log(`play (median of ${rounds}, % of one core over 4 s of play): as shipped ` +
            `${pct(shippedCpu)} browser CPU, ${pct(median(shipped.map((r) => r.task)))} page thread; ` +
            `drawn plainly ${pct(plainCpu)} browser CPU, ${pct(median(plain.map((r) => r.task)))} ` +
            `page thread; saved ${pct(100 * (1 - shippedCpu / plainCpu))} of the browser's CPU`);

// The heap: the break (sbrk(0)) and the memory's size, after the first game has begun and again
// 2,000 frames of play later (games played one after another, the snake left to run).
const { page, log, context } = await openPage(browser);
await page.goto(`${base}/site/`);
await waitFirstFrame(page);
await waitLine(log, 'FSM: I am now in Title Sequence START event');
const heap = () => page.evaluate(() => ({ brk: Module._sbrk(0), memory: Module.HEAP8.length }));
await page.evaluate(() => {
  window.frames = 0;
  const tick = () => { ++window.frames; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
});
await tap(page, 'Space');
await waitLine(log, 'FSM: Start Playing', { seconds: 20 });
await sleep(2000);
const startFrames = await page.evaluate(() => window.frames);
const first = await heap();
let games = 1;
while (await page.evaluate(() => window.frames) - startFrames < 2000) {
  if (log.lines.at(-1) === 'FSM: I am now in Title Sequence START event') {
    await tap(page, 'Space');
    ++games;
  }
  await sleep(250);
}
const last = await heap();
console.log(`heap over 2,000 frames (${games} games): break ${first.brk} -> ${last.brk}, ` +
            `memory ${first.memory} -> ${last.memory} bytes`);
if (process.env.PLAY_SHOT) await grab(page, process.env.PLAY_SHOT);
await context.close();
await browser.close();
server.close();
