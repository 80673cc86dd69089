// The control menu's update item: check, offer, download progress, restart and failures,
// with the timed states that fall back to "available" or "idle".
import { CMD } from './commands';
import { TimedSlot } from './timedState';

export type UpdateState = 'idle' | 'checking' | 'current' | 'available' | 'installing' | 'error';

export interface AppUpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
}

export interface UpdateView {
  state: UpdateState;
  update: AppUpdateInfo | null;
  percent: number | null;
  error: string;
}

export const CURRENT_MS = 3000;
export const CHECK_ERROR_MS = 4000;
export const INSTALL_ERROR_MS = 5000;
const CHECK_FAILED = "Couldn't check for updates";
const INSTALL_FAILED = 'Update failed. Try again.';

/** An `AppUpdateInfo` payload, or null for anything else (null, no version). */
export function asUpdateInfo(value: unknown): AppUpdateInfo | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.version !== 'string') return null;
  return {
    version: v.version,
    currentVersion: typeof v.currentVersion === 'string' ? v.currentVersion : '',
    notes: typeof v.notes === 'string' ? v.notes : null,
  };
}

/** Percent of a `Progress` payload: none without a total (or a total of 0). */
export function progressPercent(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { downloaded, total } = payload as Record<string, unknown>;
  if (typeof total !== 'number' || total === 0 || typeof downloaded !== 'number') return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

export class UpdateMenu implements UpdateView {
  state: UpdateState = 'idle';
  update: AppUpdateInfo | null = null;
  percent: number | null = null;
  error = '';
  private readonly timer = new TimedSlot();

  constructor(
    private readonly call: (cmd: string) => Promise<unknown>,
    private readonly changed: (view: UpdateView) => void = () => {},
  ) {}

  get busy(): boolean {
    return this.state === 'checking' || this.state === 'installing';
  }

  /** The item was pressed: install what is offered, else check. */
  press(): Promise<void> {
    return this.state === 'available' ? this.install() : this.check();
  }

  async check(): Promise<void> {
    if (this.busy) return;
    this.set('checking');
    this.error = '';
    this.notify();
    let found: AppUpdateInfo | null;
    try {
      found = asUpdateInfo(await this.call(CMD.check_app_update));
    } catch (error) {
      console.error('Update check failed:', error);
      if (this.state !== 'checking') return;
      this.error = CHECK_FAILED;
      this.timed('error', CHECK_ERROR_MS);
      return;
    }
    if (this.state !== 'checking') return;
    this.update = found;
    if (!found) {
      this.timed('current', CURRENT_MS);
      return;
    }
    this.set('available');
    this.notify();
  }

  async install(): Promise<void> {
    if (!this.update || this.state === 'installing') return;
    this.set('installing');
    this.percent = null;
    this.error = '';
    this.notify();
    try {
      await this.call(CMD.install_app_update);
    } catch (error) {
      console.error('Update install failed:', error);
      this.error = typeof error === 'string' && error !== '' ? error : INSTALL_FAILED;
      this.timed('error', INSTALL_ERROR_MS);
    }
  }

  /** `app-update-available`. */
  offered(payload: unknown): void {
    const info = asUpdateInfo(payload);
    if (!info) return;
    this.update = info;
    if (this.state === 'idle' || this.state === 'current') this.set('available');
    this.notify();
  }

  /** Refresh: what `get_available_update` answered. */
  pending(payload: unknown): void {
    const info = asUpdateInfo(payload);
    if (!info) return;
    this.update = info;
    if (this.state === 'idle') this.set('available');
    this.notify();
  }

  /** `app-update-progress`. */
  progress(payload: unknown): void {
    this.set('installing');
    this.percent = progressPercent(payload);
    this.notify();
  }

  /** `app-update-installed`: the restart follows. */
  installed(): void {
    this.set('installing');
    this.percent = 100;
    this.notify();
  }

  destroy(): void {
    this.timer.cancel();
  }

  private set(state: UpdateState): void {
    this.timer.cancel();
    this.state = state;
  }

  private timed(state: UpdateState, ms: number): void {
    this.set(state);
    this.timer.start(ms, () => {
      if (this.state !== state) return;
      this.state = this.update ? 'available' : 'idle';
      this.notify();
    });
    this.notify();
  }

  private notify(): void {
    this.changed({ state: this.state, update: this.update, percent: this.percent, error: this.error });
  }
}

export function updateLabel({ state, update, percent, error }: UpdateView): string {
  switch (state) {
    case 'idle':
      return 'Check for Updates';
    case 'checking':
      return 'Checking for Updates…';
    case 'current':
      return 'Quorvel is up to date';
    case 'available':
      return `Update to v${update?.version ?? ''}`;
    case 'installing':
      if (percent === null) return 'Downloading update…';
      return percent < 100 ? `Downloading update… ${percent}%` : 'Restarting…';
    case 'error':
      return error || CHECK_FAILED;
  }
}

export type UpdateIcon = 'refresh' | 'check' | 'download';
export type Tone = 'green' | 'blue' | 'orange' | 'purple' | 'red' | 'grey';

export function updateLook(state: UpdateState): { icon: UpdateIcon; tone: Tone } {
  switch (state) {
    case 'current':
      return { icon: 'check', tone: 'green' };
    case 'available':
      return { icon: 'download', tone: 'green' };
    case 'installing':
      return { icon: 'download', tone: 'blue' };
    case 'error':
      return { icon: 'refresh', tone: 'orange' };
    default:
      return { icon: 'refresh', tone: 'blue' };
  }
}
