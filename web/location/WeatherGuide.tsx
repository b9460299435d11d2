import { Icon } from '../screens/ui/Icon';

/** The prompt a weather widget shows while the weather is on and no city is set. */
export function WeatherGuide({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      className="btn btn-ghost shrink-0 gap-1.5 px-2.5 py-1.5 text-sm whitespace-nowrap"
      data-tip="设置天气城市"
      data-weather-guide=""
      onClick={onClick}
    >
      <Icon name="sun" size={15} className="text-amber-500" />
      设置天气
    </button>
  );
}
