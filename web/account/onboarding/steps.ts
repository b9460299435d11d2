// The three pages of the first-run guide, worded for the phone and for the desktop.
import type { IconName } from '../../screens/ui/Icon';

export interface OnboardingStep {
  icon: IconName;
  title: string;
  desc: string;
}

export const ONBOARDING_DONE_KEY = 'calendar.onboarding.done.v1';

const COUNTDOWN_DESC = '生日、纪念日、考试自动倒计时，按分类管理，重要日子不再遗漏。';

export const mobileOnboardingSteps: readonly OnboardingStep[] = [
  {
    icon: 'list',
    title: '轻松管理每日任务',
    desc: '周条带快速选日，当日任务、提醒与课表一览无余。左滑完成任务，下拉刷新同步。',
  },
  { icon: 'sparkle', title: '倒数每一个重要日子', desc: COUNTDOWN_DESC },
  {
    icon: 'refresh',
    title: '多端同步，数据不丢',
    desc: '登录后数据自动云端同步，支持多设备使用。「加到主屏」即可像独立 App 一样全屏启动。',
  },
];

export const desktopOnboardingSteps: readonly OnboardingStep[] = [
  {
    icon: 'list',
    title: '轻松管理每日任务',
    desc: '点击任意日期格，查看与编辑当日任务、提醒与课表；顶栏「倒数日」按钮一键新建。',
  },
  { icon: 'sparkle', title: '倒数每一个重要日子', desc: COUNTDOWN_DESC },
  {
    icon: 'refresh',
    title: '多端同步，数据不丢',
    desc: '登录后数据自动云端同步。macOS / Windows 桌面客户端可钉在桌面常驻可见，按 ⌘K 随时唤起命令面板。',
  },
];
