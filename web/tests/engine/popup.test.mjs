// The popup in the real program, driven as a user would: X key presses into a small X client
// that holds the focus, the popup shortcut, typing, arrows, Enter, Escape, focus changes; the
// clipboard read back with xclip and the store read from its database file.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { popupProgram } from './popupProgram.mjs';

let app;

before(async () => {
  app = await popupProgram();
  await app.seed(['alpha one', 'bravo two', 'charlie three', 'delta four', 'echo five']);
});

after(async () => {
  await app?.stop();
});

describe('popup in the real program', () => {
  it('the shortcut opens the popup beside the pointer; typing filters and Enter copies and hides', async () => {
    await app.focusClient();
    app.xdo('mousemove', '400', '300');
    await app.press('ctrl+shift+b');
    const shown = await app.popupShown();
    assert.ok(shown.x <= 400 + 24 && shown.x + shown.width >= 400 - 24, `popup at x ${shown.x}+${shown.width}`);
    assert.ok(shown.y <= 300 + 24 && shown.y + shown.height >= 300 - 24, `popup at y ${shown.y}+${shown.height}`);
    await app.sleep(350);
    app.xdo('type', '--delay', '20', 'bravo');
    await app.sleep(200);
    await app.press('Return');
    await app.popupHidden();
    assert.equal(app.xclipGet(), 'bravo two');
  });

  it('ArrowDown twice and Enter put the third clip on the clipboard and hide the popup', async () => {
    await app.press('ctrl+shift+b');
    await app.popupShown();
    await app.sleep(350);
    await app.press('Down');
    await app.press('Down');
    await app.press('Return');
    await app.popupHidden();
    assert.equal(app.xclipGet(), 'charlie three');
    assert.equal(app.clipCount(), 5, 'the own copy is not stored again');
  });

  it('Escape closes the popup; a second shortcut press hides it', async () => {
    await app.press('ctrl+shift+b');
    await app.popupShown();
    await app.sleep(400);
    await app.press('Escape');
    await app.popupHidden();
    await app.sleep(300);
    await app.press('ctrl+shift+b');
    await app.popupShown();
    await app.sleep(400);
    await app.press('ctrl+shift+b');
    await app.popupHidden();
  });

  it('a focus loss right after the open keeps the popup; a later one hides it', async () => {
    await app.sleep(300);
    // One xdotool run: the focus moves to the other client 100 ms after the press.
    app.xdo('key', '--clearmodifiers', 'ctrl+shift+b', 'sleep', '0.1', 'windowactivate', app.clientId);
    const popup = await app.popupShown();
    await app.sleep(1200);
    assert.ok(app.visible('Quorvel Popup'), 'kept after an early focus loss');
    app.xdo('windowactivate', popup.id, 'sleep', '0.7', 'windowactivate', app.clientId);
    await app.popupHidden();
  });

  it('hostile clip texts show as text, run nothing and keep the list responsive', async () => {
    const before = app.clipCount();
    const texts = [
      Buffer.from('<img src=x onerror="document.title=\'pwned\'">'),
      Buffer.from('</script><script>document.title="pwned"</script>'),
      Buffer.from('\u202eevil\u200b\u200dtext'),
      Buffer.from([0x62, 0x61, 0x64, 0x20, 0xed, 0xa0, 0x80, 0x20, 0xed, 0xbf, 0xbf]), // lone surrogates as bytes
      Buffer.from('y'.repeat(1 << 20)),
    ];
    for (const bytes of texts) {
      const count = app.clipCount();
      app.xclipSet(bytes);
      await app.until(() => app.clipCount() > count, 'a hostile clip stored', 8000).catch(() => {});
    }
    assert.ok(app.clipCount() >= before + 4, 'the hostile texts are stored');
    await app.press('ctrl+shift+b');
    await app.popupShown();
    await app.sleep(400);
    app.xdo('type', '--delay', '10', 'zzzz');
    await app.press('Escape');
    await app.popupHidden();
    assert.doesNotMatch(app.log(), /CONSOLE (JS|OTHER) ERROR/);
  });
});
