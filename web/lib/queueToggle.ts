// The popup's Universal Paste toggle: the switch is set first; what follows it (the broadcast
// to the other windows, the queue read) cannot undo a switch that was set.
import { CMD } from './commands';

export interface QueueToggleDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  broadcast: (enabled: boolean) => Promise<void>;
}

/** Answers the queue mode the switch has now and, when on and readable, the queued texts. */
export async function toggleUniversalPaste(enable: boolean, deps: QueueToggleDeps): Promise<{ mode: boolean; items: string[] | null }> {
  try {
    await deps.invoke(CMD.set_universal_paste, { enable });
  } catch (error) {
    console.error('Failed to toggle queue mode:', error);
    return { mode: !enable, items: null };
  }
  await deps.broadcast(enable).catch(() => {});
  if (!enable) return { mode: false, items: [] };
  try {
    const items = await deps.invoke<unknown>(CMD.get_queue_items);
    return { mode: true, items: Array.isArray(items) ? items.map(String) : [] };
  } catch (error) {
    console.error('Failed to load queue:', error);
    return { mode: true, items: null };
  }
}
