// The shared components in the real program: the gallery (served by quorvel-automation only)
// renders every component light and dark without console errors or policy refusals; the
// recorder takes real key presses, the tour walks with the keyboard, a broken picture falls back.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launch, WebDriverError, xkey } from './harness.mjs';

// Without a network the dashboard's own update check fails and says so; nothing else may.
const OFFLINE_UPDATE_CHECK = /Failed to check for updates: TypeError: Load failed/;
const SECTIONS = ['icons', 'ClipCounter', 'LazyClipImage', 'Sticker', 'ShortcutRecorder', 'CardDragGhost', 'DownloadWell', 'UpdateDialog'];
const R = '[data-gallery="ShortcutRecorder"]';
const shots = process.env.QUORVEL_ENGINE_SHOTS;

let app;
before(async () => {
  app = await launch();
  await app.window('main');
});
after(async () => {
  await app?.quit();
});

/** Loads the gallery in the main window and waits until it has mounted and painted. */
async function openGallery(query = '') {
  // Navigate after the script has answered, and tell the new document from the old one.
  await app.eval((q) => {
    window.__leaving = true;
    setTimeout(() => location.assign(`/gallery/index.html${q}`), 0);
  }, query);
  const until = Date.now() + 15000;
  for (;;) {
    try {
      const ready = await app.eval('!window.__leaving && document.documentElement.dataset.galleryReady === "true"');
      if (ready) break;
    } catch (e) {
      if (!(e instanceof WebDriverError)) throw e; // the page is being replaced
    }
    if (Date.now() > until) throw new Error('the gallery did not mount');
    await new Promise((r) => setTimeout(r, 50));
  }
  // Two frames: everything mounted has painted once.
  await app.eval('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
}

const errorsSince = (mark) => app.consoleErrors(mark).filter((l) => !OFFLINE_UPDATE_CHECK.test(l));

for (const theme of ['light', 'dark']) {
  test(`the gallery renders every component (${theme}) without console errors`, async () => {
    const mark = app.consoleMark();
    await openGallery(`?theme=${theme}`);
    const found = await app.eval(
      (names) => names.map((n) => [n, document.querySelector(`[data-gallery="${n}"]`)?.childElementCount ?? 0]),
      SECTIONS,
    );
    for (const [name, children] of found) assert.ok(children > 1, `section ${name} is empty`);
    assert.equal(await app.eval('document.documentElement.dataset.theme'), theme);
    const counts = await app.eval(() => ({
      icons: document.querySelectorAll('[data-gallery="icons"] svg[aria-hidden="true"]').length,
      stickers: document.querySelectorAll('.sticker-card .sticker-container[data-sticker]').length,
      stickerCards: document.querySelectorAll('.sticker-card').length,
      pictures: [...document.querySelectorAll('img.lazy-clip-image')].map((i) => i.naturalWidth),
    }));
    assert.ok(counts.icons >= 36, `icons drawn: ${counts.icons}`);
    assert.ok(counts.stickerCards > 50);
    assert.equal(counts.stickers, counts.stickerCards, 'a sticker card draws nothing');
    assert.deepEqual(counts.pictures, [24]);
    // The dialog and the tour are part of the gallery too: open both once.
    await app.click('[data-action="update"]');
    await app.waitFor('.update-dialog.is-shown');
    await app.keys(['Escape']);
    await app.waitUntil('!document.querySelector(".update-dialog")', { what: 'the dialog to close' });
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await app.eval('window.scrollTo(0, 0)');
      await app.screenshot('main', join(shots, `gallery-${theme}.png`));
    }
    assert.deepEqual(errorsSince(mark), []);
  });
}

test('a broken clip picture shows the fallback box', async () => {
  await openGallery();
  await app.waitFor('[data-case="broken"] .lazy-clip-fallback[data-state="error"]');
  assert.equal(await app.eval('document.querySelectorAll("[data-case=broken] img").length'), 0);
  // An image clip whose content cannot be fetched by id ends the same way.
  await app.waitFor('[data-case="unknown-id"] .lazy-clip-fallback[data-state="error"]');
});

test('the recorder records a real Control+Shift+letter press and swallows it', async () => {
  await openGallery();
  await app.eval(() => {
    window.__passed = [];
    addEventListener('keydown', (e) => window.__passed.push(e.code));
  });
  await app.click(`${R} [data-action="record"]`);
  await app.waitFor(`${R} .shortcut-recorder.is-recording`);
  await app.keys(['Control+Shift+k']);
  await app.waitUntil((r) => document.querySelector(`${r} .caps`)?.dataset.shortcut === 'Control+Shift+KeyK', {
    what: 'the recorded keys',
    args: [R],
  });
  assert.deepEqual(await app.eval('window.__passed'), [], 'keys reached the page while recording');
  assert.deepEqual(
    await app.eval((r) => [...document.querySelectorAll(`${r} .caps .cap`)].map((c) => c.textContent), R),
    ['Ctrl', 'Shift', 'K'],
  );
  await app.click(`${R} [data-action="save"]`);
  await app.waitUntil('document.querySelector("[data-recorder-result]").dataset.recorderResult === "Control+Shift+KeyK"', {
    what: 'the saved shortcut',
  });
  assert.match(await app.text(`${R} .feedback`), /Shortcut updated successfully!/);
  // Not recording: keys reach the page again.
  await app.keys(['Shift+j']);
  await app.waitUntil('window.__passed.includes("KeyJ")', { what: 'keys to pass again' });
});

