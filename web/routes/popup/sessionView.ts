// What the open, close and copy sequences (lib/popupSession) do to the popup page.
import { tick } from 'svelte';
import { copyClip } from '../../lib/clipContentCache';
import type { PopupView } from '../../lib/popupSession';
import { afterNextFrame } from '../../lib/rowStaging';
import { currentWindow } from '../../lib/shell';
import { profileMark, type PopupState } from './state.svelte';

const reducedMotion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
const nextFrame = () =>
  new Promise<void>((resolve) => {
    // A window the compositor does not draw gets no frames: do not wait forever.
    const cap = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      clearTimeout(cap);
      resolve();
    });
  });

export function popupView(
  s: PopupState,
  el: { shell: () => HTMLElement | undefined; searchField: () => HTMLInputElement | undefined },
): PopupView {
  return {
    resetForOpen() {
      // The first delivery of this open reached the page.
      profileMark('quorvel-popup-open');
      performance.clearMarks('quorvel-popup-ready');
      performance.clearMarks('quorvel-popup-painted');
      s.sheetOpen = false;
      s.rowAnimations = false;
      s.readPaused();
      s.nowSecs = Math.floor(Date.now() / 1000);
      // Asked for before the staging's own next-frame step, so it settles as soon as the first
      // frame is drawn, before that step builds more rows.
      s.openFrame = new Promise((resolve) =>
        afterNextFrame(() => {
          // Profiling mark: the frame with the first rows and the focused search is drawn.
          if (performance.getEntriesByName('quorvel-popup-ready').length > 0) profileMark('quorvel-popup-painted');
          resolve();
        }),
      );
      s.stageRows(s.drawnIds());
      s.opens += 1;
      s.shown = true;
      s.revealed = false;
      s.splash = true;
      s.splashLeaving = false;
    },
    startReloads() {
      s.reloads.run();
      void s.loadQueue();
      void s.loadStats();
      void s.loadMetrics(el.shell);
      s.readSpaceKeys();
      s.readPriority();
    },
    rendered: () => tick(),
    frame: nextFrame,
    focusSearch() {
      el.searchField()?.focus({ preventScroll: true });
      // Profiling mark: the first rows rendered with the search focused.
      if (performance.getEntriesByName('quorvel-popup-ready').length === 0) profileMark('quorvel-popup-ready');
    },
    reducedMotion,
    reveal() {
      s.splashLeaving = true;
      s.revealed = true;
    },
    removeSplash() {
      s.splash = false;
      s.splashLeaving = false;
    },
    rowAnimations(on) {
      s.rowAnimations = on;
    },
    resetForClose() {
      s.revealed = false;
      s.shown = false;
      s.splash = false;
      s.splashLeaving = false;
      s.search = '';
      s.filter = 'all';
      s.sheetOpen = false;
      s.copiedRow = null;
    },
    isShown: () => s.shown,
    ignorePointer: () => currentWindow().setIgnoreCursorEvents(true),
    hideWindow: () => currentWindow().hide(),
    copy: (id, text) => copyClip(id, text),
    markCopied(id) {
      s.copiedRow = id;
    },
  };
}
