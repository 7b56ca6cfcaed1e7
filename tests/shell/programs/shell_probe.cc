// The real GTK/WebKit shell with a small test page set, for the desktop
// suite. One scenario per run:
//   shell-probe calls          calls, rejections, channels, events, policy
//   shell-probe storage-write <token> / storage-read
//   shell-probe guard          waits for a second start (prints READY first)
//   shell-probe variants       hands the page two events whose arguments say
//                              when their last reference goes
//   shell-probe crash          kills its page process at each load (LOADED n)
//                              until the window asks, then presses the
//                              native dialog's Reload and reports the load
//                              after it
// Prints "REPORT <json>" (or "SECOND <json>") and ends with status 0.
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/gtk/engine_processes.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/page_script.hpp"

namespace {

// Must stay the same, byte for byte, as the first inline script in kIndex. The policy allows that
// script by the hash of its text, so even one added space would block it.
constexpr const char* listed_script = "window.listedRan = true;";

// Gives the form in which a content security policy names an inline script: the raw 32-byte digest
// in base64, between 'sha256- and a closing quote. The hex form of the checksum would not match.
// GLib allocates the base64 text, so it is copied into the string and then freed.
std::string sha256_source(const std::string& text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), gssize(text.size()));
  guint8 digest[32];
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

// Two inline scripts that differ only in the flag they set. The policy carries the hash of the
// first alone, so the page can report that listedRan is set and unlistedRan is not. The module
// script is allowed by 'self'.
const char* kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script>window.listedRan = true;</script>
<script>window.unlistedRan = true;</script>
<script type="module" src="/main.js"></script>
</head><body><button id="go">Go</button><output id="answer"></output></body></html>
)";

// The second window's page. It has no inline script, so everything it does comes from /other.js.
const char* kOther = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>other</title>
<script type="module" src="/other.js"></script>
</head><body></body></html>
)";

// Helpers shared by both pages. settle() turns a rejection into an ordinary value, so an expected
// failure is recorded in the results and does not end the run. waitFor() polls every 10 ms and
// returns the last outcome of its test, so running out of time shows up as missing data and not as
// an exception.
const char* kLib = R"(export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export async function settle(promise) {
  try { return { ok: true, value: await promise }; } catch (error) { return { ok: false, value: error }; }
}
export async function waitFor(test, ms) {
  const end = Date.now() + ms;
  while (!test() && Date.now() < end) await sleep(10);
  return test();
}
)";

// Reads the scenario from its own address, gathers what it sees in "results" and sends that
// through "report", which ends the run. In calls() the order matters: both listeners are set and
// the other page has said it is ready before the events are sent, as an event sent earlier could
// be missed. The attempts to leave for other addresses come last, each followed by 300 ms in which
// a navigation could take effect. The close, crash, guard and driver scenarios return early and
// send no report from here.
const char* kMain = R"(import { sleep, settle, waitFor } from './lib.js';
const Q = window.__QUILLMAR__;
const scenario = new URLSearchParams(location.search).get('scenario');
const token = new URLSearchParams(location.search).get('token');
const results = { module: true };

document.getElementById('go').addEventListener('click', async () => {
  const answer = await settle(Q.invoke('echo', { clicked: true }));
  document.getElementById('answer').textContent = JSON.stringify(answer);
});

