// The control popover's window behaviour: the content-height report and the hide on blur.
import { TimedSlot } from './timedState';

/** Heights sent to `fit_control_height`: whole pixels, only when they move by 1 px or more. */
export class HeightReport {
  reported = 0;

  /** Every opening reports again. */
  reset(): void {
    this.reported = 0;
  }

  /** The height to send for this content height and inner spacing, or null for none. */
  next(content: number, spacing: number): number | null {
    const height = Math.ceil(content + spacing);
    if (!Number.isFinite(height) || height === 0 || Math.abs(height - this.reported) < 1) return null;
    this.reported = height;
    return height;
  }
}

export const OPEN_GRACE_MS = 450;
export const BLUR_RECHECK_MS = 220;

export interface BlurHideDeps {
  now(): number;
  isFocused(): Promise<boolean>;
  hide(): Promise<void>;
}

/** Hides the popover when it loses focus, except around its own opening. */
export class BlurHide {
  private openedAt = 0;
  private readonly timer = new TimedSlot();

  constructor(private readonly deps: BlurHideDeps) {}

  opened(): void {
    this.openedAt = this.deps.now();
  }

  focusChanged(focused: boolean): void {
    if (focused || this.withinGrace()) return;
    this.timer.start(BLUR_RECHECK_MS, () => void this.recheck());
  }

  destroy(): void {
    this.timer.cancel();
  }

  private withinGrace(): boolean {
    return this.deps.now() - this.openedAt < OPEN_GRACE_MS;
  }

  private async recheck(): Promise<void> {
    if (this.withinGrace()) return;
    try {
      if (await this.deps.isFocused()) return;
      await this.deps.hide();
    } catch {
      // A failed focus query or hide leaves the menu as it is.
    }
  }
}
