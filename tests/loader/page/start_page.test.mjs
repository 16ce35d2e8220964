// The start page's script in a real browser engine (Debian's headless Chromium). The page and
// its routes are served over loopback by the hub's own loader handler; the test that runs this
// script passes the addresses in a JSON file named by the first argument.

import { chromium } from 'playwright-core';
import { launchHeadlessChromium } from '../../support/headless_chromium.mjs';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { after, before, test } from 'node:test';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const { pages, site, heldSite, silentSite, otherOrigin, openLog, vanishingBundle, showOfflineUrl, returnText, screenshot } = config;

const OFFLINE_LEDE = "You're offline. The apps on this computer still open, and everything else is back when you reconnect.";
const ONLINE_LEDE = "Quillfrost can't be reached right now. The apps on this computer still open, and everything else is back when it can be reached.";
const LAUNCHER_ANNOUNCEMENT = 'Quillfrost Hub is offline. Showing the apps on this computer.';

let browser;

// Playwright gives every launch a fresh, temporary user-data folder of its own.
before(async () => {
  browser = await launchHeadlessChromium(chromium);
});

after(async () => {
  await browser?.close();
});

// Polls the page from here, so that it works the same whether or not the page's clock is faked.
async function until(page, expression, description) {
  for (let attempt = 0; attempt < 200; ++attempt) {
    if (await page.evaluate(expression).catch(() => false)) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${description}`);
}

// A faked clock that moves only when the test says so.
async function stopClock(page) {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page leaves for the site while it loads, so its own load event may never come: wait for
// the navigation to commit and for the script to have run. Pages opened this way have a site
// that answers 204 No Content, which drops the navigation and leaves the page in place: while a
// navigation is pending, Chromium holds every evaluation the test would make.
async function open(page, url) {
  await page.goto(url, { waitUntil: 'commit' });
  await until(page, () => typeof TIMEOUT_MS === 'number' && document.querySelector('.screen.active') !== null, 'the page script');
}

const activeScreen = (page) => page.evaluate(() => document.querySelector('.screen.active')?.id);

// The loader origin keeps answering when the browser is offline, as the hub's own scheme does:
// its requests are handed to the real loader server from here.
async function serveLoaderWhileOffline(page, origin) {
  await page.route(`${origin}/**`, async (route) => {
    const request = route.request();
    const answer = await fetch(request.url(), { method: request.method() });
    await route.fulfill({ status: answer.status, headers: Object.fromEntries(answer.headers), body: Buffer.from(await answer.arrayBuffer()) });
  });
}

async function offlinePage(kind) {
  const context = await browser.newContext();
  await context.setOffline(true);
  const page = await context.newPage();
  await serveLoaderWhileOffline(page, new URL(pages[kind]).origin);
  await page.goto(pages[kind]);
  return { context, page };
}

async function rows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#apps > li')].map((row) => ({
    icon: row.querySelector('.app-icon')?.getAttribute('src') ?? null,
    name: row.querySelector('.app-name')?.textContent ?? null,
    meta: row.querySelector('.app-meta')?.textContent ?? null,
    button: row.querySelector('button')?.getAttribute('aria-label') ?? null,
    pill: row.querySelector('.pill')?.textContent ?? null,
    disabled: row.getAttribute('aria-disabled'),
    text: row.textContent,
  })));
}

test('offline at load shows the launcher with the installed apps, then the online event goes to the site', { timeout: 60000 }, async () => {
  const { context, page } = await offlinePage('installed');
  assert.equal(await activeScreen(page), 'launcher');
  assert.equal(await page.textContent('#lede'), OFFLINE_LEDE);
  assert.equal(await page.textContent('#apps-title'), 'On this computer');
  assert.equal(await page.textContent('#online-title'), 'Needs a connection');
  assert.deepEqual(await page.$$eval('.online-only > li', (items) => items.map((item) =>
    [...item.children].map((child) => child.textContent).join(' | ') + (item.getAttribute('aria-disabled') === 'true' ? ' (disabled)' : ''))),
    ['Installing and updating apps | Offline (disabled)', 'Games: Brimlet and Sarvo | Offline (disabled)', 'Billing | Offline (disabled)',
      'Support | Offline (disabled)', 'Account | Offline (disabled)']);
  assert.deepEqual((await rows(page)).map(({ text, ...row }) => row), [
    { icon: '/icon/corvane', name: 'Corvane', meta: 'Version 2.3.1', button: 'Open Corvane', pill: null, disabled: null },
    { icon: '/icon/lumiel', name: 'Lumiel', meta: 'Installed', button: 'Open Lumiel', pill: null, disabled: null },
  ]);
  assert.ok(await page.evaluate(() => [...document.querySelectorAll('.app-icon')].every((icon) => icon.complete && icon.naturalWidth > 0)),
    'both icons load from the icon route');
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  const arrived = page.waitForURL(site);
  await context.setOffline(false);
  await arrived;
  assert.equal(await page.title(), 'Quillfrost site');
  await context.close();
});

test('a site that never answers shows the launcher after 10 s', { timeout: 60000 }, async () => {
  // The navigation stays pending, so the page reports its screens itself.
  const context = await browser.newContext();
  const page = await context.newPage();
  const reports = [];
  let launcherShown;
  const shown = new Promise((resolve) => { launcherShown = resolve; });
  await page.exposeBinding('__screen', (_, report) => {
    reports.push(report);
    if (report.screen === 'launcher') launcherShown(report);
  });
  await page.addInitScript(() => {
    let last;
    new MutationObserver(() => {
      const screen = document.querySelector('.screen.active')?.id;
      if (!screen || screen === last) return;
      last = screen;
      window.__screen({ screen, at: performance.now(), lede: document.getElementById('lede')?.textContent ?? '' });
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  });
  const attempts = [];
  page.on('request', (request) => { if (request.url().startsWith(silentSite)) attempts.push(request.url()); });
  await page.goto(pages.silent, { waitUntil: 'commit' });
  const launcher = await Promise.race([shown, sleep(40000).then(() => null)]);
  assert.ok(launcher, `the launcher was shown (reports: ${JSON.stringify(reports)})`);
  assert.deepEqual(reports.map((report) => report.screen), ['loading', 'launcher']);
  assert.ok(launcher.at - reports[0].at >= 10000, `the launcher waited for the load timeout (${launcher.at - reports[0].at} ms)`);
  assert.equal(launcher.lede, ONLINE_LEDE);
  assert.deepEqual(attempts, [silentSite]);
  await context.close();
});

test('the launcher goes to the site again every 30 s while online', { timeout: 60000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await stopClock(page);
  const attempts = [];
  page.on('request', (request) => { if (request.url().startsWith(heldSite)) attempts.push(request.url()); });
  await open(page, pages.held);
  assert.equal(await activeScreen(page), 'loading');
  assert.equal(await page.textContent('#loading .status'), 'Connecting...');
  await page.clock.runFor(9999);
  assert.equal(await activeScreen(page), 'loading');
  await page.clock.runFor(1);
  assert.equal(await activeScreen(page), 'launcher');
  assert.equal(await page.textContent('#lede'), ONLINE_LEDE);
  assert.equal(attempts.length, 1);
  await page.clock.runFor(29999);
  assert.equal(attempts.length, 1);
  await page.clock.runFor(1);
  for (let wait = 0; wait < 100 && attempts.length < 2; ++wait) await sleep(50);
  assert.equal(attempts.length, 2);
  await page.clock.runFor(30000);
  for (let wait = 0; wait < 100 && attempts.length < 3; ++wait) await sleep(50);
  assert.equal(attempts.length, 3);
  assert.equal(await activeScreen(page), 'launcher');
  await context.close();
});

test('Try again shows the loading screen and loads again', { timeout: 60000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await stopClock(page);
  await open(page, pages.held);
  await page.clock.runFor(10000);
  assert.equal(await activeScreen(page), 'launcher');
  assert.equal(await page.textContent('#launcher > .btn'), 'Try again');
  await page.click('#launcher > .btn');
  assert.equal(await activeScreen(page), 'loading');
  await page.clock.runFor(10000);
  assert.equal(await activeScreen(page), 'launcher');
  await context.close();
});

test('the return query is the target only for a page of the remote origin', { timeout: 60000 }, async () => {
  const context = await browser.newContext();
  const origin = new URL(heldSite).origin;
  const cases = [
    { name: 'none', query: '', target: heldSite },
    { name: 'same origin', query: `?return=${encodeURIComponent(`${origin}/held/library?tab=mine`)}`, target: `${origin}/held/library?tab=mine` },
    { name: 'other port', query: `?return=${encodeURIComponent(`${otherOrigin}/held`)}`, target: heldSite },
    { name: 'other scheme', query: `?return=${encodeURIComponent(heldSite.replace('http:', 'https:'))}`, target: heldSite },
    { name: 'not a URL', query: '?return=held%2Flibrary', target: heldSite },
    { name: 'script URL', query: `?return=${encodeURIComponent('javascript:alert(1)')}`, target: heldSite },
    { name: 'empty', query: '?return=', target: heldSite },
    { name: 'from show_offline, with spaces and an ampersand', query: new URL(showOfflineUrl).search, target: returnText },
  ];
  for (const { name, query, target } of cases) {
    const page = await context.newPage();
    const asked = [];
    page.on('request', (request) => { if (request.isNavigationRequest()) asked.push(request.url()); });
    await open(page, pages.held + query);
    assert.equal(await page.evaluate('target'), target, name);
    for (let wait = 0; wait < 100 && asked.length < 2; ++wait) await sleep(20);
    assert.equal(asked.length, 2, `${name}: the page and one navigation (${asked})`);
    assert.equal(new URL(asked[1]).href, new URL(target).href, name);
    await page.close();
  }

  // And the browser really arrives on the page it came from.
  const page = await context.newPage();
  const wanted = `${new URL(site).origin}/hub/library?tab=mine`;
  await page.goto(`${pages.installed}?return=${encodeURIComponent(wanted)}`, { waitUntil: 'commit' });
  await page.waitForURL(wanted);
  assert.equal(await page.title(), 'Quillfrost site');
  await context.close();
});

test('Open posts to the open route, says so, and stays disabled for 1500 ms', { timeout: 60000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await stopClock(page);
  const opens = [];
  page.on('request', (request) => { if (new URL(request.url()).pathname.startsWith('/open/')) opens.push(`${request.method()} ${new URL(request.url()).pathname}`); });
  await open(page, pages.held);
  await page.clock.runFor(10000);
  assert.equal(await activeScreen(page), 'launcher');

  const button = page.locator('button[aria-label="Open Corvane"]');
  await button.click();
  await until(page, () => document.getElementById('said').textContent !== '', 'the status line');
  assert.equal(await page.textContent('#said'), 'Opening Corvane\u2026');
  assert.equal(await button.isDisabled(), true);
  await button.click({ force: true });
  await page.clock.runFor(1499);
  assert.equal(await button.isDisabled(), true);
  await page.clock.runFor(1);
  assert.equal(await button.isDisabled(), false);
  assert.deepEqual(opens, ['POST /open/corvane']);
  // The stand-in open writes its line as it ends, and it ends at once.
  for (let wait = 0; wait < 100 && !existsSync(openLog); ++wait) await sleep(50);
  assert.match(readFileSync(openLog, 'utf8'), /\/installed\/Corvane\.app\n$/);
  await context.close();
});

test('Enter on Open gives the focus back to the button when it is enabled again, unless the user went elsewhere', { timeout: 60000 }, async () => {
  const cases = [
    { name: 'stayed', move: false, focused: 'Open Corvane' },
    { name: 'tabbed on', move: true, focused: 'Open Lumiel' },
  ];
  for (const { name, move, focused } of cases) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await stopClock(page);
    const opens = [];
    page.on('request', (request) => { if (new URL(request.url()).pathname.startsWith('/open/')) opens.push(new URL(request.url()).pathname); });
    await open(page, pages.held);
    await page.clock.runFor(10000);
    assert.equal(await activeScreen(page), 'launcher', name);
    const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.id ?? null);

    await page.keyboard.press('Tab');
    assert.equal(await focusedLabel(), 'Open Corvane', name);
    await page.keyboard.press('Enter');
    await until(page, () => document.getElementById('said').textContent !== '', 'the status line');
    assert.equal(await page.textContent('#said'), 'Opening Corvane\u2026', name);
    assert.equal(await page.locator('button[aria-label="Open Corvane"]').isDisabled(), true, name);
    if (move) await page.keyboard.press('Tab');
    await page.clock.runFor(1500);
    assert.equal(await page.locator('button[aria-label="Open Corvane"]').isDisabled(), false, name);
    assert.equal(await focusedLabel(), focused, name);
    assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true, `${name}: the keyboard outline shows`);

    // The keyboard user carries on where they are.
    await page.keyboard.press('Enter');
    const second = `/open/${focused === 'Open Corvane' ? 'corvane' : 'lumiel'}`;
    for (let wait = 0; wait < 100 && opens.length < 2; ++wait) await sleep(50);
    assert.deepEqual(opens, ['/open/corvane', second], name);
    await context.close();
  }
});

test('the switch to the launcher is announced through the status line', { timeout: 60000 }, async () => {
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    await stopClock(page);
    await open(page, pages.held);
    const status = page.getByRole('status');
    await page.clock.runFor(10000);
    assert.equal(await activeScreen(page), 'launcher');
    // Not yet: the live region is shown first and its text follows.
    assert.equal(await status.textContent(), '');
    await page.clock.runFor(150);
    assert.equal(await status.textContent(), LAUNCHER_ANNOUNCEMENT);

    // Each switch is announced again; going offline on the launcher is no switch.
    await page.click('#try-again');
    assert.equal(await activeScreen(page), 'loading');
    await page.clock.runFor(10000);
    assert.equal(await status.textContent(), '');
    await page.clock.runFor(150);
    assert.equal(await status.textContent(), LAUNCHER_ANNOUNCEMENT);
    await page.evaluate(() => { document.getElementById('said').textContent = 'kept'; window.dispatchEvent(new Event('offline')); });
    await page.clock.runFor(150);
    assert.equal(await status.textContent(), 'kept');
    await context.close();
  }
  {
    const { context, page } = await offlinePage('installed');
    await until(page, () => document.getElementById('said').textContent !== '', 'the announcement');
    assert.equal(await page.getByRole('status').textContent(), LAUNCHER_ANNOUNCEMENT);
    await context.close();
  }
});

test('a failed open shows the hub message, or a generic one when the answer is not JSON', { timeout: 60000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await stopClock(page);
  await open(page, pages.vanishing);
  await page.clock.runFor(10000);
  rmSync(vanishingBundle, { recursive: true, force: true });
  assert.equal(existsSync(vanishingBundle), false);

  await page.click('button[aria-label="Open Corvane"]');
  await until(page, () => document.getElementById('said').textContent !== '', 'the status line');
  assert.equal(await page.textContent('#said'), 'Corvane is not installed');
  await page.clock.runFor(1500);

  await page.route('**/open/**', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'broken' }));
  await page.click('button[aria-label="Open Corvane"]');
  await until(page, () => document.getElementById('said').textContent !== '', 'the status line');
  assert.equal(await page.textContent('#said'), 'Could not open Corvane.');
  await context.close();
});

test('nothing installed lists the always-listed app as needing a connection; an empty list says so', { timeout: 60000 }, async () => {
  {
    const { context, page } = await offlinePage('fresh');
    assert.deepEqual((await rows(page)).map(({ text, ...row }) => row), [
      { icon: '/icon/corvane', name: 'Corvane', meta: 'Not installed. Installing needs a connection.', button: null, pill: 'Offline', disabled: 'true' },
    ]);
    await context.close();
  }
  {
    const { context, page } = await offlinePage('empty');
    const listed = await rows(page);
    assert.equal(listed.length, 1);
    assert.equal(listed[0].text, 'No Quillfrost apps are on this computer yet.');
    assert.equal(listed[0].button, null);
    await context.close();
  }
});
