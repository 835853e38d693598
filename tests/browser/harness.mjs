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

// WebGL 2 on the CPU (SwiftShader): the 3-D preview draws in headless Chromium without a GPU.
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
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

// A browser context allowed to download and to use the clipboard on `server`'s page, and a page in it whose script
// errors are collected in `errors`.
export async function pageFor(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1360, height: 1000 }, acceptDownloads: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url.replace(/\/$/, '') });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return { context, page, errors };
}

// The live page as most tests start: a server (texhost serve with `args`), a browser, and a page of it (pageFor)
// opened at `hash` and settled, with the catalogue the page read (GET /api/plugins). The caller closes the browser
// and stops the server; if opening fails, they are closed here.
export async function openLivePage({ args = ['--quiet'], hash = '' } = {}) {
  const server = await startServer(args);
  let browser;
  try {
    browser = await launchBrowser();
    const { context, page, errors } = await pageFor(browser, server);
    await page.goto(hash ? `${server.url}#${hash}` : server.url);
    const state = await settled(page);
    if (state !== 'ready') throw new Error(`the live page did not render (status ${state})`);
    const catalog = await page.evaluate(async () => (await fetch('/api/plugins')).json());
    return { server, browser, context, page, errors, catalog };
  } catch (e) {
    await browser?.close();
    await server.stop();
    throw e;
  }
}

// Waits until the page has finished rendering the current setting (or has shown an error).
export async function settled(page, timeout = 30000) {
  await page.waitForFunction(() => ['ready', 'error'].includes(document.getElementById('status').dataset.state),
                             null, { timeout });
  return page.locator('#status').getAttribute('data-state');
}

// SHA-256 of the bytes behind an <img> of the page (a blob: URL).
export function imageDigest(page, id) {
  return page.evaluate(async (imgId) => {
    const img = document.getElementById(imgId);
    const bytes = await (await fetch(img.src)).arrayBuffer();
    const hash = await crypto.subtle.digest('SHA-256', bytes);
    return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
  }, id);
}

// The /api/render query of the images on show.
export async function shownQuery(page) {
  return new URLSearchParams(await page.locator('#value-image').getAttribute('data-query'));
}

// The default of a descriptor's parameter as the page and the server write it.
export function defaultText(p) {
  if (p.kind === 'switch') return Math.trunc(p.default) !== 0 ? 'on' : 'off';
  if (p.kind === 'int') return String(Math.trunc(p.default));
  return String(p.default);
}
