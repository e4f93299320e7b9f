// window.__bridge__ for the pages: invoke(command, args) and listen(event, handler).
// This is a function of the backend's transport `post(text)`; the backend
// calls it at document start in every frame. Native answers and events come
// back in batches through __deliver.
(post) => {
  if (window.__bridge__) return;

  // Call ids carry a token of this document, so an answer meant for a page
  // that has gone can never settle a call of the page that replaced it.
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let next = 0;
  const pending = new Map();
  const listeners = new Map();

  // Same-origin child frames run their own copy; what is not ours goes down to them.
  const childBridges = () => {
    const found = [];
    for (let i = 0; i < window.frames.length; i++) {
      try {
        const child = window.frames[i].__bridge__;
        if (child) found.push(child);
      } catch (_) {
        // another origin: not ours to reach
      }
    }
    return found;
  };

  const later = (error) => setTimeout(() => { throw error; });

  const answer = (item, forward) => {
    const call = pending.get(item.a);
    if (!call) {
      forward.push(item);
      return;
    }
    pending.delete(item.a);
    if (!item.ok) {
      call.reject(item.v);
      return;
    }
    let value;
    try {
      value = JSON.parse(item.v);
    } catch (error) {
      call.reject(String(error));
      return;
    }
    call.resolve(value);
  };

  const dispatch = (item) => {
    const handlers = listeners.get(item.e);
    if (!handlers || handlers.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(item.p);
    } catch (error) {
      later(error);
      return;
    }
    for (const handler of [...handlers]) {
      try {
        handler({ event: item.e, payload });
      } catch (error) {
        // One failing handler must not keep the event from the others.
        later(error);
      }
    }
  };

  const deliver = (items) => {
    const forward = [];
    for (const item of items) {
      if ('a' in item) {
        answer(item, forward);
      } else {
        dispatch(item);
        forward.push(item);
      }
    }
    if (forward.length) for (const child of childBridges()) child.__deliver(forward);
  };

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      const id = `${page}:${++next}`;
      let text;
      try {
        text = JSON.stringify({ id, cmd: String(command), args });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });

  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    // A record per subscription, so the same handler may be added twice and removed once.
    const record = (e) => handler(e);
    listeners.get(name).add(record);
    return Promise.resolve(() => {
      listeners.get(name)?.delete(record);
    });
  };

  const bridge = Object.create(null);
  Object.defineProperties(bridge, {
    invoke: { value: invoke, enumerable: true },
    listen: { value: listen, enumerable: true },
    __deliver: { value: deliver },
  });
  Object.defineProperty(window, '__bridge__', { value: Object.freeze(bridge), enumerable: false });
}