async function calls() {
  results.listed = window.listedRan === true;
  results.unlisted = window.unlistedRan === true;
  results.version = await settle(Q.appVersion());
  results.echo = await settle(Q.invoke('echo', { text: 'a"b</script>' }));
  results.rejectObject = await settle(Q.invoke('fail_object', {}));
  results.rejectText = await settle(Q.invoke('fail_text', {}));
  results.notFound = await settle(Q.invoke('nobody', {}));
  results.denied = await settle(Q.invoke('denied', {}));
  results.raw = await settle(Q.invoke('raw_size', new Uint8Array([0, 1, 2, 255])));
  const channel = new Q.Channel();
  const messages = [];
  channel.onmessage = (message) => messages.push(message);
  results.stream = await settle(Q.invoke('stream', { onProgress: channel, count: 50 }));
  await waitFor(() => messages.length >= 50, 5000);
  results.messages = messages;
  results.openAllowed = await settle(Q.openUrl('https://allowed.example/page'));
  results.openRefused = await settle(Q.openUrl('https://other.example/'));
  const got = [];
  await Q.listen('quillmar://one', (event) => got.push(['one', event.payload]));
  await Q.listen('quillmar://all', (event) => got.push(['all', event.payload]));
  await waitFor(() => false, 0);
  let ready = false;
  for (let i = 0; i < 500 && !ready; i++) {
    ready = (await settle(Q.invoke('other_is_ready', {}))).value === true;
    if (!ready) await sleep(10);
  }
  results.otherReady = ready;
  results.emit = await settle(Q.invoke('emit_events', {}));
  await waitFor(() => got.length >= 2, 5000);
  results.mainEvents = got;
  let other = null;
  for (let i = 0; i < 500 && other === null; i++) {
    other = (await settle(Q.invoke('other_events', {}))).value;
    if (other === null) await sleep(10);
  }
  results.otherEvents = other;
  results.popupOpened = window.open('quillmar://localhost/other.html') !== null;
  location.href = 'https://example.invalid/';
  await sleep(300);
  results.stayed = location.href.startsWith('quillmar://localhost/');
  location.href = 'file:///';
  await sleep(300);
  results.stayedFile = location.href.startsWith('quillmar://localhost/');
}

async function main() {
  if (scenario === 'calls') await calls();
  if (scenario === 'storage-write') {
    localStorage.setItem('quillmar.test', token);
    results.written = localStorage.getItem('quillmar.test');
  }
  if (scenario === 'storage-read') results.value = localStorage.getItem('quillmar.test');
  if (scenario === 'close') {
    await Q.invoke('close_me', {});
    return;
  }
  if (scenario === 'crash') {
    await Q.invoke('loaded', {});
    return;
  }
  if (scenario === 'variants') {
    const got = [];
    await Q.listen('quillmar://tracked', (event) => got.push(event.payload));
    results.delivered = await settle(Q.invoke('deliver_tracked', {}));
    await waitFor(() => got.length >= 2, 5000);
    results.got = got;
    for (let i = 0; i < 500; i++) {
      results.freed = (await settle(Q.invoke('tracked_freed', {}))).value;
      if (results.freed.floating && results.freed.held) break;
      await sleep(10);
    }
  }
  if (scenario === 'guard' || scenario === 'driver') {
    await Q.invoke('ready', {});
    return;
  }
  await Q.invoke('report', results);
}
main().catch((error) => Q.invoke('report', { failed: String(error) }));
)";

// Announces itself only after both listeners are set, since the main page waits for that before it
// has the events sent. After the first event it waits another 300 ms, so that an event meant for
// the main window alone would still be caught in "got" if it came here by mistake.
const char* kOtherJs = R"(import { sleep, waitFor } from './lib.js';
const Q = window.__QUILLMAR__;
const got = [];
await Q.listen('quillmar://one', (event) => got.push(['one', event.payload]));
await Q.listen('quillmar://all', (event) => got.push(['all', event.payload]));
await Q.invoke('other_ready', {});
await waitFor(() => got.length >= 1, 5000);
await sleep(300);
await Q.invoke('other_report', { got });
)";

// What the handlers remember between calls, shared through a shared_ptr with the callbacks that
// may run later. The mutex covers the plain fields. The two atomics stand outside it because they
// are set from a free function that runs wherever the last reference is dropped.
struct Probe {
  std::mutex mutex;
  bool other_ready = false;
  // JSON text, sent back as it is. The main page reads null as "not reported yet" and asks again.
  std::string other_events = "null";
  int loads = 0;
  bool pressed = false;  // Reload was pressed in the window's dialog
  // Whether the arguments of the two tracked events are gone.
  std::atomic<bool> floating_freed{false};
  std::atomic<bool> held_freed{false};
};