test('the recorder takes Super from an X key press (WebKitGTK sends no meta flag with it)', async () => {
  await openGallery();
  await app.click(`${R} [data-action="record"]`);
  await app.waitFor(`${R} .shortcut-recorder.is-recording`);
  xkey('super+shift+k');
  await app.waitUntil((r) => document.querySelector(`${r} .caps`)?.dataset.shortcut, { what: 'the recorded keys', args: [R] });
  assert.equal(await app.eval((r) => document.querySelector(`${r} .caps`).dataset.shortcut, R), 'Shift+Super+KeyK');
});

test('the tour walks its steps with the keyboard, passing a missing optional step', async () => {
  await openGallery();
  const step = () => app.eval('document.querySelector(".tour-card")?.dataset.step ?? null');
  const settled = () => app.waitUntil('!document.querySelector(".tour-card .btn.primary")?.disabled', { what: 'the step to be placed' });
  await app.click('[data-action="tour"]');
  await app.waitFor('.tour-card.placed');
  await settled();
  const seen = [await step()];
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'Enter', 'ArrowRight']) {
    await app.keys([key]);
    await app.waitUntil((before) => document.querySelector('.tour-card')?.dataset.step !== before, { what: `${key} to move`, args: [seen.at(-1)] });
    await settled();
    seen.push(await step());
  }
  assert.deepEqual(seen, ['0', '1', '3', '1', '3', '4']);
  assert.equal(await app.eval('document.querySelector(".tour-spotlight") === null'), true, 'the last step is centred');
  await app.keys(['Enter']);
  await app.waitUntil('document.querySelector("[data-tour-ended]").dataset.tourEnded === "completed"', { what: 'the tour to complete' });
  assert.equal(await app.exists('.tour-layer'), false);
  // Escape dismisses.
  await app.click('[data-action="tour"]');
  await app.waitFor('.tour-card.placed');
  await app.keys(['Escape']);
  await app.waitUntil('document.querySelector("[data-tour-ended]").dataset.tourEnded === "dismissed"', { what: 'the tour to be dismissed' });
});

test('a saved picture flies into the download well, which then shows the outcome', async () => {
  await openGallery();
  await app.click('[data-action="download"]');
  await app.waitUntil('document.querySelector(".download-well-bar")?.dataset.phase === "done"', { what: 'the download to land' });
  assert.equal(await app.exists('.dl-flyer'), false, 'the flyer is removed after the flight');
  assert.equal(await app.exists('.download-well-bar .well .thumb'), true);
  assert.equal(await app.eval('document.querySelector(".download-well-bar").innerText.trim()'), 'Saved to Downloads\nquorvel_gallery_1.png\nShow in folder');
  // It comes to rest 24 px above the window bottom.
  await app.waitUntil('innerHeight - document.querySelector(".download-well-bar").getBoundingClientRect().bottom === 24', {
    what: 'the bar to rest at the bottom',
  });
});

test('a dragged card lifts, follows the pointer and lands on the slot', async () => {
  await openGallery();
  await app.eval(() => document.querySelector('[data-gallery="CardDragGhost"]').scrollIntoView({ block: 'center' }));
  const [from, to] = await app.eval(() =>
    ['[data-gallery-ghost-source]', '.drop-slot'].map((css) => {
      const r = document.querySelector(css).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    }),
  );
  const moves = [];
  for (let i = 1; i <= 8; i++) {
    moves.push({ type: 'pointerMove', duration: 16, origin: 'viewport', x: Math.round(from.x + ((to.x - from.x) * i) / 8), y: Math.round(from.y + ((to.y - from.y) * i) / 8) });
  }
  const pointer = { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' } };
  await app.cmd('POST', '/actions', {
    actions: [{ ...pointer, actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: from.x, y: from.y }, { type: 'pointerDown', button: 0 }, ...moves] }],
  });
  const lifted = await app.waitUntil('document.querySelector(".card-drag-ghost.is-lifted")?.style.transform', { what: 'the ghost to lift' });
  const tilt = Number(/rotate\((-?[\d.]+)deg\)/.exec(lifted)?.[1]);
  assert.ok(Math.abs(tilt) <= 6, `tilt ${tilt} within the 6 degree limit`);
  await app.cmd('POST', '/actions', { actions: [{ ...pointer, actions: [{ type: 'pointerUp', button: 0 }] }] });
  await app.cmd('DELETE', '/actions');
  await app.waitUntil('document.querySelector("[data-drag-note]").textContent === "Landed on the slot"', { what: 'the ghost to land' });
  assert.equal(await app.exists('.card-drag-ghost'), false, 'the ghost is destroyed after landing');
});
