import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Unit tests of the page, with an in-memory IndexedDB: two projects, as building a jsdom document
// costs every file more CPU than most of them spend on their tests.
//
// "page" runs under jsdom: the components (*.test.tsx) and every file whose code reaches the
// page's globals (window, document, navigator, location, localStorage), itself or through what it
// tests. "no page" runs in plain Node the files named below. A file is named here only when it
// passes without jsdom and no code it runs takes a `typeof window` branch of its own (settings
// and fired reminders kept in localStorage, the server's address taken from the page's location,
// the login written back): such a file would still pass in Node while testing a path the page
// never takes. The one read of a stored login as the stores load finds none either way. A file
// named here that reaches the page fails with "window is not defined" (or document, navigator,
// localStorage); a new file runs under jsdom until it is named. This list is the one place that
// says it: no test file names its own environment.
const withoutPage = [
  'core/db/database.test.ts',
  'core/db/history.test.ts',
  'core/db/normalize.test.ts',
  'core/db/repository.test.ts',
  'core/db/shareState.test.ts',
  'core/db/wellFormed.test.ts',
  'core/domain/almanac.test.ts',
  'core/domain/autoPostpone.test.ts',
  'core/domain/countdown.test.ts',
  'core/domain/dates.test.ts',
  'core/domain/habits.test.ts',
  'core/domain/printedNumber.test.ts',
  'core/domain/recurrence.test.ts',
  'core/domain/recurrenceProgress.test.ts',
  'core/domain/smartParse.test.ts',
  'core/domain/taskFilter.test.ts',
  'core/hooks/editorEntrance.test.ts',
  'core/stores/conflictStore.test.ts',
  'core/stores/editFrom.test.ts',
  'core/stores/recordStores.test.ts',
  'core/stores/taskFilterStore.test.ts',
  'core/stores/taskStore.test.ts',
  'core/sync/carryForward.test.ts',
  'core/sync/leftOut.test.ts',
  'core/sync/listStamps.test.ts',
  'core/sync/merge.test.ts',
  'core/sync/pushChunks.test.ts',
  'core/sync/syncFields.test.ts',
  'features/countdown/shareImage.test.ts',
  'features/habits/habitFigures.test.ts',
  'features/stats/statsSeries.test.ts',
  'features/timetable/timetable.test.ts',
  'layers.test.ts',
  'location/cityTable.test.ts',
  'screens/styles/classNames.test.ts',
  'screens/sync/conflictValues.test.ts',
  'screens/ui/CardShadow.test.ts',
];

/** The unit tests over `files` (paths from web/), or over every unit test file. */
export function unitConfig(files?: readonly string[]) {
  const inNode = (file: string) => withoutPage.includes(file);
  return defineConfig({
    plugins: [react()],
    test: {
      exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
      // IndexedDB-heavy suites run many files at once; a busy machine must not turn that into failures.
      testTimeout: 20_000,
      projects: [
        {
          extends: true,
          test: {
            name: 'page',
            environment: 'jsdom',
            include: files ? files.filter((f) => !inNode(f)) : ['**/*.test.ts', '**/*.test.tsx'],
            exclude: files ? [] : withoutPage,
            setupFiles: ['./test-setup.ts', './test-setup-page.ts'],
          },
        },
        {
          extends: true,
          test: {
            name: 'no page',
            environment: 'node',
            include: files ? files.filter(inNode) : withoutPage,
            setupFiles: ['./test-setup.ts'],
          },
        },
      ],
    },
  });
}

export default unitConfig();
