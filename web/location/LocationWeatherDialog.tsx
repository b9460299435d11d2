// Where the user turns the weather on or off and sets its city: located, picked or removed.
import { useRef, useState, type ReactNode } from 'react';
import { useTypedDuringSave } from '../core/hooks/typedDuringSave';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { useEscapeLayer } from '../screens/ui/escapeLayers';
import { Icon } from '../screens/ui/Icon';
import { Sheet } from '../screens/ui/Sheet';
import { useIsMobile } from '../screens/ui/useIsMobile';
import { CityPicker, type CityPick } from './CityPicker';
import { gpsOutOfRange, ipOutOfRange, locateCity, type LocateResult } from './locateCity';
import { Backdrop } from '../screens/ui/Backdrop';
import { OverlayLayer } from '../screens/ui/OverlayLayer';

/** The text shown for a failed lookup; the lookup's own texts are for the program, not the user. */
export function locateFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : '';
  if (message === gpsOutOfRange) return '定位成功但不在内置城市覆盖范围内（境外？），请手动选择';
  if (message === ipOutOfRange) return '网络定位的 IP 不在国内，请手动选择城市';
  return '定位失败（GPS 与网络定位均不可用），请手动选择城市';
}

const locatedText = (name: string, source: LocateResult['source']) => `已定位${source === 'ip' ? '（网络，市级）' : ''}：${name}`;
/** Follows the located city where the user picked or removed one while it was looked up. */
export const keptChoiceText = '，未替换你的选择';

function Frame({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const mobile = useIsMobile();
  // No key closes the card, but it holds Escape for the menu beneath (the sheet has its own).
  useEscapeLayer(null, !mobile);
  if (mobile) {
    return (
      <Sheet title="天气" onClose={onClose} className="px-4 pb-6">
        {children}
      </Sheet>
    );
  }
  return (
    <OverlayLayer className="flex items-center justify-center p-3">
      <Backdrop data-weather-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="天气"
        className="dialog-in w-full max-w-sm rounded-2xl border border-slate-200/60 bg-white p-5 shadow-pop"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-4 flex items-center justify-between">
          <h2 className="flex items-center gap-2 text-base font-semibold text-slate-800">
            <Icon name="sun" size={18} className="text-amber-500" />
            天气
          </h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        {children}
      </div>
    </OverlayLayer>
  );
}

export function LocationWeatherDialog({ onClose }: { onClose: () => void }) {
  const showWeather = useDisplaySettingsStore((s) => s.showWeather);
  const city = useDisplaySettingsStore((s) => s.weatherCity);
  const update = useDisplaySettingsStore((s) => s.updateDisplaySettings);
  const [rememberedName, setRememberedName] = useState(() => city?.name ?? '');
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [message, setMessage] = useState('');
  const [success, setSuccess] = useState(false);
  // The lookup can take seconds: a city picked or removed meanwhile is the user's later word and
  // stays; the message still says what was found.
  const settleLocate = useTypedDuringSave(city);

  const locate = async () => {
    // The ref, not the state: two presses within one frame must start one lookup.
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setMessage('');
    try {
      await settleLocate(locateCity, {
        untyped: ({ city: found, source }) => {
          update({ weatherCity: { name: found.name, lat: found.lat, lon: found.lon } });
          setRememberedName(found.name);
          setSuccess(true);
          setMessage(locatedText(found.name, source));
        },
        typed: ({ city: found, source }) => {
          setSuccess(true);
          setMessage(`${locatedText(found.name, source)}${keptChoiceText}`);
        },
      });
    } catch (error) {
      setSuccess(false);
      setMessage(locateFailureText(error));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const pick = (picked: CityPick) => {
    update({ weatherCity: { name: picked.name, lat: picked.lat, lon: picked.lng } });
    setRememberedName(picked.name);
  };

  return (
    <Frame onClose={onClose}>
      <div className="space-y-4" data-weather-dialog="">
        <label className="flex cursor-pointer items-center justify-between gap-3 rounded-xl bg-slate-50 px-3 py-2.5">
          <span className="min-w-0">
            <span className="flex items-center gap-1.5 text-sm font-medium text-slate-800">
              <Icon name="sun" size={15} className="text-slate-400" />
              显示天气
            </span>
            <span className="mt-0.5 block text-xs text-slate-500">日历顶栏显示当前温度与明日高低温</span>
          </span>
          <input
            type="checkbox"
            className="size-4 shrink-0 accent-brand-600"
            checked={showWeather}
            onChange={(e) => update({ showWeather: e.target.checked })}
          />
        </label>

        <div>
          <button
            type="button"
            className="btn btn-secondary w-full gap-1.5 py-2"
            disabled={busy}
            data-weather-locate=""
            onClick={() => void locate()}
          >
            <Icon name="pin" size={15} />
            {busy ? '定位中…' : '自动定位城市'}
          </button>
          {message ? (
            <p className={`mt-1.5 text-xs ${success ? 'text-emerald-600' : 'text-red-500'}`} data-weather-message="">
              {message}
            </p>
          ) : null}
        </div>

        {city ? (
          <div className="flex items-center justify-between gap-2 text-sm text-slate-700" data-weather-city="">
            <span className="flex min-w-0 items-center gap-1.5">
              <Icon name="pin" size={14} className="shrink-0 text-slate-400" />
              <span className="truncate">{city.name}</span>
            </span>
            <button type="button" className="btn btn-ghost shrink-0 px-2 py-1 text-xs" onClick={() => update({ weatherCity: null })}>
              移除城市
            </button>
          </div>
        ) : null}

        <div>
          <div className="mb-1.5 text-xs font-medium text-slate-500">选择城市</div>
          <CityPicker currentName={city?.name} onPick={pick} />
        </div>

        {!showWeather && rememberedName ? (
          <button type="button" className="btn btn-secondary w-full py-2" onClick={() => update({ showWeather: true })}>
            开启天气显示
          </button>
        ) : null}
      </div>
    </Frame>
  );
}
