// Reaching the mock bridge of a page from a test.
import type { Page } from 'playwright-core';
import type { Answer } from './page-mocks';

export const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => window.__mock__.emit(e as string, p), [event, payload] as const);

// Many events in one round trip, in order: a 32-port batch is a hundred of them.
export const emitAll = (page: Page, events: readonly (readonly [string, unknown])[]) =>
  page.evaluate((all) => {
    for (const [event, payload] of all) window.__mock__.emit(event, payload);
  }, events as [string, unknown][]);

export const settle = (page: Page, command: string, answer: Answer, index = 0) =>
  page.evaluate(([c, a, i]) => window.__mock__.settle(c as string, i as number, a as Answer), [command, answer, index] as const);

export const pending = (page: Page, command: string) => page.evaluate((c) => window.__mock__.pendingCount(c), command);

export const calls = (page: Page, command: string) =>
  page.evaluate((c) => window.__mock__.calls.filter((call) => call.command === c).map((call) => call.args), command);

export const batchPorts = async (page: Page) =>
  (await calls(page, 'flash_batch')).map((args) => (args as { request: { ports: string[] } }).request.ports);

export const usbPorts = (names: readonly string[]) => names.map((port_name) => ({ port_name, port_type: 'USB' }));
