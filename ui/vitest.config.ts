import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // Browser tests start Chromium once per file; two cores, so keep their count low.
    // A shared machine under load takes seconds per page; a quiet one well under them.
    testTimeout: 45_000,
    hookTimeout: 30_000,
    poolOptions: { forks: { maxForks: 2 } },
  },
});
