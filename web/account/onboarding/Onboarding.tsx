// The first-run guide: three cards, shown once per device after logging in.
import { useState } from 'react';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { Icon } from '../../screens/ui/Icon';
import { useIsMobile } from '../../screens/ui/useIsMobile';
import { desktopOnboardingSteps, mobileOnboardingSteps, ONBOARDING_DONE_KEY } from './steps';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';

function alreadyDone(): boolean {
  try {
    return localStorage.getItem(ONBOARDING_DONE_KEY) === '1';
  } catch {
    return false;
  }
}

function markDone(): void {
  try {
    localStorage.setItem(ONBOARDING_DONE_KEY, '1');
  } catch {
    // Not stored: the guide simply shows again next time.
  }
}

export function Onboarding() {
  const [visible, setVisible] = useState(() => !alreadyDone());
  const [step, setStep] = useState(0);
  const mobile = useIsMobile();
  // Only its own buttons end the guide; Escape must not close anything beneath it either.
  useEscapeLayer(null, visible);

  if (!visible) return null;

  const steps = mobile ? mobileOnboardingSteps : desktopOnboardingSteps;
  const index = Math.min(step, steps.length - 1);
  const current = steps[index];
  const last = index === steps.length - 1;

  const finish = () => {
    markDone();
    setVisible(false);
  };

  // In the body, beside the page it blurs: the page beneath a backdrop is filtered as a whole.
  return (
    <OverlayLayer className="flex items-center justify-center p-4" data-onboarding="">
      <Backdrop />
      <div
        role="dialog"
        aria-modal="true"
        aria-label={current.title}
        className="dialog-in w-full max-w-xs overflow-hidden rounded-2xl bg-white shadow-pop"
      >
        <div
          className="relative flex h-36 items-center justify-center"
          style={{ background: 'linear-gradient(135deg, #2dd4bf, #0d9488 60%, #0f766e)' }}
        >
          <div className="flex h-20 w-20 items-center justify-center rounded-2xl bg-white/20 text-white">
            <Icon name={current.icon} size={40} strokeWidth={1.5} />
          </div>
          <button
            type="button"
            className="absolute right-2 top-2 rounded-md px-2 py-1 text-xs text-white/90 hover:bg-white/20"
            onClick={finish}
          >
            跳过
          </button>
        </div>
        <div className="px-6 pb-2 pt-5 text-center">
          <h2 className="text-lg font-semibold text-slate-800">{current.title}</h2>
          <p className="mt-2 text-sm leading-6 text-slate-500">{current.desc}</p>
        </div>
        <div className="flex items-center justify-center gap-1.5 py-3" aria-hidden="true">
          {steps.map((s, i) => (
            <span
              key={s.title}
              data-current={i === index || undefined}
              className={`h-1.5 rounded-full transition-all ${i === index ? 'w-5 bg-brand-500' : 'w-1.5 bg-slate-200'}`}
            />
          ))}
        </div>
        <div className="flex items-center justify-between gap-2 px-5 pb-5">
          <button
            type="button"
            className={`btn btn-ghost px-3 py-2 ${index === 0 ? 'invisible' : ''}`}
            disabled={index === 0}
            onClick={() => setStep(Math.max(0, index - 1))}
          >
            上一步
          </button>
          <button
            type="button"
            className="btn btn-primary px-4 py-2"
            onClick={last ? finish : () => setStep(index + 1)}
          >
            {last ? '开始使用' : '下一步'}
          </button>
        </div>
      </div>
    </OverlayLayer>
  );
}
