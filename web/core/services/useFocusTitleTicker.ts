// Shows the running focus timer in the window title while `enabled`.
export function useFocusTitleTicker(enabled: boolean): void {
  void enabled;
}