// The arguments of an event as the shell builds them, copied into bytes
// that say when the last reference to them has gone.
GVariant* tracked_event(const char* event, const char* payload, std::atomic<bool>* freed) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "event", "s", event);
  g_variant_dict_insert(&dict, "payload", "s", payload);
  // The finished dictionary is floating; sinking it gives this function a reference of its own,
  // which it drops once the bytes are copied.
  GVariant* plain = g_variant_ref_sink(g_variant_dict_end(&dict));
  struct Backing {
    void* data;
    std::atomic<bool>* freed;
  };
  // The buffer needs exactly the serialised size, since g_variant_store() writes that many bytes
  // and checks no limit.
  auto* backing = new Backing{g_malloc(g_variant_get_size(plain)), freed};
  g_variant_store(plain, backing->data);
  // GLib calls the function when the last reference to the bytes goes. It sets the flag and then
  // frees the buffer and the Backing, so neither may be freed anywhere else.
  GBytes* bytes = g_bytes_new_with_free_func(backing->data, g_variant_get_size(plain), [](gpointer data) {
    auto* gone = static_cast<Backing*>(data);
    gone->freed->store(true);
    g_free(gone->data);
    delete gone;
  }, backing);
  GVariant* out = g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes, TRUE);  // floating
  // From here the new variant alone keeps the bytes alive, so the flag is set when that variant is
  // freed. Keeping this reference would hold the flag at false for ever.
  g_bytes_unref(bytes);
  g_variant_unref(plain);
  return out;
}

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Standard output is buffered in blocks when it goes to a pipe, so without the flush a waiting
  // reader would not see READY or LOADED in time.
  std::fflush(stdout);
}

