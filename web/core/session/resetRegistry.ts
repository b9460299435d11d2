// Stores that hold a user's data register how to forget it; log out calls them all.

const resets: Array<() => void> = [];

export function registerReset(reset: () => void): void {
  resets.push(reset);
}

/** Runs every registered reset in registration order; one failing reset does not stop the others. */
export function runResets(): void {
  for (const reset of resets) {
    try {
      reset();
    } catch (error) {
      console.error('store reset failed', error);
    }
  }
}
