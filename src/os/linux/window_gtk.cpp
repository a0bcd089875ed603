// GTK 3 + WebKitGTK 4.1 window. GTK is single-threaded: calls from other
// threads are marshalled to the main loop and wait for their result there.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <mutex>

#include "core/logger.h"
#include "os/window.h"

namespace ozmir::os {
namespace {

// Runs fn on the GTK main loop and returns its value; runs it directly when
// already there.
template <typename F>
auto onMainLoop(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  struct Job {
    F fn;
    std::promise<R> done;
  };
  // The job lives on the waiting caller's stack, and the loop gets only a pointer to it; fut.get()
  // holds this frame until the result is set.
  Job job{std::move(fn), {}};
  auto fut = job.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        // A promise of void takes no value, so fn has to be called on its own first.
        if constexpr (std::is_void_v<R>) {
          j->fn();
          j->done.set_value();
        } else {
          j->done.set_value(j->fn());
        }
        // Removes the source after one run; a second would use a job that no longer exists.
        return G_SOURCE_REMOVE;
      },
      &job);
  // Blocks until the loop has run fn, so a caller must not hold a lock that the loop's thread may
  // want.
  return fut.get();
}

// init must succeed before other methods are used, and run then blocks in the GTK loop. Closing
// the window, by the user or through quit, fires "destroy", whose handler sets closed_ and ends
// that loop. The signal handlers keep a plain pointer to this object, so it must not move.
class GtkMainWindow final : public Window {
public:
  explicit GtkMainWindow(WindowOptions o) : opts_(std::move(o)) {}

  Status init() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, opts_.title.c_str());
    gtk_window_set_default_size(window_, opts_.width, opts_.height);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkMainWindow*>(self)->closed_ = true;
                       gtk_main_quit();
                     }),
                     this);

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Connected before the first load, so that the start page passes through the same check as
    // later links.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkMainWindow::onDecidePolicy), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, opts_.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
  }

  Status run() override {
    // If the window is already destroyed, its handler has run and nothing would be left to end a
    // new loop.
    if (!closed_) gtk_main();
    return {};
  }

  void quit() override {
    onMainLoop([this] {
      // Destroying the window is enough, as the "destroy" handler ends the loop; the check turns a
      // repeated quit into a no-op.
      if (!closed_) gtk_widget_destroy(GTK_WIDGET(window_));
    });
  }

  void show() override { onMainLoop([this] { gtk_window_present(window_); }); }
  void restore() override { onMainLoop([this] { gtk_window_deiconify(window_); }); }
  void setAlwaysOnTop(bool on) override { onMainLoop([this, on] { gtk_window_set_keep_above(window_, on); }); }
  void setSize(int w, int h) override { onMainLoop([this, w, h] { gtk_window_resize(window_, w, h); }); }
  void center() override {
    onMainLoop([this] {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      // Some displays name no primary monitor; the first one serves then, and without any monitor
      // the window stays where it is.
      if (!monitor) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return;
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      int w, h;
      gtk_window_get_size(window_, &w, &h);
      // The work area's origin matters with panels or several monitors: for x 1920, width 1920 and
      // a window 1280 wide, the left edge is 1920 + 640 / 2 = 2240.
      gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    });
  }
  std::pair<int, int> size() override {
    return onMainLoop([this] {
      int w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      return std::pair{w, h};
    });
  }

  Result<std::optional<std::string>> chooseFolder(const std::string& title) override {
    return onMainLoop([&]() -> Result<std::optional<std::string>> {
      GtkFileChooserNative* dlg = gtk_file_chooser_native_new(title.c_str(), window_,
                                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
      return runChooser(dlg);
    });
  }

  Result<std::optional<std::string>> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                                    const SaveFilter& filter) override {
    return onMainLoop([&]() -> Result<std::optional<std::string>> {
      GtkFileChooserNative* dlg =
          gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
      // The dialog itself asks before an existing file is chosen.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!defaultName.empty()) gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
      // A new filter has a floating reference, which the chooser takes over below, so it needs no
      // unref here.
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      gtk_file_filter_add_pattern(f, filter.pattern.c_str());
      gtk_file_chooser_add_filter(chooser, f);
      return runChooser(dlg);
    });
  }

private:
  // Takes over the caller's reference to dlg and drops it at the end. The dialog runs a nested
  // main loop, so calls from other threads are still served while it is open. Cancelling gives an
  // empty optional, not an error.
  static Result<std::optional<std::string>> runChooser(GtkFileChooserNative* dlg) {
    gint answer = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg));
    std::optional<std::string> chosen;
    if (answer == GTK_RESPONSE_ACCEPT) {
      // The name is null if the choice has no local path; otherwise it is a copy that must be
      // freed with g_free.
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
        chosen = name;
        g_free(name);
      }
    }
    g_object_unref(dlg);
    return chosen;
  }

  // Decides where a link opens. FALSE leaves the decision to WebKit's default handling, TRUE says
  // that it was settled here. Responses and other decision types are left to the default.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* req = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
    std::string uri = webkit_uri_request_get_uri(req);
    // Only navigation within the window may go ahead; a request for a new window is refused even
    // for an allowed address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(self->opts_.allowedUrlPrefix))
      return FALSE;  // the application's own pages
    webkit_policy_decision_ignore(decision);
    // A refused web link goes to openExternal if one is set; a mailto: link, for example, is
    // simply dropped.
    if (self->opts_.openExternal && (uri.starts_with("https://") || uri.starts_with("http://")))
      self->opts_.openExternal(uri);
    return TRUE;
  }

  WindowOptions opts_;
  ::GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<Window>> createWindow(WindowOptions options) {
  static std::once_flag initOnce;
  static bool initialised = false;
  // GTK is initialised once per process and the result is kept: after a failure, later calls fail
  // too, without another attempt.
  std::call_once(initOnce, [] { initialised = gtk_init_check(nullptr, nullptr); });
  if (!initialised) return fail("cannot open the window: no display available");
  // The object stays at its heap address when the pointer is moved below, so the pointer that init
  // gives to the signal handlers remains valid.
  auto w = std::make_unique<GtkMainWindow>(std::move(options));
  OZ_CHECK(w->init());
  return std::unique_ptr<Window>(std::move(w));
}

}  // namespace ozmir::os
