/*
 * Keeps the computer awake by holding two locks taken over D-Bus: a descriptor from the login
 * manager on the system bus and a cookie from the screen saver on the session bus. preventSleep
 * asks for whichever is not held, and allowSleep, which the destructor also calls, gives both
 * back. A request that fails leaves its field at the "not held" value and is not reported, so a
 * later preventSleep tries again. The fields have no lock, so callers on several threads must take
 * turns.
 */
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "core/logger.h"
#include "os/sleep_inhibitor.h"

namespace ozmir::os {
namespace {

// Applies to each method call, and those calls block: a preventSleep that needs both locks can
// spend about 4 s in them.
constexpr int kDbusTimeoutMs = 2000;

// Holds a login-manager inhibitor (a file descriptor that inhibits while
// open) and a screen-saver cookie; each is taken once and kept until allowSleep.
class DbusSleepInhibitor final : public SleepInhibitor {
public:
  // Nobody is left to tell of a failure here; the login manager drops the
  // inhibitor with the process anyway.
  ~DbusSleepInhibitor() override { (void)allowSleep(); }

  Status preventSleep() override {
    if (loginFd_ < 0) loginFd_ = takeLoginInhibitor();
    if (screenSaverCookie_ == 0) screenSaverCookie_ = takeScreenSaverInhibitor();
    return {};
  }

  Status allowSleep() override {
    if (loginFd_ >= 0) {
      ::close(loginFd_);
      loginFd_ = -1;
    }
    if (screenSaverCookie_ != 0) {
      if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                  "org.freedesktop.ScreenSaver", "UnInhibit",
                                                  g_variant_new("(u)", screenSaverCookie_), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, nullptr);
        if (r) g_variant_unref(r);
        g_object_unref(bus);
      }
      // Forgotten even if the bus could not be reached or the call failed, so the next
      // preventSleep asks for a new cookie.
      screenSaverCookie_ = 0;
    }
    return {};
  }

private:
  static int takeLoginInhibitor() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!bus) return -1;
    GUnixFDList* fds = nullptr;
    GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "OzmirImport", "Import in progress", "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &fds, nullptr, nullptr);
    int fd = -1;
    if (r && fds) {
      // The reply carries an index into the descriptor list, not a descriptor. g_unix_fd_list_get
      // returns a duplicate, which stays open after the list is released and is the caller's to
      // close.
      gint32 index = 0;
      g_variant_get(r, "(h)", &index);
      fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (r) g_variant_unref(r);
    if (fds) g_object_unref(fds);
    g_object_unref(bus);
    return fd;
  }

  static guint32 takeScreenSaverInhibitor() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 0;
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                              "org.freedesktop.ScreenSaver", "Inhibit",
                                              g_variant_new("(ss)", "OzmirImport", "Import in progress"),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr,
                                              nullptr);
    // Stays 0 when the call fails, which the other methods read as no cookie held.
    guint32 cookie = 0;
    if (r) {
      g_variant_get(r, "(u)", &cookie);
      g_variant_unref(r);
    }
    g_object_unref(bus);
    return cookie;
  }

  int loginFd_ = -1;
  guint32 screenSaverCookie_ = 0;
};

}  // namespace

std::unique_ptr<SleepInhibitor> makeSleepInhibitor() { return std::make_unique<DbusSleepInhibitor>(); }

}  // namespace ozmir::os
