/**
 * The page of the share-image browser test (support/share-image.html loads it): puts
 * `window.harness` in place over the real drawing and photo modules. The countdown, its
 * clock and its photo are fixed, so every run draws the same pictures.
 */
import type { AnniversaryRecord } from '../../core/db/types';
import { buildCountdownInfo } from '../../core/domain/countdown';
import { compressPhoto, loadImage, maxPhotoBytes } from '../../features/countdown/photos';
import { renderShareImage, type ShareTemplateId } from '../../features/countdown/shareImage';

export interface Harness {
  render(template: ShareTemplateId): Promise<string>;
  compare(a: string, b: string, tolerance: number): Promise<{ size: { width: number; height: number }; offShare: number }>;
  facts(): Promise<{ emojiInkOnPlain: number; photoWithoutPhotoEqualsPlain: boolean }>;
  compress(width: number, height: number): Promise<{ type: string; width: number; height: number; withinBudget: boolean }>;
  compressText(): Promise<string>;
  /** Median milliseconds of drawing plus PNG encoding over `runs` runs. */
  time(template: ShareTemplateId, runs: number): Promise<number>;
}

export interface HarnessWindow {
  harness: Harness;
}

const record: AnniversaryRecord = {
  id: 'golden',
  user_id: 'u1',
  title: '考试: 期末',
  target_date: '2025-06-20',
  rules: ['yearly'],
  color: '#3b82f6',
  category: 'exam',
  calendar: 'solar',
  sub_account_id: null,
  created_at: 0,
  updated_at: 0,
};
const info = buildCountdownInfo(record, new Date(2025, 5, 1, 9, 0, 0));

/** A landscape test photo: sky, ground and a sun, drawn without any randomness. */
function photoCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d')!;
  const sky = ctx.createLinearGradient(0, 0, 0, height);
  sky.addColorStop(0, '#1e3a8a');
  sky.addColorStop(1, '#f59e0b');
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = '#14532d';
  ctx.fillRect(0, height * 0.7, width, height * 0.3);
  ctx.fillStyle = '#fde047';
  ctx.beginPath();
  ctx.arc(width * 0.3, height * 0.4, Math.min(width, height) * 0.12, 0, Math.PI * 2);
  ctx.fill();
  return canvas;
}

async function pixels(dataUrl: string): Promise<ImageData> {
  const image = await loadImage(dataUrl);
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const ctx = canvas.getContext('2d')!;
  ctx.drawImage(image, 0, 0);
  return ctx.getImageData(0, 0, canvas.width, canvas.height);
}

const photoReady = loadImage(photoCanvas(1440, 1080).toDataURL('image/png'));

const harness: Harness = {
  async render(template) {
    return renderShareImage(info, template, template === 'photo' ? await photoReady : null);
  },
  async compare(a, b, tolerance) {
    const [pa, pb] = await Promise.all([pixels(a), pixels(b)]);
    const size = { width: pa.width, height: pa.height };
    if (pa.width !== pb.width || pa.height !== pb.height) return { size, offShare: 1 };
    let off = 0;
    for (let i = 0; i < pa.data.length; i += 4) {
      for (let c = 0; c < 4; c++) {
        if (Math.abs(pa.data[i + c] - pb.data[i + c]) > tolerance) {
          off++;
          break;
        }
      }
    }
    return { size, offShare: off / (pa.width * pa.height) };
  },
  async facts() {
    const plain = renderShareImage(info, 'plain', null);
    const data = await pixels(plain);
    // The emoji's box on the bitmap: centred at (540, 236) layout units, 128 tall.
    let ink = 0;
    for (let y = 2 * 172; y < 2 * 300; y++) {
      for (let x = 2 * 460; x < 2 * 620; x++) {
        const i = (y * data.width + x) * 4;
        const distance = Math.abs(data.data[i] - 0xf8) + Math.abs(data.data[i + 1] - 0xfa) + Math.abs(data.data[i + 2] - 0xfc);
        if (distance > 24) ink++;
      }
    }
    return { emojiInkOnPlain: ink, photoWithoutPhotoEqualsPlain: renderShareImage(info, 'photo', null) === plain };
  },
  async compress(width, height) {
    const blob = await new Promise<Blob>((resolve) => photoCanvas(width, height).toBlob((b) => resolve(b!), 'image/png'));
    const dataUrl = await compressPhoto(blob);
    const image = await loadImage(dataUrl);
    return {
      type: dataUrl.slice(5, dataUrl.indexOf(';')),
      width: image.naturalWidth,
      height: image.naturalHeight,
      withinBudget: dataUrl.length * 0.75 <= maxPhotoBytes,
    };
  },
  async compressText() {
    try {
      await compressPhoto(new Blob(['not an image'], { type: 'image/png' }));
      return 'no error';
    } catch (e) {
      return (e as Error).message;
    }
  },
  async time(template, runs) {
    const photo = template === 'photo' ? await photoReady : null;
    const times: number[] = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      renderShareImage(info, template, photo);
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  },
};

(window as unknown as HarnessWindow).harness = harness;
