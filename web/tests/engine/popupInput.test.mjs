// The popup in the real program with real clicks and key presses: a colour row's swatch and
// value show the copied tick, and after the filter sheet typing reaches the search field.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { focusClient, launch, openPopupByShortcut, storedAt, xclipGet, xkey, xtype } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let app;
let client;

const open = () => openPopupByShortcut(app);

before(async () => {
  const now = Date.now();
  app = await launch({
    clips: [
      { content: 'plain note', created_at: storedAt(now - 30_000) },
      { content: 'https://example.org/page', category: 'link', created_at: storedAt(now - 20_000) },
      { content: '#2f96e8', category: 'color', created_at: storedAt(now - 10_000) },
    ],
  });
  client = await focusClient();
});

after(async () => {
  client?.close();
  await app?.stop();
});

describe('popup input in the real program', () => {
  for (const control of ['.swatch', '.value']) {
    it(`the colour row's ${control.slice(1)} copies the HEX and shows the tick for 1300 ms`, async () => {
      await open();
      const row = await app.waitUntil(() => document.querySelector('.clip-row .color-controls')?.closest('.clip-row')?.dataset.id, { what: 'the colour row' });
      await app.eval((i) => document.querySelector(`.clip-row[data-id="${i}"]`).dispatchEvent(new PointerEvent('pointerenter')), row);
      const css = `.clip-row[data-id="${row}"] ${control}`;
      await app.click(css);
      const clicked = Date.now();
      await app.waitUntil((c) => document.querySelector(c)?.textContent.includes('✓'), { args: [css], what: 'the tick', timeout: 1000 });
      assert.ok(await app.exists('.popup-shell.shown'), 'the popup stays open');
      const deadline = Date.now() + 3000;
      while (xclipGet() !== '#2f96e8' && Date.now() < deadline) await sleep(50);
      assert.equal(xclipGet(), '#2f96e8');
      await app.waitUntil((c) => !document.querySelector(c)?.textContent.includes('✓'), { args: [css], what: 'the tick gone', timeout: 3000 });
      const shown = Date.now() - clicked;
      assert.ok(shown >= 1200 && shown < 2600, `tick shown about ${shown} ms`);
    });
  }

  for (const how of ['a chip', 'a click beside it']) {
    it(`after the filter sheet is closed by ${how}, typed keys reach the search field`, async () => {
      await open();
      await app.click('.sheet-toggle');
      await app.waitFor('[role="dialog"][aria-label="Categories"]');
      if (how === 'a chip') {
        const chip = await app.eval(() => {
          const el = [...document.querySelectorAll('[aria-label="Categories"] button')].find((b) => b.textContent.includes('Links'));
          el.dataset.probe = 'links';
          return '[data-probe="links"]';
        });
        await app.click(chip);
      } else {
        // Where the dock's toggle is drawn: the sheet's scrim lies over it.
        const at = await app.eval(() => {
          const r = document.querySelector('.sheet-toggle').getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
        });
        await app.cmd('POST', '/actions', {
          actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: 'viewport', x: at.x, y: at.y, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }],
        });
        await app.cmd('DELETE', '/actions');
      }
      await app.waitUntil(() => !document.querySelector('[aria-label="Categories"]'), { what: 'the sheet closed' });
      xtype('exa');
      await app.waitUntil(() => document.querySelector('.popup-shell .search input')?.value === 'exa', { what: 'the typed text in the search field' });
      assert.ok(await app.exists('.popup-shell.shown'));
    });
  }
});
