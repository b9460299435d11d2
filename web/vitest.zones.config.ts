import { unitConfig } from './vitest.config';

// The unit tests whose answers hang on the zone's clock changes, run again by scripts/test with
// TZ set to zones that have them (the main run takes the machine's zone, often UTC).
export default unitConfig([
  'core/domain/recurrence.test.ts',
  'core/domain/recurrenceProgress.test.ts',
  'core/services/reminderClockChanges.test.ts',
  'core/services/reminderEngine.test.ts',
  'core/services/reminderOccurrences.test.ts',
]);
