// axe-core in a real browser engine (Debian's headless Chromium) on the demo site's hub page,
// with the hub's bridge stood in for by this script, and on the loader's start page and offline
// launcher, served over loopback by the hub's own loader handler. The test that runs this script
// passes the page file and the addresses in a JSON file named by the first argument.

import { chromium } from 'playwright-core';
import { launchHeadlessChromium } from '../../support/headless_chromium.mjs';
import axe from 'axe-core';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const { hubPage, startPages } = config;

// The start page and the launcher keep the maker's own grey, white at 45 % on #0c2119 (4.39:1):
// the colour is their design and is kept, so axe's color-contrast finding on text of that colour
// is the one finding let through there, and only there.
const MAKERS_GREY = 'rgba(255, 255, 255, 0.45)';

let browser;

before(async () => {
  browser = await launchHeadlessChromium(chromium);
});

after(async () => {
  await browser?.close();
});

// Every element that breaks a rule axe runs by default: the rule, the element and its colour.
async function findings(page) {
  await page.evaluate(axe.source);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.flatMap((violation) => violation.nodes.map((node) => {
      const element = node.target.length === 1 ? document.querySelector(node.target[0]) : null;
      return { rule: violation.id, target: node.target.join(' '), color: element ? getComputedStyle(element).color : null };
    }));
  });
  return violations;
}

const described = (list) => list.map(({ rule, target, color }) => `${rule}: ${target} (${color})`);

async function expectNoFindings(page, state) {
  assert.deepEqual(described(await findings(page)), [], `axe on ${state}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(page, expression, description) {
  for (let attempt = 0; attempt < 200; ++attempt) {
    if (await page.evaluate(expression).catch(() => false)) return;
    await sleep(25);
  }
  assert.fail(`timed out waiting for ${description}`);
}

// The hub's bridge as the page meets it: answers the test chose, installs that finish only when
// the test says so, and install-progress events the test sends.
function standInBridge() {
  const listeners = new Map();
  let nextListener = 0;
  const held = {};
  const hub = {
    calls: [],
    installed: [],
    check: null,
    emit(payload) {
      for (const listener of Array.from(listeners.values())) {
        if (listener.event === 'install-progress') listener.callback({ event: 'install-progress', payload });
      }
    },
    finish(appId, error) {
      if (error === undefined) held[appId].resolve(null);
      else held[appId].reject(error);
    },
  };
  const answers = {
    get_build_id: () => 'demo-build',
    get_installed_apps: () => hub.installed,
    get_hub_version: () => ({ current: '0.1.0', latest: null, updateAvailable: false }),
    launch_app: () => null,
    workstation_check: () => hub.check,
  };
  function invoke(command, args) {
    hub.calls.push(command + (args && args.appId ? ' ' + args.appId : ''));
    if (command === 'install_app') return new Promise((resolve, reject) => { held[args.appId] = { resolve, reject }; });
    if (!answers[command]) return Promise.reject('no such command: ' + command);
    return Promise.resolve(JSON.parse(JSON.stringify(answers[command]())));
  }
  function listen(event, callback) {
    const id = ++nextListener;
    listeners.set(id, { event, callback });
    return () => { listeners.delete(id); };
  }
  window.__hub = hub;
  Object.defineProperty(window, 'quillfrost', { value: Object.freeze({ invoke, listen }), enumerable: true });
}

const CHECK = {
  deviceId: 'C02DEMO0001',
  appVersion: '0.1.0',
  facts: {
    osVersion: '14.5', osBuild: '23F79', fileVault: true, gatekeeper: true, systemIntegrityProtection: true, firewall: false,
    xprotectPresent: true, xprotectVersion: '5272',
    automaticUpdates: { automaticCheckEnabled: 'on', automaticDownload: 'on', criticalUpdateInstall: 'unset', configDataInstall: 'off',
      automaticallyInstallMacOsUpdates: null },
    pendingUpdates: [],
  },
};

// Moves the focus with Tab alone until it is on the button named `name`, and checks that the
// focus ring shows there.
async function tabTo(page, name) {
  for (let press = 0; press < 20; ++press) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const element = document.activeElement;
      const style = getComputedStyle(element);
      return { name: element.textContent, visible: element.matches(':focus-visible'), outline: style.outlineStyle, width: parseFloat(style.outlineWidth) };
    });
    if (focused.name !== name) continue;
    assert.equal(focused.visible, true, `${name} shows it has the keyboard's focus`);
    assert.notEqual(focused.outline, 'none', `${name} has a focus ring`);
    assert.ok(focused.width >= 2, `${name}'s focus ring is ${focused.width} px wide`);
    return;
  }
  assert.fail(`Tab never reached ${name}`);
}

const calls = (page) => page.evaluate(() => window.__hub.calls.filter((call) => !call.startsWith('get_')));
const announced = (page) => page.textContent('[aria-live="polite"]#apps-said');

