// One cancellable timer: starting it again cancels the previous run.

export class TimedSlot {
  private handle: ReturnType<typeof setTimeout> | null = null;

  /** Runs `fire` after `ms`, cancelling any earlier pending run. */
  start(ms: number, fire: () => void): void {
    this.cancel();
    this.handle = setTimeout(() => {
      this.handle = null;
      fire();
    }, ms);
  }

  cancel(): void {
    if (this.handle !== null) clearTimeout(this.handle);
    this.handle = null;
  }

  get pending(): boolean {
    return this.handle !== null;
  }
}
