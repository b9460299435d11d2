// How long ago a device was last active, as a short phrase of the device list.

const MINUTE = 60_000;

export function activeAgoText(at: number, now: number = Date.now()): string {
  const minutes = Math.floor((now - at) / MINUTE);
  if (minutes < 1) return '刚刚活跃';
  if (minutes < 60) return `${minutes} 分钟前活跃`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前活跃`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days} 天前活跃`;
  return new Date(at).toLocaleDateString();
}
