import { openLink } from './commands';
import type { AppInfo } from './types';

// Opens the application's link of that name, when its configuration has one.
export function openAppLink(info: AppInfo, name: string): void {
  const url = info.links[name];
  if (url) openLink(url).catch(() => {});
}
