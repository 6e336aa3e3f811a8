// The web app's figures, as the page's own server sends the site to headless chromium: the bytes
// of a first visit (headers and the service worker's requests included), what a repeat visit
// asks for, and the reload to the title with and without the network (medians of ROUNDS).
// Usage: node transfer.mjs SITE [ROUNDS]
import { count, launch, sleep } from './lib.mjs';
import { firstVisit, firstVisitBytes, reloadToTitle } from './webapp.mjs';

const [site, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const browser = await launch();

const first = await firstVisitBytes(browser, site);
console.log(`first visit: ${first.bytes} B over the wire (budget 650,000 B)`);
for (const request of first.requests) console.log(`  ${request}`);

const visit = await firstVisit(browser, site);
const before = visit.served.requests.length;
await visit.page.goto(visit.url);
while (count(visit.log, 'FSM: I am now in Title Sequence START event') < 2) await sleep(20);
await sleep(500);
console.log('repeat visit asks for: ' +
            (visit.served.requests.slice(before).map((r) => `${r.path} ${r.status}`).join(', ') ||
             'nothing'));
const online = [];
for (let i = 0; i < rounds; ++i) online.push(await reloadToTitle(visit.page, visit.log));
visit.served.server.close();
visit.served.server.closeAllConnections();
const offline = [];
for (let i = 0; i < rounds; ++i) offline.push(await reloadToTitle(visit.page, visit.log));
console.log(`reload to the title (median of ${rounds}): online ${median(online)} ms, offline ` +
            `${median(offline)} ms, ratio ${(median(offline) / median(online)).toFixed(2)} ` +
            '(budget 1.5)');
await visit.context.close();
await browser.close();
