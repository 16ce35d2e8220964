#include "loader/start_page.hpp"

namespace quillfrost_hub::loader {

// The loading screen and the offline launcher in one page. The hub fills in the two
// placeholders of its script each time the page is requested.
std::string_view start_page_template()
{
    return R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Quillfrost Hub</title>
<style>
  :root { color-scheme: dark; }
  * { box-sizing: border-box; }
  html, body { margin: 0; }
  body {
    min-height: 100vh;
    padding: 32px 0;
    display: flex;
    flex-direction: column;
    align-items: center;
    justify-content: center;
    background: #0c2119;
    color: #fff;
    font-family: system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", sans-serif;
    -webkit-user-select: none;
    user-select: none;
  }
  .screen {
    display: none;
    flex-direction: column;
    align-items: center;
    width: 100%;
    max-width: 380px;
    padding: 0 24px;
    text-align: center;
  }
  .screen.active { display: flex; }
  .brand { margin: 0; font-size: 22px; font-weight: 700; letter-spacing: 0.04em; opacity: 0.9; }
  .spinner {
    width: 28px;
    height: 28px;
    margin-top: 24px;
    border: 2.5px solid rgba(255, 255, 255, 0.15);
    border-top-color: rgba(255, 255, 255, 0.7);
    border-radius: 50%;
    animation: spin 0.8s linear infinite;
  }
  @media (prefers-reduced-motion: reduce) {
    .spinner { animation-duration: 2.4s; }
  }
  @keyframes spin { to { transform: rotate(360deg); } }
  .status { margin: 18px 0 0; font-size: 13px; color: rgba(255, 255, 255, 0.45); }

  .launcher { max-width: 460px; align-items: stretch; text-align: left; }
  .launcher-header { display: flex; align-items: center; justify-content: space-between; }
  .launcher .brand { font-size: 18px; }
  .lede { margin: 14px 0 22px; font-size: 13px; line-height: 1.5; color: rgba(255, 255, 255, 0.7); }
  .pill {
    display: inline-flex;
    align-items: center;
    gap: 6px;
    flex: none;
    padding: 3px 9px;
    border-radius: 999px;
    background: rgba(255, 255, 255, 0.1);
    color: rgba(255, 255, 255, 0.75);
    font-size: 11px;
    font-weight: 600;
  }
  .pill::before { content: ""; width: 6px; height: 6px; border-radius: 50%; background: #d9a441; }
  .section-title {
    margin: 0 0 8px;
    font-size: 11px;
    font-weight: 600;
    text-transform: uppercase;
    letter-spacing: 0.12em;
    color: rgba(255, 255, 255, 0.45);
  }
  .list { margin: 0; padding: 0; list-style: none; border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 12px; }
  .row { display: flex; align-items: center; gap: 12px; padding: 12px 14px; font-size: 13px; }
  .row + .row { border-top: 1px solid rgba(255, 255, 255, 0.08); }
  .online-only .row { justify-content: space-between; color: rgba(255, 255, 255, 0.6); }
  .app-icon {
    width: 36px;
    height: 36px;
    flex: none;
    padding: 6px;
    border-radius: 9px;
    background: linear-gradient(135deg, #2f6b4f, #24563f, #163a2b);
  }
  .app-text { flex: 1; min-width: 0; }
  .app-name { font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  .app-meta { margin-top: 2px; font-size: 12px; color: rgba(255, 255, 255, 0.45); }
  .empty { color: rgba(255, 255, 255, 0.6); }
  .said { min-height: 18px; margin: 8px 0 18px; font-size: 12px; line-height: 18px; color: rgba(255, 255, 255, 0.6); }
  .btn {
    flex: none;
    padding: 7px 14px;
    border: 0;
    border-radius: 8px;
    background: rgba(255, 255, 255, 0.12);
    color: #fff;
    font: inherit;
    font-size: 13px;
    font-weight: 600;
    cursor: pointer;
  }
  .btn:hover { background: rgba(255, 255, 255, 0.22); }
  .btn:disabled { opacity: 0.5; cursor: default; }
  .btn:disabled:hover { background: rgba(255, 255, 255, 0.12); }
  .btn:focus { outline: none; }
  .btn:focus-visible { outline: 2px solid rgba(255, 255, 255, 0.8); outline-offset: 2px; }
  .launcher > .btn { align-self: center; margin-top: 22px; }
</style>
</head>
<body>
<main id="loading" class="screen active">
  <h1 class="brand">Quillfrost</h1>
  <div class="spinner" aria-hidden="true"></div>
  <p class="status">Connecting...</p>
</main>
<main id="launcher" class="screen launcher">
  <header class="launcher-header">
    <h1 class="brand">Quillfrost Hub</h1>
    <span class="pill">Offline</span>
  </header>
  <p id="lede" class="lede"></p>
  <h2 id="apps-title" class="section-title">On this computer</h2>
  <ul id="apps" class="list" aria-labelledby="apps-title"></ul>
  <p id="said" class="said" role="status"></p>
  <h2 id="online-title" class="section-title">Needs a connection</h2>
  <ul class="list online-only" aria-labelledby="online-title">
    <li class="row" aria-disabled="true"><span>Installing and updating apps</span><span class="pill">Offline</span></li>
    <li class="row" aria-disabled="true"><span>Games: Brimlet and Sarvo</span><span class="pill">Offline</span></li>
    <li class="row" aria-disabled="true"><span>Billing</span><span class="pill">Offline</span></li>
    <li class="row" aria-disabled="true"><span>Support</span><span class="pill">Offline</span></li>
    <li class="row" aria-disabled="true"><span>Account</span><span class="pill">Offline</span></li>
  </ul>
  <button id="try-again" type="button" class="btn">Try again</button>
</main>
<script>
const REMOTE = '{{REMOTE_URL}}';
const APPS = {{APPS}};
const TIMEOUT_MS = 10000;
const RETRY_MS = 30000;
let timer = null;
let retrying = null;
// A live region that appears with its text already in place is not read out, so the launcher
// is announced a moment after it is shown.
const ANNOUNCE_DELAY_MS = 150;
const LAUNCHER_ANNOUNCEMENT = 'Quillfrost Hub is offline. Showing the apps on this computer.';
let announcing = null;

// Only a page of the hub's own site may be returned to; anything else goes to the hub page.
const target = (function () {
  try {
    const value = new URLSearchParams(location.search).get('return');
    if (value !== null) {
      const wanted = new URL(value);
      const remote = new URL(REMOTE);
      if (wanted.protocol === remote.protocol && wanted.host === remote.host) return value;
    }
  } catch (error) {
    // Not an absolute URL: the hub page it is.
  }
  return REMOTE;
})();

function show(id) {
  document.querySelectorAll('.screen').forEach(function (screen) { screen.classList.remove('active'); });
  document.getElementById(id).classList.add('active');
}

function goToSite() {
  try {
    window.location.href = target;
  } catch (error) {
    // A refused navigation leaves this page as it is.
  }
}

function load() {
  clearTimeout(timer);
  timer = null;
  if (!navigator.onLine) {
    showLauncher();
    return;
  }
  goToSite();
  timer = setTimeout(showLauncher, TIMEOUT_MS);
}

function showLauncher() {
  clearTimeout(timer);
  timer = null;
  const switching = !document.getElementById('launcher').classList.contains('active');
  renderLauncher();
  show('launcher');
  if (switching) announceLauncher();
  if (retrying === null) {
    retrying = setInterval(function () {
      if (navigator.onLine) goToSite();
    }, RETRY_MS);
  }
}

function retry() {
  show('loading');
  load();
}

function say(text) {
  clearTimeout(announcing);
  announcing = null;
  document.getElementById('said').textContent = text;
}

// Screen-reader users hear the switch from the loading screen through the status line, which
// the open action shares: its own messages replace a pending announcement.
function announceLauncher() {
  say('');
  announcing = setTimeout(function () {
    announcing = null;
    document.getElementById('said').textContent = LAUNCHER_ANNOUNCEMENT;
  }, ANNOUNCE_DELAY_MS);
}

function pill(text) {
  const element = document.createElement('span');
  element.className = 'pill';
  element.textContent = text;
  return element;
}

function appRow(app) {
  const row = document.createElement('li');
  row.className = 'row';
  const icon = document.createElement('img');
  icon.className = 'app-icon';
  icon.src = '/icon/' + encodeURIComponent(app.id);
  icon.alt = '';
  const text = document.createElement('div');
  text.className = 'app-text';
  const name = document.createElement('div');
  name.className = 'app-name';
  name.textContent = app.name;
  const meta = document.createElement('div');
  meta.className = 'app-meta';
  text.append(name, meta);
  row.append(icon, text);
  if (app.installed) {
    meta.textContent = app.version ? 'Version ' + app.version : 'Installed';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn';
    button.textContent = 'Open';
    button.setAttribute('aria-label', 'Open ' + app.name);
    button.addEventListener('click', function () { openApp(app, button); });
    row.append(button);
  } else {
    meta.textContent = 'Not installed. Installing needs a connection.';
    row.setAttribute('aria-disabled', 'true');
    row.append(pill('Offline'));
  }
  return row;
}

function renderLauncher() {
  document.getElementById('lede').textContent = navigator.onLine
    ? "Quillfrost can't be reached right now. The apps on this computer still open, and everything else is back when it can be reached."
    : "You're offline. The apps on this computer still open, and everything else is back when you reconnect.";
  const list = document.getElementById('apps');
  list.replaceChildren();
  if (APPS.length === 0) {
    const row = document.createElement('li');
    row.className = 'row empty';
    row.textContent = 'No Quillfrost apps are on this computer yet.';
    list.append(row);
  }
  APPS.forEach(function (app) { list.append(appRow(app)); });
}

function openApp(app, button) {
  const failed = 'Could not open ' + app.name + '.';
  // Disabling the focused button sends focus to the page's body; it comes back with the button
  // unless the user has gone elsewhere meanwhile.
  const hadFocus = document.activeElement === button;
  button.disabled = true;
  say('');
  fetch('/open/' + encodeURIComponent(app.id), { method: 'POST' })
    .then(function (response) { return response.json(); })
    .then(function (answer) {
      if (answer && answer.ok === true) {
        say('Opening ' + app.name + '\u2026');
      } else {
        const message = answer && typeof answer.message === 'string' ? answer.message : '';
        say(message !== '' ? message : failed);
      }
    })
    .catch(function () { say(failed); })
    .finally(function () {
      setTimeout(function () {
        button.disabled = false;
        const focusLost = document.activeElement === null || document.activeElement === document.body;
        if (hadFocus && focusLost && button.isConnected) button.focus();
      }, 1500);
    });
}

document.getElementById('try-again').addEventListener('click', retry);
window.addEventListener('online', retry);
window.addEventListener('offline', showLauncher);
load();
</script>
</body>
</html>
)page";
}

}
