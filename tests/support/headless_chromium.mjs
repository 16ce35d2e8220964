// Debian's Chromium as every browser test drives it: headless, without the sandbox its root
// user cannot have, without a GPU, and without any network traffic of its own. Each test folder
// keeps its own playwright-core, so the caller hands in its `chromium`.
export function launchHeadlessChromium(chromium) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}