// Kills this process's page processes (its WebKitWebProcess children).
int kill_page_processes() {
  int killed = 0;
  for (const auto& helper : shell::gtk::engine_processes(::getpid())) {
    // Compares only the beginning of the name, with the last letter left off: Linux keeps 15
    // characters of a process name, and "WebKitWebProcess" has 16. A process that has already
    // ended is passed over, and only a signal that was accepted is counted.
    if (!helper.ended && helper.name.rfind("WebKitWebProces", 0) == 0 && ::kill(helper.pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

// Searches depth first and returns the first button whose label matches exactly, or null. A button
// is tested before its children, because a GTK button is itself a container.
GtkWidget* button_labelled(GtkWidget* widget, const char* label) {
  if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) {
    found = button_labelled(GTK_WIDGET(child->data), label);
  }
  // Frees the list only; the widgets in it still belong to their container.
  g_list_free(children);
  return found;
}

// Presses Reload in the window's native dialog once it is shown (checked
// every 100 ms for at most two minutes, on the main thread).
void press_reload_when_asked(std::shared_ptr<Probe> probe) {
  // Owned by the timeout: the pair keeps the Probe alive and counts the checks. The last function
  // given to g_timeout_add_full() deletes it when the source is removed, whichever way the polling
  // ends.
  auto* held = new std::pair<std::shared_ptr<Probe>, int>(std::move(probe), 0);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<std::pair<std::shared_ptr<Probe>, int>*>(data);
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* reload = nullptr;
        for (GList* item = windows; item && !reload; item = item->next) {
          GtkWindow* window = GTK_WINDOW(item->data);
          // Both the dialog type and its exact title are checked, so another window with a Reload
          // button is not pressed. A changed title in the shell must be changed here too.
          if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
              g_strcmp0(gtk_window_get_title(window), "Quillmar: the window stopped working") == 0) {
            reload = button_labelled(GTK_WIDGET(window), "Reload");
          }
        }
        g_list_free(windows);
        if (reload) {
          {
            // Set before the click, so that the load the click causes already finds it true. The
            // lock ends with the block because the click runs the button's handlers at once, and
            // they should not run with the mutex held.
            std::lock_guard lock(state->first->mutex);
            state->first->pressed = true;
          }
          print_line("DIALOG reload pressed");
          gtk_button_clicked(GTK_BUTTON(reload));
          return G_SOURCE_REMOVE;
        }
        // 1200 checks at 100 ms make the two minutes.
        if (++state->second >= 1200) {
          print_line("DIALOG not shown");
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      held, [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<Probe>, int>*>(data); });
}

}  // namespace

// Puts together the context and the builder for one scenario and runs the main loop. Status 2
// means that no scenario was given, and 101 that the shell could not be built. Otherwise the run
// goes on until a handler asks for the exit or the last window is gone.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string scenario = argv[1];
  std::vector<std::string> args(argv, argv + argc);
  auto probe = std::make_shared<Probe>();
  // Apart from the shell's own files, the one script source listed is the hash of listed_script,
  // so any other inline script is blocked. Styles may be inline, and images may come from data:
  // addresses.
  const std::string csp = "default-src 'self'; script-src 'self' " + sha256_source(listed_script) +
                          "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
                          "object-src 'none'; base-uri 'self'; frame-src 'none'";

  shell::ShellContext context;
  context.identity = {"Quillmar", "0.8.0-test", "org.quillmar.launcher.test", ""};
  // The scenario travels in the page's address, where main.js reads it from location.search.
  std::string page = "index.html?scenario=" + scenario;
  if (scenario == "storage-write" && argc > 2) page += std::string("&token=") + argv[2];
  context.windows.push_back({.label = "main", .page = page, .title = "Quillmar probe",
                             .inner_size = {800, 600}, .min_size = shell::Size{400, 300}, .center = true});
  // Pages from elsewhere and the command "denied" are refused. Everything else gets the same
  // grant, whose one pattern is what lets openUrl pass for allowed.example and fail for
  // other.example.
  context.access = [](const shell::AccessRequest& request) -> std::optional<shell::AccessGrant> {
    if (!request.origin.local || request.command == "denied") return std::nullopt;
    shell::AccessGrant grant;
    grant.allowed = {{"https://allowed.example/*", std::nullopt}};
    return grant;
  };
  context.assets = [csp](std::string_view path) {
    // Cuts off the query and fragment before matching: "/index.html?scenario=calls" becomes
    // "/index.html". With neither present, find_first_of() gives npos and the whole path stays.
    std::string name(path.substr(0, path.find_first_of("?#")));
    shell::AssetResponse response;
    if (name == "/" || name == "/index.html") {
      response = {200, "text/html", {{"Content-Security-Policy", csp}}, kIndex};
    } else if (name == "/other.html") {
      response = {200, "text/html", {{"Content-Security-Policy", csp}}, kOther};
    } else if (name == "/main.js") {
      response = {200, "text/javascript", {}, kMain};
    } else if (name == "/other.js") {
      response = {200, "text/javascript", {}, kOtherJs};
    } else if (name == "/lib.js") {
      response = {200, "text/javascript", {}, kLib};
    } else {
      response = {500, "text/plain", {}, "asset not found: " + name};
    }
    return response;
  };
  // No browser is started; the line printed is the evidence that the address was let through.
  context.open_url = [](const std::string& url, const shell::OpenUrlDone& done) {
    print_line("OPENED " + url);
    done({});
  };

  shell::Builder builder;
  if (scenario == "guard") {
    // Registered for this scenario alone. The first hand-over is printed, with whether it arrived
    // on the main thread, and ends the run.
    builder.single_instance([](shell::App& app, std::vector<std::string> args, std::string cwd) {
      nlohmann::json second = {{"args", args}, {"cwd", cwd}, {"main", app.on_main_thread()}};
      print_line("SECOND " + second.dump());
      app.exit(0);
    });
  }
  // "prevented" lives inside the listener, which is why the lambda is mutable. It is one flag for
  // all windows: the first close request is held back and later ones go through.
  builder.on_window_event([probe, prevented = false](shell::Window& window, shell::WindowEvent& event) mutable {
    using Kind = shell::WindowEvent::Kind;
    if (event.kind() == Kind::PageCrashed) {
      print_line("EVENT " + window.label() + " page-crashed " + (event.reloaded() ? "reloaded" : "asked") + " " +
                 event.crash_reason());
      // After an automatic reload there is no dialog to press, so the polling starts only when the
      // window asks.
      if (!event.reloaded()) press_reload_when_asked(probe);
    } else if (event.kind() == Kind::CloseRequested) {
      print_line("EVENT " + window.label() + " close-requested");
      if (!prevented) {
        prevented = true;
        event.prevent_close();
      }
    } else if (event.kind() == Kind::Destroyed) {
      print_line("EVENT " + window.label() + " destroyed");
    }
  });
  // An error returned here is the setup's failure. Only the calls scenario has anything to set up:
  // it tries the window operations and opens the second window.
  builder.setup([scenario](shell::App& app) -> records::Result<void, std::string> {
    if (scenario == "calls") {
      auto main = app.get_window("main");
      // 32 x 32 pixels of four bytes each, all 0x80.
      shell::RgbaImage icon{std::vector<std::uint8_t>(4 * 32 * 32, 0x80), 32, 32};
      auto scale = main->scale_factor();
      auto monitor = main->primary_monitor();
      if (!main->set_icon(icon) || !scale || !monitor) return records::Err{std::string("window operations failed")};
      print_line("SETUP scale=" + std::to_string(int(*scale)) + " work=" +
                 std::to_string(int(monitor->work_area.width)) + "x" + std::to_string(int(monitor->work_area.height)));
      auto other = app.create_window({.label = "other", .page = "other.html", .title = "other",
                                      .inner_size = {300, 200}, .focused = false});
      if (!other) return records::Err{std::string(shell::message(other.error()))};
    }
    return {};
  });
  // Serves the calls of both pages. Branches that take a call answer it themselves and fall
  // through to "return true" at the end, or hand the responder to a thread or callback that
  // answers later.
  builder.command_handler([probe](shell::Call call) {
    const std::string& name = call.name;
    auto& app = call.window->app();
    if (name == "echo") {
      call.responder.resolve(call.body.json);
    } else if (name == "fail_object") {
      call.responder.reject(R"({"kind":"offline","message":"the server is offline"})");
    } else if (name == "fail_text") {
      call.responder.reject_text("plain failure");
    } else if (name == "raw_size") {
      call.responder.resolve(call.body.raw ? std::to_string(call.body.bytes.size()) : "null");
    } else if (name == "stream") {
      auto channel = call.channel("onProgress");
      if (!channel) {
        call.responder.reject_text(channel.error());
        return true;
      }
      // From a worker, as a task would: the messages keep their order.
      std::thread([channel = *channel, responder = call.responder] {
        // The number of messages is fixed here. The page sends a count of 50 along, but it is not
        // read, so a change must be made here and in main.js together.
        for (int i = 0; i < 50; ++i) channel.send(R"({"step":)" + std::to_string(i) + "}");
        responder.resolve("true");
      }).detach();
    } else if (name == "other_ready") {
      std::lock_guard lock(probe->mutex);
      probe->other_ready = true;
      call.responder.resolve("null");
    } else if (name == "other_is_ready") {
      std::lock_guard lock(probe->mutex);
      call.responder.resolve(probe->other_ready ? "true" : "false");
    } else if (name == "emit_events") {
      // Sends from a thread other than the handler's. The join keeps "app" valid for the reference
      // and means that both events have been sent before the page gets its answer.
      std::thread([&app] {
        // Outside text in a payload: quotes and script-closing text.
        nlohmann::json one = {{"text", "'); window.injected = true; //\"</script>"}};
        (void)app.emit_to("main", "quillmar://one", one.dump());
        app.emit_all("quillmar://all", R"({"n":2})");
      }).join();
      call.responder.resolve("null");
    } else if (name == "other_report") {
      std::lock_guard lock(probe->mutex);
      // Kept as the JSON text that came in, so "other_events" can return it without parsing.
      probe->other_events = call.body.json;
      call.responder.resolve("null");
    } else if (name == "other_events") {
      std::lock_guard lock(probe->mutex);
      call.responder.resolve(probe->other_events);
    } else if (name == "loaded") {
      // Each load kills its page process until the window asks; the load
      // after Reload was pressed ends the run. At most five deaths.
      int loads = 0;
      bool pressed = false;
      {
        // Both values are copied under the lock and used after it, so printing, killing and
        // exiting happen without the mutex.
        std::lock_guard lock(probe->mutex);
        loads = ++probe->loads;
        pressed = probe->pressed;
      }
      print_line("LOADED " + std::to_string(loads));
      call.responder.resolve("null");
      // Loads one to five are killed. A sixth load without a press means that the window never
      // asked, and the run ends with a failure in place of an endless cycle.
      if (pressed || loads > 5) {
        print_line(std::string("REPORT ") + (pressed ? R"({"reloaded":true})" : R"({"failed":"never asked"})"));
        app.exit(0);
      } else {
        print_line("KILLED " + std::to_string(kill_page_processes()));
      }
    } else if (name == "deliver_tracked") {
      // The cast holds because this program builds its shell with shell::gtk::build().
      auto* gtk_app = static_cast<shell::gtk::GtkApp*>(&app);
      // Finding the window and delivering to it happen on the main thread. The closure has its own
      // copies of the probe and the responder, since the call may be over by then.
      gtk_app->run_on_main([gtk_app, probe, responder = call.responder] {
        auto window = gtk_app->find("main");
        if (!window) {
          responder.reject_text("no main window");
          return;
        }
        // One handed over floating, as the shell's own messages are; one
        // that its caller keeps a reference to and releases itself.
        window->deliver(shell::deliver_event_script, tracked_event("quillmar://tracked", R"({"n":1})", &probe->floating_freed));
        GVariant* held = g_variant_ref_sink(tracked_event("quillmar://tracked", R"({"n":2})", &probe->held_freed));
        window->deliver(shell::deliver_event_script, held);
        // Read while this function still holds its reference. If deliver() had released a
        // reference that was not its own, the bytes would be gone already and the page would be
        // told false.
        const bool kept = !probe->held_freed.load();
        g_variant_unref(held);
        responder.resolve(kept ? "true" : "false");
      });
    } else if (name == "tracked_freed") {
      // The page asks repeatedly, up to 500 times, because the references may go some time after
      // the delivery.
      nlohmann::json freed = {{"floating", probe->floating_freed.load()}, {"held", probe->held_freed.load()}};
      call.responder.resolve(freed.dump());
    } else if (name == "ready") {
      // Nothing here ends the run: the guard scenario goes on until a second start arrives.
      print_line("READY");
      call.responder.resolve("null");
    } else if (name == "close_me") {
      // The last window goes: the loop ends with 0.
      print_line("CLOSING");
      call.responder.resolve("null");
#ifdef QUILLMAR_SHELL_TEST_HOOKS
      // The first request is prevented by the listener, the second closes.
      shell::gtk::request_close(app, "main");
      shell::gtk::request_close(app, "main");
#else
      (void)call.window->destroy();
#endif
    } else if (name == "report") {
      print_line("REPORT " + call.body.json);
      call.responder.resolve("null");
#ifdef QUILLMAR_SHELL_TEST_HOOKS
      // With the test hooks built in, the shell's own view of its windows is printed after the
      // page's report.
      for (const auto& line : shell::gtk::describe_windows(app)) print_line("WINDOW " + line);
      // The script's result comes later through the callback, so the exit is asked for there;
      // asking for it right after this call could end the loop before the EVAL line is printed.
      shell::gtk::evaluate_script(app, "main", "return [document.title, typeof window.__QUILLMAR__.invoke];",
                                  [&app](bool ok, std::string text) {
                                    print_line(std::string("EVAL ") + (ok ? "ok " : "error ") + text);
                                    app.exit(0);
                                  });
#else
      app.exit(0);
#endif
    } else {
      // Unknown names are left to the shell, which is what the page's call to "nobody" relies on
      // for its "not found" answer.
      return false;
    }
    return true;
  });

  auto built = shell::gtk::build(std::move(builder), std::move(context), args);
  if (!built) {
    // Goes to standard error, so standard output carries only the probe's own lines.
    std::fprintf(stderr, "error while running the probe: %s\n", built.error().c_str());
    return 101;
  }
  (*built)->run();
}
