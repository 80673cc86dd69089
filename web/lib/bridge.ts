// Page side of the native bridge: commands, events and broadcasts over one transport.
// Message format: docs/bridge.md.

export type Unlisten = () => void;
export type EventHandler<T = unknown> = (payload: T) => void;

export type OutgoingMessage =
  | { kind: 'invoke'; id: number; cmd: string; args: Record<string, unknown> }
  | { kind: 'emit'; event: string; payload: unknown; target?: string }
  | { kind: 'drawn' }
  | { kind: 'background'; color: string };

export type IncomingMessage =
  | { kind: 'reply'; id: number; ok: true; value: unknown }
  | { kind: 'reply'; id: number; ok: false; error: string }
  | { kind: 'event'; event: string; payload: unknown };

export interface Transport {
  /** Hands one message to the native side; throws when it cannot. */
  send(message: OutgoingMessage): void;
  /** Called once by the client with its receiver for native messages. */
  connect(receive: (raw: unknown) => void, closed: (reason: string) => void): void;
  /** Settles once native events can reach the page (a transport that connects first). */
  ready?(): Promise<void>;
}

type Pending = { resolve: (value: unknown) => void; reject: (error: string) => void };

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function asMessage(raw: unknown): IncomingMessage | null {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      return null;
    }
  }
  if (typeof value !== 'object' || value === null) return null;
  const m = value as Record<string, unknown>;
  if (m.kind === 'reply' && typeof m.id === 'number' && typeof m.ok === 'boolean') {
    if (m.ok) return { kind: 'reply', id: m.id, ok: true, value: m.value ?? null };
    return { kind: 'reply', id: m.id, ok: false, error: errorText(m.error ?? 'unknown error') };
  }
  if (m.kind === 'event' && typeof m.event === 'string') {
    return { kind: 'event', event: m.event, payload: m.payload ?? null };
  }
  return null;
}

export class BridgeClient {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<EventHandler>>();

  constructor(private readonly transport: Transport) {
    transport.connect(
      (raw) => this.receive(raw),
      (reason) => this.failPending(reason),
    );
  }

  /** Calls a command (or a `plugin:` shell operation). Rejects with the native error text. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        this.transport.send({ kind: 'invoke', id, cmd, args });
      } catch (error) {
        this.pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  /** Subscribes to a native event; resolves with the operation that removes the handler. */
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const entry = handler as EventHandler;
    set.add(entry);
    const unlisten = () => {
      const current = this.listeners.get(event);
      current?.delete(entry);
      if (current?.size === 0) this.listeners.delete(event);
    };
    const ready = this.transport.ready?.() ?? Promise.resolve();
    return ready.then(
      () => unlisten,
      () => unlisten,
    );
  }

  /** Broadcasts an event to every window (the sender included), or to one window. */
  emit(event: string, payload: unknown = null, target?: string): Promise<void> {
    try {
      this.transport.send(target === undefined ? { kind: 'emit', event, payload } : { kind: 'emit', event, payload, target });
    } catch {
      // Broadcast failures are ignored by every sender.
    }
    return Promise.resolve();
  }

  /** Tells the native side that the page has drawn its first content; failures are ignored. */
  drawn(): void {
    try {
      this.transport.send({ kind: 'drawn' });
    } catch {
      // Only a hint for the order in which the shell loads pages.
    }
  }

  /** Tells the native side the colour of the page's background; failures are ignored. */
  background(color: string): void {
    try {
      this.transport.send({ kind: 'background', color });
    } catch {
      // Only what the window paints before the page draws.
    }
  }

  private receive(raw: unknown): void {
    const message = asMessage(raw);
    if (!message) {
      console.error('Bridge: dropped a malformed message');
      return;
    }
    if (message.kind === 'reply') {
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.ok) waiter.resolve(message.value);
      else waiter.reject(message.error);
      return;
    }
    const handlers = this.listeners.get(message.event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(message.payload);
      } catch (error) {
        console.error(`Listener of ${message.event} failed:`, error);
      }
    }
  }

  private failPending(reason: string): void {
    const waiters = [...this.pending.values()];
    this.pending.clear();
    for (const waiter of waiters) waiter.reject(reason);
  }
}
