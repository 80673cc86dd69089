// The two transports of the bridge: the desktop's script-message handler and the test
// host's WebSocket. Both carry the same messages (docs/bridge.md).
import type { OutgoingMessage, Transport } from './bridge';

type MessageHandler = { postMessage(message: string): unknown };

interface BridgeWindow {
  webkit?: { messageHandlers?: { quorvel?: MessageHandler } };
  __quorvelBridge?: { receive(message: unknown): void };
}

/** WebKitGTK: messages are posted as JSON text; the native side calls `__quorvelBridge.receive`. */
export function desktopTransport(win: BridgeWindow, handler: MessageHandler): Transport {
  let receive: (raw: unknown) => void = () => {};
  return {
    connect(onMessage) {
      receive = onMessage;
      Object.defineProperty(win, '__quorvelBridge', {
        value: Object.freeze({ receive: (message: unknown) => receive(message) }),
        configurable: false,
        enumerable: false,
        writable: false,
      });
    },
    send(message: OutgoingMessage) {
      const answer = handler.postMessage(JSON.stringify(message));
      // A handler registered with a reply may answer through the returned promise instead.
      if (answer && typeof (answer as Promise<unknown>).then === 'function') {
        (answer as Promise<unknown>).then(
          (reply) => {
            if (reply !== undefined && reply !== null) receive(reply);
          },
          () => {},
        );
      }
    },
  };
}

const RECONNECT_MS = 1000;

/** Test host: one WebSocket per page; messages wait while it connects, and it reconnects. */
export function socketTransport(url: string, makeSocket: (url: string) => WebSocket = (u) => new WebSocket(u)): Transport {
  let socket: WebSocket | null = null;
  let queue: string[] = [];
  let receive: (raw: unknown) => void = () => {};
  let closed: (reason: string) => void = () => {};
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  // Settles when the current socket opens (or closes: nothing is waited for then).
  let opened: Promise<void> = Promise.resolve();
  let settleOpened = () => {};

  const open = () => {
    if (socket) return socket;
    const ws = makeSocket(url);
    socket = ws;
    opened = new Promise<void>((resolve) => {
      settleOpened = resolve;
    });
    ws.onopen = () => {
      settleOpened();
      const waiting = queue;
      queue = [];
      for (const text of waiting) ws.send(text);
    };
    ws.onmessage = (event) => receive(event.data);
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      queue = [];
      settleOpened();
      closed('Bridge connection closed');
      if (!reconnectTimer) {
        reconnectTimer = setTimeout(() => {
          reconnectTimer = null;
          open();
        }, RECONNECT_MS);
      }
    };
    return ws;
  };

  return {
    connect(onMessage, onClosed) {
      receive = onMessage;
      closed = onClosed;
      open();
    },
    ready() {
      open();
      return opened;
    },
    send(message: OutgoingMessage) {
      const ws = open();
      const text = JSON.stringify(message);
      if (ws.readyState === 1) ws.send(text);
      else queue.push(text);
    },
  };
}

/** No native side at all (a page opened from a plain file): every call fails. */
export function absentTransport(): Transport {
  return {
    connect() {},
    send() {
      throw new Error('No native bridge in this page');
    },
  };
}
