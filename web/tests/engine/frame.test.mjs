// The frame in the real program: every window's page loads cleanly, windows are picked by
// label, key presses arrive as real events, a shown window's screenshot is a PNG.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, OFFLINE_UPDATE_CHECK } from './harness.mjs';

let app;
before(async () => {
  app = await launch();
});
after(async () => {
  await app?.quit();
});

test('the four configured windows exist, each on its own route', async (t) => {
  t.diagnostic(`session start and four pages loaded: ${app.startupMs} ms`);
  assert.deepEqual((await app.windows()).sort(), ['control', 'main', 'popup', 'settings']);
  const routes = { main: '/', popup: '/popup', settings: '/settings', control: '/control' };
  for (const [label, path] of Object.entries(routes)) {
    await app.window(label);
    assert.equal(await app.eval('location.pathname'), path, label);
    assert.equal(await app.eval('window.__quorvelWindow'), label);
    await app.waitUntil('document.querySelector("#app")?.childElementCount > 0', { what: `the ${label} page to mount` });
  }
});

test('no page logs a console error or a content-security-policy refusal', async () => {
  for (const label of await app.windows()) {
    await app.window(label);
    await app.eval('new Promise((r) => setTimeout(r, 0))'); // hidden pages get no animation frames
  }
  // Without a network the dashboard's update check fails and says so; nothing else may.
  const errors = app.consoleErrors().filter((l) => !OFFLINE_UPDATE_CHECK.test(l));
  assert.deepEqual(errors, []);
});

test('a refused inline script is reported as a console error', async () => {
  await app.window('main');
  const mark = app.consoleMark();
  await app.eval(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.body.append(s);
    s.remove();
  });
  assert.equal(await app.eval('window.__inlineRan === true'), false);
  const until = Date.now() + 5000;
  while (app.consoleErrors(mark).length === 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  assert.match(app.consoleErrors(mark).join('\n'), /Content Security Policy/);
});

test('key presses reach the page as trusted events with key, code and modifiers', async () => {
  await app.window('main');
  await app.eval(() => {
    window.__keys = [];
    addEventListener('keydown', (e) => window.__keys.push({ key: e.key, code: e.code, ctrl: e.ctrlKey, shift: e.shiftKey, trusted: e.isTrusted }), true);
  });
  await app.keys(['Control+Shift+k', 'Escape']);
  const keys = await app.eval('window.__keys');
  const k = keys.find((e) => e.code === 'KeyK');
  assert.deepEqual(k && { ...k, key: k.key.toLowerCase() }, { key: 'k', code: 'KeyK', ctrl: true, shift: true, trusted: true });
  assert.ok(keys.some((e) => e.key === 'Escape' && !e.ctrl && e.trusted));
});

test('the shown main window gives a PNG screenshot; a hidden one is refused at once', async () => {
  const png = await app.screenshot('main');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(png.length > 1000);
  await assert.rejects(app.screenshot('settings'), /not shown/);
});
