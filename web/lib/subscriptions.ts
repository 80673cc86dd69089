// Listeners a page removes at unmount, including subscriptions that complete after it.
import type { Unlisten } from './ipc';

export class Subscriptions {
  private readonly removers: Unlisten[] = [];
  private disposed = false;

  /** Keeps a remover; one that arrives after `dispose` runs at once. */
  add(remover: Unlisten | Promise<Unlisten>): void {
    if (typeof remover === 'function') {
      this.keep(remover);
      return;
    }
    remover.then(
      (r) => this.keep(r),
      () => {},
    );
  }

  dispose(): void {
    this.disposed = true;
    for (const r of this.removers.splice(0)) r();
  }

  private keep(remover: Unlisten): void {
    if (this.disposed) remover();
    else this.removers.push(remover);
  }
}
