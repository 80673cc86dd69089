// The component gallery (served by quorvel-automation only) in the real engine: every
// component renders light and dark without a console error or a CSP refusal; the shortcut
// recorder records a real key chord; the tour walks its steps with the keyboard; a broken
// clip image shows the fallback box. Section screenshots go to QUORVEL_ENGINE_SHOTS (default
// web/test-results/engine).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launch, OFFLINE_UPDATE_CHECK } from './harness.mjs';
import { paths } from './paths.mjs';

const COMPONENTS = ['icons', 'ClipCounter', 'LazyClipImage', 'Sticker', 'ShortcutRecorder', 'CardDragGhost', 'DownloadWell', 'UpdateDialog'];
const shots = process.env.QUORVEL_ENGINE_SHOTS ?? join(paths().repo, 'web/test-results/engine');

// Distinct colours in a PNG (ImageMagick): a blank capture has one or two.
const colours = (file) => Number(execFileSync('identify', ['-format', '%k', file]).toString());

let app;
before(async () => {
  app = await launch();
  await app.window('main');
});
after(async () => {
  await app?.quit();
});

async function openGallery(query = '') {
  const mark = app.consoleMark();
  await app.navigate(`/gallery/index.html${query}`);
  await app.waitUntil('document.documentElement.hasAttribute("data-gallery-ready")', { what: 'the gallery to be ready' });
  return mark;
}

for (const theme of ['light', 'dark']) {
  test(`every component renders in the ${theme} theme, with no console error or CSP refusal`, async () => {
    const mark = await openGallery(`?theme=${theme}`);
    const sections = await app.eval(() =>
      [...document.querySelectorAll('section[data-gallery]')].map((s) => ({
        name: s.dataset.gallery,
        theme: s.dataset.theme,
        height: s.getBoundingClientRect().height,
        parts: s.querySelectorAll('*').length,
      })),
    );
    assert.deepEqual(sections.map((s) => s.name), COMPONENTS);
    for (const s of sections) {
      assert.equal(s.theme, theme, s.name);
      assert.ok(s.height > 40 && s.parts > 2, `${s.name} has content`);
    }
    mkdirSync(shots, { recursive: true });
    for (const name of COMPONENTS) {
      await app.eval((n) => document.querySelector(`section[data-gallery="${n}"]`).scrollIntoView({ block: 'start' }), name);
      await app.settle();
      const file = join(shots, `${name}-${theme}.png`);
      await app.screenshot('main', file);
      assert.ok(colours(file) > 16, `${name} drew something`);
    }
    await app.eval('window.scrollTo(0, 0)');
    await app.screenshot('main', join(shots, `gallery-${theme}.png`));
    for (const open of ['update', 'tour', 'download']) {
      await openGallery(`?theme=${theme}&open=${open}`);
      await app.settle();
      await app.screenshot('main', join(shots, `gallery-${theme}-${open}.png`));
    }
    // The dashboard page loaded before the gallery may still report its offline update check.
    assert.deepEqual(app.consoleErrors(mark).filter((l) => !OFFLINE_UPDATE_CHECK.test(l)), []);
  });
}

test('the shortcut recorder records a real Control+Shift+letter press', async () => {
  await openGallery();
  const recorder = '[data-gallery="ShortcutRecorder"]';
  await app.click(`${recorder} [data-action="record"]`);
  await app.waitUntil('document.querySelector("[data-recorder-result]").dataset.recording === "true"', { what: 'recording to start' });
  await app.keys(['Control+Shift+k']);
  await app.waitFor(`${recorder} [data-shortcut="Control+Shift+KeyK"]`);
  await app.click(`${recorder} [data-action="save"]`);
  await app.waitFor('[data-recorder-result="Control+Shift+KeyK"]');
  assert.match(await app.text(`${recorder} .feedback.success`), /Shortcut updated successfully!/);
});

async function tourAt(step) {
  await app.waitUntil(
    (n) => {
      const card = document.querySelector('.tour-card[data-step]');
      const next = card?.querySelector('.btn.primary');
      return card?.dataset.step === String(n) && next && !next.disabled;
    },
    { args: [step], what: `tour step ${step}` },
  );
}

test('the tour walks its steps with the keyboard, skips the missing optional one, and ends', async () => {
  await openGallery();
  await app.click('[data-action="tour"]');
  await tourAt(0);
  const walk = [
    ['ArrowRight', 1],
    ['ArrowRight', 3], // step 2 is optional and its element does not exist
    ['ArrowLeft', 1],
    ['Enter', 3],
    ['Enter', 4],
  ];
  for (const [key, step] of walk) {
    await app.keys([key]);
    await tourAt(step);
  }
  await app.keys(['Enter']);
  await app.waitFor('[data-tour-ended="completed"]', { visible: false });
  assert.equal(await app.exists('.tour-card'), false);

  await app.click('[data-action="tour"]');
  await tourAt(0);
  await app.keys(['Escape']);
  await app.waitFor('[data-tour-ended="dismissed"]', { visible: false });
  assert.equal(await app.exists('.tour-card'), false);
});

test('a clip image that cannot be read shows the fallback box and no image', async () => {
  await openGallery();
  await app.waitFor('[data-case="broken"] .lazy-clip-fallback[data-state="error"]');
  assert.equal(await app.exists('[data-case="broken"] img'), false);
  assert.equal(await app.exists('[data-case="loaded"] img.lazy-clip-image'), true);
});
