// Starts `texhost serve` on a free port of 127.0.0.1 and Debian's Chromium, headless, for the page's tests and
// the README's screenshot. Nothing here downloads a browser: playwright-core drives /usr/bin/chromium.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The texhost binary and the plug-in folder under test (the CI build unless the environment says otherwise).
export const texhostBin = path.resolve(repo, process.env.TEXHOST_BIN ?? 'build/ci/host/texhost');
export const pluginDir = path.resolve(repo, process.env.TEXHOST_PLUGIN_DIR ?? 'build/ci/plugins');

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Starts the server with `extraArgs`; resolves once it has printed the address to open. With `cwd` it runs in that
// folder and is given the plug-in folder relative to it, as a reader of the README would type it.
export function startServer(extraArgs = [], { timeoutMs = 20000, cwd } = {}) {
  const dir = cwd ? path.relative(cwd, pluginDir) : pluginDir;
  const child = spawn(texhostBin, ['serve', dir, '--host', '127.0.0.1', '--port', '0', ...extraArgs],
                      { stdio: ['ignore', 'pipe', 'pipe'], cwd });
  let stdout = '';
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`texhost serve printed no address in ${timeoutMs} ms:\n${stdout}${stderr}`)), timeoutMs);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const m = /Open (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stdout);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`texhost serve ended (${code ?? signal}) before serving:\n${stdout}${stderr}`));
    });
  });
  return ready.then((url) => ({
    url,
    output: () => stdout + stderr,
    // SIGTERM, then the exit status (the server stops cleanly on it); SIGKILL if it takes longer than 10 s.
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return exited;
      const kill = setTimeout(() => child.kill('SIGKILL'), 10000);
      child.kill('SIGTERM');
      const result = await exited;
      clearTimeout(kill);
      return result;
    },
  }), (e) => {
    child.kill('SIGKILL');
    throw e;
  });
}

export function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium', args: CHROMIUM_ARGS,
                           timeout: 60000 });
}

// Waits until the page has finished rendering the current setting (or has shown an error).
export async function settled(page, timeout = 30000) {
  await page.waitForFunction(() => ['ready', 'error'].includes(document.getElementById('status').dataset.state),
                             null, { timeout });
  return page.locator('#status').getAttribute('data-state');
}
