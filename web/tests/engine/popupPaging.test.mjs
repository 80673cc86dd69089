// Popup paging in the real program: the page of 60 rows is drawn in steps and completes, the
// keyboard selection grows it, "Show more" adds the rest, and Enter copies the selected row.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { OFFLINE_UPDATE_CHECK, focusClient, launch, xclipGet, xkey, storedAt } from './harness.mjs';

const CLIPS = 100;
let app;
let client;

const drawn = () =>
  app.eval(() => ({
    rows: document.querySelectorAll('.clip-row').length,
    more: document.querySelector('.show-more')?.textContent.trim() ?? null,
    selected: [...document.querySelectorAll('.clip-row')].findIndex((r) => r.classList.contains('selected')),
  }));

async function settledAt(want, what) {
  await app.waitUntil(
    (w) => {
      const rows = document.querySelectorAll('.clip-row').length;
      return rows === w.rows && (document.querySelector('.show-more')?.textContent.trim() ?? null) === w.more;
    },
    { args: [want], what },
  );
  assert.deepEqual(await drawn(), want, what);
}

before(async () => {
  const now = Date.now();
  const at = (s) => storedAt(now - s * 1000);
  // Clip n is n seconds old: the list shows "clip 1" first.
  app = await launch({ clips: Array.from({ length: CLIPS }, (_, i) => ({ content: `clip ${CLIPS - i}`, created_at: at(CLIPS - i) })) });
  client = await focusClient();
});

after(async () => {
  client?.close();
  await app?.stop();
});

describe('popup paging in the real program', () => {
  it('draws the whole page, grows it with the selection and Show more, and copies the selected row', async () => {
    await app.window('popup');
    xkey('ctrl+shift+b');
    await app.waitFor('.popup-shell.revealed .clip-row');
    // The popup opens at the pointer: move it away so that no row under it takes the selection.
    execFileSync('xdotool', ['mousemove', '0', '0'], { stdio: 'ignore' });
    await settledAt({ rows: 60, more: 'Show more (40 left)', selected: 0 }, 'the first page');
    assert.equal(await app.eval(() => document.querySelector('.clip-row .text').textContent), 'clip 1');

    // To the 60th row: the page grows to selection + 24 rows.
    await app.keys(Array(59).fill('ArrowDown'));
    await settledAt({ rows: 83, more: 'Show more (17 left)', selected: 59 }, 'grown by the selection');
    const selectedText = await app.eval(() => document.querySelector('.clip-row.selected .text').textContent);
    assert.equal(selectedText, 'clip 60');

    // The button by keyboard (Enter would copy the selected row).
    await app.eval(() => document.querySelector('.show-more').focus());
    xkey('space');
    await settledAt({ rows: 100, more: null, selected: 59 }, 'every row after Show more');

    await app.eval(() => document.querySelector('.search input').focus());
    xkey('Return');
    await app.waitUntil(() => !document.querySelector('.popup-shell.shown'), { what: 'the popup closed after the copy' });
    assert.equal(xclipGet(), 'clip 60');
    assert.deepEqual((await app.consoleErrors()).filter((e) => !OFFLINE_UPDATE_CHECK.test(e)), []);
  });
});
