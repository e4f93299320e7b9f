import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // Browser tests start Chromium once per file; two cores, so keep their count low.
    testTimeout: 20_000,
    hookTimeout: 30_000,
    poolOptions: { forks: { maxForks: 2 } },
  },
});
