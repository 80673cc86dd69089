import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeClient, type OutgoingMessage, type Transport } from '../../lib/bridge';
import { desktopTransport, socketTransport } from '../../lib/transports';

function fakeTransport() {
  const sent: OutgoingMessage[] = [];
  let receive: (raw: unknown) => void = () => {};
  let closed: (reason: string) => void = () => {};
  const transport: Transport = {
    connect(onMessage, onClosed) {
      receive = onMessage;
      closed = onClosed;
    },
    send(message) {
      sent.push(message);
    },
  };
  return { transport, sent, deliver: (raw: unknown) => receive(raw), close: (reason: string) => closed(reason) };
}

describe('BridgeClient', () => {
  it('matches replies to their calls by id, in any order', async () => {
    const t = fakeTransport();
    const client = new BridgeClient(t.transport);
    const a = client.invoke('get_clips');
    const b = client.invoke('delete_clip', { id: 4 });
    expect(t.sent).toEqual([
      { kind: 'invoke', id: 1, cmd: 'get_clips', args: {} },
      { kind: 'invoke', id: 2, cmd: 'delete_clip', args: { id: 4 } },
    ]);
    t.deliver(JSON.stringify({ kind: 'reply', id: 2, ok: false, error: 'failed to delete clip: locked' }));
    t.deliver({ kind: 'reply', id: 1, ok: true, value: [['hi', 'text']] });
    await expect(a).resolves.toEqual([['hi', 'text']]);
    await expect(b).rejects.toBe('failed to delete clip: locked');
  });

  it('answers null for a reply without a value and ignores unknown ids', async () => {
    const t = fakeTransport();
    const client = new BridgeClient(t.transport);
    const call = client.invoke('toggle_pin', { id: 1 });
    t.deliver({ kind: 'reply', id: 99, ok: true, value: 'stray' });
    t.deliver({ kind: 'reply', id: 1, ok: true });
    await expect(call).resolves.toBeNull();
  });

  it('rejects a call the transport cannot send', async () => {
    const client = new BridgeClient({
      connect() {},
      send() {
        throw new Error('socket gone');
      },
    });
    await expect(client.invoke('get_clips')).rejects.toBe('socket gone');
  });

  it('rejects every call in flight when the transport closes', async () => {
    const t = fakeTransport();
    const client = new BridgeClient(t.transport);
    const a = client.invoke('x');
    const b = client.invoke('y');
    t.close('Bridge connection closed');
    await expect(a).rejects.toBe('Bridge connection closed');
    await expect(b).rejects.toBe('Bridge connection closed');
  });

  it('delivers events to their listeners until they unlisten', async () => {
    const t = fakeTransport();
    const client = new BridgeClient(t.transport);
    const clips = vi.fn();
    const other = vi.fn();
    const unlisten = await client.listen('clips-changed', clips);
    await client.listen('popup-open', other);
    t.deliver({ kind: 'event', event: 'clips-changed', payload: null });
    t.deliver({ kind: 'event', event: 'popup-open', payload: { seq: 3 } });
    unlisten();
    t.deliver({ kind: 'event', event: 'clips-changed', payload: null });
    expect(clips).toHaveBeenCalledTimes(1);
    expect(other).toHaveBeenCalledWith({ seq: 3 });
  });

  it('keeps calling listeners when one throws', async () => {
    const t = fakeTransport();
    const client = new BridgeClient(t.transport);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const second = vi.fn();
    await client.listen('queue-updated', () => {
      throw new Error('boom');
    });
    await client.listen('queue-updated', second);
    t.deliver({ kind: 'event', event: 'queue-updated', payload: null });
    expect(second).toHaveBeenCalled();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it.each(['not json', '{"kind":"reply","id":"1","ok":true}', 42, null, { kind: 'event' }])(
    'drops the malformed message %j',
    async (raw) => {
      const t = fakeTransport();
      const client = new BridgeClient(t.transport);
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      const call = client.invoke('x');
      t.deliver(raw);
      t.deliver({ kind: 'reply', id: 1, ok: true, value: 'after' });
      await expect(call).resolves.toBe('after');
      expect(error).toHaveBeenCalledWith('Bridge: dropped a malformed message');
      error.mockRestore();
    },
  );

  it('sends broadcasts with an optional target and never rejects', async () => {
    const t = fakeTransport();
    const client = new BridgeClient(t.transport);
    await client.emit('settings-changed', { kind: 'categories' });
    await client.emit('settings-open', {}, 'settings');
    expect(t.sent).toEqual([
      { kind: 'emit', event: 'settings-changed', payload: { kind: 'categories' } },
      { kind: 'emit', event: 'settings-open', payload: {}, target: 'settings' },
    ]);
    const broken = new BridgeClient({
      connect() {},
      send() {
        throw new Error('no');
      },
    });
    await expect(broken.emit('x')).resolves.toBeUndefined();
  });

  it('sends the drawn hint as a message of its own kind and swallows a send failure', () => {
    const t = fakeTransport();
    new BridgeClient(t.transport).drawn();
    expect(t.sent).toEqual([{ kind: 'drawn' }]);
    const broken = new BridgeClient({
      connect() {},
      send() {
        throw new Error('no');
      },
    });
    expect(() => broken.drawn()).not.toThrow();
  });
});

describe('desktopTransport', () => {
  it('posts JSON text and takes native messages through __quorvelBridge.receive', async () => {
    const posted: string[] = [];
    const win: Record<string, unknown> = {};
    const client = new BridgeClient(desktopTransport(win, { postMessage: (m) => posted.push(m) }));
    const call = client.invoke('get_shortcut');
    expect(JSON.parse(posted[0])).toEqual({ kind: 'invoke', id: 1, cmd: 'get_shortcut', args: {} });
    const bridge = win.__quorvelBridge as { receive(m: unknown): void };
    bridge.receive('{"kind":"reply","id":1,"ok":true,"value":"Control+Shift+KeyB"}');
    await expect(call).resolves.toBe('Control+Shift+KeyB');
    expect(() => {
      (win as { __quorvelBridge: unknown }).__quorvelBridge = null;
    }).toThrow();
  });

  it('takes a reply that the handler returns as a promise', async () => {
    const win: Record<string, unknown> = {};
    const client = new BridgeClient(
      desktopTransport(win, {
        postMessage: (m) => Promise.resolve(JSON.stringify({ kind: 'reply', id: JSON.parse(m).id, ok: true, value: 5 })),
      }),
    );
    await expect(client.invoke('get_clip_stats')).resolves.toBe(5);
  });
});

class FakeSocket {
  static made: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(public url: string) {
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
}

describe('socketTransport', () => {
  afterEach(() => {
    vi.useRealTimers();
    FakeSocket.made = [];
  });

  it('holds messages until the socket opens, then sends them in order', async () => {
    const make = (url: string) => new FakeSocket(url) as unknown as WebSocket;
    const client = new BridgeClient(socketTransport('ws://127.0.0.1:1/__bridge?label=popup', make));
    const call = client.invoke('get_clips');
    void client.emit('settings-open', {});
    const [socket] = FakeSocket.made;
    expect(socket.url).toBe('ws://127.0.0.1:1/__bridge?label=popup');
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent.map((s) => JSON.parse(s).kind)).toEqual(['invoke', 'emit']);
    socket.onmessage?.({ data: '{"kind":"reply","id":1,"ok":true,"value":[]}' });
    await expect(call).resolves.toEqual([]);
  });

  it('completes a subscription only once the socket is open', async () => {
    const make = (url: string) => new FakeSocket(url) as unknown as WebSocket;
    const client = new BridgeClient(socketTransport('ws://h/__bridge', make));
    const handler = vi.fn();
    let subscribed = false;
    const subscription = client.listen('clips-changed', handler).then((unlisten) => {
      subscribed = true;
      return unlisten;
    });
    await Promise.resolve();
    expect(subscribed).toBe(false);
    FakeSocket.made[0].open();
    const unlisten = await subscription;
    FakeSocket.made[0].onmessage?.({ data: '{"kind":"event","event":"clips-changed","payload":null}' });
    expect(handler).toHaveBeenCalledTimes(1);
    unlisten();
  });

  it('does not leave a subscription waiting when the socket closes first', async () => {
    vi.useFakeTimers();
    const make = (url: string) => new FakeSocket(url) as unknown as WebSocket;
    const client = new BridgeClient(socketTransport('ws://h/__bridge', make));
    const subscription = client.listen('x', () => {});
    FakeSocket.made[0].drop();
    await expect(subscription).resolves.toBeTypeOf('function');
  });

  it('fails calls in flight on close and reconnects', async () => {
    vi.useFakeTimers();
    const make = (url: string) => new FakeSocket(url) as unknown as WebSocket;
    const client = new BridgeClient(socketTransport('ws://h/__bridge', make));
    FakeSocket.made[0].open();
    const call = client.invoke('get_clips');
    FakeSocket.made[0].drop();
    await expect(call).rejects.toBe('Bridge connection closed');
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.made).toHaveLength(2);
    FakeSocket.made[1].open();
    const next = client.invoke('get_clips');
    expect(FakeSocket.made[1].sent).toHaveLength(1);
    FakeSocket.made[1].onmessage?.({ data: JSON.stringify({ kind: 'reply', id: 2, ok: true, value: 1 }) });
    await expect(next).resolves.toBe(1);
  });
});
