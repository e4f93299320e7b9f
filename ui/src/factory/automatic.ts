// Automatic mode: watches the port list and writes every USB port that appears. Each
// round asks once the previous answer is in, so a slow answer never piles requests up.
// The first answer is only the starting point: boards already plugged in when the mode
// is turned on are not written by it.
import { requestPorts } from '../ports/request';
import { isUsbPort } from '../ports/list';
import type { PortEntry } from '../records';
import { appearedPorts } from './logic';

// Twice a second: quick enough that a plugged-in board starts at once, light on the port list.
export const POLL_MS = 500;

export interface AutomaticHooks {
  // A fresh answer of the port list, every round.
  listed(ports: PortEntry[]): void;
  // Ports that appeared since the last round and should be written.
  appeared(ports: string[]): void;
}

export class AutomaticMode {
  #round = 0;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #seen: string[] | null = null;
  #hooks: AutomaticHooks;
  // Ports this mode started and not yet ended, and how many of its boards succeeded.
  readonly started = new Set<string>();
  done = 0;
  on = false;

  constructor(hooks: AutomaticHooks) {
    this.#hooks = hooks;
  }

  start(): void {
    this.stop();
    this.on = true;
    this.done = 0;
    this.#poll();
  }

  stop(): void {
    this.on = false;
    this.#round += 1;
    clearTimeout(this.#timer);
    this.#timer = undefined;
    this.#seen = null;
    this.started.clear();
  }

  // The end of a job on `port`; counts it when this mode started it and it succeeded.
  ended(port: string, success: boolean): void {
    if (!this.started.delete(port)) return;
    if (success) this.done += 1;
  }

  #poll(): void {
    const mine = this.#round;
    const next = () => {
      if (mine === this.#round) this.#timer = setTimeout(() => this.#poll(), POLL_MS);
    };
    requestPorts((ports) => {
      if (mine !== this.#round) return;
      const names = ports.filter(isUsbPort).map((p) => p.port_name);
      const appeared = this.#seen === null ? [] : appearedPorts(this.#seen, names);
      this.#seen = names;
      this.#hooks.listed(ports);
      if (appeared.length > 0) this.#hooks.appeared(appeared);
      next();
    }, next);
  }
}