test('the hub page is whole to axe, a screen reader and the keyboard while idle, installing, installed and failed', { timeout: 60000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const settings = { load: 1, token: 'token', cfAccessToken: 'access', walk: '', reporting: false };
  const html = readFileSync(hubPage, 'utf8').replace('{{SITE}}', JSON.stringify(settings));
  await page.route('http://demo-site.test/**', (route) => new URL(route.request().url()).pathname === '/hub'
    ? route.fulfill({ contentType: 'text/html; charset=utf-8', body: html })
    : route.fulfill({ status: 204 }));
  await page.addInitScript(standInBridge);
  await page.goto('http://demo-site.test/hub');
  await until(page, () => document.getElementById('build-id').textContent === 'demo-build' && document.getElementById('hub-current').textContent === '0.1.0', 'the page to load');

  assert.equal(await page.locator('h1').count(), 1);
  assert.deepEqual(await page.$$eval('#apps button', (buttons) => buttons.map((button) => button.textContent)), ['Install Corvane', 'Install Lumiel']);
  await expectNoFindings(page, 'idle');

  await tabTo(page, 'Install Corvane');
  await page.keyboard.press('Enter');
  await page.evaluate(() => window.__hub.emit({ appId: 'corvane', stage: 'downloading', progress: 0.4, message: 'Downloading Corvane\u2026' }));
  const bar = page.getByRole('progressbar', { name: 'Downloading Corvane\u2026' });
  assert.deepEqual(await bar.evaluate((element) => ['aria-valuemin', 'aria-valuemax', 'aria-valuenow'].map((name) => element.getAttribute(name))), ['0', '100', '40']);
  assert.equal(await announced(page), 'Downloading Corvane\u2026');
  // A later event of the same stage moves the bar without reading the stage out again.
  await page.evaluate(() => { document.getElementById('apps-said').textContent = ''; });
  await page.evaluate(() => window.__hub.emit({ appId: 'corvane', stage: 'downloading', progress: 0.5, message: 'Downloading Corvane\u2026' }));
  assert.equal(await bar.getAttribute('aria-valuenow'), '50');
  assert.equal(await announced(page), '');
  await page.evaluate(() => window.__hub.emit({ appId: 'corvane', stage: 'verifying', progress: 1, message: 'Verifying Corvane\u2026' }));
  assert.equal(await announced(page), 'Verifying Corvane\u2026');
  await expectNoFindings(page, 'installing');

  await page.evaluate(() => {
    window.__hub.emit({ appId: 'corvane', stage: 'complete', progress: 1, message: 'Corvane installed successfully' });
    window.__hub.installed = [{ id: 'corvane', name: 'Corvane', version: '1.4.2', path: '/Applications/Corvane.app' }];
    window.__hub.finish('corvane');
  });
  await until(page, () => document.getElementById('open-corvane') !== null, 'Corvane to be installed');
  assert.equal(await announced(page), 'Corvane installed successfully');
  // The keyboard user is back on the row they installed from, and opens the app from there.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open Corvane');
  await page.keyboard.press('Enter');
  await tabTo(page, 'Run check');
  await page.evaluate((check) => { window.__hub.check = check; }, CHECK);
  await page.keyboard.press('Enter');
  await until(page, () => !document.getElementById('facts').hidden, 'the workstation facts');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Run check');
  assert.deepEqual(await calls(page), ['install_app corvane', 'launch_app corvane', 'workstation_check']);
  await expectNoFindings(page, 'installed, with the workstation checked');

  await tabTo(page, 'Install Lumiel');
  await page.keyboard.press('Enter');
  await page.evaluate(() => window.__hub.finish('lumiel', 'Failed to download Lumiel: the site answered 503'));
  await until(page, () => document.querySelector('#app-lumiel .progress.failed') !== null, 'the failed install');
  assert.equal(await announced(page), 'Failed to download Lumiel: the site answered 503');
  assert.equal(await page.getByRole('progressbar').count(), 0);
  await expectNoFindings(page, 'error');
  await context.close();
});

// The loader's origin keeps answering offline, as the hub's own scheme does: its requests are
// handed to the real loader server from here.
async function startPage(kind, offline) {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (offline) {
    await context.setOffline(true);
    await page.route(`${new URL(startPages[kind]).origin}/**`, async (route) => {
      const request = route.request();
      const answer = await fetch(request.url(), { method: request.method() });
      await route.fulfill({ status: answer.status, headers: Object.fromEntries(answer.headers), body: Buffer.from(await answer.arrayBuffer()) });
    });
  }
  await page.goto(startPages[kind], { waitUntil: 'commit' });
  await until(page, () => typeof TIMEOUT_MS === 'number' && document.querySelector('.screen.active') !== null, 'the start page script');
  return { context, page };
}

const makersGrey = (finding) => finding.rule === 'color-contrast' && finding.color === MAKERS_GREY;

test('the start page and the offline launcher have no finding but the maker\'s grey', { timeout: 60000 }, async () => {
  const cases = [
    { state: 'loading', kind: 'installed', offline: false, screen: 'loading' },
    { state: 'launcher with apps', kind: 'installed', offline: true, screen: 'launcher' },
    { state: 'launcher with nothing installed', kind: 'fresh', offline: true, screen: 'launcher' },
  ];
  for (const { state, kind, offline, screen } of cases) {
    const { context, page } = await startPage(kind, offline);
    assert.equal(await page.evaluate(() => document.querySelector('.screen.active').id), screen, state);
    // The launcher's switch is announced a moment after it shows; axe sees the page as read.
    if (screen === 'launcher') await until(page, () => document.getElementById('said').textContent !== '', 'the announcement');
    // axe waits on the page's timers, so the clock runs: the loading screen gives way to the
    // launcher only after 10 s, and it is still there when axe is done.
    const found = await findings(page);
    assert.deepEqual(described(found.filter((finding) => !makersGrey(finding))), [], `axe on ${state}`);
    assert.ok(found.some(makersGrey), `${state}: the maker's grey is on the page and axe sees it`);
    assert.equal(await page.evaluate(() => document.querySelector('.screen.active').id), screen, `${state}, after axe`);
    await context.close();
  }
});
