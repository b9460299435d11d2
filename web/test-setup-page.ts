// The files that run under jsdom: Testing Library's matchers, cleanup and waits.
import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Without vitest globals Testing Library can't register its own cleanup.
afterEach(() => cleanup());

// findBy… and waitFor wait on a state, not a time: the default second runs out on a busy
// machine with every test file running in parallel, long before anything is wrong.
configure({ asyncUtilTimeout: 5_000 });
