// Which of the shell's dialogs are open, the one-shot requests for the calendar page
// and the chosen calendar view. Screens open things through here without knowing
// each other. Never reset: the flags live as long as the page, the view across reloads.
import { create } from 'zustand';

export type CalView = 'month' | 'week' | 'year' | 'quadrant';

export const CAL_VIEWS: readonly CalView[] = ['month', 'week', 'year', 'quadrant'];
export const CAL_VIEW_KEY = 'calendar.calView';

/** The stored calendar view, or "month" when none usable is stored or storage is blocked. */
export function readCalView(): CalView {
  try {
    const stored = window.localStorage.getItem(CAL_VIEW_KEY);
    return (CAL_VIEWS as readonly (string | null)[]).includes(stored) ? (stored as CalView) : 'month';
  } catch {
    return 'month';
  }
}

export interface UiState {
  accountOpen: boolean;
  reminderOpen: boolean;
  habitOpen: boolean;
  pomodoroOpen: boolean;
  aiOpen: boolean;
  reviewOpen: boolean;
  commandOpen: boolean;
  /** A day (YYYY-MM-DD) whose task panel the calendar page is to open, then set back to null. */
  cmdTaskDate: string | null;
  /** The countdown editor is to open; the calendar page sets it back to false. */
  cmdNewAnn: boolean;
  calView: CalView;

  openAccount: () => void;
  closeAccount: () => void;
  openReminder: () => void;
  closeReminder: () => void;
  openHabit: () => void;
  closeHabit: () => void;
  openPomodoro: () => void;
  closePomodoro: () => void;
  openAI: () => void;
  closeAI: () => void;
  openReview: () => void;
  closeReview: () => void;
  openCommand: () => void;
  closeCommand: () => void;
  setCmdTaskDate: (date: string | null) => void;
  setCmdNewAnn: (value: boolean) => void;
  setCalView: (view: CalView) => void;
}

export const useUiStore = create<UiState>()((set) => ({
  accountOpen: false,
  reminderOpen: false,
  habitOpen: false,
  pomodoroOpen: false,
  aiOpen: false,
  reviewOpen: false,
  commandOpen: false,
  cmdTaskDate: null,
  cmdNewAnn: false,
  calView: readCalView(),

  openAccount: () => set({ accountOpen: true }),
  closeAccount: () => set({ accountOpen: false }),
  openReminder: () => set({ reminderOpen: true }),
  closeReminder: () => set({ reminderOpen: false }),
  openHabit: () => set({ habitOpen: true }),
  closeHabit: () => set({ habitOpen: false }),
  openPomodoro: () => set({ pomodoroOpen: true }),
  closePomodoro: () => set({ pomodoroOpen: false }),
  openAI: () => set({ aiOpen: true }),
  closeAI: () => set({ aiOpen: false }),
  openReview: () => set({ reviewOpen: true }),
  closeReview: () => set({ reviewOpen: false }),
  openCommand: () => set({ commandOpen: true }),
  closeCommand: () => set({ commandOpen: false }),
  setCmdTaskDate: (date) => set({ cmdTaskDate: date }),
  setCmdNewAnn: (value) => set({ cmdNewAnn: value }),

  setCalView(view) {
    try {
      window.localStorage.setItem(CAL_VIEW_KEY, view);
    } catch {
      // Storage full or blocked: the view still switches for this page.
    }
    set({ calView: view });
  },
}));
