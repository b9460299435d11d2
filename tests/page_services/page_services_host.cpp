// The program's real start-up on the GTK backend with a probe in the page. The probe signs a
// user in through the page's stored session, seeds one reminder (through the old snapshot key
// the page imports once) and the display settings, reloads, and then watches what the page
// itself does. Its findings come back as "probe_report" commands, printed as JSON lines.
//
//   page_services_host sound   the reminder falls due ~20 s after start; report how it sounded
//   page_services_host quit    close-to-quit on; report, then close the window: the program ends
//   page_services_host hide    close-to-quit off; report, then close the window: the page lives
//                              on in the hidden window and reports once more
#include <iostream>
#include <string>

#include "probe_host.h"

namespace {

const char* kProbe = R"JS(
(async () => {
  const mode = __MODE__;
  const shell = window.__MERIVANE_INTERNALS__;
  const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const r = { mode };
  try {
    if (localStorage.getItem('probe.seeded') === null) {
      const uid = 'probe-user';
      const now = Date.now();
      localStorage.setItem('calendar.auth', JSON.stringify({
        userId: uid, username: 'probe', email: 'probe@example.com', role: 'user',
        deviceId: 'probe-device', accessToken: 'probe-access', refreshToken: 'probe-refresh' }));
      localStorage.setItem('calendar.displaySettings', JSON.stringify({
        showReminder: true, closeToQuit: mode === 'quit' }));
      localStorage.setItem('calendar.onboarding.done.v1', '1');
      if (mode === 'sound') {
        localStorage.setItem('calendar.snapshot.' + uid, JSON.stringify({
          tasksByDate: {}, anniversaries: [], lastSyncAt: 0,
          pendingTasks: [], pendingAnns: [], pendingReminders: [],
          reminders: [{ id: 'probe-reminder', user_id: uid, content: '探针提醒', trigger_at: now + 20000,
            recurrence: '', count: null, fired_count: 0, finished: false, advance_days: [],
            sub_account_id: null, created_at: now, updated_at: now }] }));
      }
      localStorage.setItem('probe.seeded', '1');
      location.reload();
      return;
    }
    if (localStorage.getItem('probe.closed') !== null) return;

    if (mode === 'sound') {
      const seen = { decoded: 0, started: 0, elementPlays: 0, errors: [] };
      const decode = AudioContext.prototype.decodeAudioData;
      AudioContext.prototype.decodeAudioData = function (...args) {
        const p = decode.apply(this, args);
        p.then((b) => { seen.decoded++; seen.duration = b.duration; },
               (e) => seen.errors.push('decode: ' + e));
        return p;
      };
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (...args) {
        seen.started++;
        seen.contextState = this.context.state;
        seen.bufferDuration = this.buffer ? this.buffer.duration : null;
        return start.apply(this, args);
      };
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (...args) {
        seen.elementPlays++;
        return play.apply(this, args);
      };
      window.addEventListener('unhandledrejection', (e) => seen.errors.push('rejection: ' + e.reason));
      window.addEventListener('error', (e) => seen.errors.push('error: ' + e.message));
      for (let i = 0; i < 600 && seen.started === 0; i++) await sleep(100);
      await sleep(500);
      r.sound = seen;
      r.marks = JSON.parse(localStorage.getItem('calendar.firedReminders') || '{}');
    } else {
      await sleep(500);
    }
    r.path = location.pathname;
  } catch (e) {
    r.error = String(e && e.stack ? e.stack : e);
  }
  if (mode === 'sound') {
    await shell.invoke('probe_report', Object.assign(r, { exit: true }));
    return;
  }
  await shell.invoke('probe_report', r);
  localStorage.setItem('probe.closed', '1');
  await shell.invoke('plugin:window|close');
  // Still here: the window was only hidden.
  await sleep(500);
  await shell.invoke('probe_report', { mode, afterClose: true, visibility: document.visibilityState, exit: true });
})();
)JS";

// The sync server is out of reach for the probe's page: its made-up session must not meet a real
// server (whatever listens on the configured loopback port would answer 401 and log it out).
class UnreachableHttp : public plat::Plugin {
 public:
  explicit UnreachableHttp(std::unique_ptr<plat::Plugin> inner) : inner_(std::move(inner)) {}
  std::string_view name() const override { return inner_->name(); }
  plat::Status init(plat::App& app) override { return inner_->init(app); }
  bool invoke(plat::App&, std::string_view, plat::Invocation& inv,
              const merivane::config::CommandScope*) override {
    inv.reply->reject("error sending request: connection refused");
    return true;
  }

 private:
  std::unique_ptr<plat::Plugin> inner_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "sound";
  const std::string probe = test_support::fill_in(kProbe, "__MODE__", plat::Json(mode).dump());

  test_support::Probe p;
  p.script = probe;
  p.report_command = "probe_report";
  p.on_report = [](plat::App& app, plat::Invocation& inv) {
    const bool last = inv.args.value("exit", false);
    std::cout << inv.args.dump() << std::endl;
    inv.reply->resolve(nullptr);
    if (last) app.request_exit(0);
  };
  p.wrap_plugin = [](std::unique_ptr<plat::Plugin> plugin) -> std::unique_ptr<plat::Plugin> {
    if (plugin->name() == "http") return std::make_unique<UnreachableHttp>(std::move(plugin));
    return plugin;
  };
  test_support::run_probe_host(std::move(p));
}
