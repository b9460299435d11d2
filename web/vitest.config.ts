import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Unit tests of the page: jsdom with an in-memory IndexedDB.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
    setupFiles: ['./test-setup.ts'],
    // IndexedDB-heavy suites run many files at once; a busy machine must not turn that into failures.
    testTimeout: 20_000,
  },
});
