// A countdown's background photo, reduced on this device to a JPEG of bounded size. The
// photo never leaves the device: it is kept in the local photo table only.

/** The longest side of a stored photo, in pixels. */
export const maxPhotoSide = 1440;
/** The size the JPEG encoder aims at. */
export const maxPhotoBytes = 409_600;
const qualitySteps = [0.85, 0.7, 0.6, 0.5] as const;

/** Loads an image URL (object or data URL) into a decoded image element. */
export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('图片加载失败'));
    image.src = url;
  });
}

/** The size a photo is stored at: reduced so its longest side fits, never enlarged. */
export function photoTargetSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, maxPhotoSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The chosen image file as a JPEG data URL of at most 1,440 px on its longest side. */
export async function compressPhoto(file: Blob): Promise<string> {
  const url = URL.createObjectURL(file);
  try {
    const image = await loadImage(url);
    const size = photoTargetSize(image.naturalWidth, image.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('无法创建 canvas 上下文');
    context.drawImage(image, 0, 0, size.width, size.height);
    let dataUrl = '';
    for (const quality of qualitySteps) {
      dataUrl = canvas.toDataURL('image/jpeg', quality);
      // Base64 carries three bytes in four characters.
      if (dataUrl.length * 0.75 <= maxPhotoBytes) break;
    }
    return dataUrl;
  } finally {
    URL.revokeObjectURL(url);
  }
}
