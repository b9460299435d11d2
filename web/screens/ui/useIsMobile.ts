import { useEffect, useState } from 'react';

/** The query that separates the mobile layout from the desktop one (the sheet's lg breakpoint). */
export const mobileQuery = '(max-width: 1023px)';

function matchesMobile(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia(mobileQuery).matches;
}

export function useIsMobile(): boolean {
  const [mobile, setMobile] = useState(matchesMobile);
  useEffect(() => {
    if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return;
    const mql = window.matchMedia(mobileQuery);
    // The size may have changed between the first draw and now.
    setMobile(mql.matches);
    const onChange = (e: MediaQueryListEvent) => setMobile(e.matches);
    if (typeof mql.addEventListener === 'function') {
      mql.addEventListener('change', onChange);
      return () => mql.removeEventListener('change', onChange);
    }
    mql.addListener(onChange);
    return () => mql.removeListener(onChange);
  }, []);
  return mobile;
}
