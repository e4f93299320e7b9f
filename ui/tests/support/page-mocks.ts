// Scripts run in the page before its own: a controllable window.__bridge__ and, where a
// test steps the animation itself, a manual requestAnimationFrame. They are serialised
// into the page, so they must not refer to anything outside themselves.

export type Answer = { result: unknown } | { error: unknown };

// Commands without an answer stay pending until the test settles them.
export interface BridgeFixture {
  answers: Record<string, Answer>;
}

export interface MockControl {
  calls: { command: string; args: unknown }[];
  pendingCount(command: string): number;
  settle(command: string, index: number, answer: Answer): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export interface FrameControl {
  pending(): number;
  step(count: number): void;
}

declare global {
  interface Window {
    __mock__: MockControl;
    __frames__: FrameControl;
  }
}

export function installMockBridge(fixture: BridgeFixture): void {
  type Handler = (event: { event: string; payload: unknown }) => void;
  const listeners = new Map<string, Set<Handler>>();
  const pending: { command: string; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const answer = (a: Answer) => ('error' in a ? Promise.reject(a.error) : Promise.resolve(structuredClone(a.result)));
  window.__mock__ = {
    calls: [],
    pendingCount: (command) => pending.filter((p) => p.command === command).length,
    settle(command, index, a) {
      const waiting = pending.filter((p) => p.command === command)[index];
      pending.splice(pending.indexOf(waiting), 1);
      answer(a).then(waiting.resolve, waiting.reject);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
  window.__bridge__ = {
    invoke(command, args) {
      window.__mock__.calls.push({ command, args: JSON.parse(JSON.stringify(args ?? null)) });
      const fixed = fixture.answers[command];
      if (fixed) return answer(fixed);
      return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      set.add(handler);
      return Promise.resolve(() => void set.delete(handler));
    },
  };
}

export function installManualFrames(): void {
  const queue = new Map<number, FrameRequestCallback>();
  let nextId = 1;
  window.requestAnimationFrame = (callback) => {
    queue.set(nextId, callback);
    return nextId++;
  };
  window.cancelAnimationFrame = (id) => void queue.delete(id);
  window.__frames__ = {
    pending: () => queue.size,
    step(count) {
      for (let i = 0; i < count; i++) {
        const callbacks = [...queue.values()];
        queue.clear();
        for (const callback of callbacks) callback(performance.now());
      }
    },
  };
}
