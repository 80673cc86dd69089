// The popup's key handler (on the window, capture phase): settings, Escape, the arrows and Enter.
import { tick } from 'svelte';
import { stepDown, stepUp, type PopupClip } from '../../lib/popupList';
import type { PopupActions } from './actions.svelte';
import type { PopupState } from './state.svelte';

export interface KeyTargets {
  s: PopupState;
  a: PopupActions;
  searchField: () => HTMLInputElement | undefined;
  listBox: () => HTMLElement | undefined;
  openSettings: () => void;
  close: () => void;
  pick: (clip: PopupClip) => void;
}

export function popupKeyHandler({ s, a, searchField, listBox, openSettings, close, pick }: KeyTargets) {
  function scrollSelected() {
    void tick().then(() => {
      listBox()?.querySelector(`[data-index="${s.selection}"]`)?.scrollIntoView({ block: 'nearest' });
    });
  }

  return function onKeyDown(event: KeyboardEvent) {
    const target = event.target as HTMLElement | null;
    const inOtherField = !!target && target !== searchField() && target.matches('input, textarea, [contenteditable="true"]');
    const onRow = !!target?.classList?.contains('clip-row');
    if ((event.metaKey || event.ctrlKey) && !event.altKey && !event.shiftKey && (event.key === ',' || event.code === 'Comma')) {
      event.preventDefault();
      event.stopPropagation();
      openSettings();
      return;
    }
    if (inOtherField) return;
    if (event.key === 'Escape') {
      if (a.clearOpen) {
        event.preventDefault();
        a.clearOpen = false;
      } else if (s.sheetOpen) {
        event.preventDefault();
        a.closeSheet();
      } else {
        close();
      }
      return;
    }
    if (!s.shown || s.sheetOpen) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      const drawn = s.drawnIds();
      const before = s.pageSize;
      ({ selection: s.selection, pageSize: s.pageSize } = stepDown({ selection: s.selection, pageSize: s.pageSize }, s.visible.length));
      if (s.pageSize !== before) s.stageRows(drawn);
      scrollSelected();
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      ({ selection: s.selection, pageSize: s.pageSize } = stepUp({ selection: s.selection, pageSize: s.pageSize }));
      scrollSelected();
    } else if (event.key === 'Enter' && !onRow && !event.isComposing) {
      const clip = s.visible[s.selection];
      if (clip) {
        event.preventDefault();
        pick(clip);
      }
    }
  };
}
