import { expect, it } from 'vitest';
import { routeFor } from '../../src/routes';

it.each([
  ['/', 'config'],
  ['/index.html', 'config'],
  ['/sync', 'sync'],
  ['/sync/', 'sync'],
  ['/sync.html', 'sync'],
  ['/sync%2Ehtml', 'sync'],
  ['/factory', 'factory'],
  ['/factory/', 'factory'],
  ['/factory.html', 'factory'],
  ['/flash', 'flash'],
  ['/404', 'not-found'],
  ['/404.html', 'not-found'],
  ['/nowhere', 'config'],
  ['/%E0%A4%A', 'config'],
])('%s shows the %s page', (path, route) => {
  expect(routeFor(path)).toBe(route);
});
