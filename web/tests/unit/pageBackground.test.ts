import { afterEach, describe, expect, it, vi } from 'vitest';
import { pageBackground, watchPageBackground } from '../../lib/pageBackground';

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('page background', () => {
  let container: HTMLElement;
  let style: HTMLStyleElement;
  afterEach(() => {
    container?.remove();
    style?.remove();
  });

  function setUp(html: string) {
    style = document.createElement('style');
    style.textContent = '.shell { --page-background: #f6f1e9; } .shell.dark { --page-background: #121315; }';
    document.head.append(style);
    container = document.createElement('div');
    container.innerHTML = html;
    document.body.append(container);
  }

  it.each([
    ['the page root names it', '<div class="shell"></div>', '#f6f1e9'],
    ['in its dark theme', '<div class="shell dark"></div>', '#121315'],
    ['a later root names it', '<span></span><div class="shell dark"></div>', '#121315'],
    ['no root names one', '<div></div>', null],
  ])('is read when %s', (_, html, colour) => {
    setUp(html);
    expect(pageBackground(container)).toBe(colour);
  });

  it('is reported at once, on a theme change and on a new root, once per colour', async () => {
    setUp('<div class="shell"></div>');
    const report = vi.fn();
    const stop = watchPageBackground(container, report);
    expect(report.mock.calls).toEqual([['#f6f1e9']]);
    const root = container.firstElementChild!;
    root.classList.add('shown'); // same colour: not reported again
    await flush();
    root.classList.add('dark');
    await flush();
    container.innerHTML = '<div class="shell"></div>';
    await flush();
    expect(report.mock.calls).toEqual([['#f6f1e9'], ['#121315'], ['#f6f1e9']]);
    stop();
    container.firstElementChild!.classList.add('dark');
    await flush();
    expect(report).toHaveBeenCalledTimes(3);
  });
});
